// The shop company that the task rows and the tree screen are read from.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "standin/company.hpp"
#include "tui/orvane/client.hpp"

namespace testsupport {

// The id of the shop's task number `n`.
inline std::string taskID(int n) {
  return fmt::format("00000000-0000-4000-8000-{:012d}", n);
}

// A task of its own id, titled after its identifier and made on 5 January,
// as the screen tests seed the stand-in with.
inline standin::Task titledTask(std::string id, std::string identifier, std::string status = "todo",
                                std::string project = "p1") {
  standin::Task t;
  t.id = std::move(id);
  t.identifier = std::move(identifier);
  t.title = "Title of " + t.identifier;
  t.status = std::move(status);
  t.projectId = std::move(project);
  t.createdAt = t.updatedAt = "2026-01-05T10:00:00.000Z";
  return t;
}

// The shop's task number `n`, titled "task <identifier>" and made on 1
// January.
inline standin::Task shopTask(int n, std::string identifier, std::string status,
                              std::string project = "p1") {
  standin::Task t =
      titledTask(taskID(n), std::move(identifier), std::move(status), std::move(project));
  t.title = "task " + t.identifier;
  t.createdAt = t.updatedAt = "2026-01-01T00:00:00.000Z";
  return t;
}

// Twenty tasks of project p1, given in an order unlike the sorted one, and
// two tasks of another project.
inline standin::Company twentyTasks() {
  standin::Company c;
  c.id = "c0ffee00-0000-4000-8000-000000000000";
  c.userId = "operator";
  c.projects.push_back(
      {"p1", "Shop", "shop", "in_progress", "TSK", nullptr, standin::json::array()});
  c.projects.push_back({"p2", "Other", "other", "planned", "OTH", nullptr, standin::json::array()});
  c.agents.push_back({{"id", "a1"}, {"name", "Ada"}, {"status", "idle"}});
  const char* statuses[] = {"todo", "in_progress", "blocked", "in_review",
                            "done", "cancelled",   "backlog", "someday"};
  for (int n = 1; n <= 20; ++n) {
    c.tasks.push_back(shopTask(n, fmt::format("TSK-{}", 21 - n), statuses[n % 8]));
  }
  c.tasks[0].assigneeAgentId = "a1";     // TSK-20: named
  c.tasks[1].assigneeAgentId = "ghost";  // TSK-19: an agent not in the list
  c.tasks[2].assigneeUserId = "operator";
  c.tasks[3].blockedBy = {taskID(5), taskID(6)};  // TSK-17 waits on TSK-16 and TSK-15
  c.tasks[4].blockedBy = {taskID(12)};            // TSK-16 waits on a done task only
  c.tasks.push_back(shopTask(21, "OTH-1", "todo", "p2"));
  c.tasks.push_back(shopTask(22, "OTH-2", "done", "p2"));
  return c;
}

// Project p1 as the client reads it.
inline orvane::Project shop() {
  orvane::Project p;
  p.ID = "p1";
  p.Name = "Shop";
  p.Status = "in_progress";
  return p;
}

// A blocker diagnosis with `unresolved` blockers still open.
inline orvane::BlockerInfo blocking(std::int64_t unresolved, std::vector<std::string> identities) {
  orvane::BlockerInfo info;
  info.UnresolvedCount = unresolved;
  info.BlockingIdentities = std::move(identities);
  return info;
}

}  // namespace testsupport
