/*
 * Turns the control plane's task list into rows for one project and shows them two ways, as a
 * plain text tree and as an interactive screen. loadRows keeps the project's tasks, names each
 * holder from the agent list, reads blocker diagnoses on a small pool of threads and sorts by
 * groupOrder, then identifier. The screen loads nothing itself: reload and assign return commands
 * that run loadRows and answer with rowsMsg or errMsg. update folds those messages into rows,
 * cursor, err and loading, and view then draws the groups within the window height.
 */
#include "tui/model.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "tui/base/text.hpp"
#include "tui/frame.hpp"
#include "tui/theme.hpp"

namespace tui {

namespace {

// Diagnosis reads in flight at once, to bound the load on the control plane.
constexpr std::size_t maxDiagnosisReads = 6;

// Position of group in groupOrder; a name not in the list yields groupOrder.size(), that is 5, so
// such a row would sort after Done.
std::size_t groupIndex(std::string_view group) {
  return static_cast<std::size_t>(std::ranges::find(groupOrder, group) - groupOrder.begin());
}

// An agent assignee wins over a user one and shows as its name from the map, or as "agent" when
// the id is unknown or its name is empty; a user assignee shows only as "person".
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
  // Shared counter handing out row indices; each atomic increment returns a distinct value, so no
  // two workers ever write the same row.
  std::atomic<std::size_t> next{0};
  auto work = [&client, &rows, &next] {
    // Each worker keeps claiming indices until the counter passes rows.size(), so every index
    // below the size is claimed exactly once across all workers.
    for (std::size_t i = next++; i < rows.size(); i = next++) {
      if (auto info = client.Blockers(rows[i].Issue.ID)) rows[i].Blocker = std::move(*info);
    }
  };
  // With 3 rows only 3 workers are wanted; with 0 rows wanted is 0, no thread starts and the
  // calling thread's loop ends at once.
  std::size_t wanted = std::min<std::size_t>(maxDiagnosisReads, rows.size());
  std::vector<std::thread> workers;
  workers.reserve(wanted);
  // Starts at 1 because the calling thread is itself a worker: with wanted at 6, five threads are
  // spawned.
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads to be had: the others take their share
    }
  }
  work();  // this thread is one of the workers
  // The lambda captures next, client and rows by reference, so every thread must be joined before
  // this frame returns; joining here also means loadRows sorts only after all writes are done.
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
  // Only this read fails the whole load; the agent list and the blocker reads degrade instead.
  auto tasks = client.Issues();
  if (!tasks) return std::unexpected(tasks.error());

  // Without the agents list the holders degrade to "agent", "person" or "—".
  std::unordered_map<std::string, std::string> names;
  if (auto agents = client.Agents()) {
    // A later duplicate id overwrites the earlier name.
    for (const orvane::Agent& a : *agents) names[a.ID] = a.Name;
  }

  std::vector<Row> rows;
  // Tasks are moved out of the fetched list, which is not read again after this loop.
  for (orvane::Issue& task : *tasks) {
    if (task.ProjectID != project.ID) continue;
    Row row;
    row.Group = std::string(groupOf(task.Status));
    row.Who = holder(task, names);
    row.Issue = std::move(task);
    rows.push_back(std::move(row));
  }

  // Blockers are read before sorting; each worker writes through an index, and the sort only
  // starts once they have all finished.
  readBlockers(client, rows);

  // stable_sort keeps the fetched order among rows with the same group and identifier; identifiers
  // compare as strings, so "ABC-10" sorts before "ABC-9".
  std::ranges::stable_sort(rows, [](const Row& a, const Row& b) {
    std::size_t ga = groupIndex(a.Group), gb = groupIndex(b.Group);
    if (ga != gb) return ga < gb;
    return a.Issue.Identifier < b.Issue.Identifier;
  });
  return rows;
}

// Groups follow groupOrder, a group with no rows prints nothing, not even its heading, and each
// printed group ends with a blank line; rows keep the order they were given.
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
      // A blocker line appears only when the diagnosis was read and reports unresolved blockers; a
      // failed read adds nothing.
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
  // The load runs on the calling thread and returns only when every blocker read has finished.
  auto rows = loadRows(client, project);
  if (!rows) return std::unexpected(rows.error());
  std::string text = treeText(project, *rows);
  // A tree cut short by a closed pipe or a full disk is a failure, not a dump.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    return std::unexpected(
        orvane::Error{fmt::format("cannot write the tree: {}", std::strerror(errno))});
  }
  return {};
}

// ---- The tree screen ----

model::model(orvane::Client client, orvane::Project project, std::string agent)
    : client(std::move(client)), project(std::move(project)), agent(std::move(agent)) {}

std::unique_ptr<model> newModel(const orvane::Client& client, const orvane::Project& project,
                                const std::string& agent) {
  // loading starts true so the first view shows the reading notice until init's command answers.
  auto m = std::make_unique<model>(client, project, agent);
  m->loading = true;
  return m;
}

// The first load is returned as a command for the runtime to run, so constructing the model never
// waits on the network.
term::Cmd model::init() {
  return reload();
}

term::Cmd model::reload() const {
  // client and project are captured by value, so the command does not depend on the model while it
  // runs.
  return [client = client, project = project]() -> term::Msg {
    auto rows = loadRows(client, project);
    if (!rows) return errMsg{rows.error().message};
    return rowsMsg{std::move(*rows)};
  };
}

