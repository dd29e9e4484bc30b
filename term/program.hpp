// The program loop: runs one model against the terminal until it quits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "term/msg.hpp"

namespace term {

class Terminal;

struct ProgramOptions {
  bool altScreen = false;        // draw on the alternate screen buffer
  bool mouseCellMotion = false;  // mouse reports while a button is held, SGR coordinates
  // The terminal to run on; nullptr is the process's own standard input and
  // output, which must be a terminal.
  Terminal* terminal = nullptr;
  int maxFps = 60;
  std::size_t workers = 4;  // threads that run commands
  std::chrono::milliseconds escTimeout{50};
  // When set, the terminal is asked for its background colour once the modes
  // are on and before the model's init; this gets the answer, or nullopt when
  // none came within backgroundWait. Keys typed meanwhile reach the model
  // after its init.
  std::function<void(std::optional<RgbColor>)> onBackground;
  std::chrono::milliseconds backgroundWait{100};
  // When set, runs once on the loop's thread after the model's init has been
  // dispatched and before anything is delivered or drawn: start-up joins its
  // slow work here, so the terminal's setup and the first commands overlap it.
  std::function<void()> beforeFirstFrame;
  // The window title is saved at start and put back on every way out, signals
  // included, for a model that sets it with `alert`.
  bool titleStack = false;
};

// Asks for the operator's attention: a bell, a new window title, or both. The
// loop writes it between frames, as soon as it is taken.
struct AlertMsg {
  bool bell = false;
  std::optional<std::string> title;
};

inline Cmd alert(AlertMsg what) {
  return Cmd::loopOwn(std::move(what));
}

// The bytes that write `what`: the title first, so the bell rings with it in
// place. Control characters (C0, DEL, C1, and so ESC) and bytes that are not
// UTF-8 are dropped from the title, whoever made it: one would end the title
// early and let the rest act as a command.
std::string alertBytes(const AlertMsg& what);

// Runs `model` until a command delivers quit. The terminal is restored on
// every way out; an error says what ended the run. Leaving drops the commands
// still queued and does not wait for those still running: they finish on
// their own threads, and what they deliver goes nowhere.
std::expected<void, std::string> run(Model& model, ProgramOptions options = {});

using SteadyTime = std::chrono::steady_clock::time_point;
using TimerFire = std::function<Msg(std::chrono::system_clock::time_point)>;

// One-shot timers, kept by the loop thread itself so that no thread sleeps
// while one waits. Timers due at the same time fire in the order they were
// added.
class TimerQueue {
 public:
  void add(SteadyTime due, TimerFire fire);
  std::optional<SteadyTime> next() const;
  // Removes and returns every timer due at `now`, earliest first.
  std::vector<TimerFire> takeDue(SteadyTime now);
  bool empty() const { return timers_.empty(); }

 private:
  struct Timer {
    SteadyTime due;
    std::uint64_t order;
    TimerFire fire;
  };
  struct Later {
    bool operator()(const Timer& a, const Timer& b) const {
      return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
  };
  std::priority_queue<Timer, std::vector<Timer>, Later> timers_;
  std::uint64_t added_ = 0;
};

}  // namespace term
