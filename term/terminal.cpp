/*
 * Connects a program to its terminal through two implementations: TtyTerminal on real descriptors
 * and MemoryTerminal in memory. Before going raw, TtyTerminal::makeRaw saves the termios settings,
 * publishes them and the output descriptor to namespace atomics and installs signal handlers, so a
 * termination or crash signal can write the restore bytes and put the settings back; restoreMode
 * undoes this. Its read polls the input, a wake pipe fed by interrupt and a pipe fed by the
 * SIGWINCH handler. MemoryTerminal guards its state with one mutex and a condition variable, and
 * replays writes onto a cell grid. ModeStack keeps the restore bytes equal to the undo of every
 * mode it switched on.
 */
#include "term/terminal.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "term/width.hpp"

namespace term {
namespace {

// What the signal handlers touch, and nothing else, lives here. The restore
// bytes are double-buffered: a new set is written to the idle buffer and then
// published with one atomic store, so a handler never reads half an update.
constexpr std::size_t restoreCapacity = 1024;
// The size is stored after the bytes and before the index is published, so a handler that picks up
// this buffer also sees its bytes and their length.
struct RestoreBuffer {
  std::array<char, restoreCapacity> bytes{};
  std::atomic<std::size_t> size{0};
};
RestoreBuffer restoreBuffers[2];
std::atomic<int> activeRestore{0};
std::atomic<int> signalOutFd{-1};
std::atomic<int> signalInFd{-1};
std::atomic<bool> haveSavedTermios{false};
termios savedTermios{};  // written before haveSavedTermios is set
// The write end of the resize pipe, or -1 when no handler should write.
std::atomic<int> winchWriteFd{-1};

// Termination signals restore the terminal and then die as they would have;
// an inherited "ignore" (nohup) is kept.
constexpr std::array<int, 4> terminationSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Unlike the termination signals, these get the handler even when their current action is to
// ignore them.
constexpr std::array<int, 6> fatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

std::string errnoText(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// Async-signal-safe: write(2) and nothing else.
void writeAllRaw(int fd, const char* p, std::size_t n) {
  // Partial writes continue from where they stopped. Any error other than EINTR, or a zero-byte
  // write, ends the loop with the rest unwritten.
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

void restoreFromSignal() {
  // errno is saved and put back because the interrupted code may read it after write or tcsetattr
  // has changed it.
  int savedErrno = errno;
  // The restore bytes go out first, while the settings are still raw, and only then is the termios
  // saved by makeRaw put back.
  if (int out = signalOutFd.load(); out >= 0) {
    // Reads whichever buffer is published at this moment; setRestoreBytes fills the other one
    // before switching the index.
    const RestoreBuffer& b = restoreBuffers[activeRestore.load()];
    writeAllRaw(out, b.bytes.data(), b.size.load());
  }
  if (int in = signalInFd.load(); in >= 0 && haveSavedTermios.load()) {
    tcsetattr(in, TCSANOW, &savedTermios);
  }
  errno = savedErrno;
}

// Installed with SA_RESETHAND: the re-raised signal takes its default action
// once this handler returns.
void onDeadlySignal(int sig) {
  restoreFromSignal();
  // The full sa_mask blocks sig while the handler runs, so the raised signal stays pending until
  // the return.
  raise(sig);
}

void onWindowChange(int) {
  int savedErrno = errno;
  // One byte is enough to wake read. The pipe is non-blocking, so when it is full the write fails
  // and the bytes already in it still wake the reader.
  if (int fd = winchWriteFd.load(); fd >= 0) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(fd, &c, 1);
  }
  errno = savedErrno;
}

// Depends on the descriptor being non-blocking: the loop ends when the pipe is empty and read
// fails, instead of waiting. Any number of pending wakes collapse into one.
void drain(int fd) {
  std::array<char, 64> sink{};
  while (::read(fd, sink.data(), sink.size()) > 0) {
  }
}

std::expected<std::pair<int, int>, std::string> makePipe() {
  int fds[2];
  // Close-on-exec keeps child processes from inheriting the pipe. Non-blocking means neither the
  // signal handler's write nor drain ever waits. The read end comes first in the pair.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected(fmt::format("cannot make a pipe: {}", errnoText(errno)));
  }
  return std::pair{fds[0], fds[1]};
}

// Idempotent: fd ends as -1, so a second call on it does nothing.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// ---- TtyTerminal ----

std::expected<std::unique_ptr<TtyTerminal>, std::string> TtyTerminal::open(int inFd, int outFd) {
  // Both descriptors must be terminals, since settings are changed through input and the size is
  // read from output. Only the wake pipe is made here; the resize pipe is made in makeRaw.
  if (!isatty(inFd) || !isatty(outFd)) {
    return std::unexpected("not a terminal: standard input and output must be a terminal");
  }
  auto wake = makePipe();
  if (!wake) return std::unexpected(wake.error());
  return std::unique_ptr<TtyTerminal>(new TtyTerminal(inFd, outFd, wake->first, wake->second));
}

TtyTerminal::TtyTerminal(int inFd, int outFd, int wakeRead, int wakeWrite)
    : inFd_(inFd), outFd_(outFd), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}

TtyTerminal::~TtyTerminal() {
  // Leaving raw mode first means a terminal destroyed while raw is still put back.
  restoreMode();
  closeFd(wakeRead_);
  closeFd(wakeWrite_);
}

std::expected<void, std::string> TtyTerminal::makeRaw() {
  // Idempotent: a second call does not overwrite the saved settings with raw ones.
  if (raw_) return {};
  termios saved{};
  if (tcgetattr(inFd_, &saved) != 0) {
    return std::unexpected(fmt::format("cannot read the terminal settings: {}", errnoText(errno)));
  }
  auto winch = makePipe();
  if (!winch) return std::unexpected(winch.error());
  winchRead_ = winch->first;
  winchWrite_ = winch->second;

  // Everything a handler needs is published, and the handlers installed, before the terminal goes
  // raw, so a signal arriving in raw mode always finds something to restore.
  savedTermios = saved;
  haveSavedTermios.store(true);
  signalInFd.store(inFd_);
  signalOutFd.store(outFd_);
  winchWriteFd.store(winchWrite_);
  installHandlers();
  // Set before the switch, so the failure path through restoreMode below also removes the handlers
  // and closes the resize pipe.
  raw_ = true;

  termios raw = saved;
  // Input: no break handling, parity stripping, CR/NL translation or flow control. Output: no
  // processing, so "\n" is sent as it is. Local: no echo, line editing or key-generated signals,
  // so Ctrl-C arrives as a byte. Characters are eight bits.
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read returns as soon as one byte is available, with no timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(inFd_, TCSANOW, &raw) != 0) {
    // errno is copied before restoreMode, whose own calls may change it.
    int err = errno;
    restoreMode();
    return std::unexpected(fmt::format("cannot put the terminal in raw mode: {}", errnoText(err)));
  }
  return {};
}

