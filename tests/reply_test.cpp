// The reply screen as a model: keys and messages in, state and commands out,
// with the loads and sends run against an in-process stand-in on the
// loopback address.
#include "tui/screens/reply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/ui/messages.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::titledTask;

using testsupport::settle;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::feedBack;
using testsupport::find;
using testsupport::key;
using testsupport::press;
using testsupport::quits;
using testsupport::readFile;
using testsupport::run;
using testsupport::screenLines;
using testsupport::writeFile;

standin::Comment said(std::string id, std::string issue, std::string body, int minute) {
  return {std::move(id),
          std::move(issue),
          std::move(body),
          "agent",
          "a1",
          "",
          fmt::format("2026-01-05T10:{:02d}:00.000Z", minute)};
}

term::KeyMsg pasted(std::string text) {
  return term::KeyMsg{std::move(text), term::KeyKind::Text, true};
}

class Reply : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ::setenv("ORVANE_BOARD_KEY", "demo-board-key", 1);
    ::setenv("SIBLING_RECORD", (tmp / "record").c_str(), 1);

    standin::Company c;
    c.id = "c0ffee00-0000-4000-8000-000000000000";
    c.userId = "u1";
    c.projects.push_back({"p1", "Demo", "demo", "in_progress", "TSK", nullptr});
    c.agents.push_back({{"id", "a1"}, {"name", "Builder"}, {"status", "idle"}});
    c.tasks = {titledTask("t1", "TSK-1"), titledTask("t2", "TSK-2")};
    c.tasks[0].assigneeAgentId = "a1";
    // TSK-1's thread: five one-line comments, three lines each as drawn.
    for (int i = 1; i <= 5; ++i)
      c.comments.push_back(said(fmt::format("c{}", i), "t1", fmt::format("message {}", i), i));
    c.comments.push_back(said("d1", "t2", "the only word on TSK-2", 1));
    stand = std::make_unique<testsupport::standinFixture>(std::move(c));

    folder = tmp / "project";
    writeFile(folder / ".harness" / "harness.toml",
              "session = \"demo\"\n\n[orvane]\nproject = \"p1\"\n");
    fs::create_directories(scripts);
  }

  void TearDown() override {
    reply.reset();
    stand.reset();
  }

  // A reply screen as start-up builds it, 80 × 24, its first load done.
  tui::replyModel& open(std::string issueID) {
    reply = std::make_unique<tui::replyModel>(stand->client, folder.string(), std::move(issueID));
    reply->scripts = scripts.string();
    reply->update(term::WindowSizeMsg{80, 24});
    feedBack(*reply, reply->load());
    return *reply;
  }

  // Requests so far to `path`, of any method.
  std::int64_t requests(const std::string& path) {
    auto byPath = stand->server.stats().requestsByPath;
    auto it = byPath.find(path);
    return it == byPath.end() ? 0 : it->second;
  }

  const standin::Task& stored(const std::string& id) {
    snapshot = stand->server.store().snapshot();
    for (const auto& t : snapshot.tasks)
      if (t.id == id) return t;
    ADD_FAILURE() << "no task " << id;
    return snapshot.tasks.front();
  }

  std::vector<std::string> storedBodies(const std::string& id) {
    snapshot = stand->server.store().snapshot();
    std::vector<std::string> out;
    for (const auto& c : snapshot.comments)
      if (c.issueId == id) out.push_back(c.body);
    return out;
  }

  // The thread panel's lines as drawn, between its borders.
  std::vector<std::string> threadShown() {
    auto all = screenLines(*reply);
    std::vector<std::string> out;
    std::size_t top = testsupport::lineIndex(all, " thread · ");
    for (std::size_t i = top + 1; i < all.size() && all[i].find("╰") == std::string::npos; ++i)
      out.push_back(all[i]);
    return out;
  }

  testsupport::tempFolder tmp{"reply-test"};
  fs::path folder;
  const fs::path scripts = tmp.path() / "bin";
  std::unique_ptr<testsupport::standinFixture> stand;
  std::unique_ptr<tui::replyModel> reply;
  standin::Company snapshot;
};

