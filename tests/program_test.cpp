/*
 * Tests term::run, the loop that passes terminal input, timers and command results to a Model's
 * update and writes its view, both against an in-memory terminal and against a real
 * pseudo-terminal. RecordingModel logs each message and draws the count and the last entry, so a
 * test waits for text on the screen and then checks the order of the log. Running starts the loop
 * on its own thread and types q in its destructor if the loop still runs. Other tests cover
 * filtering of alert titles, TimerQueue order, TtyTerminal raw mode and signals, restoring the
 * terminal when a forked child dies of a signal, the optional background colour query, and the
 * hook that runs before the first frame.
 */
#include "term/program.hpp"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "term/ansi.hpp"
#include "term/terminal.hpp"

namespace {

using namespace std::chrono_literals;
namespace ansi = term::ansi;

constexpr auto patience = 10s;  // only a broken loop waits this long

// The number tells which command produced the message, for example ping 2 and ping 3 from key b.
struct Ping {
  int n;
};

// Holds the commands that wait on it until it opens, the way a request to a
// control plane that never answers holds a worker.
struct Gate {
  // The waiter counts itself before it blocks, so started() reports how many commands have reached
  // a worker even while all of them are held.
  void wait() {
    std::unique_lock lock(mutex);
    ++waiting;
    opened.wait(lock, [&] { return open; });
  }
  // The flag is set under the lock and the notify comes after the lock is released, so a waiter
  // checking the predicate cannot miss the opening.
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  int started() {
    std::lock_guard lock(mutex);
    return waiting;
  }
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  // This is never decremented, so it counts commands that have started, not those still waiting.
  int waiting = 0;
};
struct Fired {};
struct Boom {};

// Logs every message it gets and shows the last entry, so the test can wait
// for it on the screen.
class RecordingModel : public term::Model {
 public:
  term::Cmd init() override {
    // Together with the size the loop delivers at start, these two commands give the three updates
    // that the tests wait for as "updates 3 |".
    return term::batch({[] { return term::Msg(Ping{1}); }, term::windowSize()});
  }

  // Each key is recorded before its action, so "key q" is logged even though q ends the loop. The
  // letters t, x, h, ! and b each return a different kind of command for the tests.
  term::Cmd update(const term::Msg& msg) override {
    if (auto* k = msg.as<term::KeyMsg>()) {
      record(k->paste ? "paste " + k->key : "key " + k->key);
      if (k->key == "q") return term::quit();
      if (k->key == "t") {
        return term::tick(20ms, [](auto) { return term::Msg(Fired{}); });
      }
      if (k->key == "x") {
        return []() -> term::Msg { throw std::runtime_error("boom"); };
      }
      if (k->key == "h") {
        std::vector<term::Cmd> hung;
        for (int i = 0; i < 8; ++i) {
          // The shared_ptr is copied into each command, so the Gate stays alive for commands still
          // blocked after the model or the test is gone.
          hung.push_back([gate = gate] {
            gate->wait();
            return term::Msg(Ping{99});
          });
        }
        // Eight blocked commands are more than the workers (four, per the hung-command test), so
        // four of them sit in a queue.
        return term::batch(std::move(hung));
      }
      if (k->key == "!") return term::alert({.bell = true, .title = "Board · 1 need you"});
      if (k->key == "b") {
        return term::batch({[] { return term::Msg(Ping{2}); }, [] { return term::Msg(Ping{3}); }});
      }
      return {};
    }
    if (auto* s = msg.as<term::WindowSizeMsg>())
      record(fmt::format("size {}x{}", s->width, s->height));
    if (auto* p = msg.as<Ping>()) record(fmt::format("ping {}", p->n));
    if (msg.is<Fired>()) record("fired");
    if (auto* m = msg.as<term::MouseMsg>()) record(fmt::format("mouse {},{}", m->x, m->y));
    return {};
  }

  std::string view() override {
    // The counter is atomic because the test reads it from its own thread while the loop calls
    // view.
    ++views;
    std::lock_guard lock(mutex_);
    return fmt::format("updates {} |\nlast [{}]", log_.size(), log_.empty() ? "" : log_.back());
  }

  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  std::atomic<int> views{0};
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

