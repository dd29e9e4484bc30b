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

// The diagnoses of the rows at `which`, read by at most six workers, so at
// most six requests are open at once; a failed read leaves its row without a
// blocker. A worker takes the next unread index, writes only that row, and
// nothing reads the rows until all workers are joined. A fixed set of
// workers, rather than a thread per row, keeps a full read of a large
// project cheap.
void readBlockers(const orvane::Client& client, std::vector<Row>& rows,
                  const std::vector<std::size_t>& which) {
  std::atomic<std::size_t> next{0};
  auto work = [&client, &rows, &which, &next] {
    for (std::size_t i = next++; i < which.size(); i = next++) {
      Row& row = rows[which[i]];
      if (auto info = client.Blockers(row.Issue.ID)) row.Blocker = std::move(*info);
    }
  };
  std::size_t wanted = std::min<std::size_t>(maxDiagnosisReads, which.size());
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

// The task list and the agents list, read at once: the agents on a thread
// of their own while this one reads the tasks, or after them when no thread
// is to be had. The agents are not asked for when the tasks failed that way.
struct lists {
  orvane::Result<std::vector<orvane::Issue>> tasks;
  orvane::Result<std::vector<orvane::Agent>> agents;
};

lists readLists(const orvane::Client& client) {
  lists out;
  std::thread side;
  try {
    side = std::thread([&client, &out] { out.agents = client.Agents(); });
  } catch (const std::system_error&) {
  }
  out.tasks = client.Issues();
  if (side.joinable()) {
    side.join();
  } else if (out.tasks) {
    out.agents = client.Agents();
  }
  return out;
}

}  // namespace

std::string_view groupOf(std::string_view status) {
  if (status == "in_progress") return "In progress";
  if (status == "blocked") return "Blocked";
  if (status == "in_review") return "In review";
  if (status == "done" || status == "cancelled") return "Done";
  return "Todo";
}

std::string taskFingerprint(const std::vector<orvane::Issue>& tasks) {
  // Fields are cleaned one-line text, which holds no control characters, so
  // these two separators cannot occur inside them.
  std::vector<std::string> entries;
  entries.reserve(tasks.size());
  for (const orvane::Issue& t : tasks) {
    entries.push_back(fmt::format("{}\x1f{}\x1f{}", t.ID, t.Status, t.UpdatedAt));
  }
  std::ranges::sort(entries);
  return base::join(entries, "\x1e");
}

bool memoHolds(const blockerMemo& memo, std::string_view fingerprint, base::Time now) {
  const auto age = now - memo.readAt;
  return memo.fingerprint == fingerprint && age >= base::Time::duration::zero() &&
         age < blockerMemoLife;
}

orvane::Result<loadedRows> loadRows(const orvane::Client& client, const orvane::Project& project,
                                    const std::optional<blockerMemo>& last, base::Time now) {
  lists read = readLists(client);
  if (!read.tasks) return std::unexpected(read.tasks.error());

  // Without the agents list the holders degrade to "agent", "person" or "—".
  std::unordered_map<std::string, std::string> names;
  if (read.agents) {
    for (const orvane::Agent& a : *read.agents) names[a.ID] = a.Name;
  }

  loadedRows out;
  // Every task of the company counts: a blocker may sit in another project.
  out.memo.fingerprint = taskFingerprint(*read.tasks);
  const bool reuse = last && memoHolds(*last, out.memo.fingerprint, now);
  out.memo.readAt = reuse ? last->readAt : now;

  std::vector<std::size_t> unread;
  for (orvane::Issue& task : *read.tasks) {
    if (task.ProjectID != project.ID) continue;
    Row row;
    row.Group = std::string(groupOf(task.Status));
    row.Who = holder(task, names);
    row.Issue = std::move(task);
    if (reuse) {
      if (auto it = last->byTask.find(row.Issue.ID); it != last->byTask.end())
        row.Blocker = it->second;
    }
    // A read that failed last time has no answer kept and is asked again.
    if (!row.Blocker) unread.push_back(out.rows.size());
    out.rows.push_back(std::move(row));
  }

  readBlockers(client, out.rows, unread);
  for (const Row& row : out.rows) {
    if (row.Blocker) out.memo.byTask.emplace(row.Issue.ID, *row.Blocker);
  }

  std::ranges::stable_sort(out.rows, [](const Row& a, const Row& b) {
    std::size_t ga = groupIndex(a.Group), gb = groupIndex(b.Group);
    if (ga != gb) return ga < gb;
    return a.Issue.Identifier < b.Issue.Identifier;
  });
  return out;
}

orvane::Result<std::vector<Row>> loadRows(const orvane::Client& client,
                                          const orvane::Project& project) {
  auto loaded = loadRows(client, project, std::nullopt, base::Time{});
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(loaded->rows);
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