TEST_F(Reply, ComposerKeysByKind) {
  struct keyCase {
    const char* what;
    term::KeyMsg key;
    std::string boxBefore;
    std::string boxAfter;
    bool open = true;  // the composer still has the keys
  };
  const keyCase cases[] = {
      {"a letter", key("a"), "x", "xa"},
      {"a typed q is text", key("q"), "", "q"},
      {"a character of two bytes", term::KeyMsg{"é", term::KeyKind::Text}, "caf", "café"},
      {"space", key(" "), "a", "a "},
      {"tab is two spaces", key("tab"), "a", "a  "},
      {"alt+enter a line break", key("alt+enter"), "one", "one\n"},
      {"backspace one code point", key("backspace"), "café", "caf"},
      {"backspace a line break", key("backspace"), "one\n", "one"},
      {"backspace on nothing", key("backspace"), "", ""},
      {"a paste is text, line breaks kept", pasted("q\nline two\r\nthree\rfour"), "",
       "q\nline two\nthree\nfour"},
      {"controls in a paste dropped, a tab two spaces as typed",
       pasted("a\x07"
              "b\x7f"
              "c\x01"
              "d\t"
              "e\xc2\x85"
              "f"),
       ">", ">abcd  ef"},
      {"ctrl+c ignored", key("ctrl+c"), "keep", "keep"},
      {"up ignored", key("up"), "keep", "keep"},
      {"alt+x ignored", key("alt+x"), "keep", "keep"},
      {"f1 ignored", key("f1"), "keep", "keep"},
      {"esc closes, the text stays", key("esc"), "draft", "draft", false},
  };
  auto& r = open("t1");
  for (const auto& c : cases) {
    r.inBox = true;
    r.box = c.boxBefore;
    r.notice.clear();
    auto cmd = r.update(c.key);
    EXPECT_EQ(r.box, c.boxAfter) << c.what;
    EXPECT_EQ(r.inBox, c.open) << c.what;
    EXPECT_FALSE(cmd) << c.what << ": no key in the box starts anything";
  }
}

TEST_F(Reply, KeysOutsideTheComposer) {
  auto& r = open("t1");
  // A paste outside the box is nothing: a pasted "q" does not quit.
  EXPECT_FALSE(quits(r.update(pasted("q"))));
  EXPECT_TRUE(r.box.empty());

  r.notice = "sent";
  r.update(key("esc"));
  EXPECT_EQ(r.notice, "");

  for (const char* opens : {"enter", "tab"}) {
    r.inBox = false;
    r.notice = "sent";
    r.update(key(opens));
    EXPECT_TRUE(r.inBox) << opens;
    EXPECT_EQ(r.notice, "") << opens;
  }

  // The help takes the next key, whatever it is.
  r.inBox = false;
  r.update(key("?"));
  ASSERT_TRUE(r.showHelp);
  EXPECT_FALSE(quits(r.update(key("q"))));
  EXPECT_FALSE(r.showHelp);
  r.update(key("?"));
  r.update(key("s"));
  EXPECT_EQ(r.next, "") << "the key that closes the help does nothing else";

  EXPECT_TRUE(quits(r.update(key("q"))));
  EXPECT_TRUE(quits(r.update(key("ctrl+c"))));
  auto reread = run(r.update(key("r")));
  EXPECT_NE(find<tui::replyThreadMsg>(reread), nullptr);
}

TEST_F(Reply, SixPressesOfSReturnToLeavingTheStatusAlone) {
  auto& r = open("t1");
  const char* cycle[] = {"todo", "in_progress", "in_review", "done", "blocked", ""};
  for (const char* expected : cycle) {
    r.update(key("s"));
    EXPECT_EQ(r.next, expected);
    std::string title = *expected ? std::string("reply · also sets the status to ") + expected
                                  : std::string("reply · leaves the status alone");
    EXPECT_THAT(testsupport::lineWith(screenLines(r), "reply · "), HasSubstr(title));
  }
}

