/*
 * Tests base::run, which starts a program, collects its output and returns either that text or a
 * ProcError, and base::startDetached, which starts a program in its own session with its output
 * sent to a given descriptor and reports its end later through a callback. Small builders each
 * return a RunOptions with one field set. TempDir gives a test a folder that is removed
 * afterwards. openDescriptors counts this process's open descriptors, so a test can check that a
 * batch of runs leaves the count unchanged. Waiter turns the detached end report into a future
 * that the test can wait on.
 */
#include "tui/base/proc.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = base::ProcError::Kind;

// The script goes to /bin/sh -c, so redirection, $$ and exec work inside it. Argument lists built
// by hand reach the program with no shell, as FindsBareNamesInPath checks.
std::vector<std::string> sh(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

// Option builders: g++ 12 warns on designated initializers that skip fields.
base::RunOptions merged() {
  base::RunOptions o;
  o.mergeStderr = true;
  return o;
}
base::RunOptions within(std::chrono::milliseconds d) {
  base::RunOptions o;
  o.deadline = d;
  return o;
}
base::RunOptions inDir(const std::string& dir) {
  base::RunOptions o;
  o.dir = dir;
  return o;
}
base::RunOptions withEnv(std::vector<std::string> env) {
  base::RunOptions o;
  o.env = std::move(env);
  return o;
}

// A fresh folder removed at the end of the test.
class TempDir {
 public:
  // mkdtemp writes a unique suffix over the trailing XXXXXX in templ's own buffer and creates the
  // folder, so templ must be a writable string and not a literal.
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "proc_test.XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    // This uses the error_code overload, so the destructor never throws, even when the folder is
    // already gone.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The directory iterator opens a descriptor of its own while it lists, but it does this on every
// call, so two counts taken this way can still be compared.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(ProcRun, CapturesStandardOutputOnly) {
  // Standard error is not captured unless mergeStderr is set, so "err" is missing from the result.
  auto out = base::run(sh("echo out; echo err >&2"));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "out\n");
}

TEST(ProcRun, MergesStandardErrorWhenAsked) {
  auto out = base::run(sh("echo out; echo err >&2; echo again"), merged());
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "out\nerr\nagain\n");
}

TEST(ProcRun, FindsBareNamesInPath) {
  // "$HOME" comes back literally and "a b" stays one argument, which shows that no shell split or
  // expanded them.
  auto out = base::run({"printf", "%s|%s", "a b", "$HOME"});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "a b|$HOME");  // arguments reach the program untouched by any shell
}

TEST(ProcRun, ReadsLargeOutputWithoutStalling) {
  // Three million bytes is far more than a pipe holds, so a runner that waited for the exit before
  // reading would stall, with the child blocked on write.
  auto out = base::run(sh("head -c 3000000 /dev/zero"));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->size(), 3000000u);
}

TEST(ProcRun, ReportsExitStatusWithTheOutputSoFar) {
  // 255 is the top of the exit status range, so the code must be reported without truncation.
  for (int code : {1, 2, 255}) {
    auto out = base::run(sh("echo partial; exit " + std::to_string(code)));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::Exit);
    EXPECT_EQ(out.error().code, code);
    EXPECT_EQ(out.error().message, "exit status " + std::to_string(code));
    EXPECT_EQ(out.error().output, "partial\n");
  }
}

TEST(ProcRun, ReportsDeathBySignal) {
  // $$ is the shell's own pid, so the shell kills itself and the run must report Kind::Signal with
  // code SIGTERM instead of an exit.
  auto out = base::run(sh("kill -TERM $$"));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, Kind::Signal);
  EXPECT_EQ(out.error().code, SIGTERM);
  EXPECT_EQ(out.error().message, "signal: terminated");
}

