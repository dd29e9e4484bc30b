/*
 * Tests the project task tree: how status words map to groups, how loadRows builds sorted rows
 * from a project's tasks, agents and per-task blocker diagnoses served by a standin::Server, how
 * treeText and dumpTree print those rows as plain text, and how treeModel reacts to window sizes,
 * keys and loaded rows. Tests that need the server go through Fixture, which starts it and points
 * an orvane::Client at it. Screen tests feed rowsMsg, KeyMsg and WindowSizeMsg values straight
 * into update and read view with terminal escapes stripped.
 */
#include "tui/screens/tree.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "term/style.hpp"
#include "term/width.hpp"
#include "tui/ui/frame.hpp"
#include "tui/ui/messages.hpp"

namespace {

using standin::json;

// Company id given to the standin store; the client reads it back through
// server.store().companyId() rather than using this constant.
constexpr const char* company = "c0ffee00-0000-4000-8000-000000000000";

std::string taskID(int n) {
  // Builds a UUID-shaped id whose last group is n zero-padded to twelve digits, so taskID(5) ends
  // in 000000000005; the same n always gives the same id, which lets blockedBy lists and fault
  // paths name tasks by number.
  return fmt::format("00000000-0000-4000-8000-{:012d}", n);
}

// Makes a task whose id comes from n but whose identifier is passed separately, so ids and
// identifiers can run in unrelated orders; timestamps are fixed so nothing depends on the clock.
standin::Task task(int n, std::string identifier, std::string status, std::string project = "p1") {
  standin::Task t;
  t.id = taskID(n);
  t.identifier = std::move(identifier);
  t.title = "task " + t.identifier;
  t.status = std::move(status);
  t.projectId = std::move(project);
  t.createdAt = t.updatedAt = "2026-01-01T00:00:00.000Z";
  return t;
}

// Twenty tasks of project p1, given in an order unlike the sorted one, and
// two tasks of another project.
standin::Company twentyTasks() {
  standin::Company c;
  c.id = company;
  c.userId = "operator";
  c.projects.push_back({"p1", "Shop", "shop", "in_progress", "TSK", nullptr, json::array()});
  c.projects.push_back({"p2", "Other", "other", "planned", "OTH", nullptr, json::array()});
  c.agents.push_back({{"id", "a1"}, {"name", "Ada"}, {"status", "idle"}});
  const char* statuses[] = {"todo", "in_progress", "blocked", "in_review",
                            "done", "cancelled",   "backlog", "someday"};
  for (int n = 1; n <= 20; ++n) {
    // Identifiers run backwards, TSK-20 for n=1 down to TSK-1 for n=20, so insertion order never
    // matches the sorted order the tests expect.
    c.tasks.push_back(task(n, fmt::format("TSK-{}", 21 - n), statuses[n % 8]));
  }
  c.tasks[0].assigneeAgentId = "a1";     // TSK-20: named
  c.tasks[1].assigneeAgentId = "ghost";  // TSK-19: an agent not in the list
  c.tasks[2].assigneeUserId = "operator";
  // TSK-16 is cancelled and TSK-15 is backlog, so only one of the two counts as unresolved, giving
  // the UnresolvedCount of 1 checked later.
  c.tasks[3].blockedBy = {taskID(5), taskID(6)};  // TSK-17 waits on TSK-16 and TSK-15
  // taskID(12) is TSK-9, whose status is statuses[4], done, so TSK-16's count is 0.
  c.tasks[4].blockedBy = {taskID(12)};            // TSK-16 waits on a done task only
  // Tasks of project p2 let the load be seen to keep only the requested project's tasks.
  c.tasks.push_back(task(21, "OTH-1", "todo", "p2"));
  c.tasks.push_back(task(22, "OTH-2", "done", "p2"));
  return c;
}

// Client-side view of project p1 from twentyTasks; loadRows is given this value directly instead
// of resolving it from the server.
orvane::Project shop() {
  orvane::Project p;
  p.ID = "p1";
  p.Name = "Shop";
  p.Status = "in_progress";
  return p;
}

// Builds a diagnosis by hand; in the rendering tests only a nonzero UnresolvedCount causes the
// identities to be printed.
orvane::BlockerInfo blocking(std::int64_t unresolved, std::vector<std::string> identities) {
  orvane::BlockerInfo info;
  info.UnresolvedCount = unresolved;
  info.BlockingIdentities = std::move(identities);
  return info;
}

// Members are constructed in declaration order, so the server exists before the client. The client
// starts with empty settings and is replaced once start has bound a port, because baseURL is only
// known then; a failed start is recorded by EXPECT_TRUE and construction continues.
struct Fixture {
  standin::Server server;
  orvane::Client client;
  orvane::Project project = shop();