TEST_F(Reply, EnterOnABlankBoxOrWhileSendingStartsNothing) {
  auto& r = open("t1");
  for (const char* blank : {"", "   ", "\n  \n", "  \n"}) {
    r.inBox = true;
    r.box = blank;
    r.notice.clear();
    EXPECT_FALSE(r.update(key("enter"))) << "\"" << blank << "\"";
    EXPECT_EQ(r.notice, "nothing to send yet");
    EXPECT_FALSE(r.sending);
    EXPECT_EQ(r.box, blank);
  }

  r.box = "first";
  auto first = r.update(key("enter"));
  ASSERT_TRUE(first);
  EXPECT_TRUE(r.sending);
  EXPECT_FALSE(r.update(key("enter"))) << "one reply at a time";
  EXPECT_THAT(screenLines(r).back(), HasSubstr("sending…"));
  feedBack(r, first);
  auto bodies = storedBodies("t1");
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "first"), 1);
}

TEST_F(Reply, AStatusTravelsWithTheReplyInOneRequest) {
  auto& r = open("t1");
  press(r, {"s", "s", "s", "s"});
  ASSERT_EQ(r.next, "done");
  r.update(key("enter"));
  r.update(pasted("  Looks good.\n\n  Merging  it.  "));
  auto send = r.update(key("enter"));
  ASSERT_TRUE(send);
  EXPECT_EQ(r.notice, "");

  const auto taskBefore = requests("/api/issues/t1");
  const auto commentsBefore = requests("/api/issues/t1/comments");
  auto msgs = run(send);
  auto* sent = find<tui::replySentMsg>(msgs);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->task.Status, "done");
  // One PATCH of the task carries both; no comment is posted and the task is
  // not read again, since the answer is the task.
  EXPECT_EQ(requests("/api/issues/t1"), taskBefore + 1);
  EXPECT_EQ(requests("/api/issues/t1/comments"), commentsBefore);
  EXPECT_EQ(stored("t1").status, "done");
  // The text is trimmed at its ends; inside, it is sent as written.
  EXPECT_EQ(storedBodies("t1").back(), "Looks good.\n\n  Merging  it.");

  auto reload = r.update(*sent);
  EXPECT_FALSE(r.sending);
  EXPECT_EQ(r.box, "");
  EXPECT_EQ(r.next, "");
  EXPECT_FALSE(r.inBox);
  EXPECT_EQ(r.notice, "sent");
  EXPECT_EQ(r.task.Status, "done");
  EXPECT_THAT(screenLines(r).back(), HasSubstr("sent"));
  // The reload that follows brings the new comment.
  feedBack(r, reload);
  EXPECT_EQ(r.thread.size(), 6u);
}

TEST_F(Reply, AReplyWithoutAStatusIsACommentThenTheTaskReadAgain) {
  auto& r = open("t1");
  r.update(key("enter"));
  r.update(pasted("Thanks"));
  auto send = r.update(key("enter"));
  const auto taskBefore = requests("/api/issues/t1");
  const auto commentsBefore = requests("/api/issues/t1/comments");
  auto msgs = run(send);
  auto* sent = find<tui::replySentMsg>(msgs);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->task.ID, "t1");
  EXPECT_EQ(requests("/api/issues/t1/comments"), commentsBefore + 1);
  EXPECT_EQ(requests("/api/issues/t1"), taskBefore + 1);
  EXPECT_EQ(stored("t1").status, "todo");
  EXPECT_EQ(storedBodies("t1").back(), "Thanks");
}

