#include "tui/tasks/rows.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "tui/base/file.hpp"
#include "tui/base/text.hpp"

namespace tui {

namespace {

// Diagnosis reads in flight at once, to bound the load on the control plane.
constexpr std::size_t maxDiagnosisReads = 6;

std::size_t groupIndex(std::string_view group) {
  return static_cast<std::size_t>(std::ranges::find(groupOrder, group) - groupOrder.begin());
}

std::string holder(const orvane::Issue& task,
                   const std::unordered_map<std::string, std::string>& names) {
  if (!task.AssigneeAgent.empty()) {
    auto it = names.find(task.AssigneeAgent);
    if (it != names.end() && !it->second.empty()) return it->second;
    return "agent";
  }
  if (!task.AssigneeUser.empty()) return "person";
  return "—";
}

// Each row's diagnosis, read by at most six workers, so at most six requests
// are open at once; a failed read leaves its row without a blocker. A worker
// takes the next unread row, writes only that row, and nothing reads the rows
// until all workers are joined. A fixed set of workers, rather than a thread
// per row, keeps the five-second reload of a large project cheap.
void readBlockers(const orvane::Client& client, std::vector<Row>& rows) {
  std::atomic<std::size_t> next{0};
  auto work = [&client, &rows, &next] {
    for (std::size_t i = next++; i < rows.size(); i = next++) {
      if (auto info = client.Blockers(rows[i].Issue.ID)) rows[i].Blocker = std::move(*info);
    }
  };
  std::size_t wanted = std::min<std::size_t>(maxDiagnosisReads, rows.size());
  std::vector<std::thread> workers;
  workers.reserve(wanted);
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads to be had: the others take their share
    }
  }
  work();  // this thread is one of the workers
  for (std::thread& w : workers) w.join();
}

}  // namespace

std::string_view groupOf(std::string_view status) {
  if (status == "in_progress") return "In progress";
  if (status == "blocked") return "Blocked";
  if (status == "in_review") return "In review";
  if (status == "done" || status == "cancelled") return "Done";
  return "Todo";
}

orvane::Result<std::vector<Row>> loadRows(const orvane::Client& client,
                                          const orvane::Project& project) {
  auto tasks = client.Issues();
  if (!tasks) return std::unexpected(tasks.error());

  // Without the agents list the holders degrade to "agent", "person" or "—".
  std::unordered_map<std::string, std::string> names;
  if (auto agents = client.Agents()) {
    for (const orvane::Agent& a : *agents) names[a.ID] = a.Name;
  }

  std::vector<Row> rows;
  for (orvane::Issue& task : *tasks) {
    if (task.ProjectID != project.ID) continue;
    Row row;
    row.Group = std::string(groupOf(task.Status));
    row.Who = holder(task, names);
    row.Issue = std::move(task);
    rows.push_back(std::move(row));
  }

  readBlockers(client, rows);

  std::ranges::stable_sort(rows, [](const Row& a, const Row& b) {
    std::size_t ga = groupIndex(a.Group), gb = groupIndex(b.Group);
    if (ga != gb) return ga < gb;
    return a.Issue.Identifier < b.Issue.Identifier;
  });
  return rows;
}

std::string treeText(const orvane::Project& project, const std::vector<Row>& rows) {
  std::string out = fmt::format("{} ({})\n\n", project.Name, project.Status);
  for (std::string_view group : groupOrder) {
    bool any = false;
    for (const Row& row : rows) {
      if (row.Group != group) continue;
      if (!any) out += fmt::format("{}\n", group);
      any = true;
      out += fmt::format("  {} {} {} {}\n", base::padRight(row.Issue.Identifier, 8),
                         base::padRight(row.Issue.Status, 12), base::padRight(row.Who, 14),
                         row.Issue.Title);
      if (row.Blocker && row.Blocker->UnresolvedCount > 0) {
        out +=
            fmt::format("           blocked by {}\n", base::listV(row.Blocker->BlockingIdentities));
      }
    }
    if (any) out += "\n";
  }
  return out;
}

orvane::Result<void> dumpTree(const orvane::Client& client, const orvane::Project& project,
                              std::FILE* out) {
  auto rows = loadRows(client, project);
  if (!rows) return std::unexpected(rows.error());
  std::string text = treeText(project, *rows);
  // A tree cut short by a closed pipe or a full disk is a failure, not a dump.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    int err = errno != 0 ? errno : EIO;
    return std::unexpected(
        orvane::Error{fmt::format("cannot write the tree: {}", base::osReason(err))});
  }
  return {};
}

}  // namespace tui