TEST(ProcRun, KillsAtTheDeadline) {
  const auto start = std::chrono::steady_clock::now();
  // exec replaces the shell with sleep, so the process killed at 200ms is the one holding the
  // pipe. The earlier "started\n" must still be in error().output.
  auto out = base::run(sh("echo started; exec sleep 30"), within(200ms));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, Kind::Signal);
  EXPECT_EQ(out.error().code, SIGKILL);
  EXPECT_EQ(out.error().message, "signal: killed");
  EXPECT_EQ(out.error().output, "started\n");
  // A generous bound: the failure this catches is waiting for the sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ProcRun, DeadlineIsNotHeldUpByAGrandchildKeepingThePipe) {
  const auto start = std::chrono::steady_clock::now();
  // The shell forks sleep; killing the shell leaves sleep holding the output pipe.
  auto out = base::run(sh("sleep 20; echo never"), within(200ms));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "signal: killed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ProcRun, DeadlineCoversAChildThatClosedItsOutput) {
  // exec >&- closes the child's standard output, so the reader sees end of file at once while the
  // child keeps running; the deadline must still kill it.
  auto out = base::run(sh("exec >&-; sleep 20"), within(200ms));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "signal: killed");
}

// Its output closed, the child is still waited for, and its own exit status
// is what the run reports.
TEST(ProcRun, AChildThatClosedItsOutputEarlyIsReapedWhenItEnds) {
  // The 30s deadline is far away, so the child's own exit 3 after 0.2s is what must be reported,
  // along with the output it wrote before closing.
  auto out = base::run(sh("echo said; exec >&-; sleep 0.2; exit 3"), within(30s));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "exit status 3");
  EXPECT_EQ(out.error().output, "said\n");
}

TEST(ProcRun, FinishingBeforeTheDeadlineSucceeds) {
  auto out = base::run(sh("echo quick"), within(30s));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "quick\n");
}

TEST(ProcRun, ExtraEnvironmentWinsOverInherited) {
  // The overwrite flag 1 replaces any value already set, so the inherited value is known.
  setenv("PROC_TEST_VALUE", "inherited", 1);
  auto plain = base::run(sh(R"(echo "$PROC_TEST_VALUE")"));
  // `env` shows the raw entries, so a duplicate name would be seen.
  auto extra = base::run({"env"}, withEnv({"PROC_TEST_VALUE=first", "PROC_TEST_ONLY_EXTRA=x",
                                           "PROC_TEST_VALUE=extra"}));
  unsetenv("PROC_TEST_VALUE");
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  ASSERT_TRUE(extra.has_value()) << extra.error().message;
  EXPECT_EQ(*plain, "inherited\n");
  std::vector<std::string> ours;
  std::istringstream lines(*extra);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("PROC_TEST_")) ours.push_back(line);
  }
  // env lists variables in no fixed order, so the entries are sorted before comparing. The
  // expected list holds one PROC_TEST_VALUE, the last one given, so of two extra entries with the
  // same name the later one wins.
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"PROC_TEST_ONLY_EXTRA=x", "PROC_TEST_VALUE=extra"}));
  EXPECT_NE(extra->find("\nPATH="), std::string::npos);  // the rest is still inherited
}

TEST(ProcRun, RunsInTheGivenFolder) {
  TempDir dir;
  // pwd -P resolves symlinks, and fs::canonical does the same to the expected path, so a temp
  // folder reached through a symlink still matches.
  auto out = base::run(sh("pwd -P"), inDir(dir.path().string()));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, fs::canonical(dir.path()).string() + "\n");

  // A relative command path is taken from the folder, as a shell would there.
  std::ofstream(dir.path() / "hello.sh") << "#!/bin/sh\necho from-folder\n";
  // owner_all sets read, write and execute for the owner, which is enough for the exec in the
  // second run.
  fs::permissions(dir.path() / "hello.sh", fs::perms::owner_all);
  auto local = base::run({"./hello.sh"}, inDir(dir.path().string()));
  ASSERT_TRUE(local.has_value()) << local.error().message;
  EXPECT_EQ(*local, "from-folder\n");
}

