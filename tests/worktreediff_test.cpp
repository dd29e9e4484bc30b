/*
 * Tests worktreeDiff, which turns a worktree and a base branch into one text: a header, then
 * commits, changed, diff and uncommitted sections, each left out when it has nothing to show. The
 * Worktree tests drive a real git in a temporary repository cut off from the machine's
 * configuration and from any repository above it. The FakeGit tests put a shell script named git
 * first on PATH; it logs every call's arguments and answers as each test scripts, so call order,
 * failures and the shared deadline can be checked exactly. The last two tests cover indent, which
 * prefixes lines and counts what it cuts, and gitText, which strips control bytes and makes text
 * valid UTF-8.
 */
#include "tui/local/worktreediff.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fuzz/rules.hpp"
#include "tests/support/files.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

// A temporary repository folder, with a git that reads no configuration of
// the machine and never looks above the temporary folder for a repository.
class Worktree : public testing::Test {
 protected:
  // Runs git in the folder and returns its output without the last "\n".
  std::string git(const std::vector<std::string>& args) {
    // "-C" makes every command act on the test folder; the two "-c" settings give commits an
    // author, since the global configuration is emptied below.
    std::vector<std::string> argv = {
        "git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@example.com"};
    argv.insert(argv.end(), args.begin(), args.end());
    base::RunOptions options;
    // With stderr merged, a failing command's complaint lands in the output that the failure
    // message below prints.
    options.mergeStderr = true;
    auto out = base::run(argv, options);
    // EXPECT rather than ASSERT, because ASSERT only compiles in functions returning void; gtest
    // evaluates the streamed message only when the check fails, so out.error() is read only when
    // there is no value, and the test goes on with an empty text.
    EXPECT_TRUE(out.has_value()) << base::join(args, " ") << ": " << out.error().message << ": "
                                 << out.error().output;
    std::string text = out.value_or("");
    // Only one trailing newline goes, so a hash from rev-parse can be put straight into an
    // expected text while inner newlines stay.
    if (text.ends_with('\n')) text.pop_back();
    return text;
  }
  void write(const std::string& name, const std::string& text) {
    testsupport::writeFile(dir / name, text);
  }
  void commitAll(const std::string& message) {
    git({"add", "-A"});
    // --allow-empty lets a commit be made with nothing staged, which the twenty-five-commit test
    // needs; --cleanup=verbatim keeps the message bytes as given, so the escape test's message
    // reaches the log unchanged.
    git({"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-m", message});
  }
  // A repository on main with one commit.
  void startMain() {
    git({"init", "-q", "-b", "main"});
    write("README", "hello\n");
    commitAll("start");
  }
  std::string header(std::string_view branch, std::string_view base) const {
    return fmt::format("worktree: {}\nbranch:   {}   base: {}\n\n", dir.string(), branch, base);
  }

  // These two keep the user's and the system's settings out, so diff and status print git's
  // defaults whatever machine runs the tests.
  testsupport::scopedEnv globalConfig{"GIT_CONFIG_GLOBAL", "/dev/null"};
  testsupport::scopedEnv noSystemConfig{"GIT_CONFIG_NOSYSTEM", "1"};
  // With the ceiling at the temporary base, git never climbs past it, so a folder without a
  // repository fails instead of finding one above it.
  testsupport::scopedEnv ceiling{"GIT_CEILING_DIRECTORIES", testsupport::baseTemp().string()};
  testsupport::tempFolder tempDir{"wtdiff"};
  // Declared after tempDir, because members are built in declaration order and dir is read from
  // it.
  const fs::path dir = tempDir.path();
};

