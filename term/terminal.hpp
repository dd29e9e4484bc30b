// The terminal as the program loop sees it: raw mode, size, reading and
// writing. The real one sits on the process's tty; the in-memory one lets
// tests type keys and read every byte written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>
#include <termios.h>

namespace term {

struct Size {
  int width = 0;
  int height = 0;
};

// What one wait for input brought; several may be set at once.
struct ReadResult {
  std::size_t bytes = 0;     // bytes now at the start of the buffer
  bool resized = false;      // the window size changed
  bool closed = false;       // the input is gone (hang-up, end of file)
  bool interrupted = false;  // interrupt() was called
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Raw input and output; the settings before it come back with
  // restoreMode() and, on a fatal signal, from the signal handlers.
  virtual std::expected<void, std::string> makeRaw() = 0;
  virtual void restoreMode() = 0;

  virtual std::expected<Size, std::string> size() = 0;

  // Writes all of `bytes`, normally in one system call.
  virtual std::expected<void, std::string> write(std::string_view bytes) = 0;

  // Blocks until input arrives, the window is resized, the input closes or
  // interrupt() is called.
  virtual std::expected<ReadResult, std::string> read(std::span<char> buffer) = 0;

  // Wakes a read() in progress (or the next one), from any thread.
  virtual void interrupt() = 0;

  // The bytes that undo every mode now on; the signal handlers write them
  // when the process dies on a signal.
  virtual void setRestoreBytes(std::string_view bytes) = 0;
};

// The terminal on a pair of tty file descriptors.
class TtyTerminal final : public Terminal {
 public:
  // Fails with "not a terminal" when either descriptor is not a tty.
  static std::expected<std::unique_ptr<TtyTerminal>, std::string> open(int inFd = 0, int outFd = 1);
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  std::expected<void, std::string> makeRaw() override;
  void restoreMode() override;
  std::expected<Size, std::string> size() override;
  std::expected<void, std::string> write(std::string_view bytes) override;
  std::expected<ReadResult, std::string> read(std::span<char> buffer) override;
  void interrupt() override;
  void setRestoreBytes(std::string_view bytes) override;

 private:
  TtyTerminal(int inFd, int outFd, int wakeRead, int wakeWrite);
  void installHandlers();
  void removeHandlers();

  int inFd_;
  int outFd_;
  int wakeRead_;
  int wakeWrite_;
  int winchRead_ = -1;
  int winchWrite_ = -1;
  bool raw_ = false;
  std::vector<std::pair<int, struct sigaction>> oldActions_;
};

// An in-memory terminal for tests: keys are typed into it, every write is
// kept.
class MemoryTerminal final : public Terminal {
 public:
  explicit MemoryTerminal(Size size = {80, 24});

  // The test's side.
  void type(std::string_view bytes);
  void resize(Size size);
  void hangUp();
  void failWrites(bool fail);  // later writes fail, as on a lost terminal
  std::string written() const;
  std::vector<std::string> writes() const;
  std::string restoreBytes() const;
  bool isRaw() const;
  bool wasRaw() const;  // raw mode was ever turned on
  // Waits until the bytes written, or a row of the screen they drew, contain
  // `needle`; false after `timeout`. The screen counts because the renderer
  // writes only the cells that changed.
  bool waitForWritten(std::string_view needle, std::chrono::milliseconds timeout) const;

  std::expected<void, std::string> makeRaw() override;
  void restoreMode() override;
  std::expected<Size, std::string> size() override;
  std::expected<void, std::string> write(std::string_view bytes) override;
  std::expected<ReadResult, std::string> read(std::span<char> buffer) override;
  void interrupt() override;
  void setRestoreBytes(std::string_view bytes) override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Size size_;
  std::string input_;
  bool resized_ = false;
  bool closed_ = false;
  bool interrupted_ = false;
  bool failWrites_ = false;
  bool raw_ = false;
  bool wasRaw_ = false;
  std::vector<std::string> writes_;
  std::string restore_;
  // What the writes show: each cell's text (a wide character's second cell
  // holds none), the cursor, as a terminal with autowrap off keeps them.
  void show(std::string_view bytes);
  bool onScreen(std::string_view needle) const;
  std::vector<std::vector<std::string>> screen_;
  int row_ = 0;
  int col_ = 0;
};

// The modes a program turned on, each with the bytes that undo it. Leaving
// writes the undos in reverse order; the signal handlers hold the same bytes.
class ModeStack {
 public:
  explicit ModeStack(Terminal& terminal) : terminal_(terminal) {}
  std::expected<void, std::string> push(std::string_view on, std::string_view off);
  std::expected<void, std::string> popAll();
  std::string undoBytes() const;

 private:
  Terminal& terminal_;
  std::vector<std::string> undo_;
};

}  // namespace term