  explicit Fixture(standin::Company c, standin::Options options = {})
      : server(std::move(c), options), client("", "", "") {
    auto port = server.start(0);
    EXPECT_TRUE(port.has_value());
    client = orvane::Client(server.baseURL(), server.store().companyId(),
                            std::string(standin::demoBoardKey));
  }
};

// Reduces rows to their identifiers so a whole ordering compares in one assertion.
std::vector<std::string> identifiers(const std::vector<tui::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Issue.Identifier);
  return out;
}

TEST(GroupOf, StatusWords) {
  EXPECT_EQ(tui::groupOf("todo"), "Todo");
  EXPECT_EQ(tui::groupOf("backlog"), "Todo");
  EXPECT_EQ(tui::groupOf("Done"), "Todo");  // exact words only
  EXPECT_EQ(tui::groupOf(""), "Todo");
  EXPECT_EQ(tui::groupOf("in_progress"), "In progress");
  EXPECT_EQ(tui::groupOf("blocked"), "Blocked");
  EXPECT_EQ(tui::groupOf("in_review"), "In review");
  EXPECT_EQ(tui::groupOf("done"), "Done");
  EXPECT_EQ(tui::groupOf("cancelled"), "Done");
}

TEST(LoadRows, GroupsSortsAndReadsAtMostSixDiagnosesAtOnce) {
  standin::Options slow;
  slow.latencyMs = 15;
  Fixture f(twentyTasks(), slow);
  auto rows = tui::loadRows(f.client, f.project);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;

  // Group order, then identifiers as byte text; no task of the other project.
  EXPECT_EQ(
      identifiers(*rows),
      (std::vector<std::string>{"TSK-13", "TSK-14", "TSK-15", "TSK-5",  "TSK-6", "TSK-7",  "TSK-12",
                                "TSK-20", "TSK-4",  "TSK-11", "TSK-19", "TSK-3", "TSK-10", "TSK-18",
                                "TSK-2",  "TSK-1",  "TSK-16", "TSK-17", "TSK-8", "TSK-9"}));
  // Pointers into *rows stay valid because rows is not modified afterwards.
  std::map<std::string, const tui::Row*> by;
  for (const auto& r : *rows) by[r.Issue.Identifier] = &r;
  EXPECT_EQ(by["TSK-14"]->Issue.Status, "someday");
  EXPECT_EQ(by["TSK-14"]->Group, "Todo");
  EXPECT_EQ(by["TSK-16"]->Issue.Status, "cancelled");
  EXPECT_EQ(by["TSK-16"]->Group, "Done");
  // Who comes from the assignee: a1 maps to the agent name Ada, an agent id absent from the agent
  // list shows as agent, a user assignee as person, and no assignee as —.
  EXPECT_EQ(by["TSK-20"]->Who, "Ada");
  EXPECT_EQ(by["TSK-19"]->Who, "agent");
  EXPECT_EQ(by["TSK-18"]->Who, "person");
  EXPECT_EQ(by["TSK-11"]->Who, "—");

  // Every row has its diagnosis, done and cancelled ones too.
  for (const auto& r : *rows) EXPECT_TRUE(r.Blocker.has_value()) << r.Issue.Identifier;
  // TSK-17 waits on cancelled TSK-16 and backlog TSK-15; only the backlog one is unresolved.
  EXPECT_EQ(by["TSK-17"]->Blocker->UnresolvedCount, 1);
  EXPECT_EQ(by["TSK-16"]->Blocker->UnresolvedCount, 0);

  auto stats = f.server.stats();
  // A peak between two and six requests shows the diagnoses were fetched concurrently yet bounded.
  EXPECT_LE(stats.peakInFlight, 6);
  EXPECT_GE(stats.peakInFlight, 2) << "the diagnoses were not read in parallel";
}

