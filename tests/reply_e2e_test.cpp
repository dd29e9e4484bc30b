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

using testsupport::shellWord;
using testsupport::writeFile;

constexpr const char* demoProjectKey = "demo";

// The screen's last row that holds anything: the reply screen's footer.
std::string footer(const std::string& screen) {
  auto rows = base::split(std::string(base::trimRight(screen, "\n ")), "\n");
  return rows.empty() ? std::string() : rows.back();
}

class ReplyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::installed("tmux")) GTEST_SKIP() << "tmux is not installed";
    if (!testsupport::installed("git")) GTEST_SKIP() << "git is not installed";
    fs::create_directories(tmp / "home");

    auto company = standin::demoCompany(std::chrono::system_clock::now());
    std::string projectID;
    for (const auto& p : company.projects)
      if (p.urlKey == demoProjectKey) projectID = p.id;
    ASSERT_FALSE(projectID.empty());

    project = tmp / "shop";
    ASSERT_TRUE(testsupport::makeReadyProject(
        project, fmt::format("session = \"demo\"\n\n[orvane]\nproject = \"{}\"\n", projectID)));

    server = std::make_unique<standin::Server>(std::move(company), standin::Options{});
    ASSERT_TRUE(server->start(0).has_value());

    // The tmux servers started below inherit this environment.
    testsupport::programEnvironment(tmp / "home", tmp.path(), server->baseURL());
  }

  void TearDown() override {
    terms.clear();
    if (server) server->stop();
  }

  testsupport::tmuxTerminal& terminal(const std::string& name, int width, int height) {
    terms.push_back(std::make_unique<testsupport::tmuxTerminal>(name, width, height));
    EXPECT_TRUE(terms.back()->started());
    return *terms.back();
  }

  std::string harness(const std::string& options) const {
    return std::string(HARNESS_BIN_DIR "/harness ") + options + " -folder " +
           shellWord(project.string());
  }

  const standin::Task* stored(const std::string& identifier) {
    snapshot = server->store().snapshot();
    for (const auto& t : snapshot.tasks)
      if (t.identifier == identifier) return &t;
    return nullptr;
  }

  // The stored comments on the task with `identifier`, oldest first.
  std::vector<std::string> comments(const std::string& identifier) {
    const standin::Task* task = stored(identifier);
    std::vector<std::string> out;
    if (!task) return out;
    for (const auto& c : snapshot.comments)
      if (c.issueId == task->id) out.push_back(c.body);
    return out;
  }

  testsupport::tempFolder tmp{"reply_e2e"};
  fs::path project;
  std::unique_ptr<standin::Server> server;
  standin::Company snapshot;
  // Declared after the server, so the terminals (and the programs in them)
  // go before it.
  std::vector<std::unique_ptr<testsupport::tmuxTerminal>> terms;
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
    return footer(s) == "enter send, alt+enter newline, esc close";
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
    return footer(s) == "enter send, alt+enter newline, esc close";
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
  ASSERT_TRUE(reply.waitFor([&](const std::string&) {
    return reply.flag("pane_current_command") == "sh";
  })) << reply.screen();

  // Again with the agent's key only: the client refuses the write and
  // nothing reaches the control plane.
  ASSERT_TRUE(reply.enter("clear; env -u ORVANE_BOARD_KEY ORVANE_API_KEY=" +
                          std::string(standin::demoAgentKey) + " " + harness("-screen reply")));
  ASSERT_TRUE(reply.waitForText("Conversation  ·  TSK-17")) << reply.screen();
  ASSERT_TRUE(reply.keys({"Enter"}));
  ASSERT_TRUE(reply.waitFor([](const std::string& s) {
    return footer(s) == "enter send, alt+enter newline, esc close";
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
  ASSERT_TRUE(reply.waitFor([&](const std::string&) {
    return reply.flag("pane_current_command") == "sh";
  })) << reply.screen();
  EXPECT_EQ(reply.flag("alternate_on"), "0");
}

}  // namespace