 private:
  // The mutex guards the log because the loop thread writes to it while the test thread reads it
  // through log().
  void record(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

// The loop on its own thread, against an in-memory terminal.
struct Running {
  // The alternate screen and mouse cell motion are turned on so that the restore bytes include
  // their undo sequences. The async lambda captures this, so a Running must stay where it was
  // built.
  explicit Running(term::Size size = {80, 24}, bool titleStack = false) : terminal(size) {
    term::ProgramOptions options;
    options.terminal = &terminal;
    options.altScreen = true;
    options.mouseCellMotion = true;
    options.titleStack = titleStack;
    result = std::async(std::launch::async, [this, options] { return term::run(model, options); });
  }
  ~Running() {
    // This only acts when the loop is still running. Typing q and waiting keeps the loop thread
    // from outliving the terminal and model it uses.
    if (result.valid() && result.wait_for(0s) != std::future_status::ready) {
      terminal.type("q");
      result.wait();
    }
  }
  bool shows(std::string_view text) { return terminal.waitForWritten(text, patience); }
  std::expected<void, std::string> finish() {
    if (result.wait_for(patience) != std::future_status::ready) {
      return std::unexpected(std::string("the loop did not end"));
    }
    return result.get();
  }

  term::MemoryTerminal terminal;
  RecordingModel model;
  std::future<std::expected<void, std::string>> result;
};

// These are the exact bytes expected as the last write, and as the crash handlers' restore bytes,
// for the modes Running turns on; the tests compare whole strings, so the order matters.
std::string undoAll() {
  return fmt::format("{}{}{}{}{}{}", ansi::mouseSgrOff, ansi::mouseCellMotionOff,
                     ansi::bracketedPasteOff, ansi::autowrapOn, ansi::cursorShow,
                     ansi::altScreenOff);
}

std::ptrdiff_t indexOf(const std::vector<std::string>& log, const std::string& entry) {
  auto it = std::find(log.begin(), log.end(), entry);
  return it == log.end() ? -1 : it - log.begin();
}

TEST(Program, KeysCommandsTimerAndQuit) {
  Running run({100, 30});
  // The size at start, the first command and the answer to the size request.
  ASSERT_TRUE(run.shows("updates 3 |"));
  EXPECT_EQ(run.terminal.restoreBytes(), undoAll()) << "the crash handlers can undo every mode";

  // The keys are a, c, the up arrow, and an SGR mouse press at column 5, row 3, which the model
  // sees as 4,2: one-based in the sequence, zero-based in MouseMsg.
  run.terminal.type("ac\x1b[A\x1b[<0;5;3M");
  ASSERT_TRUE(run.shows("mouse 4,2"));
  run.terminal.type("t");
  ASSERT_TRUE(run.shows("[fired]"));
  run.terminal.type("b");
  // The count is 3 at start, then key a, key c, key up and mouse give 7, key t and fired give 9,
  // key b gives 10, and ping 2 and ping 3 give 12.
  ASSERT_TRUE(run.shows("updates 12 |"));
  run.terminal.type("\x1b[200~pasted text\x1b[201~");
  ASSERT_TRUE(run.shows("[paste pasted text]"));
  run.terminal.type("q");
  ASSERT_TRUE(run.finish());

  auto log = run.model.log();
  EXPECT_EQ(log.front(), "size 100x30") << "the size comes first";
  EXPECT_NE(indexOf(log, "ping 1"), -1);
  // One size comes at start and the second answers the windowSize() command from init.
  EXPECT_EQ(std::count(log.begin(), log.end(), "size 100x30"), 2) << "the request is answered";
  auto a = indexOf(log, "key a");
  ASSERT_NE(a, -1);
  EXPECT_EQ(log[a + 1], "key c");
  EXPECT_EQ(log[a + 2], "key up");
  EXPECT_EQ(log[a + 3], "mouse 4,2");
  EXPECT_EQ(log[a + 4], "key t");
  EXPECT_EQ(log[a + 5], "fired");
  EXPECT_NE(indexOf(log, "ping 2"), -1) << "batched commands all run";
  EXPECT_NE(indexOf(log, "ping 3"), -1);
  EXPECT_EQ(log.back(), "key q");

  EXPECT_EQ(run.terminal.writes().back(), undoAll());
  EXPECT_FALSE(run.terminal.isRaw());
}

// The title stack is the first mode on and the last off, in the crash
// handlers' bytes too; an alert is written once, between frames, with or
// without it.
TEST(Program, TitleStackAndAlerts) {
  // An alert with both fields set writes the title sequence first and the bell last.
  const std::string alerted = fmt::format("{}Board · 1 need you{}{}", ansi::windowTitleStart,
                                          ansi::windowTitleEnd, ansi::bell);
  for (bool stack : {true, false}) {
    SCOPED_TRACE(stack ? "title stack" : "no title stack");
    Running run({80, 24}, stack);
    ASSERT_TRUE(run.shows("updates 3 |"));
    // With the title stack on, titlePop comes after every other undo, matching the push that comes
    // first.
    std::string undo = undoAll() + (stack ? std::string(ansi::titlePop) : "");
    EXPECT_EQ(run.terminal.restoreBytes(), undo);
    run.terminal.type("!");
    ASSERT_TRUE(run.shows(alerted));
    run.terminal.type("q");
    ASSERT_TRUE(run.finish());

    auto writes = run.terminal.writes();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), alerted), 1) << "a write of its own";
    std::string all = run.terminal.written();
    // find equal to rfind means the alert bytes occur once in everything written, not again in a
    // later frame.
    EXPECT_EQ(all.find(alerted), all.rfind(alerted));
    EXPECT_EQ(writes.back(), undo);
    if (stack) {
      EXPECT_EQ(writes.front(), ansi::titlePush);
      EXPECT_EQ(all.find(ansi::titlePush), all.rfind(ansi::titlePush));
    } else {
      EXPECT_EQ(all.find(ansi::titlePush), std::string::npos);
      EXPECT_EQ(all.find(ansi::titlePop), std::string::npos);
    }
  }
}

