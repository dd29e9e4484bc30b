// The task rows: loaded from the control plane, grouped and sorted, and
// dumped as a plain tree.
#include "tui/tasks/rows.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "standin/seed.hpp"
#include "tests/support/files.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"

namespace {

using Fixture = testsupport::standinFixture;
using testsupport::blocking;
using testsupport::shop;
using testsupport::taskID;
using testsupport::twentyTasks;

// The rows' identifiers in their order.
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
  // Each answer is slowed by 15 ms so that parallel reads overlap long enough for peakInFlight to
  // count them.
  slow.latencyMs = 15;
  Fixture f(twentyTasks(), slow);
  auto rows = tui::loadRows(f.client, shop());
  ASSERT_TRUE(rows.has_value()) << rows.error().message;

  // Group order, then identifiers as byte text; no task of the other project.
  EXPECT_EQ(
      identifiers(*rows),
      (std::vector<std::string>{"TSK-13", "TSK-14", "TSK-15", "TSK-5",  "TSK-6", "TSK-7",  "TSK-12",
                                "TSK-20", "TSK-4",  "TSK-11", "TSK-19", "TSK-3", "TSK-10", "TSK-18",
                                "TSK-2",  "TSK-1",  "TSK-16", "TSK-17", "TSK-8", "TSK-9"}));
  // Indexing by identifier lets later checks pick rows without relying on order; under byte order
  // "TSK-12" sorts before "TSK-20" and "TSK-4", as the list above shows.
  std::map<std::string, const tui::Row*> by;
  for (const auto& r : *rows) by[r.Issue.Identifier] = &r;
  EXPECT_EQ(by["TSK-14"]->Issue.Status, "someday");
  EXPECT_EQ(by["TSK-14"]->Group, "Todo");
  EXPECT_EQ(by["TSK-16"]->Issue.Status, "cancelled");
  EXPECT_EQ(by["TSK-16"]->Group, "Done");
  // Who is the assignee's agent name when the agent is known; the other values here come from the
  // seeded tasks.
  EXPECT_EQ(by["TSK-20"]->Who, "Ada");
  EXPECT_EQ(by["TSK-19"]->Who, "agent");
  EXPECT_EQ(by["TSK-18"]->Who, "person");
  EXPECT_EQ(by["TSK-11"]->Who, "—");

  // Every row has its diagnosis, done and cancelled ones too.
  for (const auto& r : *rows) EXPECT_TRUE(r.Blocker.has_value()) << r.Issue.Identifier;
  EXPECT_EQ(by["TSK-17"]->Blocker->UnresolvedCount, 1);
  EXPECT_EQ(by["TSK-16"]->Blocker->UnresolvedCount, 0);

  auto stats = f.server.stats();
  // At most six diagnoses are in flight at once, and at least two, or they were read one by one.
  EXPECT_LE(stats.peakInFlight, 6);
  EXPECT_GE(stats.peakInFlight, 2) << "the diagnoses were not read in parallel";
}

TEST(LoadRows, FailedReadsDegradeWithoutFailingTheLoad) {
  standin::Options options;
  // One task's diagnosis and the agents list fail with status 500; the load still succeeds.
  options.faults = {
      {"/api/issues/" + taskID(4) + "/diagnostics/blockers", standin::FaultKind::status500},
      {"/api/companies/*/agents", standin::FaultKind::status500}};
  Fixture f(twentyTasks(), options);
  auto rows = tui::loadRows(f.client, shop());
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(rows->size(), 20u);
  for (const auto& r : *rows) {
    // Only the row whose diagnosis failed lacks one.
    EXPECT_EQ(r.Blocker.has_value(), r.Issue.ID != taskID(4)) << r.Issue.Identifier;
    if (r.Issue.Identifier == "TSK-20") {
      // Without the agents list the holder falls back to "agent" where the first test showed
      // "Ada".
      EXPECT_EQ(r.Who, "agent");
    }
  }
  std::string text = tui::treeText(shop(), *rows);
  EXPECT_EQ(text.find("blocked by"), std::string::npos);  // TSK-17's diagnosis was lost

  // A failing task list, unlike the other reads, fails the whole load, with an error naming the
  // request.
  f.server.setFaults({{"/api/companies/*/issues", standin::FaultKind::status500}});
  auto failed = tui::loadRows(f.client, shop());
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message.starts_with("GET /api/companies/")) << failed.error().message;
}

