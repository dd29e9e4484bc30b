/*
 * Tests how the sibling scripts merge, review and board are started from the program's folder, how
 * their logs under TMPDIR are written, and how those logs are read back as lines, tails and
 * placeholders. The SiblingScripts fixture makes a temporary root with bin, tmp and project
 * folders and points TMPDIR at tmp, so every log path lands inside the root. It also points
 * SIBLING_RECORD at a file where a fake script records its name, working folder, session kind and
 * arguments. Most tests link the fake into bin, steer it with SIBLING_SAY, SIBLING_SAY_ERR and
 * SIBLING_STATUS, start it, and poll its log for the footer before checking the log and the
 * record.
 */
#include "tui/local/rebuild.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include "tests/support/files.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

using testsupport::readFile;
using testsupport::scopedEnv;
using testsupport::writeFile;

// Splits a record line into its fields at each 0x1F byte; text is pushed only when a separator
// follows it, so "a\x1fb\x1f" gives {"a","b"}, "a\x1fb" gives {"a"} and an empty line gives no
// fields.
std::vector<std::string> splitUnits(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == '\x1f') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The text after the last separator is not pushed here, so every field of the record must end
  // with a separator, the last one included.
  return out;
}

// A program folder with fake scripts, a temporary folder and a project.
class SiblingScripts : public ::testing::Test {
 protected:
  // bin must exist before fake() links into it, and tmp must exist before any start call opens a
  // log there through TMPDIR.
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(tmp);
    fs::create_directories(project);
  }

  // Links bin/name to the one shared fake, so the same script can stand in for merge, review or
  // board, and the first recorded field is the name it was linked as; create_symlink throws if the
  // link already exists, so each name is faked at most once per test.
  void fake(const std::string& name) const {
    fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/sibling", bin / name);
  }

  // The log once its script has ended and the footer is in.
  std::string finishedLog(const std::string& path, const std::string& footerWord) const {
    // A started script runs on its own and the start call returns before it ends, so the log is
    // polled every 10 ms for up to 10 seconds; on timeout the last text read is returned, so the
    // following match fails on what was there instead of hanging.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < until) {
      text = readFile(path);
      if (text.find(footerWord) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  // Reads the fake's record and splits it into fields; a trailing newline is dropped before the
  // split.
  std::vector<std::string> recorded() const {
    std::string line = readFile(root / "record");
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return splitUnits(line);
  }

  // Declared before the paths below, because members are initialised in declaration order and root
  // reads tempDir.path().
  testsupport::tempFolder tempDir{"rebuild-test"};
  const fs::path root = tempDir.path(), bin = root / "bin", tmp = root / "tmp",
                 project = root / "project";
  // Declared after the folder, so they are put back before it goes.
  scopedEnv tmpdir{"TMPDIR", tmp.string()};
  // Tells the fake script where to write its record, inside the temporary root.
  scopedEnv record{"SIBLING_RECORD", (root / "record").string()};
};

// An unset or empty TMPDIR falls back to /tmp, and a trailing slash is dropped, so "/srv/t/" gives
// logs directly under /srv/t; all three logs follow the same folder.
TEST(LogPaths, FollowTheTemporaryFolder) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "/tmp"}, {"", "/tmp"}, {"/var/tmp/x", "/var/tmp/x"}, {"/srv/t/", "/srv/t"}};
  for (const auto& [value, folder] : cases) {
    scopedEnv env("TMPDIR", value);
    EXPECT_EQ(tui::rebuildLogPath(), folder + "/orvane-harness-rebuild.log");
    EXPECT_EQ(tui::mergeLogPath(), folder + "/orvane-harness-merge.log");
    EXPECT_EQ(tui::reviewLogPath(), folder + "/orvane-harness-review.log");
  }
}

// fs::equivalent compares the files themselves, so a symlinked or differently spelt path to the
// same folder still passes.
TEST(ExeDir, IsTheFolderOfThisProgram) {
  EXPECT_TRUE(fs::equivalent(base::exeDir(), fs::path(HARNESS_BIN_DIR)));
}

// The script's presence is checked before its log is touched: the merge log keeps its earlier
// text, and no review or rebuild log is created.
TEST_F(SiblingScripts, MissingScriptNamesThePathAndLeavesTheLogAlone) {
  writeFile(tui::mergeLogPath(), "the last merge\n");
  auto merge = tui::startMerge(project, "TSK-1", bin);
  ASSERT_FALSE(merge);
  EXPECT_EQ(merge.error(), "no bin/merge next to the program (" + (bin / "merge").string() + ")");
  EXPECT_EQ(readFile(tui::mergeLogPath()), "the last merge\n");

  auto review = tui::startReview(project, "TSK-1", bin);
  ASSERT_FALSE(review);
  EXPECT_EQ(review.error(),
            "no bin/review next to the program (" + (bin / "review").string() + ")");
  auto rebuild = tui::startRebuild(project, bin);
  ASSERT_FALSE(rebuild);
  // The rebuild is carried out by the board script, so its error names bin/board.
  EXPECT_EQ(rebuild.error(), "no bin/board next to the program (" + (bin / "board").string() + ")");
  EXPECT_FALSE(fs::exists(tui::reviewLogPath()));
  EXPECT_FALSE(fs::exists(tui::rebuildLogPath()));
}

