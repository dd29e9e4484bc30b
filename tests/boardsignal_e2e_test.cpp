// The real program in tmux against the demo company: when a task comes to
// need the operator, the board rings and names the count in the window
// title, and the title from before is back once it ends; -quiet does
// neither.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "standin/seed.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/tmux.hpp"
#include "tui/orvane/client.hpp"
#include "tui/screens/board.hpp"
#include "tui/tasks/rows.hpp"

namespace {

class BoardSignalEndToEnd : public testsupport::endToEnd {
 protected:
  BoardSignalEndToEnd() : endToEnd("boardsignal_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(testsupport::makeReadyProject(project, "session = \"demo\"\n"));
    serve(standin::demoCompany(std::chrono::system_clock::now()));
    programEnvironment();
    for (const auto& p : server->store().snapshot().projects) {
      if (p.urlKey != "demo") continue;
      demo.ID = p.id;
      demo.Name = p.name;
    }
    ASSERT_FALSE(demo.ID.empty());
  }

  // What "needs you" counts now, read the way the board reads it.
  int needsNow() {
    auto rows = tui::loadRows(*client, demo);
    EXPECT_TRUE(rows.has_value());
    return rows ? static_cast<int>(tui::needsOf(*rows).size()) : -1;
  }

  // A task still to do, put in review: one more thing needs the operator.
  void oneMoreInReview() {
    for (const auto& t : server->store().snapshot().tasks) {
      if (t.projectId == demo.ID && t.status == "todo") {
        ASSERT_TRUE(client->SetStatus(t.id, "in_review", "Ready for a look."));
        return;
      }
    }
    FAIL() << "no task left to do";
  }

  // A shell in a new terminal whose window title is "before".
  void terminalTitledBefore(const std::string& name) {
    ASSERT_TRUE(terminal(name, 150, 60).started());
    ASSERT_TRUE(term->enter("printf '\\033]2;before\\007'"));
    ASSERT_TRUE(flagBecomes("pane_title", "before"));
  }

  bool flagBecomes(const std::string& name, const std::string& want) {
    return term->waitFor([&](const std::string&) { return term->flag(name) == want; });
  }

  orvane::Project demo;
};

TEST_F(BoardSignalEndToEnd, BellAndTitleWhenMoreNeedsYouThenTheTitleBack) {
  ASSERT_NO_FATAL_FAILURE(terminalTitledBefore("boardsignal_e2e"));
  ASSERT_TRUE(term->enter(harness("-project demo")));
  int before = needsNow();
  ASSERT_TRUE(waitForText(fmt::format("{} things waiting", before))) << screen();
  EXPECT_EQ(term->flag("pane_title"), "before") << "the first load only counts";
  EXPECT_EQ(term->flag("window_bell_flag"), "0");

  ASSERT_NO_FATAL_FAILURE(oneMoreInReview());
  ASSERT_TRUE(term->keys({"r"}));
  std::string title = fmt::format("Board · {} need you · {}", before + 1, demo.Name);
  ASSERT_TRUE(flagBecomes("pane_title", title)) << term->flag("pane_title");
  EXPECT_EQ(term->flag("window_bell_flag"), "1");

  ASSERT_TRUE(term->keys({"q"}));
  ASSERT_TRUE(term->waitForShell());
  EXPECT_TRUE(flagBecomes("pane_title", "before")) << term->flag("pane_title");
}

TEST_F(BoardSignalEndToEnd, QuietSaysNothing) {
  ASSERT_NO_FATAL_FAILURE(terminalTitledBefore("boardsignal_quiet_e2e"));
  ASSERT_TRUE(term->enter(harness("-quiet -project demo")));
  int before = needsNow();
  ASSERT_TRUE(waitForText(fmt::format("{} things waiting", before))) << screen();

  ASSERT_NO_FATAL_FAILURE(oneMoreInReview());
  ASSERT_TRUE(term->keys({"r"}));
  ASSERT_TRUE(waitForText(fmt::format("{} things waiting", before + 1))) << screen();
  EXPECT_EQ(term->flag("pane_title"), "before");
  EXPECT_EQ(term->flag("window_bell_flag"), "0");

  ASSERT_TRUE(term->keys({"q"}));
  ASSERT_TRUE(term->waitForShell());
  EXPECT_EQ(term->flag("pane_title"), "before");
}

}  // namespace