term::Cmd model::assign(const std::string& issueID) const {
  // A failed assign returns its error without reloading; a successful one reloads the whole list,
  // so the screen gets the server's state in a single rowsMsg.
  return [client = client, project = project, issueID, agent = agent]() -> term::Msg {
    if (auto done = client.Assign(issueID, agent); !done) return errMsg{done.error().message};
    auto rows = loadRows(client, project);
    if (!rows) return errMsg{rows.error().message};
    return rowsMsg{std::move(*rows)};
  };
}

term::Cmd model::update(const term::Msg& msg) {
  if (const auto* size = msg.as<term::WindowSizeMsg>()) {
    width = size->width;
    height = size->height;
    return {};
  }
  // An error leaves the previous rows on screen and only clears loading.
  if (const auto* failed = msg.as<errMsg>()) {
    err = failed->err;
    loading = false;
    return {};
  }
  if (const auto* loaded = msg.as<rowsMsg>()) {
    rows = loaded->rows;
    loading = false;
    err.reset();
    // Clamps the cursor when the list shrank: with cursor 9, a reload to 4 rows moves it to 3, and
    // an empty list puts it at 0.
    if (cursor >= static_cast<int>(rows.size()))
      cursor = std::max(0, static_cast<int>(rows.size()) - 1);
    return {};
  }
  if (const auto* k = msg.as<term::KeyMsg>()) return key(k->key);
  return {};
}

term::Cmd model::key(const std::string& name) {
  int count = static_cast<int>(rows.size());
  if (name == "q" || name == "ctrl+c") return term::quit();
  if (name == "r") {
    loading = true;
    return reload();
  }
  if (name == "a") {
    // On an empty list the cursor 0 equals count 0, so "a" does nothing.
    if (cursor < 0 || cursor >= count) return {};
    const orvane::Issue& task = rows[cursor].Issue;
    // A task held only by a person counts as unassigned.
    if (!task.AssigneeAgent.empty()) return {};
    // The task goes to this model's agent, which the constructor received.
    return assign(task.ID);
  }
  // Movement stops at both ends without wrapping; "end" on an empty list leaves the cursor at 0.
  if (name == "up" || name == "shift+tab") {
    if (cursor > 0) --cursor;
  } else if (name == "down" || name == "tab") {
    if (cursor < count - 1) ++cursor;
  } else if (name == "home") {
    cursor = 0;
  } else if (name == "end") {
    if (count > 0) cursor = count - 1;
  }
  return {};
}

std::string model::renderRow(const Row& row) {
  // Selection is decided by finding this task's id in rows, so the cursor indexes the sorted rows
  // rather than the caller's member list.
  auto first = std::ranges::find(rows, row.Issue.ID, [](const Row& r) { return r.Issue.ID; });
  int position = static_cast<int>(first - rows.begin());
  bool selected = position == cursor;
  std::string line =
      fmt::format("{}{} {} {} {}", selected ? "▸ " : "  ", base::padRight(row.Issue.Identifier, 8),
                  base::padRight(row.Issue.Status, 11),
                  base::padRight(row.Who.empty() ? "—" : row.Who, 10), row.Issue.Title);
  if (row.Blocker && row.Blocker->UnresolvedCount > 0) {
    line += "  [" + base::join(row.Blocker->BlockingIdentities, ", ") + "]";
  }
  // Server texts are made plain before the line is styled.
  line = truncate(oneLine(line), width);
  if (selected) line = selectedStyle.render(line);
  // The line is wrapped in a zone mark named after the task id; view then passes the joined screen
  // through zones.scan.
  return zones.mark("row-" + row.Issue.ID, line);
}

std::string model::view() {
  // When the guard returns text, that text replaces the whole screen.
  if (auto guard = smallSizeGuard(width, height, false)) return *guard;
  std::vector<std::string> lines;
  lines.push_back(titleStyle.render(truncate(project.Name + "  ·  task tree", width)));
  if (err) lines.push_back(blockedStyle.render(truncate("error: " + *err, width)));
  if (loading && rows.empty()) lines.push_back(mutedStyle.render("reading tasks from Orvane…"));

  // The list does not scroll: what does not fit is left out.
  int budget = height - 3;
  // budget counts heading and task lines but not the error or loading lines: with height 10 it is
  // 7, so groups of 3 and 5 show one heading, 3 rows, the second heading and 2 of its rows.
  for (std::string_view group : groupOrder) {
    std::vector<const Row*> members;
    for (const Row& row : rows) {
      if (row.Group == group) members.push_back(&row);
    }
    if (members.empty()) continue;
    // Once the budget is spent, later groups are dropped whole, their headings included.
    if (budget <= 0) break;
    lines.push_back(
        groupStyle.render(fmt::format("{}  ({})", base::toUpper(group), members.size())));
    --budget;
    for (const Row* row : members) {
      if (budget <= 0) break;
      lines.push_back(renderRow(*row));
      --budget;
    }
  }
  // The empty notice shows only after a load that succeeded with no tasks, never while loading or
  // after an error.
  if (rows.empty() && !loading && !err)
    lines.push_back(mutedStyle.render("no tasks in this project"));
  lines.push_back(mutedStyle.render(
      truncate("↑/↓ or Tab/Shift-Tab move · a assign to Builder · r refresh · q quit", width)));
  return zones.scan(base::join(lines, "\n"));
}

}  // namespace tui
