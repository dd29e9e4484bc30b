// The board calls the operator (a bell and the window title) when "needs
// you" grows from one load to the next: as a model fed loads, and as the
// whole program on an in-memory terminal against the stand-in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "term/ansi.hpp"
#include "term/program.hpp"
#include "term/terminal.hpp"
#include "tests/support/files.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/orvane/builtin.hpp"
#include "tui/screens/board.hpp"
#include "tui/ui/banner.hpp"
#include "tui/ui/messages.hpp"

namespace {

using namespace std::chrono_literals;
namespace ansi = term::ansi;

constexpr auto patience = 10s;  // only a broken board waits this long

// The alerts a command asks the loop for, its batches opened; work is not run.
std::vector<term::AlertMsg> alertsIn(const term::Cmd& cmd) {
  const term::Msg* own = cmd.loopMsg();
  if (own == nullptr) return {};
  std::vector<term::AlertMsg> out;
  if (auto* batch = own->as<term::BatchMsg>()) {
    for (const auto& c : batch->cmds) {
      auto inner = alertsIn(c);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  } else if (auto* alert = own->as<term::AlertMsg>()) {
    out.push_back(*alert);
  }
  return out;
}

// `count` tasks waiting for a review, and one that waits for nobody.
std::vector<tui::Row> rowsNeeding(int count) {
  std::vector<tui::Row> rows;
  for (int i = 0; i <= count; ++i) {
    tui::Row r;
    r.Issue.ID = fmt::format("t{}", i);
    r.Issue.Identifier = fmt::format("TSK-{}", i);
    r.Issue.Status = i < count ? "in_review" : "in_progress";
    r.Group = std::string(tui::groupOf(r.Issue.Status));
    rows.push_back(r);
  }
  return rows;
}

std::string titleBytes(const std::string& title) {
  return fmt::format("{}{}{}", ansi::windowTitleStart, title, ansi::windowTitleEnd);
}

class BoardSignal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is never asked anything here; it still points at the
    // loopback address only.
    ::setenv("HOME", home.path().c_str(), 1);
    project.ID = "p1";
    project.Name = "Demo";
  }

  std::unique_ptr<tui::boardModel> board(bool quiet = false) {
    auto b = std::make_unique<tui::boardModel>(orvane::Client("http://127.0.0.1:9", "c1", "token"),
                                               project, "/nowhere");
    b->quiet = quiet;
    b->update(term::WindowSizeMsg{120, 40});
    return b;
  }

  testsupport::tempFolder home{"boardsignal_home"};
  orvane::Project project;
};