TEST(ProcRun, ChildSeesNullInputNullErrorAndNoInheritedDescriptors) {
  // A descriptor the test leaves inheritable must still not reach the child.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  // cat reads standard input and prints nothing from /dev/null. readlink shows where descriptors 0
  // and 2 point, and the /proc/$$/fd test checks the shell itself for the leaked number.
  auto out =
      base::run(sh("cat; readlink /proc/self/fd/0 /proc/self/fd/2; "
                   "if [ -e /proc/$$/fd/" +
                   std::to_string(leaked) + " ]; then echo open; else echo closed; fi"));
  close(leaked);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "/dev/null\n/dev/null\nclosed\n");
}

TEST(ProcRun, ChildGetsDefaultSigpipeEvenWhenTheProgramIgnoresIt) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across exec, so this checks that run puts SIGPIPE back to its
  // default in the child.
  sigaction(SIGPIPE, &ignore, &old);
  auto out = base::run({"grep", "^SigIgn:", "/proc/self/status"});
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  // The SigIgn line is a hex mask in which bit n-1 is set when signal n is ignored. /proc/self
  // inside grep is grep's own status.
  const auto mask = std::stoull(out->substr(out->find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << *out;
}

TEST(ProcRun, ReportsFailureToStart) {
  TempDir dir;
  std::ofstream(dir.path() / "plain.txt") << "not a program\n";
  const std::string plain = (dir.path() / "plain.txt").string();
  struct Case {
    std::vector<std::string> argv;
    std::string dir;
    std::string message;
  };
  // The cases are, in order: a bare name not on PATH, an empty argv, a missing absolute path, a
  // file written without execute permission, a missing folder, a folder that is a plain file, and
  // an argument with an embedded NUL that cannot pass to exec as a C string.
  const std::vector<Case> cases = {
      {{"proc-test-no-such-command"},
       "",
       R"(exec: "proc-test-no-such-command": executable file not found in $PATH)"},
      {{}, "", "exec: no command"},
      {{"/nonexistent/tool"}, "", "fork/exec /nonexistent/tool: no such file or directory"},
      {{plain}, "", "fork/exec " + plain + ": permission denied"},
      {{"/bin/true"}, "/nonexistent-dir", "chdir /nonexistent-dir: no such file or directory"},
      {{"/bin/true"}, plain, "chdir " + plain + ": not a directory"},
      {{"/bin/echo", std::string("a\0b", 3)}, "", "fork/exec /bin/echo: invalid argument"},
  };
  // This is counted before the loop so that failed starts are shown to close every pipe they
  // opened.
  const std::size_t before = openDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto out = base::run(c.argv, inDir(c.dir));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::Start);
    EXPECT_EQ(out.error().message, c.message);
  }
  EXPECT_EQ(openDescriptors(), before);
}

// Six threads each make 15 runs, 90 in all, and each expects its own tag back, so output crossed
// between concurrent runs would fail the check. The descriptor count must come back to where it
// began.
TEST(ProcRun, ManyThreadsAtOnceKeepTheirOwnOutput) {
  const std::size_t before = openDescriptors();
  std::vector<std::future<bool>> results;
  for (int t = 0; t < 6; ++t) {
    results.push_back(std::async(std::launch::async, [t] {
      for (int i = 0; i < 15; ++i) {
        const std::string want = std::to_string(t) + "-" + std::to_string(i);
        auto out = base::run({"/bin/echo", want}, within(30s));
        if (!out || *out != want + "\n") return false;
      }
      return true;
    }));
  }
  for (auto& r : results) EXPECT_TRUE(r.get());
  EXPECT_EQ(openDescriptors(), before);
}