void TtyTerminal::restoreMode() {
  // A second call, or a call without a successful makeRaw, does nothing.
  if (!raw_) return;
  raw_ = false;
  // The handlers are still in place while the settings go back, so no
  // signal finds the terminal half restored.
  if (haveSavedTermios.load()) tcsetattr(inFd_, TCSANOW, &savedTermios);
  removeHandlers();
  signalOutFd.store(-1);
  signalInFd.store(-1);
  haveSavedTermios.store(false);
  winchWriteFd.store(-1);
  // The resize pipe is closed only after winchWriteFd is -1 and the handler is removed, so the
  // handler never writes to a closed descriptor.
  closeFd(winchRead_);
  closeFd(winchWrite_);
}

void TtyTerminal::installHandlers() {
  struct sigaction deadly {};
  deadly.sa_handler = onDeadlySignal;
  deadly.sa_flags = SA_RESETHAND;
  // Every signal is blocked while the handler runs, so a second signal cannot break into a restore
  // halfway through.
  sigfillset(&deadly.sa_mask);
  for (int sig : terminationSignals) {
    struct sigaction old {};
    // A termination signal is left alone when its action cannot be read or is "ignore". Only
    // signals whose action was replaced are recorded for removeHandlers.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    if (sigaction(sig, &deadly, &old) == 0) oldActions_.emplace_back(sig, old);
  }
  for (int sig : fatalSignals) {
    struct sigaction old {};
    if (sigaction(sig, &deadly, &old) == 0) oldActions_.emplace_back(sig, old);
  }
  struct sigaction winch {};
  winch.sa_handler = onWindowChange;
  // SA_RESTART lets system calls cut short by a resize resume where the system restarts them,
  // instead of failing with EINTR.
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  struct sigaction old {};
  if (sigaction(SIGWINCH, &winch, &old) == 0) oldActions_.emplace_back(SIGWINCH, old);
}