// Each load's "needs you" count (-1 a failed load) and the title each load
// asks for, "" for none.
TEST_F(BoardSignal, RingsOnceWhenNeedsGrowFromTheLastLoad) {
  struct Case {
    std::string name;
    std::vector<int> loads;
    std::vector<std::string> titles;
    bool quiet = false;
  };
  const Case cases[] = {
      {"grows", {5, 6}, {"", "Board · 6 need you · Demo"}},
      {"shrinks", {6, 5}, {"", ""}},
      {"stays", {5, 5, 5}, {"", "", ""}},
      {"the first load only counts", {6}, {""}},
      {"from nothing", {0, 1}, {"", "Board · 1 need you · Demo"}},
      {"each growth once",
       {5, 6, 6, 4, 7},
       {"", "Board · 6 need you · Demo", "", "", "Board · 7 need you · Demo"}},
      {"a failed load keeps the count", {5, -1, 6}, {"", "", "Board · 6 need you · Demo"}},
      {"a failed first load", {-1, 5, 6}, {"", "", "Board · 6 need you · Demo"}},
      {"quiet", {5, 6, 9}, {"", "", ""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = board(c.quiet);
    ASSERT_EQ(c.loads.size(), c.titles.size());
    for (std::size_t i = 0; i < c.loads.size(); ++i) {
      SCOPED_TRACE(fmt::format("load {}", i + 1));
      term::Cmd cmd = c.loads[i] < 0 ? b->update(tui::errMsg{"connection refused"})
                                     : b->update(tui::rowsMsg{rowsNeeding(c.loads[i])});
      auto alerts = alertsIn(cmd);
      if (c.titles[i].empty()) {
        EXPECT_TRUE(alerts.empty());
        continue;
      }
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(term::alertBytes(alerts[0]), titleBytes(c.titles[i]) + std::string(ansi::bell));
    }
  }
}

// The count is the panel's: a task that waits for two reasons counts twice.
TEST_F(BoardSignal, CountsWhatThePanelLists) {
  auto b = board();
  b->update(tui::rowsMsg{rowsNeeding(1)});
  auto rows = rowsNeeding(1);
  rows[0].Issue.AssigneeUser = "u1";
  auto alerts = alertsIn(b->update(tui::rowsMsg{rows}));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Board · 2 need you · Demo");
  testsupport::fixedLook look;
  EXPECT_NE(testsupport::plain(b->view()).find("2 things waiting"), std::string::npos);
}

// A project name that carries escape sequences, a BEL and C1 controls
// reaches the title as plain text only.
TEST_F(BoardSignal, PoisonedProjectNameNeverReachesTheTitle) {
  project.Name =
      "Demo\x1b]2;owned\x07\x1b[31m\xc2\x9b"
      "2J\x9b\x7f\tend";
  auto b = board();
  b->update(tui::rowsMsg{rowsNeeding(0)});
  auto alerts = alertsIn(b->update(tui::rowsMsg{rowsNeeding(1)}));
  ASSERT_EQ(alerts.size(), 1u);
  ASSERT_TRUE(alerts[0].title);
  const std::string& title = *alerts[0].title;
  EXPECT_TRUE(title.starts_with("Board · 1 need you · Demo"));
  EXPECT_NE(title.find("end"), std::string::npos);
  for (std::size_t i = 0; i < title.size(); ++i) {
    auto byte = static_cast<unsigned char>(title[i]);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << "byte " << i << " of " << title;
    bool c1 = byte == 0xc2 && i + 1 < title.size() &&
              static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(title[i + 1]) <= 0x9f;
    EXPECT_FALSE(c1) << "byte " << i << " of " << title;
  }
  // Already clean, so the terminal layer's own cleaning drops nothing more.
  EXPECT_EQ(term::alertBytes(alerts[0]), titleBytes(title) + std::string(ansi::bell));
}

// ---- the whole program ----

// The board in the banner frame, run as start-up runs it, on an in-memory
// terminal against a stand-in with one task in review.
class BoardSignalLoop : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("ORVANE_BOARD_KEY", "demo-board-key", 1);
    standin::Company c;
    c.id = std::string(orvane::builtInCompanyID);
    c.userId = "u1";
    c.projects.push_back({"p1", "Demo", "demo", "in_progress", "TSK", nullptr});
    c.tasks = {testsupport::titledTask("t1", "TSK-1", "in_review"),
               testsupport::titledTask("t2", "TSK-2", "todo")};
    stand = std::make_unique<testsupport::standinFixture>(std::move(c));
  }
  void TearDown() override { stand.reset(); }

  testsupport::tempFolder home{"boardsignal_loop_home"};
  testsupport::fixedLook look;
  std::unique_ptr<testsupport::standinFixture> stand;
};

TEST_P(BoardSignalLoop, BellAndTitleOnceAndTheTitlePutBack) {
  const bool quiet = GetParam();
  orvane::Project project;
  project.ID = "p1";
  project.Name = "Demo";
  term::MemoryTerminal terminal({120, 40});
  tui::bannerModel frame(tui::newBoardModel(stand->client, project, home.path().string(), quiet));
  term::ProgramOptions options;
  options.terminal = &terminal;
  options.altScreen = true;
  options.titleStack = !quiet;
  auto result = std::async(std::launch::async, [&] { return term::run(frame, options); });

  ASSERT_TRUE(terminal.waitForWritten("1 thing waiting", patience));
  ASSERT_TRUE(stand->client.SetStatus("t2", "in_review", "Ready for a look."));
  terminal.type("r");
  ASSERT_TRUE(terminal.waitForWritten("2 things waiting", patience));
  terminal.type("q");
  ASSERT_EQ(result.wait_for(patience), std::future_status::ready);
  ASSERT_TRUE(result.get());

  std::string all = terminal.written();
  auto times = [&](std::string_view what) {
    std::size_t n = 0;
    for (auto at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
    return n;
  };
  auto writes = terminal.writes();
  if (quiet) {
    EXPECT_EQ(times(ansi::bell), 0u) << "no BEL byte at all";
    EXPECT_EQ(times(ansi::windowTitleStart), 0u);
    EXPECT_EQ(times(ansi::titlePush), 0u);
    EXPECT_EQ(times(ansi::titlePop), 0u);
    return;
  }
  std::string alert = titleBytes("Board · 2 need you · Demo") + std::string(ansi::bell);
  EXPECT_EQ(times(alert), 1u);
  EXPECT_EQ(times(ansi::windowTitleStart), 1u);
  EXPECT_EQ(times(ansi::bell), 2u) << "the title's end and the bell";
  EXPECT_EQ(writes.front(), ansi::titlePush);
  EXPECT_EQ(times(ansi::titlePush), 1u);
  EXPECT_TRUE(writes.back().ends_with(ansi::titlePop));
  EXPECT_EQ(times(ansi::titlePop), 1u);
}

INSTANTIATE_TEST_SUITE_P(Signalling, BoardSignalLoop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "quiet" : "signalling"; });

}  // namespace