TEST_F(Worktree, BranchWithCommitsAndEditsHasEverySectionInOrder) {
  startMain();
  // feature starts at main's first commit, which stays the merge base for the rest of the test.
  git({"branch", "feature"});
  // Main moves on after the branch left it: none of this belongs to the
  // branch, neither in its commits (two dots) nor in its changes (three).
  write("other.txt", "main only\n");
  commitAll("main moves on");
  git({"checkout", "-q", "feature"});
  write("app.txt", "one\ntwo\n");
  commitAll("add app");
  write("README", "hello\nworld\n");
  commitAll("extend readme");
  write("app.txt", "one\ntwo\nthree\n");
  write("notes.txt", "untracked\n");

  // main~1 is the commit "start", the merge base, so readme0 is README as the branch found it;
  // --short gives the same abbreviation git prints in the "index" lines.
  std::string readme0 = git({"rev-parse", "--short", "main~1:README"});
  std::string readme1 = git({"rev-parse", "--short", "HEAD:README"});
  std::string app1 = git({"rev-parse", "--short", "HEAD:app.txt"});
  // The edited app.txt is in no commit, so its hash comes in full from hash-object and is cut to
  // app1's length to match the diff's abbreviation.
  std::string app2 = git({"hash-object", "app.txt"}).substr(0, app1.size());
  // Commits are listed newest first; changed and diff compare the merge base with HEAD, so
  // other.txt never shows; untracked notes.txt appears in the status lines only, since git diff
  // leaves untracked files out; each section line is indented by two spaces.
  std::string want = header("feature", "main") + fmt::format(
                                                     "commits\n"
                                                     "  {} extend readme\n"
                                                     "  {} add app\n"
                                                     "\n"
                                                     "changed\n"
                                                     "   README  | 1 +\n"
                                                     "   app.txt | 2 ++\n"
                                                     "   2 files changed, 3 insertions(+)\n"
                                                     "\n"
                                                     "diff\n"
                                                     "  diff --git a/README b/README\n"
                                                     "  index {}..{} 100644\n"
                                                     "  --- a/README\n"
                                                     "  +++ b/README\n"
                                                     "  @@ -1 +1,2 @@\n"
                                                     "   hello\n"
                                                     "  +world\n"
                                                     "  diff --git a/app.txt b/app.txt\n"
                                                     "  new file mode 100644\n"
                                                     "  index 0000000..{}\n"
                                                     "  --- /dev/null\n"
                                                     "  +++ b/app.txt\n"
                                                     "  @@ -0,0 +1,2 @@\n"
                                                     "  +one\n"
                                                     "  +two\n"
                                                     "\n"
                                                     "uncommitted\n"
                                                     "   M app.txt\n"
                                                     "  ?? notes.txt\n"
                                                     "  diff --git a/app.txt b/app.txt\n"
                                                     "  index {}..{} 100644\n"
                                                     "  --- a/app.txt\n"
                                                     "  +++ b/app.txt\n"
                                                     "  @@ -1,2 +1,3 @@\n"
                                                     "   one\n"
                                                     "   two\n"
                                                     "  +three\n",
                                                     git({"rev-parse", "--short", "HEAD"}),
                                                     git({"rev-parse", "--short", "HEAD~1"}),
                                                     readme0, readme1, app1, app1, app2);

  // An empty base is main.
  for (std::string_view base : {"", "main"}) {
    SCOPED_TRACE(base);
    tui::worktreeText got = tui::worktreeDiff(dir.string(), base);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.text, want);
  }
}

TEST_F(Worktree, SectionsLeftOutWhenThereIsNothingToShow) {
  struct Case {
    std::string name;
    std::function<void()> setup;  // after startMain
    std::string base;
    std::string wantBase;
    std::string wantAfterHeader;
  };
  // Each expected text starts right after the header, whose branch is always main because no setup
  // leaves it.
  const std::vector<Case> cases = {
      {"clean at the base", [] {}, "", "main", "no commits on this branch yet\n"},
      {"untracked files only",
       [&] {
         write("b.txt", "b\n");
         write("a.txt", "a\n");
       },
       "", "main", "no commits on this branch yet\n\nuncommitted\n  ?? a.txt\n  ?? b.txt\n"},
      {"staged only: no unstaged diff",
       [&] {
         write("new.txt", "n\n");
         // Staged, the file shows as "A " in the status, and git diff without arguments compares
         // only the working tree with the index, so no diff lines follow.
         git({"add", "new.txt"});
       },
       "main", "main", "no commits on this branch yet\n\nuncommitted\n  A  new.txt\n"},
      // The log and both diffs fail on it; what follows is still gathered.
      {"a base that does not exist",
       [&] {
         write("more.txt", "more\n");
         // Against main this commit would be listed; against nosuch the log fails and "no commits
         // on this branch yet" takes the section's place.
         commitAll("more");
         write("notes.txt", "n\n");
       },
       "nosuch", "nosuch", "no commits on this branch yet\n\nuncommitted\n  ?? notes.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty folder and a fresh repository, since each setup only adds to
    // what startMain made.
    fs::remove_all(dir);
    fs::create_directories(dir);
    startMain();
    c.setup();
    tui::worktreeText got = tui::worktreeDiff(dir.string(), c.base);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.text, header("main", c.wantBase) + c.wantAfterHeader);
  }
}