// Whatever a model puts in a title, only printable text reaches the
// terminal: an escape, a BEL or a C1 control inside would end the title and
// let the rest act as a command.
TEST(Alert, TitleKeepsOnlyPrintableText) {
  struct Case {
    std::string title;
    std::string kept;
  };
  // The cases are printable UTF-8 kept whole; ESC and BEL removed while the bytes after them stay
  // as plain text; tab, newline and carriage return removed; DEL and NUL removed; two-byte UTF-8
  // C1 controls removed; stray high bytes and a cut-off lead byte removed; and an empty title that
  // still writes the start and end.
  const Case cases[] = {
      {"Board · 6 need you · Démo", "Board · 6 need you · Démo"},
      {"a\x1b]2;owned\x07"
       "b",
       "a]2;ownedb"},
      {"a\x1b[31mb\x1b\\c", "a[31mb\\c"},
      {"tab\tline\nreturn\r", "tablinereturn"},
      {"del\x7f nul" + std::string(1, '\0') + "!", "del nul!"},
      {"c1 \xc2\x9b"
       "31m \xc2\x9d"
       "0;x \xc2\x85",
       "c1 31m 0;x "},
      {"raw \x9b"
       "31m \x9d\xff\xc2",
       "raw 31m "},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.title));
    EXPECT_EQ(term::alertBytes({.title = c.title}),
              fmt::format("{}{}{}", ansi::windowTitleStart, c.kept, ansi::windowTitleEnd));
  }
  // A bell alone writes only the bell, and an empty alert writes nothing at all.
  EXPECT_EQ(term::alertBytes({.bell = true}), ansi::bell);
  EXPECT_EQ(term::alertBytes({}), "");
}

TEST(Program, FoldsQueuedMessagesBeforeDrawing) {
  Running run;
  ASSERT_TRUE(run.shows("updates 3 |"));
  int before = run.model.views;
  // Three hundred keys arrive in one write, so the count reaches 3 + 300 = 303. Fewer than 20
  // views shows that queued messages are applied before a frame is drawn.
  run.terminal.type(std::string(300, 'k'));
  ASSERT_TRUE(run.shows("updates 303 |"));
  EXPECT_LT(run.model.views - before, 20) << "one read of 300 keys is not 300 frames";
  // The screen the frames left shows the newest model.
  EXPECT_TRUE(run.shows(fmt::format("updates {} |", run.model.log().size())));
}