// The server answers 500 for one task's diagnosis and for the agent list; the load still succeeds,
// losing only that diagnosis and the agent names.
TEST(LoadRows, FailedReadsDegradeWithoutFailingTheLoad) {
  standin::Options options;
  options.faults = {
      {"/api/issues/" + taskID(4) + "/diagnostics/blockers", standin::FaultKind::status500},
      {"/api/companies/*/agents", standin::FaultKind::status500}};
  Fixture f(twentyTasks(), options);
  auto rows = tui::loadRows(f.client, f.project);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(rows->size(), 20u);
  for (const auto& r : *rows) {
    // Only task 4, TSK-17, lacks a diagnosis.
    EXPECT_EQ(r.Blocker.has_value(), r.Issue.ID != taskID(4)) << r.Issue.Identifier;
    if (r.Issue.Identifier == "TSK-20") {
      // Without the agent list a1 cannot be named, so Who falls back to agent.
      EXPECT_EQ(r.Who, "agent");
    }
  }
  std::string text = tui::treeText(f.project, *rows);
  // TSK-17 was the only row with an unresolved blocker, so with its diagnosis gone no blocker line
  // is printed at all.
  EXPECT_EQ(text.find("blocked by"), std::string::npos);  // TSK-17's diagnosis was lost

  // setFaults replaces the faults on the running server; failing the issue list itself must fail
  // the whole load, with a message naming the request.
  f.server.setFaults({{"/api/companies/*/issues", standin::FaultKind::status500}});
  auto failed = tui::loadRows(f.client, f.project);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message.starts_with("GET /api/companies/")) << failed.error().message;
}

// A project with no tasks gives an empty, successful result, and treeText prints only the title
// line and a blank line, with no group headings.
TEST(LoadRows, ProjectWithoutTasks) {
  Fixture f(twentyTasks());
  orvane::Project empty;
  empty.ID = "p3";
  empty.Name = "Empty";
  empty.Status = "planned";
  auto rows = tui::loadRows(f.client, empty);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(tui::treeText(empty, *rows), "Empty (planned)\n\n");
}

// Columns are padded to 8, 12 and 14 code points plus one space, so the single code point — gets
// 14 spaces despite taking several bytes; longer values such as TSK-100000 are not cut but
// followed by one space. A blocker line, indented 11 spaces, appears only when UnresolvedCount is
// above zero, so TSK-3 gets none. Groups without rows are skipped.
TEST(TreeText, PadsByCodePointsAndListsOnlyUnresolvedBlockers) {
  auto row = [](std::string id, std::string status, std::string who, std::string title) {
    tui::Row r;
    r.Issue.Identifier = std::move(id);
    r.Issue.Status = std::move(status);
    r.Issue.Title = std::move(title);
    r.Group = std::string(tui::groupOf(r.Issue.Status));
    r.Who = std::move(who);
    return r;
  };
  std::vector<tui::Row> rows = {
      row("TSK-1", "backlog", "—", "Plan «it»"),
      row("TSK-100000", "in_progress", "Ada Lovelace-Byron", "long fields push"),
      row("TSK-3", "done", "person", "resolved blockers only"),
  };
  rows[1].Blocker = blocking(2, {"TSK-9 in_progress", "TSK-11 todo"});
  rows[2].Blocker = blocking(0, {"TSK-1 done"});
  orvane::Project p = shop();
  EXPECT_EQ(tui::treeText(p, rows),
            "Shop (in_progress)\n"
            "\n"
            "Todo\n"
            "  TSK-1    backlog      —              Plan «it»\n"
            "\n"
            "In progress\n"
            "  TSK-100000 in_progress  Ada Lovelace-Byron long fields push\n"
            "           blocked by [TSK-9 in_progress TSK-11 todo]\n"
            "\n"
            "Done\n"
            "  TSK-3    done         person         resolved blockers only\n"
            "\n");
}

// The demo company as a newcomer sees it: every group, holders by name,
// blocker lines only for unresolved blockers.
const std::string demoTree = R"(Demo shop (in_progress)