// Collects the waiter's report.
struct Waiter {
  std::promise<std::optional<base::ProcError>> promise;
  // The future is taken when the Waiter is built, so the single set_value made by the report is
  // the one that wait sees.
  std::future<std::optional<base::ProcError>> future = promise.get_future();
  // The callback captures this, so the Waiter must outlive the moment the child's end is reported.
  base::ExitReport report() {
    return [this](const std::optional<base::ProcError>& end) { promise.set_value(end); };
  }
  // On timeout it records a failure and returns an engaged, default ProcError, so a caller that
  // expects no error fails instead of hanging.
  std::optional<base::ProcError> wait() {
    if (future.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the waiter never reported";
      return base::ProcError{};
    }
    return future.get();
  }
};

TEST(ProcStartDetached, RunsInItsOwnSessionAndReportsItsEnd) {
  TempDir dir;
  const fs::path go = dir.path() / "go";
  const fs::path log = dir.path() / "out.log";
  // O_CLOEXEC keeps this test's own copy from being inherited by other children. startDetached is
  // handed the descriptor explicitly, and the test closes its copy right after the call.
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The script reads the signal file path from $GO, so the path arrives as extra environment.
  base::RunOptions options = withEnv({"GO=" + go.string()});
  options.dir = dir.path().string();
  Waiter waiter;
  // The child waits for a signal file so that it is surely alive while checked.
  auto pid = base::startDetached(
      sh(R"(while [ ! -e "$GO" ]; do sleep 0.02; done; echo out; echo err >&2; cat; pwd -P)"),
      options, fd, waiter.report());
  close(fd);  // the caller may close its copy straight away
  ASSERT_TRUE(pid.has_value()) << pid.error().message;
  // A session id and a process group id equal to the pid show that the child leads a new session
  // and group, unlike this test process.
  EXPECT_EQ(getsid(*pid), *pid);
  EXPECT_EQ(getpgid(*pid), *pid);
  EXPECT_NE(getsid(*pid), getsid(0));

  // Creating the file ends the child's polling loop, so the checks above ran while it was alive.
  std::ofstream(go).put('\n');
  auto end = waiter.wait();
  EXPECT_FALSE(end.has_value()) << end->message;
  // Standard output and standard error both go to the log, and cat adds nothing, so the child's
  // input was empty. The last line shows it ran in options.dir.
  EXPECT_EQ(readFile(log), "out\nerr\n" + fs::canonical(dir.path()).string() + "\n");
}

TEST(ProcStartDetached, ReportsExitStatusAndSignal) {
  struct Case {
    std::string script;
    Kind kind;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"exit 3", Kind::Exit, 3, "exit status 3"},
      {"kill -KILL $$", Kind::Signal, SIGKILL, "signal: killed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Waiter waiter;
    auto pid = base::startDetached(sh(c.script), {}, fd, waiter.report());
    close(fd);
    ASSERT_TRUE(pid.has_value()) << pid.error().message;
    auto end = waiter.wait();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, c.kind);
    EXPECT_EQ(end->code, c.code);
    EXPECT_EQ(end->message, c.message);
  }
}

TEST(ProcStartDetached, FailureToStartIsReturnedAndNotReported) {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  bool reported = false;
  // A name not on PATH fails before any child exists, so it comes back as the returned error and
  // the callback never runs.
  auto pid = base::startDetached({"proc-test-no-such-command"}, {}, fd,
                                 [&](const std::optional<base::ProcError>&) { reported = true; });
  // A descriptor of -1 is refused as Kind::Start in the same way.
  auto badFd = base::startDetached({"/bin/true"}, {}, -1,
                                   [&](const std::optional<base::ProcError>&) { reported = true; });
  close(fd);
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().kind, Kind::Start);
  EXPECT_EQ(pid.error().message,
            R"(exec: "proc-test-no-such-command": executable file not found in $PATH)");
  ASSERT_FALSE(badFd.has_value());
  EXPECT_EQ(badFd.error().kind, Kind::Start);
  EXPECT_FALSE(reported);
}

}  // namespace