TEST_F(Worktree, TwentyFiveCommitsShowTwentyAndCountTheRest) {
  startMain();
  git({"checkout", "-q", "-b", "feature"});
  // Every commit is empty, so the changed and diff sections have nothing to show and are left out.
  for (int n = 1; n <= 25; ++n) commitAll(fmt::format("c{}", n));

  // git log lists newest first, so hashes[i] belongs to commit c(25 - i): hashes[0] is c25.
  std::vector<std::string> hashes = base::split(git({"log", "--format=%h", "main..HEAD"}), "\n");
  ASSERT_EQ(hashes.size(), 25u);
  std::string want = header("feature", "main") + "commits\n";
  for (int i = 0; i < 20; ++i) want += fmt::format("  {} c{}\n", hashes[i], 25 - i);
  // Twenty lines are shown and the other five counted, as indent does with a limit of 20; the
  // section still ends in a blank line.
  want += "  … 5 more lines\n\n";

  tui::worktreeText got = tui::worktreeDiff(dir.string(), "main");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.text, want);
}

TEST_F(Worktree, NotARepositoryGivesTheFirstCommandsError) {
  write("file.txt", "not in git\n");
  tui::worktreeText got = tui::worktreeDiff(dir.string(), "");
  // The error names the first command and its exit status; git's own message is not part of it,
  // and no text is produced.
  EXPECT_EQ(got.err, "git rev-parse --abbrev-ref HEAD: exit status 128");
  EXPECT_EQ(got.text, "");
}

// A task without a workspace here, or whose workspace names no folder, gets
// the caller's reason; one with a folder gets that folder's text.
TEST_F(Worktree, ATasksWorktreeIsItsWorkspaceFolder) {
  write("file.txt", "not in git\n");
  orvane::Issue task;
  EXPECT_EQ(tui::taskWorktree(task, "none here").err, "none here");
  // An empty workspace has an empty CWD, which counts as naming no folder.
  task.Workspace = orvane::IssueWorkspace{};
  EXPECT_EQ(tui::taskWorktree(task, "none here").err, "none here");
  // With a folder named, the result is worktreeDiff's for it, here the not-a-repository error.
  task.Workspace->CWD = dir.string();
  EXPECT_EQ(tui::taskWorktree(task, "none here").err,
            "git rev-parse --abbrev-ref HEAD: exit status 128");
}

// Commit messages and file contents are anyone's bytes; none of them may
// act on the terminal once the text is drawn.
TEST_F(Worktree, EscapesInMessagesAndFilesNeverReachTheText) {
  startMain();
  git({"checkout", "-q", "-b", "feature"});
  const std::string hostile =
      "plain\x1b[2Jtext\n"
      "\xc2\x9b"
      "6ncsi\ttab\r\n"
      "latin \xe9 byte\n"
      "bell\x07!\n";
  write("evil.txt", hostile);
  commitAll("fix \x1b]2;PWNED\x07title \x1b[31mred\x1b[0m\x7f");
  // The appended line carries an escape into the unstaged diff too, so the log, the branch diff
  // and the working-tree diff are all covered.
  write("evil.txt", hostile + "again\x1b[H\n");

  tui::worktreeText got = tui::worktreeDiff(dir.string(), "main");
  ASSERT_EQ(got.err, "");
  // textProblem returns an empty string when the text breaks none of the line rules it is given.
  EXPECT_EQ(fuzzrules::textProblem("the worktree text", got.text, fuzzrules::lines), "");
  // The marker word sits inside an escape sequence; its absence shows the sequence was removed as
  // a whole, not only its first byte.
  EXPECT_THAT(got.text, Not(HasSubstr("PWNED")));
  EXPECT_THAT(got.text, HasSubstr(" fix title red\n"));
  // The tab became a space, the carriage return was dropped, and the lone byte that is not UTF-8
  // became the three-byte replacement character.
  EXPECT_THAT(got.text, HasSubstr("  +plaintext\n  +6ncsi tab\n  +latin \xef\xbf\xbd byte\n"));
  // "bell!" was committed, so in the unstaged diff it is a context line, its bell byte removed,
  // followed by the added line.
  EXPECT_THAT(got.text, HasSubstr("   bell!\n  +again\n"));  // the unstaged diff
}