TEST(Program, LoneEscapeArrivesAfterQuiet) {
  Running run;
  // A lone ESC could start a sequence, so it only becomes "key esc" after a quiet time with no
  // more input.
  run.terminal.type("\x1b");
  ASSERT_TRUE(run.shows("[key esc]"));
  // When ESC is followed by a full sequence, the first ESC is reported on its own, so esc is the
  // second-to-last entry, just before down.
  run.terminal.type("\x1b\x1b[B");
  ASSERT_TRUE(run.shows("[key down]"));
  auto log = run.model.log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2], "key esc");
}

TEST(Program, ResizeDeliversTheSizeAndRepaints) {
  Running run;
  ASSERT_TRUE(run.shows("updates 3 |"));
  run.terminal.resize({120, 40});
  ASSERT_TRUE(run.shows("[size 120x40]"));
  auto writes = run.terminal.writes();
  // After a resize the next frame clears the whole screen instead of drawing only over the old
  // size.
  EXPECT_NE(writes.back().find(ansi::eraseScreen), std::string::npos);
}

TEST(Program, ErrorsEndTheRunAndRestore) {
  {
    Running run;
    ASSERT_TRUE(run.shows("updates 3 |"));
    // x returns a command that throws. run ends with the exception's text after "a command failed:
    // " and still writes the undo bytes.
    run.terminal.type("x");
    auto result = run.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "a command failed: boom");
    EXPECT_EQ(run.terminal.writes().back(), undoAll());
    EXPECT_FALSE(run.terminal.isRaw());
  }
  {
    Running run;
    ASSERT_TRUE(run.shows("updates 3 |"));
    // Closing the input ends the run with an error, and raw mode is still undone.
    run.terminal.hangUp();
    auto result = run.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the terminal's input closed");
    EXPECT_FALSE(run.terminal.isRaw());
  }
  {
    Running run;
    ASSERT_TRUE(run.shows("updates 3 |"));
    run.terminal.failWrites(true);
    // Typing z forces a frame, and with writes failing that frame's write turns into the error.
    run.terminal.type("z");
    auto result = run.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "cannot write to the terminal: input/output error");
    EXPECT_FALSE(run.terminal.isRaw());
  }
}