// A failing merge writes its header with a time, the script's output, a blank line and "merge
// stopped: exit status 1" as the footer.
TEST_F(SiblingScripts, FailedMergeEndsWithTheExitStatus) {
  fake("merge");
  scopedEnv say("SIBLING_SAY", "checks failed on TSK-7");
  scopedEnv status("SIBLING_STATUS", "1");
  // The 500 bytes written first must be gone, since MatchesRegex matches the whole text; this
  // shows the log is truncated, not appended to, when a merge starts.
  writeFile(tui::mergeLogPath(), std::string(500, 'x'));
  ASSERT_TRUE(tui::startMerge(project, "TSK-7", bin));
  EXPECT_THAT(finishedLog(tui::mergeLogPath(), "stopped"),
              MatchesRegex("merge of TSK-7 started [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
                           "checks failed on TSK-7\n"
                           "\n"
                           "merge stopped: exit status 1\n"));
  // In the project folder, in a session of its own, with no input.
  EXPECT_THAT(recorded(), ElementsAre("merge", project.string(), "own-session", "TSK-7"));
}

// Both stdout and stderr of the review end up in its log, and a review that exits normally ends
// with "finished" and the time; the task key is followed by --post in its arguments.
TEST_F(SiblingScripts, ReviewLogsBothStreamsAndItsFinish) {
  fake("review");
  scopedEnv say("SIBLING_SAY", "verdict: fine");
  scopedEnv sayErr("SIBLING_SAY_ERR", "warning on stderr");
  ASSERT_TRUE(tui::startReview(project, "TSK-9", bin));
  EXPECT_THAT(finishedLog(tui::reviewLogPath(), "finished"),
              MatchesRegex("review of TSK-9 started [0-9:]{8}\n"
                           "verdict: fine\nwarning on stderr\n"
                           "\nreview finished [0-9]{2}:[0-9]{2}:[0-9]{2}\n"));
  EXPECT_THAT(recorded(),
              ElementsAre("review", project.string(), "own-session", "TSK-9", "--post"));
}

// Unlike merge and review, the board script runs in the caller's working folder and gets the
// project through --folder, followed by --replace; its header carries the date as well as the
// time.
TEST_F(SiblingScripts, RebuildRunsFromHereWithTheFolderAsArgument) {
  fake("board");
  scopedEnv status("SIBLING_STATUS", "4");
  ASSERT_TRUE(tui::startRebuild(project, bin));
  // A failed rebuild still reads "finished": its status is not recorded.
  EXPECT_THAT(finishedLog(tui::rebuildLogPath(), "finished"),
              MatchesRegex("rebuild started [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\n"
                           "rebuild finished [0-9]{2}:[0-9]{2}:[0-9]{2}\n"));
  EXPECT_THAT(recorded(), ElementsAre("board", fs::current_path().string(), "own-session",
                                      "--folder", project.string(), "--replace"));
}

// The file exists but cannot be executed (mode 0644), so starting it fails; the log still holds
// its header, which shows the header is written before the script is launched.
TEST_F(SiblingScripts, ScriptThatCannotStartKeepsTheHeaderOnly) {
  writeFile(bin / "merge", "#!/bin/sh\necho never\n");
  ASSERT_EQ(chmod((bin / "merge").c_str(), 0644), 0);
  auto started = tui::startMerge(project, "TSK-2", bin);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "fork/exec " + (bin / "merge").string() + ": permission denied");
  EXPECT_THAT(readFile(tui::mergeLogPath()), MatchesRegex("merge of TSK-2 started [0-9:]{8}\n"));
}

// The log is opened before anything is launched: when it cannot be opened the error names the
// path, and the absent record shows the script never ran.
TEST_F(SiblingScripts, LogThatCannotOpenIsReported) {
  fake("merge");
  fs::create_directories(tui::mergeLogPath());  // a folder in the log's place
  auto started = tui::startMerge(project, "TSK-3", bin);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "open " + tui::mergeLogPath() + ": is a directory");
  EXPECT_FALSE(fs::exists(root / "record"));
}