TEST(LoadRows, ProjectWithoutTasks) {
  Fixture f(twentyTasks());
  orvane::Project empty;
  empty.ID = "p3";
  empty.Name = "Empty";
  empty.Status = "planned";
  auto rows = tui::loadRows(f.client, empty);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
  // An empty project prints just its name, its status in parentheses and a blank line.
  EXPECT_EQ(tui::treeText(empty, *rows), "Empty (planned)\n\n");
}

// The blocker diagnoses the stand-in has answered so far.
std::int64_t diagnosisReads(const standin::Server& server) {
  // Sums request counts over every path ending in the blocker-diagnosis suffix, whichever task it
  // names.
  std::int64_t n = 0;
  for (const auto& [path, count] : server.stats().requestsByPath)
    if (path.ends_with("/diagnostics/blockers")) n += count;
  return n;
}

// The shop with TSK-20 waiting on a task of the other project, so that a
// change there is one the shop's rows must show.
standin::Company shopBlockedElsewhere() {
  standin::Company c = twentyTasks();
  c.tasks[0].blockedBy = {taskID(21)};  // TSK-20 waits on OTH-1
  return c;
}

// The tasks here set only ID, Status and UpdatedAt.
TEST(TaskFingerprint, SameTasksInAnyOrderAreTheSameList) {
  auto task = [](std::string id, std::string status, std::string updated) {
    orvane::Issue t;
    t.ID = std::move(id);
    t.Status = std::move(status);
    t.UpdatedAt = std::move(updated);
    return t;
  };
  const std::vector<orvane::Issue> list = {task("a", "todo", "t1"), task("b", "done", "t2")};
  const std::string fp = tui::taskFingerprint(list);
  // The order of the list does not change the fingerprint.
  EXPECT_EQ(tui::taskFingerprint({list[1], list[0]}), fp);
  // Fields are kept apart: moving text from one field to the next is a change.
  EXPECT_NE(tui::taskFingerprint({task("a", "todot", "1"), list[1]}), fp);
  // A dropped task or an empty list gives a different fingerprint too.
  EXPECT_NE(tui::taskFingerprint({list[0]}), fp);
  EXPECT_NE(tui::taskFingerprint({}), fp);
}