// Every worker held by a command that never returns, and four more queued:
// timers, size requests and quit are the loop's own and still act at once,
// leaving drops the queued commands and does not wait for the held ones.
TEST(Program, HungCommandsHoldNeitherTheLoopNorTheWayOut) {
  Running run;
  ASSERT_TRUE(run.shows("updates 3 |"));
  run.terminal.type("h");
  // This polls every millisecond, up to patience, until four of the eight commands hold a worker.
  for (auto until = std::chrono::steady_clock::now() + patience;
       run.model.gate->started() < 4 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(run.model.gate->started(), 4) << "four workers";

  run.terminal.type("t");
  ASSERT_TRUE(run.shows("[fired]")) << "a timer waits for no worker";
  run.terminal.resize({90, 20});
  ASSERT_TRUE(run.shows("[size 90x20]"));
  auto asked = std::chrono::steady_clock::now();
  run.terminal.type("q");
  ASSERT_TRUE(run.finish());
  // The four workers are still blocked, so a quick finish shows that run does not join them.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "no grace period after quit";
  EXPECT_FALSE(run.terminal.isRaw());

  run.model.gate->release();
  // The gate opens after run returns, and the pause gives any leftover queued command time to
  // start; the count staying at 4 shows they were dropped.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(run.model.gate->started(), 4) << "the queued commands were dropped";
  EXPECT_EQ(indexOf(run.model.log(), "ping 99"), -1) << "nothing reaches a model that has left";
}

class ThrowingView : public term::Model {
 public:
  term::Cmd init() override { return {}; }
  term::Cmd update(const term::Msg&) override { return {}; }
  // An exception thrown from view ends the run with "the program failed: " and its text, not with
  // a crash.
  std::string view() override { throw std::out_of_range("row 99"); }
};

TEST(Program, ModelExceptionIsAnErrorNotACrash) {
  term::MemoryTerminal terminal;
  ThrowingView model;
  term::ProgramOptions options;
  options.terminal = &terminal;
  auto result = term::run(model, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the program failed: row 99");
  EXPECT_FALSE(terminal.isRaw());
  // Only the default modes are undone here; the options turned on no alternate screen and no
  // mouse.
  EXPECT_TRUE(terminal.written().ends_with(
      fmt::format("{}{}{}", ansi::bracketedPasteOff, ansi::autowrapOn, ansi::cursorShow)));
}

TEST(TimerQueue, FiresInDeadlineThenArrivalOrder) {
  term::TimerQueue timers;
  term::SteadyTime t0{};
  // The callbacks are called with an empty time value; only the Ping number identifies them.
  auto named = [](int n) { return [n](auto) { return term::Msg(Ping{n}); }; };
  timers.add(t0 + 30ms, named(3));
  timers.add(t0 + 10ms, named(1));
  // This deadline equals the one before it, so insertion order decides: 1 fires before 2.
  timers.add(t0 + 10ms, named(2));
  EXPECT_EQ(timers.next(), t0 + 10ms);
  // takeDue removes and returns every timer whose deadline has been reached: none at 9ms, both at
  // 10ms, and the last one at any later time.
  EXPECT_TRUE(timers.takeDue(t0 + 9ms).empty());
  auto due = timers.takeDue(t0 + 10ms);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0]({}).as<Ping>()->n, 1);
  EXPECT_EQ(due[1]({}).as<Ping>()->n, 2);
  EXPECT_EQ(timers.next(), t0 + 30ms);
  EXPECT_EQ(timers.takeDue(t0 + 1h).size(), 1u);
  // next() is empty once no timers remain.
  EXPECT_FALSE(timers.next());
}

// ---- the real terminal, on a pseudo-terminal ----

struct Pty {
  // If any step of opening fails, slave stays -1, and every test checks that before using it.
  Pty(int cols, int rows) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    // The window size is set on the slave, where TtyTerminal will query it.
    ioctl(slave, TIOCSWINSZ, &ws);
    // The master is non-blocking so that drain stops when nothing is waiting instead of hanging.
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  // This reads until read returns 0, or -1 once the non-blocking master has no data.
  std::string drain() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  bool canonical() const {
    termios t{};
    tcgetattr(slave, &t);
    // Both canonical input and echo must be on; raw mode clears both.
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  int master = -1;
  int slave = -1;
};

TEST(TtyTerminal, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Pipe ends are not terminals, so open refuses them before any mode change.
  auto opened = term::TtyTerminal::open(fds[0], fds[1]);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("not a terminal"));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TtyTerminal, RawModeSizeAndWindowChanges) {
  Pty pty(132, 43);
  ASSERT_GE(pty.slave, 0);
  auto opened = term::TtyTerminal::open(pty.slave, pty.slave);
  ASSERT_TRUE(opened) << opened.error();
  auto& tty = **opened;
  ASSERT_TRUE(tty.makeRaw());
  EXPECT_FALSE(pty.canonical());
  auto size = tty.size();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 132);
  EXPECT_EQ(size->height, 43);

  // Bytes written to the master arrive as input on the slave, which the terminal reads.
  ASSERT_EQ(::write(pty.master, "\x1b[A", 3), 3);
  char buf[16];
  auto got = tty.read(buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buf, got->bytes), "\x1b[A");

  // The signal goes to this process. The next read returns with resized set instead of waiting for
  // bytes.
  raise(SIGWINCH);
  got = tty.read(buf);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->resized);

  // interrupt wakes a read even with no input, and the read reports it as interrupted.
  tty.interrupt();
  got = tty.read(buf);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->interrupted);

  tty.restoreMode();
  EXPECT_TRUE(pty.canonical());
}