TEST_F(Reply, AFailedSendKeepsTheBoxTheStatusAndTheOpenComposer) {
  auto& r = open("t1");
  press(r, {"s", "s"});
  r.update(key("enter"));
  r.update(pasted("Please retry"));
  term::Cmd send;
  {
    // The agent's key only: the client refuses before anything is sent.
    testsupport::scopedEnv noBoardKey("ORVANE_BOARD_KEY", std::nullopt);
    send = r.update(key("enter"));
    feedBack(r, send);
  }
  EXPECT_FALSE(r.sending);
  EXPECT_EQ(r.failed.text, "refusing to write with the agent key: set ORVANE_BOARD_KEY");
  EXPECT_FALSE(r.err.has_value()) << "a send is not a load: the thread stays in view";
  EXPECT_EQ(r.box, "Please retry");
  EXPECT_EQ(r.next, "in_progress");
  EXPECT_TRUE(r.inBox);
  EXPECT_EQ(stored("t1").status, "todo");
  EXPECT_EQ(storedBodies("t1").size(), 5u);
  const std::string shown = "error: refusing to write with the agent key: set ORVANE_BOARD_KEY";
  EXPECT_EQ(screenLines(r).back(), shown);
  EXPECT_THAT(threadShown().front(), Not(HasSubstr("refusing")));

  // Reloads do not take the failure away; it stays until a key is pressed.
  r.inBox = false;
  for (int reload = 0; reload < 3; ++reload) {
    feedBack(r, r.load());
    EXPECT_EQ(screenLines(r).back(), shown) << reload;
  }

  // Enter opens the box again and clears the notice; with the key the
  // second enter goes through.
  r.update(key("enter"));
  EXPECT_NE(screenLines(r).back(), shown);
  settle(r, r.update(key("enter")));
  EXPECT_EQ(stored("t1").status, "in_progress");
  EXPECT_EQ(r.box, "");
  EXPECT_FALSE(r.failed.shown());
}

// What is typed while a reply is on its way stays in the box; only the
// text that was sent leaves it.
TEST_F(Reply, TextTypedWhileSendingIsKept) {
  struct mendCase {
    const char* what;
    std::vector<term::KeyMsg> meanwhile;
    std::string box;
    bool open;
  };
  const mendCase cases[] = {
      {"an untouched box empties and closes", {}, "", false},
      {"more typed after enter stays, the composer open",
       {key("alt+enter"), pasted("and another thing")},
       "\nand another thing",
       true},
      {"the sent part edited: the whole box stays",
       {key("backspace"), key("!")},
       "hello there!",
       true},
      {"closed meanwhile: the rest stays, closed",
       {key(" "), key("P"), key("S"), key("esc")},
       " PS",
       false},
  };
  for (const auto& c : cases) {
    auto& r = open("t1");
    r.update(key("enter"));
    r.update(pasted("hello there."));
    auto send = r.update(key("enter"));
    ASSERT_TRUE(r.sending) << c.what;
    for (const auto& k : c.meanwhile) r.update(k);
    feedBack(r, send);
    EXPECT_FALSE(r.sending) << c.what;
    EXPECT_EQ(r.box, c.box) << c.what;
    EXPECT_EQ(r.inBox, c.open) << c.what;
    EXPECT_EQ(r.next, "") << c.what;
    EXPECT_EQ(r.notice, "sent") << c.what;
    EXPECT_EQ(storedBodies("t1").back(), "hello there.") << c.what;
  }
}

TEST_F(Reply, ReloadsPauseWhileComposingAndNeverPileUp) {
  auto& r = open("t1");
  r.inBox = true;
  auto msgs = run(r.update(tui::tickMsg{}));
  EXPECT_EQ(find<tui::replyThreadMsg>(msgs), nullptr);
  EXPECT_NE(find<term::TimerMsg>(msgs), nullptr);

  r.inBox = false;
  auto first = r.update(tui::tickMsg{});
  msgs = run(first);
  ASSERT_NE(find<tui::replyThreadMsg>(msgs), nullptr);
  EXPECT_NE(find<term::TimerMsg>(msgs), nullptr);
  // That load has not been answered: the next tick only re-arms; "r" reads.
  msgs = run(r.update(tui::tickMsg{}));
  EXPECT_EQ(find<tui::replyThreadMsg>(msgs), nullptr);
  EXPECT_NE(find<term::TimerMsg>(msgs), nullptr);
  EXPECT_NE(find<tui::replyThreadMsg>(run(r.update(key("r")))), nullptr);

  // A failed load counts as answered and keeps what was shown.
  r.update(tui::replyThreadMsg{.err = "control plane: connection refused"});
  r.update(tui::replyThreadMsg{.err = "control plane: connection refused"});
  EXPECT_EQ(r.err, "control plane: connection refused");
  EXPECT_EQ(r.task.Identifier, "TSK-1");
  EXPECT_EQ(r.thread.size(), 5u);
  EXPECT_NE(find<tui::replyThreadMsg>(run(r.update(tui::tickMsg{}))), nullptr);

  // A load answering never touches what is being written.
  r.box = "draft";
  r.next = "done";
  r.inBox = true;
  feedBack(r, r.load());
  EXPECT_EQ(r.box, "draft");
  EXPECT_EQ(r.next, "done");
  EXPECT_TRUE(r.inBox);
  EXPECT_FALSE(r.err.has_value());
}