// A second load after a first one, with what happened between them: the
// diagnoses are read again only when some task changed, the memo is old or
// the caller asks for them all, and the rows are always what a full read
// gives.
TEST(LoadRowsMemo, ReadsDiagnosesOnlyWhenATaskChanged) {
  using namespace std::chrono_literals;
  // The board key variable holds the demo key for the whole test, writes included.
  testsupport::scopedEnv key("ORVANE_BOARD_KEY", std::string(standin::demoBoardKey));
  // A fixed start time; each load is given its time, so the memo's age depends only on the case's
  // offset.
  const base::Time t0 = std::chrono::sys_days{std::chrono::year{2026} / 1 / 10};
  using change = std::function<void(Fixture&, std::optional<tui::blockerMemo>&)>;
  // Wraps a client call as a change between loads that must succeed.
  auto write = [](std::function<bool(const orvane::Client&)> w) -> change {
    return [w](Fixture& f, std::optional<tui::blockerMemo>&) { ASSERT_TRUE(w(f.client)); };
  };
  struct Case {
    std::string name;
    change between;
    std::chrono::seconds later;  // the second load's time after the first's
    std::int64_t reads;          // diagnoses the second load reads
  };
  const change nothing = [](Fixture&, std::optional<tui::blockerMemo>&) {};
  // A second load reads all 20 shop diagnoses again after any task change, even one in another
  // project, when five minutes or more have passed, when its time is before the first load's, or
  // with no memo, and reads none otherwise; an added task makes it 21.
  const std::vector<Case> cases = {
      {"nothing changed", nothing, 5s, 0},
      {"a blocker's status changed", write([](const orvane::Client& c) {
         return c.SetStatus(taskID(6), "done", "").has_value();
       }),
       5s, 20},
      {"only an update time changed", write([](const orvane::Client& c) {
         return c.SetStatus(taskID(12), "done", "still done").has_value();
       }),
       5s, 20},
      {"a blocker in another project changed", write([](const orvane::Client& c) {
         return c.SetStatus(taskID(21), "done", "").has_value();
       }),
       5s, 20},
      {"a task was added", write([](const orvane::Client& c) {
         return c.CreateTask({.Title = "new", .ProjectID = "p1"}).has_value();
       }),
       5s, 21},
      {"a task was removed",
       [](Fixture& f, std::optional<tui::blockerMemo>& memo) {
         // The memo of a list that had one task more than the list now.
         auto tasks = f.client.Issues();
         ASSERT_TRUE(tasks.has_value());
         // A copy of the first task under a new ID gives the fingerprint of a longer list, as if a
         // task had since been removed.
         tasks->push_back(tasks->front());
         tasks->back().ID = "gone";
         memo->fingerprint = tui::taskFingerprint(*tasks);
       },
       5s, 20},
      {"just under five minutes", nothing, 5min - 1s, 0},
      {"five minutes passed", nothing, 5min, 20},
      {"the clock went back", nothing, -1s, 20},
      {"every diagnosis asked for",
       [](Fixture&, std::optional<tui::blockerMemo>& memo) { memo.reset(); }, 5s, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh server, so reads are counted from zero.
    Fixture f(shopBlockedElsewhere());
    auto first = tui::loadRows(f.client, shop(), std::nullopt, t0);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    // The first load, with no memo, reads a diagnosis for each of the 20 shop tasks.
    EXPECT_EQ(diagnosisReads(f.server), 20);
    EXPECT_EQ(first->memo.readAt, t0);
    std::optional<tui::blockerMemo> memo = first->memo;
    c.between(f, memo);

    const std::int64_t before = diagnosisReads(f.server);
    auto second = tui::loadRows(f.client, shop(), memo, t0 + c.later);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(diagnosisReads(f.server) - before, c.reads);
    // readAt stays at t0 when the memo was reused and moves to the second load's time when the
    // diagnoses were read again.
    EXPECT_EQ(second->memo.readAt, c.reads == 0 ? t0 : t0 + c.later);

    auto full = tui::loadRows(f.client, shop());
    ASSERT_TRUE(full.has_value());
    // Whatever the memo did, the second load's rows print exactly as a load without one.
    EXPECT_EQ(tui::treeText(shop(), second->rows), tui::treeText(shop(), *full));
    // The memo holds one diagnosis per row.
    EXPECT_EQ(second->memo.byTask.size(), full->size());
  }
}

// A diagnosis that could not be read is no answer to keep: each load asks
// for it again, and only for it, while the rest stand.
TEST(LoadRowsMemo, AFailedDiagnosisIsAskedForAgain) {
  using namespace std::chrono_literals;
  const base::Time t0 = std::chrono::sys_days{std::chrono::year{2026} / 1 / 10};
  const std::string path = "/api/issues/" + taskID(4) + "/diagnostics/blockers";
  standin::Options options;
  // Task 4's diagnosis fails with status 500 until the faults are cleared.
  options.faults = {{path, standin::FaultKind::status500}};
  Fixture f(twentyTasks(), options);
  // The diagnosis of the row with that identifier; empty when the row has none or is absent.
  auto blockerOf = [](const tui::loadedRows& loaded, std::string_view identifier) {
    for (const auto& r : loaded.rows)
      if (r.Issue.Identifier == identifier) return r.Blocker;
    return std::optional<orvane::BlockerInfo>{};
  };

  auto first = tui::loadRows(f.client, shop(), std::nullopt, t0);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(blockerOf(*first, "TSK-17").has_value());
  // A failed diagnosis is not kept in the memo.
  EXPECT_FALSE(first->memo.byTask.contains(taskID(4)));

  auto still = tui::loadRows(f.client, shop(), first->memo, t0 + 5s);
  ASSERT_TRUE(still.has_value());
  // The second load asks again only for the failed path: 2 requests there, and 20 + 1 = 21
  // diagnoses in all.
  EXPECT_EQ(f.server.stats().requestsByPath[path], 2) << "asked again while it fails";
  EXPECT_EQ(diagnosisReads(f.server), 21);
  EXPECT_FALSE(blockerOf(*still, "TSK-17").has_value());

  f.server.setFaults({});
  // Once the server answers, one more read, 22 in all, fills the gap.
  auto mended = tui::loadRows(f.client, shop(), still->memo, t0 + 10s);
  ASSERT_TRUE(mended.has_value());
  EXPECT_EQ(diagnosisReads(f.server), 22);
  ASSERT_TRUE(blockerOf(*mended, "TSK-17").has_value());
  EXPECT_EQ(blockerOf(*mended, "TSK-17")->UnresolvedCount, 1);
  EXPECT_EQ(mended->memo.readAt, t0) << "the others' answers are as old as before";

  // With every diagnosis in the memo and nothing changed, the next load reads none.
  auto settled = tui::loadRows(f.client, shop(), mended->memo, t0 + 15s);
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(diagnosisReads(f.server), 22);
  EXPECT_EQ(blockerOf(*settled, "TSK-17")->UnresolvedCount, 1);
}

// The agents list goes out beside the task list, not after it: with every
// answer slowed down, both are open at once.
TEST(LoadRows, ReadsTheAgentsBesideTheTasks) {
  standin::Options slow;
  // 200 ms per answer makes any overlap between the two list reads show in peakInFlight.
  slow.latencyMs = 200;
  Fixture f(twentyTasks(), slow);
  orvane::Project empty;
  empty.ID = "p3";
  // An empty project needs no diagnosis, so only the task and agent lists are read.
  auto rows = tui::loadRows(f.client, empty);
  ASSERT_TRUE(rows.has_value());
  auto stats = f.server.stats();
  EXPECT_EQ(stats.requests, 2) << "the two lists, no diagnosis for an empty project";
  EXPECT_EQ(stats.peakInFlight, 2);
}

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
  // Two unresolved blockers draw a "blocked by" line; zero unresolved draws none even with a
  // blocker listed.
  rows[1].Blocker = blocking(2, {"TSK-9 in_progress", "TSK-11 todo"});
  rows[2].Blocker = blocking(0, {"TSK-1 done"});
  orvane::Project p = shop();
  // Columns are padded to 8, 12 and 14 code points, each followed by one space, so "—", three
  // bytes, still gets 14 spaces after it; longer values push the next column right, blocker lines
  // start under the status column, and groups with no rows, here Blocked and In review, are left
  // out.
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

TEST(DumpTree, DemoCompany) {
  // The demo company is seeded at the current time.
  Fixture f(standin::demoCompany(std::chrono::system_clock::now()));
  auto project = f.client.ResolveProject("demo");
  ASSERT_TRUE(project.has_value()) << project.error().message;
  // The dump is written to a temporary file and read back from the same handle after rewinding;
  // tmpfile removes the file when it is closed.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  auto dumped = tui::dumpTree(f.client, *project, out);
  ASSERT_TRUE(dumped.has_value()) << dumped.error().message;
  std::rewind(out);
  std::string text;
  char buffer[4096];
  // Reads 4096-byte chunks until fread returns 0.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(out);
  EXPECT_EQ(text, demoTree);
}

TEST(DumpTree, WriteFailureIsReported) {
  Fixture f(twentyTasks());
  // On /dev/full every write fails with "no space left on device"; without it the test is skipped.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  auto dumped = tui::dumpTree(f.client, shop(), full);
  std::fclose(full);
  ASSERT_FALSE(dumped.has_value());
  // The message begins with what failed and ends with the system's reason.
  EXPECT_TRUE(dumped.error().message.starts_with("cannot write the tree: "));
  // The system's reason is worded like every other error text.
  EXPECT_EQ(dumped.error().message, "cannot write the tree: no space left on device");
}

}  // namespace