class ThenDie : public term::Model {
 public:
  explicit ThenDie(int sig) : sig_(sig) {}
  term::Cmd init() override { return {}; }
  term::Cmd update(const term::Msg& msg) override {
    // The first size message starts a command that waits 50ms for the first frame to be written,
    // then raises the signal from a worker thread.
    if (msg.is<term::WindowSizeMsg>()) {
      int sig = sig_;
      return [sig]() -> term::Msg {
        std::this_thread::sleep_for(50ms);  // let the first frame out
        raise(sig);
        return {};
      };
    }
    return {};
  }
  std::string view() override { return "alive"; }

 private:
  int sig_;
};

// A signal that kills the program still hands back a usable terminal: the
// modes undone, the title put back and the settings restored, then the
// process dies of it.
TEST(TtyTerminal, DeadlySignalsRestoreThenKill) {
  // Each signal gets a fresh pty and child process, because the child is meant to die of it.
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty(80, 24);
    ASSERT_GE(pty.slave, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A zero core limit keeps SIGSEGV and SIGABRT from writing core files.
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      // Defaults as a shell would leave them, whatever the test runner set.
      signal(sig, SIG_DFL);
      auto opened = term::TtyTerminal::open(pty.slave, pty.slave);
      // Exit codes 3 and 4 mark failures other than the signal; the parent expects death by the
      // signal.
      if (!opened) _exit(3);
      ThenDie model(sig);
      term::ProgramOptions options;
      options.terminal = opened->get();
      options.altScreen = true;
      options.titleStack = true;
      auto result = term::run(model, options);
      _exit(result ? 0 : 4);
    }
    std::string output;
    int status = 0;
    // This polls for up to 1000 × 10ms = 10s and drains the master meanwhile, so the child's
    // writes never block on a full pty.
    for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i) {
      output += pty.drain();
      std::this_thread::sleep_for(10ms);
    }
    output += pty.drain();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_NE(output.find("alive"), std::string::npos);
    // No mouse sequence is expected, because this run never turned mouse tracking on.
    std::string undo = fmt::format("{}{}{}{}{}", ansi::bracketedPasteOff, ansi::autowrapOn,
                                   ansi::cursorShow, ansi::altScreenOff, ansi::titlePop);
    EXPECT_TRUE(output.ends_with(undo)) << testing::PrintToString(output);
    EXPECT_TRUE(pty.canonical());
  }
}

}  // namespace

// ---- the background colour asked for at start ----

// Quits as soon as it starts.
class QuitAtOnce : public term::Model {
 public:
  // This returns quit at once, so each run's length is the start-up cost alone.
  term::Cmd init() override { return term::quit(); }
  term::Cmd update(const term::Msg&) override { return {}; }
  std::string view() override { return "bye"; }
};

// The answer goes to the one who asked, never to the model as keys; keys
// pressed around it reach the model after its init, in order; and the wait
// ends with the answer.
TEST(Program, BackgroundAnswerGoesToTheAskerAndKeysToTheModel) {
  term::MemoryTerminal terminal;
  RecordingModel model;
  std::optional<term::RgbColor> seen;
  int asked = 0;
  term::ProgramOptions options;
  options.terminal = &terminal;
  // The wait is set to patience, so only the answer can end it early, which the timing check below
  // relies on.
  options.backgroundWait = patience;
  options.onBackground = [&](std::optional<term::RgbColor> c) {
    seen = c;
    ++asked;
  };
  auto result = std::async(std::launch::async, [&] { return term::run(model, options); });
  ASSERT_TRUE(terminal.waitForWritten(ansi::queryBackground, patience));
  EXPECT_TRUE(terminal.isRaw()) << "asked with echo off";
  // Even the starting size has not reached the model while the query is waiting.
  EXPECT_TRUE(model.log().empty()) << "the model waits for the answer";

  auto answered = std::chrono::steady_clock::now();
  // The answer with an ST ending sits between the keys a and b. Green 8080 over ffff is
  // 32896/65535, which is exactly 128/255.
  terminal.type("a\x1b]11;rgb:ffff/8080/0000\x1b\\b");
  ASSERT_TRUE(terminal.waitForWritten("updates", patience));
  EXPECT_LT(std::chrono::steady_clock::now() - answered, patience / 2)
      << "the answer ends the wait";
  // A second answer, this time ending in BEL, arrives after the wait is over; asked staying at 1
  // shows it is dropped and not typed as keys.
  terminal.type("\x1b]11;rgb:0/0/0\x07q");
  ASSERT_EQ(result.wait_for(patience), std::future_status::ready);
  ASSERT_TRUE(result.get());

  ASSERT_TRUE(seen);
  EXPECT_DOUBLE_EQ(seen->red, 1.0);
  EXPECT_DOUBLE_EQ(seen->green, 128.0 / 255);
  EXPECT_DOUBLE_EQ(seen->blue, 0.0);
  EXPECT_EQ(asked, 1) << "a late answer is dropped";
  auto log = model.log();
  EXPECT_EQ(log.front(), "size 80x24");
  std::vector<std::string> keys;
  for (const auto& entry : log) {
    if (entry.starts_with("key ")) keys.push_back(entry);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"key a", "key b", "key q"}));
}