TEST_F(Worktree, ABaseThatGitWouldReadAsAnOptionIsRefused) {
  startMain();
  // git log and git diff would write their output to this file.
  const std::string base = "--output=" + (dir / "written").string();
  tui::worktreeText got = tui::worktreeDiff(dir.string(), base);
  EXPECT_EQ(got.err, fmt::format("the base \"{}\" would be read by git as an option, so there is "
                                 "nothing to compare",
                                 base));
  EXPECT_EQ(got.text, "");
  // worktreeDiff appends ..HEAD and ...HEAD to the base, so an option that got through would have
  // created these two files; their absence shows no command took it.
  EXPECT_FALSE(fs::exists(dir / "written..HEAD"));
  EXPECT_FALSE(fs::exists(dir / "written...HEAD"));
}

// A git of our own first on PATH: it writes each call's arguments to a log,
// then does what the test asks.
class FakeGit : public testing::Test {
 protected:
  // Both folders exist before any test runs, because worktreeDiff checks its folder first; work is
  // never a repository, since every answer comes from the script.
  FakeGit() {
    fs::create_directories(bin);
    fs::create_directories(work);
  }
  void fakeGit(const std::string& behaviour) {
    // The script appends all its arguments, joined by spaces, as one line to the calls file, then
    // shift 2 drops "-C <folder>" so the behaviour's $1 and $* start at the git subcommand.
    testsupport::writeFile(bin / "git", fmt::format("#!/bin/sh\n"
                                                    "printf '%s\\n' \"$*\" >> '{}'\n"
                                                    "shift 2\n"
                                                    "{}\n",
                                                    calls.string(), behaviour));
    fs::permissions(bin / "git", fs::perms::owner_all);
  }
  // Each call's arguments after "-C <folder>", which every call must begin with.
  std::vector<std::string> ran() const {
    std::vector<std::string> out;
    // The calls file only appears with the first call, so no file means git never ran.
    if (!fs::exists(calls)) return out;
    std::string prefix = "-C " + work.string() + " ";
    for (const std::string& line : base::split(testsupport::readFile(calls), "\n")) {
      if (line.empty()) continue;
      // A line without the prefix fails the test but is still returned whole, so the comparison
      // that follows shows it.
      EXPECT_TRUE(line.starts_with(prefix)) << line;
      out.push_back(line.starts_with(prefix) ? line.substr(prefix.size()) : line);
    }
    return out;
  }
  std::string header(std::string_view branch, std::string_view base) const {
    return fmt::format("worktree: {}\nbranch:   {}   base: {}\n\n", work.string(), branch, base);
  }

  testsupport::tempFolder tempDir{"wtdiff-fake"};
  const fs::path bin = tempDir / "bin";
  const fs::path work = tempDir / "work";
  const fs::path calls = tempDir / "calls";
  // bin comes first so the script shadows any real git; /usr/bin and /bin stay so that sh, printf
  // and sleep are still found. Declared after bin, which it reads.
  testsupport::scopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
};