void TtyTerminal::removeHandlers() {
  // Old actions go back in reverse order of installation; the list is then emptied, so a later
  // makeRaw starts fresh.
  for (auto it = oldActions_.rbegin(); it != oldActions_.rend(); ++it) {
    sigaction(it->first, &it->second, nullptr);
  }
  oldActions_.clear();
}

std::expected<Size, std::string> TtyTerminal::size() {
  winsize ws{};
  // Output is asked first, then input. If both fail, the error reported is the one from the input
  // descriptor.
  if (ioctl(outFd_, TIOCGWINSZ, &ws) != 0 && ioctl(inFd_, TIOCGWINSZ, &ws) != 0) {
    return std::unexpected(fmt::format("cannot read the terminal size: {}", errnoText(errno)));
  }
  // A pty nobody sized reports 0 × 0; draw for the classic size instead of
  // drawing nothing.
  if (ws.ws_col == 0 || ws.ws_row == 0) return Size{80, 24};
  // Columns become the width and rows the height.
  return Size{ws.ws_col, ws.ws_row};
}

std::expected<void, std::string> TtyTerminal::write(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = ::write(outFd_, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // When the buffer is full, the call waits up to a second for room and then tries again.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{outFd_, POLLOUT, 0};
      poll(&pfd, 1, 1000);
      continue;
    }
    // A write of zero bytes is reported as EIO.
    return std::unexpected(
        fmt::format("cannot write to the terminal: {}", errnoText(w < 0 ? errno : EIO)));
  }
  return {};
}

std::expected<ReadResult, std::string> TtyTerminal::read(std::span<char> buffer) {
  // winchRead_ is -1 outside raw mode, and poll skips negative descriptors, so reads then wait
  // only on the input and the wake pipe.
  std::array<pollfd, 3> fds{{{inFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {winchRead_, POLLIN, 0}}};
  // With no timeout, this waits until one of the three is ready and retries when a signal such as
  // SIGWINCH interrupts poll.
  while (poll(fds.data(), fds.size(), -1) < 0) {
    if (errno != EINTR) {
      return std::unexpected(fmt::format("cannot read the terminal: {}", errnoText(errno)));
    }
  }
  ReadResult result;
  // A wake takes priority and is returned alone; a pending resize or input stays for the next
  // call.
  if (fds[1].revents != 0) {
    drain(wakeRead_);
    result.interrupted = true;
    return result;
  }
  // A resize and input can be reported by the same call.
  if (fds[2].revents != 0) {
    drain(winchRead_);
    result.resized = true;
  }
  if (fds[0].revents != 0) {
    ssize_t n = ::read(inFd_, buffer.data(), buffer.size());
    if (n > 0) {
      result.bytes = static_cast<std::size_t>(n);
    } else if (n == 0 || errno == EIO || (fds[0].revents & (POLLHUP | POLLNVAL)) != 0) {
      result.closed = true;  // a hang-up reads as end of file or EIO
    } else if (errno != EINTR && errno != EAGAIN) {
      return std::unexpected(fmt::format("cannot read the terminal: {}", errnoText(errno)));
    }
  }
  return result;
}

void TtyTerminal::interrupt() {
  char c = 1;
  // May be called from another thread. The pipe is non-blocking, so when it is full this byte is
  // dropped and the pending ones still wake read.
  [[maybe_unused]] auto n = ::write(wakeWrite_, &c, 1);
}

void TtyTerminal::setRestoreBytes(std::string_view bytes) {
  // Fills the buffer that is not published, then publishes it with one store.
  int next = 1 - activeRestore.load();
  RestoreBuffer& b = restoreBuffers[next];
  // Bytes beyond restoreCapacity (1024) are dropped.
  std::size_t n = std::min(bytes.size(), restoreCapacity);
  // Not memcpy: an empty view may carry a null pointer, which memcpy may not
  // be given even for no bytes.
  std::copy_n(bytes.data(), n, b.bytes.data());
  b.size.store(n);
  activeRestore.store(next);
}

// ---- MemoryTerminal ----

MemoryTerminal::MemoryTerminal(Size size) : size_(size) {}

void MemoryTerminal::type(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  input_.append(bytes);
  changed_.notify_all();
}

void MemoryTerminal::resize(Size size) {
  std::lock_guard lock(mutex_);
  size_ = size;
  // The grid is dropped, so the next write rebuilds it blank at the new size; read reports the
  // resize once.
  screen_.clear();
  resized_ = true;
  changed_.notify_all();
}

void MemoryTerminal::hangUp() {
  std::lock_guard lock(mutex_);
  // Input already typed is still delivered; read reports closed only after it is drained.
  closed_ = true;
  changed_.notify_all();
}

void MemoryTerminal::failWrites(bool fail) {
  std::lock_guard lock(mutex_);
  failWrites_ = fail;
}

std::string MemoryTerminal::written() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& w : writes_) all += w;
  return all;
}

