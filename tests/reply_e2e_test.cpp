// The reply screen as an operator uses it, in a real terminal (tmux) against
// the stand-in's demo company: it follows the task opened on the board,
// sends a reply of two lines that also moves the task on, and shows the
// client's refusal when only the agent's key is at hand.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::has;

constexpr const char* demoProjectKey = "demo";

// The screen's last row that holds anything: the reply screen's footer.
std::string footer(const std::string& screen) {
  auto rows = base::split(std::string(base::trimRight(screen, "\n ")), "\n");
  return rows.empty() ? std::string() : rows.back();
}

class ReplyEndToEnd : public testsupport::endToEnd {
 protected:
  ReplyEndToEnd() : endToEnd("reply_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;

    auto company = standin::demoCompany(std::chrono::system_clock::now());
    std::string projectID = testsupport::projectIDOf(company, demoProjectKey);
    ASSERT_FALSE(projectID.empty());

    ASSERT_TRUE(
        testsupport::makeReadyProject(project, testsupport::projectFile("demo", projectID)));

    serve(std::move(company));

    // The tmux servers started below inherit this environment.
    programEnvironment();
  }
};

TEST_F(ReplyEndToEnd, FollowsTheBoardRepliesWithAStatusAndIsRefusedWithTheAgentKey) {
  auto& reply = terminal("reply_e2e_reply", 100, 30);
  auto& board = terminal("reply_e2e_board", 120, 40);

  ASSERT_TRUE(reply.enter(harness("-screen reply")));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return has(s, "no task chosen yet") &&
           footer(s) == "error: no task chosen: pick one on the Board, then press Enter";
  })) << reply.screen();

  // The board opens TSK-17; the reply screen follows at its next reload.
  ASSERT_TRUE(board.enter(harness("-project demo")));
  ASSERT_TRUE(board.waitForText("▸ TSK-16")) << board.screen();
  ASSERT_TRUE(board.keys({"j"}));
  ASSERT_TRUE(board.waitForText("▸ TSK-17")) << board.screen();
  auto pressed = Clock::now();
  ASSERT_TRUE(board.keys({"Enter"}));
  bool followed = reply.waitFor(
      [](const std::string& s) {
        return has(s, "Conversation  ·  TSK-17  Decide the refund policy") &&
               has(s, "Thirty days is the common choice. Your call.");
      },
      6s);
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
  ASSERT_TRUE(followed) << reply.screen();
  std::printf("board enter to reply screen: %.0f ms\n", took);
  RecordProperty("follow_ms", fmt::format("{:.0f}", took));
  // One reload period, and the load that follows it.
  EXPECT_LE(took, 5500.0);
  auto s = reply.screen();
  EXPECT_TRUE(has(s, "thread · 1 message ")) << s;
  EXPECT_FALSE(has(s, "error:")) << "a successful load clears the error\n" << s;
  ASSERT_TRUE(board.keys({"q"}));

  const auto before = comments("TSK-17");
  const std::string statusBefore = stored("TSK-17")->status;
  ASSERT_NE(statusBefore, "in_progress");

  // Two lines with alt+enter between them; each step waits for what it
  // shows, so a key never arrives glued to the escape before it.
  ASSERT_TRUE(reply.keys({"Enter"}));
  ASSERT_TRUE(reply.waitForText("write a reply, then press enter")) << reply.screen();
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return footer(s) == "enter send, alt+enter newline  esc close";
  })) << reply.screen();
  ASSERT_TRUE(reply.type("First line of the reply"));
  ASSERT_TRUE(reply.waitForText("First line of the reply▌")) << reply.screen();
  ASSERT_TRUE(reply.keys({"M-Enter"}));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return has(s, "First line of the reply ") && has(s, "│ ▌");
  })) << reply.screen();
  ASSERT_TRUE(reply.type("and its second line"));
  ASSERT_TRUE(reply.waitForText("and its second line▌")) << reply.screen();
  ASSERT_TRUE(reply.keys({"Escape"}));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return footer(s).starts_with("enter reply, s status");
  })) << reply.screen();
  ASSERT_TRUE(reply.keys({"s"}));
  ASSERT_TRUE(reply.waitForText("reply · also sets the status to todo")) << reply.screen();
  ASSERT_TRUE(reply.keys({"s"}));
  ASSERT_TRUE(reply.waitForText("reply · also sets the status to in_progress")) << reply.screen();
  ASSERT_TRUE(reply.keys({"Enter"}));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return footer(s) == "enter send, alt+enter newline  esc close";
  })) << reply.screen();
  ASSERT_TRUE(reply.keys({"Enter"}));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return footer(s) == "sent" && has(s, "thread · 2 messages ");
  })) << reply.screen();

  auto after = comments("TSK-17");
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), "First line of the reply\nand its second line");
  EXPECT_EQ(stored("TSK-17")->status, "in_progress");
  s = reply.screen();
  EXPECT_TRUE(has(s, "reply · leaves the status alone")) << s;
  EXPECT_TRUE(has(s, "running  assigned to")) << "the task panel shows the new status\n" << s;
  EXPECT_TRUE(has(s, "  and its second line")) << "the thread shows the reply\n" << s;

  ASSERT_TRUE(reply.keys({"q"}));
  ASSERT_TRUE(reply.waitForShell()) << reply.screen();

  // Again with the agent's key only: the client refuses the write and
  // nothing reaches the control plane.
  ASSERT_TRUE(reply.enter("clear; env -u ORVANE_BOARD_KEY ORVANE_API_KEY=" +
                          std::string(standin::demoAgentKey) + " " + harness("-screen reply")));
  ASSERT_TRUE(reply.waitForText("Conversation  ·  TSK-17")) << reply.screen();
  ASSERT_TRUE(reply.keys({"Enter"}));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return footer(s) == "enter send, alt+enter newline  esc close";
  })) << reply.screen();
  ASSERT_TRUE(reply.type("not allowed"));
  ASSERT_TRUE(reply.waitForText("not allowed▌")) << reply.screen();
  ASSERT_TRUE(reply.keys({"Enter"}));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return footer(s) == "error: refusing to write with the agent key: set ORVANE_BOARD_KEY";
  })) << reply.screen();
  s = reply.screen();
  EXPECT_TRUE(has(s, "not allowed▌")) << "the reply stays in the open composer\n" << s;
  EXPECT_EQ(comments("TSK-17").size(), after.size());
  EXPECT_EQ(stored("TSK-17")->status, "in_progress");

  // "esc" closes the composer (the thread panel has the focus again), and
  // "q" then leaves.
  ASSERT_TRUE(reply.keys({"Escape"}));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    for (const auto& row : base::split(s, "\n"))
      if (has(row, " thread · ")) return has(row, "·focus·");
    return false;
  })) << reply.screen();
  ASSERT_TRUE(reply.keys({"q"}));
  ASSERT_TRUE(reply.waitForShell()) << reply.screen();
  EXPECT_EQ(reply.flag("alternate_on"), "0");
}

}  // namespace