TEST_F(FakeGit, TheFolderIsCheckedBeforeAnyGitRuns) {
  fakeGit("echo feature");
  testsupport::writeFile(tempDir / "plain-file", "x");
  // A missing folder and a path that is a plain file both count as no folder.
  for (const fs::path& gone : {tempDir / "gone", tempDir / "plain-file"}) {
    SCOPED_TRACE(gone);
    tui::worktreeText got = tui::worktreeDiff(gone.string(), "main");
    EXPECT_EQ(got.err, fmt::format("the task's folder {} no longer exists, so there is nothing to "
                                   "compare",
                                   gone.string()));
    EXPECT_EQ(got.text, "");
  }
  // The option check also comes before any command; ran() being empty afterwards covers all three
  // calls.
  tui::worktreeText refused = tui::worktreeDiff(work.string(), "-x");
  EXPECT_THAT(refused.err, HasSubstr("\"-x\" would be read by git as an option"));
  EXPECT_EQ(ran(), std::vector<std::string>{});
}

// Only the first command's failure is an error; later ones only leave their
// section out, and the status and unstaged diff are shown whatever their
// outcome.
TEST_F(FakeGit, LaterFailuresOnlyLeaveSectionsOut) {
  // Each exact argument list gets its own answer and anything else exits 99. Traced: " feature "
  // with blank lines is trimmed to "feature"; the failing log gives "no commits on this branch
  // yet"; the stat exits 1 and the branch diff prints only blanks, so both sections are left out;
  // status and the plain diff fail too, yet their output is shown under uncommitted.
  fakeGit(R"(case "$*" in
"rev-parse --abbrev-ref HEAD") printf ' feature \n\n' ;;
"log --oneline base..HEAD") echo "fatal: bad revision"; exit 128 ;;
"diff --stat base...HEAD") echo " a | 1 +"; exit 1 ;;
"diff base...HEAD") printf ' \n\t\n' ;;
"status --porcelain") echo "fatal: index file corrupt"; exit 128 ;;
"diff") echo "partial diff"; exit 1 ;;
*) exit 99 ;;
esac)");
  tui::worktreeText got = tui::worktreeDiff(work.string(), "base");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.text, header("feature", "base") +
                          "no commits on this branch yet\n"
                          "\nuncommitted\n"
                          "  fatal: index file corrupt\n"
                          "  partial diff\n");
  // The full list in this order shows every command after the first still ran despite the earlier
  // failures.
  EXPECT_EQ(ran(), (std::vector<std::string>{"rev-parse --abbrev-ref HEAD",
                                             "log --oneline base..HEAD", "diff --stat base...HEAD",
                                             "diff base...HEAD", "status --porcelain", "diff"}));
}

TEST_F(FakeGit, AFailingFirstCommandNamesItsArgumentsAndReason) {
  fakeGit("echo 'fatal: not a git repository' >&2; exit 128");
  tui::worktreeText got = tui::worktreeDiff(work.string(), "");
  EXPECT_EQ(got.err, "git rev-parse --abbrev-ref HEAD: exit status 128");
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(ran(), std::vector<std::string>{"rev-parse --abbrev-ref HEAD"});

  // With the script gone and PATH holding only its empty folder, no git can be found; the error
  // keeps the command and says why it could not start.
  fs::remove(bin / "git");
  testsupport::scopedEnv noGit{"PATH", bin.string()};
  got = tui::worktreeDiff(work.string(), "");
  EXPECT_EQ(got.err,
            "git rev-parse --abbrev-ref HEAD: exec: \"git\": executable file not found in $PATH");
  EXPECT_EQ(got.text, "");
}

TEST_F(FakeGit, NothingStartsOnceTheTimeIsUsedUp) {
  fakeGit("echo feature");
  // A zero limit is used up before the first command, which never starts: the calls file stays
  // empty and the error states the limit in milliseconds.
  tui::worktreeText got = tui::worktreeDiff(work.string(), "main", 0ms);
  EXPECT_EQ(got.err, "git rev-parse --abbrev-ref HEAD: the 0-millisecond limit has passed");
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(ran(), std::vector<std::string>{});
}