TEST_F(Reply, FollowsTheWatchedTaskOnlyWithoutANamedOne) {
  auto& r = open("");
  EXPECT_FALSE(r.explicitTask);
  EXPECT_EQ(r.err, "no task chosen: pick one on the Board, then press Enter");
  EXPECT_TRUE(r.task.ID.empty());

  ASSERT_TRUE(tui::rememberTask(folder.string(), "TSK-1"));
  feedBack(r, r.load());
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(r.task.Identifier, "TSK-1");
  EXPECT_EQ(r.names.at("a1"), "Builder");
  ASSERT_EQ(r.thread.size(), 5u);
  EXPECT_EQ(r.thread.front().Body, "message 1") << "oldest first";

  // The board chooses another task: the next reload follows it.
  ASSERT_TRUE(tui::rememberTask(folder.string(), "TSK-2"));
  feedBack(r, r.update(tui::tickMsg{}));
  EXPECT_EQ(r.task.Identifier, "TSK-2");
  ASSERT_EQ(r.thread.size(), 1u);

  // Named at start-up, the screen stays on its task.
  auto& named = open("t1");
  EXPECT_TRUE(named.explicitTask);
  feedBack(named, named.update(tui::tickMsg{}));
  EXPECT_EQ(named.task.Identifier, "TSK-1");
}