Todo
  TSK-16   todo         Builder        Rate-limit the public API
  TSK-17   todo         person         Decide the refund policy
  TSK-18   todo         —              Show search results as you type
           blocked by [TSK-12 in_progress]
  TSK-19   todo         Reviewer       Add a health endpoint
  TSK-20   backlog      —              Support discount codes
  TSK-21   backlog      —              Export orders as CSV
  TSK-22   backlog      —              Translate the shop into German
  TSK-23   backlog      —              Wish lists
  TSK-24   todo         person         Tidy the product admin page

In progress
  TSK-12   in_progress  Planner        Index products for search
  TSK-9    in_progress  Builder        Keep a cart per session

Blocked
  TSK-13   blocked      Builder        Receive the payment provider's webhook
           blocked by [TSK-10 in_review]
  TSK-14   blocked      Scribe         Send order confirmation emails
  TSK-15   blocked      —              Refund an order
           blocked by [TSK-10 in_review TSK-2 done]

In review
  TSK-10   in_review    Builder        Check out a cart
           blocked by [TSK-9 in_progress]
  TSK-11   in_review    Reviewer       Show stock levels on product pages

Done
  TSK-1    done         Builder        Lay out the repository
  TSK-2    done         Builder        Run the tests in CI
  TSK-3    done         Builder        Define the product schema
  TSK-4    done         Scribe         Seed the catalogue with sample products
  TSK-5    done         Builder        Serve the catalogue at GET /products
  TSK-6    cancelled    —              Put a GraphQL gateway in front of the API
  TSK-7    done         Scribe         Write the API guide
  TSK-8    cancelled    —              Cache product pages at the edge

)";

// The demo company is built from the current time, yet the printed tree must match demoTree
// exactly. dumpTree writes to a temporary file, which is rewound and read back in 4096-byte chunks
// until fread returns 0.
TEST(DumpTree, DemoCompany) {
  Fixture f(standin::demoCompany(std::chrono::system_clock::now()));
  auto project = f.client.ResolveProject("demo");
  ASSERT_TRUE(project.has_value()) << project.error().message;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  auto dumped = tui::dumpTree(f.client, *project, out);
  ASSERT_TRUE(dumped.has_value()) << dumped.error().message;
  std::rewind(out);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(out);
  EXPECT_EQ(text, demoTree);
}

// /dev/full opens but fails writes, so dumpTree must return an error; systems without it skip the
// test.
TEST(DumpTree, WriteFailureIsReported) {
  Fixture f(twentyTasks());
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  auto dumped = tui::dumpTree(f.client, f.project, full);
  std::fclose(full);
  ASSERT_FALSE(dumped.has_value());
  EXPECT_TRUE(dumped.error().message.starts_with("cannot write the tree: "));
}

}  // namespace