TEST_F(FakeGit, AHungFirstCommandIsKilledAtTheDeadline) {
  // exec makes sleep itself the process running as git, so the kill at the deadline ends it rather
  // than only a shell around it.
  fakeGit("exec sleep 30");
  auto start = std::chrono::steady_clock::now();
  tui::worktreeText got = tui::worktreeDiff(work.string(), "main", 300ms);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.err, "git rev-parse --abbrev-ref HEAD: signal: killed");
  EXPECT_EQ(got.text, "");
  // Far below the script's thirty seconds, so the command was killed at the 300 ms deadline rather
  // than waited for.
  EXPECT_LT(took, 3s);
  EXPECT_EQ(ran(), std::vector<std::string>{"rev-parse --abbrev-ref HEAD"});
}

// The deadline is shared: a first command that takes a second leaves the log
// half a second before it is killed, and the commands after it fail at once
// without starting. A log given the whole limit of its own would end a second
// later.
TEST_F(FakeGit, AHungLaterCommandUsesUpTheSharedTime) {
  // Only rev-parse answers, after one second; every later command hangs.
  fakeGit(R"(case "$1" in
rev-parse) sleep 1; echo feature ;;
*) exec sleep 30 ;;
esac)");
  auto start = std::chrono::steady_clock::now();
  // Traced with 1500 ms: rev-parse ends near 1000 ms, the log is killed at 1500 ms, and status and
  // diff find no time left and never start, so no uncommitted section appears.
  tui::worktreeText got = tui::worktreeDiff(work.string(), "main", 1500ms);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.text, header("feature", "main") + "no commits on this branch yet\n");
  EXPECT_GE(took, 1500ms);  // the log was waited for up to the deadline
  // Below the 2500 ms, 1000 plus 1500, at which a log with its own whole limit would end.
  EXPECT_LT(took, 2400ms);
  EXPECT_EQ(ran(),
            (std::vector<std::string>{"rev-parse --abbrev-ref HEAD", "log --oneline main..HEAD"}));
}

TEST(Indent, LinesUpToTheLimitThenTheCount) {
  struct Case {
    std::string s;
    std::string prefix;
    int max;
    std::string want;
  };
  // Traced: "a\nb\nc\nd\n\n\n" with max 2 shows a and b and counts c and d, so trailing newlines
  // are dropped before counting; empty input still gives one prefixed line; a limit of zero or
  // below shows only the count, which stays plural for one line.
  const std::vector<Case> cases = {
      {"a\nb\nc", "  ", 3, "  a\n  b\n  c\n"},  // exactly max: no count
      {"a\nb\nc\n", "  ", 5, "  a\n  b\n  c\n"},
      {"a\nb\nc\nd\n\n\n", "  ", 2, "  a\n  b\n  … 2 more lines\n"},
      {"a\n\n b \n", "> ", 5, "> a\n> \n>  b \n"},  // inner blank lines and spaces stay
      {"", "  ", 5, "  \n"},
      {"\n\n", "  ", 5, "  \n"},
      {"a\nb", "", 1, "a\n… 1 more lines\n"},
      {"a\nb", "  ", 0, "  … 2 more lines\n"},
      {"a", "  ", -3, "  … 1 more lines\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fuzzrules::shown(c.s) + fmt::format(" max {}", c.max));
    EXPECT_EQ(tui::indent(c.s, c.prefix, c.max), c.want);
  }
}

TEST(GitText, CleanAndValidUtf8) {
  struct Case {
    std::string raw;
    std::string want;
  };
  // Valid UTF-8, including a replacement character already there, is kept; a cut three-byte
  // sequence gives one replacement character per byte; in the last case the two-byte control
  // character goes but the letters after it stay, the bell goes and the lone byte is replaced.
  const std::vector<Case> cases = {
      {"plain\nlines\n", "plain\nlines\n"},
      {"caf\xc3\xa9 \xef\xbf\xbd kept", "caf\xc3\xa9 \xef\xbf\xbd kept"},
      {"a\tb\r\n\x1b[1mbold\x1b[0m\n", "a b\nbold\n"},
      {"latin \xe9\n", "latin \xef\xbf\xbd\n"},  // no control: still made UTF-8
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc2\x9b"
       "2J\x07\xe9",
       "2J\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fuzzrules::shown(c.raw));
    EXPECT_EQ(tui::gitText(c.raw), c.want);
  }
}

}  // namespace