std::vector<std::string> MemoryTerminal::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::string MemoryTerminal::restoreBytes() const {
  std::lock_guard lock(mutex_);
  return restore_;
}

bool MemoryTerminal::isRaw() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

bool MemoryTerminal::wasRaw() const {
  std::lock_guard lock(mutex_);
  return wasRaw_;
}

bool MemoryTerminal::waitForWritten(std::string_view needle,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    std::string all;
    for (const auto& w : writes_) all += w;
    // Checked again on every notify. The needle may be in the raw bytes written, escapes included,
    // or within one row of the replayed screen. Returns false on timeout.
    return all.find(needle) != std::string::npos || onScreen(needle);
  });
}

// The needle must lie within one row. A wide character's second cell is empty, so the row's cells
// join without a gap.
bool MemoryTerminal::onScreen(std::string_view needle) const {
  for (const auto& row : screen_) {
    std::string text;
    for (const auto& cell : row) text += cell;
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Cursor moves (CUP, CUF), erases (EL, ED) and text; other sequences change
// nothing that shows as text.
void MemoryTerminal::show(std::string_view bytes) {
  // Runs under the mutex held by write. The grid is made lazily, at least 1×1, and the cursor row_
  // and col_ carry over from one write to the next.
  int width = std::max(1, size_.width);
  int height = std::max(1, size_.height);
  if (screen_.empty()) {
    screen_.assign(static_cast<std::size_t>(height),
                   std::vector<std::string>(static_cast<std::size_t>(width), " "));
  }
  auto cell = [&](int c) -> std::string& {
    return screen_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)];
  };
  auto number = [](std::string_view digits, int fallback) {
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A missing, zero or unreadable parameter gives the fallback.
    return ec == std::errc{} && n > 0 ? n : fallback;
  };
  int last = -1;  // the column of the last character, which a mark joins
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (auto esc = escapeLength(bytes, i)) {
      auto seq = bytes.substr(i, esc);
      i += esc;
      // A mark after a sequence no longer joins the earlier character.
      last = -1;
      // Only CSI sequences are read; anything else, or anything too short to be one, is skipped.
      if (seq.size() < 3 || seq[1] != '[') continue;
      auto params = seq.substr(2, seq.size() - 3);
      switch (seq.back()) {
        case 'H': {
          auto semi = params.find(';');
          // CUP counts from 1 and is clamped to the grid: "\x1b[5;10H" puts the cursor at row 4,
          // column 9 counting from 0. With no ";" the column is 0.
          row_ = std::clamp(number(params.substr(0, semi), 1), 1, height) - 1;
          col_ = semi == std::string_view::npos
                     ? 0
                     : std::clamp(number(params.substr(semi + 1), 1), 1, width) - 1;
          break;
        }
        case 'C':
          // CUF stops at the last column.
          col_ = std::min(col_ + number(params, 1), width - 1);
          break;
        case 'K':
          for (int c = col_; c < width; ++c) cell(c) = " ";
          break;
        case 'J':
          // Only "2" clears the grid; other parameters leave it, and the cursor does not move.
          if (params == "2") {
            for (auto& r : screen_) std::fill(r.begin(), r.end(), " ");
          }
          break;
        default:
          break;
      }
      continue;
    }
    auto g = glyphAt(bytes, i);
    auto text = bytes.substr(i, g.length);
    i += g.length;
    if (g.width == 0) {
      // A zero-width glyph joins the last cell only if its first byte is 0x80 or more; one with an
      // ASCII first byte is dropped.
      if (last >= 0 && static_cast<unsigned char>(text[0]) >= 0x80) cell(last) += text;
      continue;
    }
    // Text never wraps: a glyph that does not fit is skipped, as a wide character at the last
    // column is.
    if (col_ + g.width > width) continue;
    cell(col_) = text;
    // The second cell of a wide character is left empty, so the row's cells still concatenate to
    // its text.
    if (g.width == 2) cell(col_ + 1).clear();
    last = col_;
    // The cursor goes no further than the last column, so later text there lands in that same
    // cell.
    col_ = std::min(col_ + g.width, width - 1);
  }
}