// A terminal that never answers costs the wait and no more.
TEST(Program, SilentTerminalCostsOnlyTheWait) {
  Pty pty(80, 24);
  ASSERT_GE(pty.slave, 0);
  auto opened = term::TtyTerminal::open(pty.slave, pty.slave);
  ASSERT_TRUE(opened) << opened.error();
  QuitAtOnce model;
  std::vector<std::optional<term::RgbColor>> seen;
  term::ProgramOptions options;
  options.terminal = opened->get();
  // Setting onBackground is what makes run ask, as AsksOnlyWhenTold shows. The wait stays at its
  // default, which the timing checks below measure against.
  options.onBackground = [&](std::optional<term::RgbColor> c) { seen.push_back(c); };
  auto started = std::chrono::steady_clock::now();
  auto result = term::run(model, options);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0]);
  // The run took at least the full wait, with at most 900ms more, and the callback got an empty
  // colour once.
  EXPECT_GE(took, options.backgroundWait);
  EXPECT_LT(took, options.backgroundWait + 900ms);
  EXPECT_NE(pty.drain().find(ansi::queryBackground), std::string::npos);
  EXPECT_TRUE(pty.canonical());
}

// Without a wish for the colour nothing is asked.
TEST(Program, AsksOnlyWhenTold) {
  term::MemoryTerminal terminal;
  QuitAtOnce model;
  term::ProgramOptions options;
  options.terminal = &terminal;
  ASSERT_TRUE(term::run(model, options));
  EXPECT_EQ(terminal.written().find(ansi::queryBackground), std::string::npos);
}

// Start-up's slow work is joined in the hook: it runs once, while the
// model's first command is already running, and before any frame.
TEST(Program, BeforeFirstFrameOverlapsTheFirstCommands) {
  class FirstCommand : public term::Model {
   public:
    // The init command signals the promise as it starts, so the hook can see that it is running.
    term::Cmd init() override {
      return [this] {
        started.set_value();
        return term::Msg(Ping{1});
      };
    }
    term::Cmd update(const term::Msg& msg) override {
      return msg.is<Ping>() ? term::quit() : term::Cmd{};
    }
    std::string view() override { return "the frame"; }
    std::promise<void> started;
  };
  term::MemoryTerminal terminal;
  FirstCommand model;
  std::future<void> started = model.started.get_future();
  int runs = 0;
  bool commandRunning = false;
  bool drawnBefore = true;
  term::ProgramOptions options;
  options.terminal = &terminal;
  // The hook waits for that signal and checks that no frame has been written yet, which shows it
  // runs after init's command starts and before the first draw.
  options.beforeFirstFrame = [&] {
    ++runs;
    commandRunning = started.wait_for(patience) == std::future_status::ready;
    drawnBefore = terminal.written().find("the frame") != std::string::npos;
  };
  auto ran = term::run(model, options);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(commandRunning) << "the init's command runs while the hook waits";
  EXPECT_FALSE(drawnBefore);
  EXPECT_NE(terminal.written().find("the frame"), std::string::npos);
}