// addMissingPanes runs board and waits for it, sharing the session and passing --folder without
// --replace; its errors end with ": " and the script's output, which is empty when the script
// never started.
TEST_F(SiblingScripts, AddingMissingPanesWaitsAndReportsTheOutput) {
  auto missing = tui::addMissingPanes(project, bin);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "adding the missing panes failed: fork/exec " +
                                 (bin / "board").string() + ": no such file or directory: ");

  fake("board");
  // It waits for the script, so the record can be read at once without polling, and no rebuild log
  // is written.
  ASSERT_TRUE(tui::addMissingPanes(project, bin));
  EXPECT_THAT(recorded(), ElementsAre("board", fs::current_path().string(), "shared-session",
                                      "--folder", project.string()));
  EXPECT_FALSE(fs::exists(tui::rebuildLogPath()));

  scopedEnv say("SIBLING_SAY", "  layout has no Reply workspace");
  scopedEnv sayErr("SIBLING_SAY_ERR", "giving up  ");
  scopedEnv status("SIBLING_STATUS", "3");
  auto failed = tui::addMissingPanes(project, bin);
  ASSERT_FALSE(failed);
  // The combined stdout and stderr are trimmed at both ends: "  layout has no Reply workspace" and
  // "giving up  " become the two lines shown after "exit status 3: ".
  EXPECT_EQ(failed.error(),
            "adding the missing panes failed: exit status 3: "
            "layout has no Reply workspace\ngiving up");
}

// A final newline adds no empty line, but newlines in a row keep their empty lines ("a\n\n\n"
// gives "a" and two empties); each invalid byte becomes one U+FFFD (a cut two-byte start gives
// two); escape sequences vanish whole, text inside included; tab and carriage return each become a
// space; other control bytes are dropped.
TEST(LogLines, CutAtEveryNewline) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"\n", {""}},
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"a\n\nlast", {"a", "", "last"}},
      {"a\n\n\n", {"a", "", ""}},
      {"bad \xff byte\n", {"bad \xEF\xBF\xBD byte"}},
      {"cut \xE2\x94", {"cut \xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"\x1b[31mred\x1b[0m\tcell\r\n\x1b]2;PWNED\x07title\x07\x7f\xc2\x9b\n",
       {"red cell ", "title"}},
  };
  // The input is streamed into the failure message to show which case broke.
  for (const auto& [text, want] : cases) EXPECT_EQ(tui::logLines(text), want) << text;
}

// With no log yet, each tail gives a placeholder: an empty line and a message, with the review
// adding a hint; firstLineWith on a placeholder finds nothing and gives "none".
TEST_F(SiblingScripts, TailsAndPlaceholders) {
  EXPECT_THAT(tui::rebuildLogTail(8),
              ElementsAre("", " no rebuild has been run since this machine started"));
  EXPECT_THAT(tui::mergeLogTail(8), ElementsAre("", " no merge has been run from this screen yet"));
  EXPECT_THAT(tui::reviewLogTail(8), ElementsAre("", " no review has been run from this screen yet",
                                                 "", " press v to review this task"));
  EXPECT_EQ(tui::firstLineWith(tui::mergeLogTail(8), "merge of "), "none");

  writeFile(tui::mergeLogPath(), "one\ntwo\nthree\n");
  EXPECT_THAT(tui::mergeLogTail(8), ElementsAre("one", "two", "three"));
  // A tail of n keeps the last n lines, so 2 of "one", "two", "three" gives "two", "three"; zero
  // or a negative count gives nothing.
  EXPECT_THAT(tui::mergeLogTail(2), ElementsAre("two", "three"));
  EXPECT_THAT(tui::mergeLogTail(0), IsEmpty());
  EXPECT_THAT(tui::mergeLogTail(-3), IsEmpty());
  writeFile(tui::rebuildLogPath(), "line\n\nlast");
  EXPECT_THAT(tui::rebuildLogTail(8), ElementsAre("line", "", "last"));
}

TEST_F(SiblingScripts, ReviewTailOnlyForTheTaskItMentions) {
  std::string log = "review of TSK-171 started 10:00:00\n";
  for (int i = 0; i < 8; ++i) log += "line " + std::to_string(i) + "\n";
  writeFile(tui::reviewLogPath(), log);
  EXPECT_THAT(tui::reviewLogTailFor("TSK-171"), IsEmpty());
  EXPECT_EQ(tui::reviewLogTailFor("line 3").size(), 8u);
  EXPECT_EQ(tui::reviewLogTailFor("").size(), 8u);

  writeFile(tui::reviewLogPath(), "review of TSK-172 started 10:00:00\nverdict\n");
  EXPECT_THAT(tui::reviewLogTailFor("TSK-172"),
              ElementsAre("review of TSK-172 started 10:00:00", "verdict"));

  // With the log gone, the placeholder does not mention the task, so only the empty key returns
  // it, all 4 of its lines.
  fs::remove(tui::reviewLogPath());
  EXPECT_THAT(tui::reviewLogTailFor("TSK-172"), IsEmpty());
  EXPECT_EQ(tui::reviewLogTailFor("").size(), 4u);  // the placeholder
}

// The first matching line wins even when a later one also matches, and it comes back with its
// surrounding spaces trimmed; no match or no lines gives "none".
TEST(FirstLineWith, TrimsTheFirstMatch) {
  const std::vector<std::string> lines = {"merge of TSK-1 started 10:00:00", "  merged into main  ",
                                          "merged into main again"};
  EXPECT_EQ(tui::firstLineWith(lines, "merged into"), "merged into main");
  EXPECT_EQ(tui::firstLineWith(lines, "refused"), "none");
  EXPECT_EQ(tui::firstLineWith({}, ""), "none");
}

}  // namespace