std::expected<void, std::string> MemoryTerminal::makeRaw() {
  std::lock_guard lock(mutex_);
  raw_ = true;
  // wasRaw_ stays set after restoreMode, so a test can see that raw mode was entered.
  wasRaw_ = true;
  return {};
}

void MemoryTerminal::restoreMode() {
  std::lock_guard lock(mutex_);
  raw_ = false;
}

std::expected<Size, std::string> MemoryTerminal::size() {
  std::lock_guard lock(mutex_);
  return size_;
}

std::expected<void, std::string> MemoryTerminal::write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (failWrites_) return std::unexpected("cannot write to the terminal: input/output error");
  writes_.emplace_back(bytes);
  show(bytes);
  changed_.notify_all();
  return {};
}

std::expected<ReadResult, std::string> MemoryTerminal::read(std::span<char> buffer) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !input_.empty() || resized_ || closed_ || interrupted_; });
  ReadResult result;
  // An interrupt takes priority and is consumed alone, leaving input and any resize for the next
  // read.
  if (interrupted_) {
    interrupted_ = false;
    result.interrupted = true;
    return result;
  }
  result.resized = std::exchange(resized_, false);
  // At most buffer.size() bytes are taken: with 10 bytes typed and a 4-byte buffer, the call
  // returns 4 and leaves 6.
  std::size_t n = std::min(buffer.size(), input_.size());
  std::copy_n(input_.begin(), n, buffer.begin());
  input_.erase(0, n);
  result.bytes = n;
  result.closed = closed_ && input_.empty();
  return result;
}

void MemoryTerminal::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  changed_.notify_all();
}

void MemoryTerminal::setRestoreBytes(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  restore_ = bytes;
}

// ---- ModeStack ----

std::expected<void, std::string> ModeStack::push(std::string_view on, std::string_view off) {
  // The undo and the restore bytes are updated before the mode is switched on, so there is no
  // moment when the mode is on and the restore bytes lack its off sequence. A failed write still
  // leaves that off sequence on the stack.
  undo_.emplace_back(off);
  terminal_.setRestoreBytes(undoBytes());
  return terminal_.write(on);
}

std::expected<void, std::string> ModeStack::popAll() {
  // All off sequences go out in one write, last pushed first. The stack and the restore bytes are
  // cleared before it, even if the write then fails.
  std::string bytes = undoBytes();
  undo_.clear();
  terminal_.setRestoreBytes({});
  if (bytes.empty()) return {};
  return terminal_.write(bytes);
}

std::string ModeStack::undoBytes() const {
  std::string bytes;
  // Reverse order: after push(A on, A off) and push(B on, B off), the undo is "B off" followed by
  // "A off".
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) bytes += *it;
  return bytes;
}

}  // namespace term