namespace {

// Builds a screen row directly, with a title derived from the identifier and Group from groupOf,
// so no server is involved.
tui::Row treeRow(int n, std::string identifier, std::string status, std::string who) {
  tui::Row r;
  r.Issue.ID = taskID(n);
  r.Issue.Identifier = std::move(identifier);
  r.Issue.Status = std::move(status);
  r.Issue.Title = "title " + r.Issue.Identifier;
  r.Group = std::string(tui::groupOf(r.Issue.Status));
  r.Who = std::move(who);
  return r;
}

// Splits the view into lines and strips escape sequences so assertions see only visible text.
std::vector<std::string> screenLines(tui::treeModel& m) {
  std::vector<std::string> out;
  std::string view = m.view();
  for (auto line : term::splitLines(view)) out.push_back(term::stripEscapes(line));
  return out;
}

// The model starts with five rows covering every group except In review, delivered through update
// as a loaded result.
struct TreeScreen : testing::Test {
  tui::treeModel m{orvane::Client("http://127.0.0.1:9", "c", "k"), shop(), "agent-1"};
  void SetUp() override {
    std::vector<tui::Row> rows = {
        treeRow(1, "TSK-1", "todo", "Ada"), treeRow(2, "TSK-2", "backlog", ""),
        treeRow(3, "TSK-3", "in_progress", "person"), treeRow(4, "TSK-4", "blocked", "agent"),
        treeRow(5, "TSK-5", "done", "—")};
    // TSK-1 gets an agent assignee, TSK-3 a user assignee, and TSK-4 two unresolved blockers that
    // its row shows in brackets.
    rows[0].Issue.AssigneeAgent = "a1";
    rows[2].Issue.AssigneeUser = "operator";
    rows[3].Blocker = blocking(2, {"TSK-1 todo", "TSK-3 in_progress"});
    m.update(tui::rowsMsg{rows});
  }
};

// A fresh model shows loading… until it knows its size. Width 55 gives the too-small notice padded
// to the full 55 columns, 20 characters plus 35 spaces, while 56 already draws in the next test.
// At 60 by 12 the view has a title, a loading line and the footer cut with an ellipsis.
TEST_F(TreeScreen, SizeGuardAndEmptyStates) {
  auto fresh = tui::newTreeModel(m.client, m.project, "x");
  EXPECT_TRUE(fresh->loading);
  EXPECT_EQ(fresh->view(), "loading…");
  fresh->update(term::WindowSizeMsg{55, 30});
  EXPECT_EQ(screenLines(*fresh)[0], "Window is too small." + std::string(35, ' '));
  fresh->update(term::WindowSizeMsg{60, 12});
  EXPECT_EQ(
      screenLines(*fresh),
      (std::vector<std::string>{"Shop  ·  task tree", "reading tasks from Orvane…",
                                "↑/↓ or Tab/Shift-Tab move · a assign to Builder · r refresh…"}));
  // An empty rowsMsg ends loading and puts the empty-state line where the loading line was.
  fresh->update(tui::rowsMsg{});
  EXPECT_EQ(screenLines(*fresh)[1], "no tasks in this project");
}

// Screen columns are narrower than treeText's, 8, 11 and 10 plus a space; headings are upper case
// with a count, the cursor row starts with ▸, and an empty Who is drawn as —. down, tab, tab moves
// the cursor from TSK-1 to TSK-4.
TEST_F(TreeScreen, DrawsGroupsRowsAndBlockers) {
  m.update(term::WindowSizeMsg{56, 12});
  m.update(term::KeyMsg{"down"});
  m.update(term::KeyMsg{"tab"});
  m.update(term::KeyMsg{"tab"});  // TSK-4
  EXPECT_EQ(screenLines(m),
            (std::vector<std::string>{
                "Shop  ·  task tree", "TODO  (2)", "  TSK-1    todo        Ada        title TSK-1",
                "  TSK-2    backlog     —          title TSK-2", "IN PROGRESS  (1)",
                "  TSK-3    in_progress person     title TSK-3", "BLOCKED  (1)",
                "▸ TSK-4    blocked     agent      title TSK-4  [TSK-1 t…", "DONE  (1)",
                "  TSK-5    done        —          title TSK-5",
                "↑/↓ or Tab/Shift-Tab move · a assign to Builder · r ref…"}));

  m.update(term::WindowSizeMsg{80, 12});
  m.update(tui::errMsg{"GET /api/x returned 500: boom"});
  auto lines = screenLines(m);
  EXPECT_EQ(lines[1], "error: GET /api/x returned 500: boom");
  EXPECT_EQ(lines[8],
            "▸ TSK-4    blocked     agent      title TSK-4  [TSK-1 todo, TSK-3 in_progress]");
}

TEST_F(TreeScreen, BudgetStopsDrawing) {
  std::vector<tui::Row> many;
  for (int n = 1; n <= 12; ++n)
    many.push_back(treeRow(n, fmt::format("TSK-{:02d}", n), "todo", "x"));
  many.push_back(treeRow(13, "TSK-13", "done", "x"));
  m.update(tui::rowsMsg{many});
  m.update(term::WindowSizeMsg{60, 12});
  auto lines = screenLines(m);
  ASSERT_EQ(lines.size(), 1u + 9u + 1u);  // title, a budget of 9, footer
  EXPECT_EQ(lines[1], "TODO  (12)");
  EXPECT_TRUE(lines[9].starts_with("  TSK-08")) << lines[9];
  m.update(term::KeyMsg{"end"});
  EXPECT_EQ(m.cursor, 12);  // onto a task that is not drawn
}

// Every move is clamped to 0..4 for the five rows; tab and shift+tab step like down and up here,
// and keys without a binding leave the cursor unchanged. None of these keys returns a command.
TEST_F(TreeScreen, KeysMoveTheCursorAndReloadsClampIt) {
  struct Step {
    std::string key;
    int cursor;
  };
  const Step steps[] = {{"up", 0},  {"down", 1}, {"tab", 2},       {"end", 4}, {"down", 4},
                        {"tab", 4}, {"home", 0}, {"shift+tab", 0}, {"esc", 0}, {"x", 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_FALSE(m.update(term::KeyMsg{s.key}));
    EXPECT_EQ(m.cursor, s.cursor);
  }
  // A reload with fewer rows clamps the cursor to the new last index, 4 down to 1, and an empty
  // reload sets it to 0.
  m.update(term::KeyMsg{"end"});
  m.update(tui::rowsMsg{std::vector<tui::Row>(2)});
  EXPECT_EQ(m.cursor, 1);
  m.update(tui::rowsMsg{});
  EXPECT_EQ(m.cursor, 0);
  EXPECT_FALSE(m.update(term::KeyMsg{"a"}));  // no rows, nothing to assign

  // Both quit keys return a command whose message is QuitMsg.
  for (const char* quitKey : {"q", "ctrl+c"}) {
    term::Cmd cmd = m.update(term::KeyMsg{quitKey});
    ASSERT_TRUE(cmd);
    EXPECT_TRUE(cmd().is<term::QuitMsg>());
  }
  // r returns a reload command and sets loading at once, before that command runs.
  m.loading = false;
  EXPECT_TRUE(m.update(term::KeyMsg{"r"}));
  EXPECT_TRUE(m.loading);
}

// init returns a command that, when called, loads the rows and yields a rowsMsg. Pressing a on a
// task without an agent, whether unassigned or held by a person, returns a command that assigns
// agent a1 and yields reloaded rows, so Who becomes Ada; a task already held by an agent gets no
// command. ORVANE_BOARD_KEY is checked after the model is made, so unsetting it later makes the
// command yield an errMsg.
TEST(TreeScreenAssign, HandsUnassignedTasksToTheAgent) {
  setenv("ORVANE_BOARD_KEY", "demo-board-key", 1);
  Fixture f(twentyTasks());
  auto m = tui::newTreeModel(f.client, f.project, "a1");
  term::Msg first = m->init()();
  ASSERT_TRUE(first.is<tui::rowsMsg>());
  m->update(first);
  EXPECT_FALSE(m->loading);

  // The cursor's task (TSK-13) has no agent; TSK-20 has one; TSK-18 is a person's.
  auto indexOf = [&](const std::string& identifier) {
    for (std::size_t i = 0; i < m->rows.size(); ++i) {
      if (m->rows[i].Issue.Identifier == identifier) return static_cast<int>(i);
    }
    return -1;
  };
  // TSK-20 already has agent a1, so a returns no command.
  m->cursor = indexOf("TSK-20");
  EXPECT_FALSE(m->update(term::KeyMsg{"a"}));

  for (const char* identifier : {"TSK-13", "TSK-18"}) {
    SCOPED_TRACE(identifier);
    m->cursor = indexOf(identifier);
    term::Cmd assign = m->update(term::KeyMsg{"a"});
    ASSERT_TRUE(assign);
    // loading stays unset while the assignment command is pending.
    EXPECT_FALSE(m->loading);
    term::Msg done = assign();
    ASSERT_TRUE(done.is<tui::rowsMsg>());
    m->update(done);
    // The row is looked up again among the reloaded rows.
    EXPECT_EQ(m->rows[indexOf(identifier)].Who, "Ada");
  }

  unsetenv("ORVANE_BOARD_KEY");
  m->cursor = indexOf("TSK-11");
  term::Msg refused = m->update(term::KeyMsg{"a"})();
  ASSERT_TRUE(refused.is<tui::errMsg>());
  // update stores the error's text in err.
  m->update(refused);
  EXPECT_EQ(*m->err, "refusing to write with the agent key: set ORVANE_BOARD_KEY");
}

}  // namespace