TEST_F(Reply, AProjectFileThatCannotBeReadIsNamedNotTakenForNoChoice) {
  const fs::path file = folder / ".harness" / "harness.toml";
  fs::remove_all(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  auto& r = open("");
  EXPECT_EQ(r.err, "the project file .harness/harness.toml is a FIFO");
  EXPECT_THAT(screenLines(r),
              Contains(HasSubstr("the project file .harness/harness.toml is a FIFO")));
  fs::remove_all(folder / ".harness");
  EXPECT_EQ(open("").err, "no task chosen: pick one on the Board, then press Enter");
}

// A draft and its status belong to the task they were written for: when the
// screen follows the board to another task they are put aside, and they come
// back with their task; a send goes to the task shown when enter was pressed.
TEST_F(Reply, DraftsStayWithTheirTask) {
  auto& r = open("");
  auto follow = [&](const char* identifier) {
    ASSERT_TRUE(tui::rememberTask(folder.string(), identifier));
    feedBack(r, r.update(tui::tickMsg{}));
    ASSERT_EQ(r.task.Identifier, identifier);
  };
  follow("TSK-1");
  r.update(key("enter"));
  r.update(pasted("only for TSK-1"));
  r.update(key("esc"));
  press(r, {"s", "s", "s", "s"});
  ASSERT_EQ(r.next, "done");

  // The board moves on: the composer starts empty and leaves the status alone.
  follow("TSK-2");
  EXPECT_EQ(r.box, "");
  EXPECT_EQ(r.next, "");
  EXPECT_THAT(screenLines(r), Contains(HasSubstr("reply · leaves the status alone")));
  EXPECT_THAT(screenLines(r), Not(Contains(HasSubstr("only for TSK-1"))));

  // And back: the draft and its status return.
  follow("TSK-1");
  EXPECT_EQ(r.box, "only for TSK-1");
  EXPECT_EQ(r.next, "done");

  // A reply written on TSK-2 is sent to TSK-2 alone, without TSK-1's status.
  follow("TSK-2");
  r.update(key("enter"));
  r.update(pasted("only for TSK-2"));
  settle(r, r.update(key("enter")));
  EXPECT_EQ(r.notice, "sent");

  // A send still on its way when the screen moves goes to the task it was
  // written on, and empties that task's draft, not the one now shown.
  follow("TSK-1");
  r.update(key("enter"));
  auto send = r.update(key("enter"));
  r.update(key("esc"));
  follow("TSK-2");
  settle(r, send);
  EXPECT_EQ(r.notice, "sent to TSK-1");
  EXPECT_EQ(r.task.Identifier, "TSK-2");
  EXPECT_EQ(r.box, "");
  follow("TSK-1");
  EXPECT_EQ(r.box, "");
  EXPECT_EQ(r.next, "");

  std::vector<std::string> writes;
  for (const auto& w : stand->server.stats().writes) writes.push_back(w.method + " " + w.path);
  EXPECT_THAT(writes, ElementsAre("POST /api/issues/t2/comments", "PATCH /api/issues/t1"));
  EXPECT_THAT(storedBodies("t2"), Contains("only for TSK-2"));
  EXPECT_THAT(storedBodies("t2"), Not(Contains("only for TSK-1")));
  EXPECT_EQ(stored("t2").status, "todo");
  EXPECT_EQ(storedBodies("t1").back(), "only for TSK-1");
  EXPECT_EQ(stored("t1").status, "done");
}

TEST_F(Reply, TheThreadJumpsToItsEndOnANewCommentAndUpMovesOneLine) {
  // 80 × 24: a composer of 6 rows and a thread panel of 11, so 9 lines of
  // the 15 that five comments draw.
  auto& r = open("t1");
  ASSERT_EQ(r.threadVisible(), 9);
  ASSERT_EQ(r.threadEnd(), 6);
  auto shown = threadShown();
  EXPECT_EQ(r.scroll.at, 6) << "the first load opens at the end";
  ASSERT_EQ(shown.size(), 9u);
  EXPECT_THAT(shown[7], HasSubstr("  message 5"));

  r.update(key("up"));
  EXPECT_EQ(r.scroll.at, 5);
  EXPECT_THAT(threadShown()[8], HasSubstr("  message 5"));
  press(r, {"k", "k", "k", "k", "k", "k", "k"});
  EXPECT_EQ(r.scroll.at, 0);
  EXPECT_THAT(threadShown()[1], HasSubstr("  message 1"));
  press(r, {"j", "down"});
  EXPECT_EQ(r.scroll.at, 2);

  // Someone answers; the reload shows the end, and one "up" at once shows
  // the line above it, with no frame drawn in between.
  ASSERT_TRUE(stand->client.PostComment("t1", "a new answer"));
  feedBack(r, r.update(key("r")));
  ASSERT_EQ(r.thread.size(), 6u);
  r.update(key("up"));
  EXPECT_EQ(r.scroll.at, r.threadEnd() - 1);
  shown = threadShown();
  EXPECT_THAT(shown[8], HasSubstr("  a new answer"));
  EXPECT_THAT(shown[7], HasSubstr("you  "));

  // The same count again: the position stays where the operator left it.
  feedBack(r, r.update(key("r")));
  EXPECT_EQ(r.scroll.at, r.threadEnd() - 1);
  r.update(key("down"));
  r.update(key("down"));
  EXPECT_EQ(r.scroll.at, r.threadEnd()) << "down stops at the end";
}

TEST_F(Reply, RebuildStartsTheScriptAndLeaves) {
  auto& r = open("t1");
  EXPECT_FALSE(quits(r.update(key("R"))));
  EXPECT_THAT(r.failed.text, HasSubstr("no bin/board next to the program"));

  fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/sibling", scripts / "board");
  EXPECT_TRUE(quits(r.update(key("R"))));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string record;
  while (std::chrono::steady_clock::now() < until &&
         (record = readFile(tmp / "record")).find("--replace") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_THAT(record, HasSubstr("board\x1f"));
}

}  // namespace
