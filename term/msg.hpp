// Messages, commands and the model interface that the program loop drives.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace term {

// A type-erased message; a model asks for the kinds it knows with `as`.
class Msg {
 public:
  Msg() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Msg>>>
  Msg(T&& value) : value_(std::forward<T>(value)) {}

  template <class T>
  const T* as() const {
    return std::any_cast<T>(&value_);
  }
  template <class T>
  bool is() const {
    return as<T>() != nullptr;
  }
  bool empty() const { return !value_.has_value(); }

 private:
  std::any value_;
};

// Text keys carry what was typed (or pasted); control keys only their name.
enum class KeyKind { Text, Control };

struct KeyMsg {
  std::string key;  // the name screens match: "up", "ctrl+c", "alt+enter", " ", "a", or pasted text
  KeyKind kind = KeyKind::Control;
  bool paste = false;  // the whole text of one bracketed paste
};

enum class MouseButton { None, Left, Middle, Right, WheelUp, WheelDown, WheelLeft, WheelRight };
enum class MouseAction { Press, Release, Motion };

struct MouseMsg {
  int x = 0;  // 0-based cell column
  int y = 0;  // 0-based cell row
  MouseButton button = MouseButton::None;
  MouseAction action = MouseAction::Press;
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// A colour the terminal reported, each channel from 0 to 1.
struct RgbColor {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// The terminal's answer to the background colour query (OSC 11). The loop
// keeps it for itself; models never see it.
struct BackgroundColorMsg {
  RgbColor color;
};

// What `update` asks for next: work that runs away from the interface loop
// and returns exactly one message (a request, git, a file), or one of the
// loop's own messages (quit, batch, timer, size request), which the loop takes
// at once on its own thread and never queues behind work. Calling either
// gives its message. An empty Cmd does nothing.
class Cmd {
 public:
  Cmd() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, Cmd> && std::is_invocable_r_v<Msg, F&>) Cmd(F work)
      : work_(std::move(work)) {}

  // A message for the loop itself.
  static Cmd loopOwn(Msg msg) {
    Cmd cmd;
    cmd.own_ = std::move(msg);
    return cmd;
  }

  explicit operator bool() const { return work_ || !own_.empty(); }
  Msg operator()() const { return work_ ? work_() : own_; }
  // The loop's own message, or null for work.
  const Msg* loopMsg() const { return own_.empty() ? nullptr : &own_; }

 private:
  std::function<Msg()> work_;
  Msg own_;
};

// Messages the loop handles itself; models never see them.
struct QuitMsg {};
struct BatchMsg {
  std::vector<Cmd> cmds;
};
struct TimerMsg {
  std::chrono::milliseconds after;
  std::function<Msg(std::chrono::system_clock::time_point)> fire;
};
struct WindowSizeRequestMsg {};

// Runs the commands concurrently; empty commands are dropped.
inline Cmd batch(std::vector<Cmd> cmds) {
  std::erase_if(cmds, [](const Cmd& c) { return !c; });
  if (cmds.empty()) return {};
  if (cmds.size() == 1) return cmds.front();
  return Cmd::loopOwn(BatchMsg{std::move(cmds)});
}

// One-shot timer: after `after`, delivers `fire(time it fired)`. The loop keeps
// the timer itself, so no thread waits for it.
inline Cmd tick(std::chrono::milliseconds after,
                std::function<Msg(std::chrono::system_clock::time_point)> fire) {
  return Cmd::loopOwn(TimerMsg{after, std::move(fire)});
}

// Asks the loop for the terminal's size as a WindowSizeMsg.
inline Cmd windowSize() {
  return Cmd::loopOwn(WindowSizeRequestMsg{});
}

// Ends the program loop.
inline Cmd quit() {
  return Cmd::loopOwn(QuitMsg{});
}

// A screen: `update` changes the model in place and returns at most one
// command; `view` draws the whole screen (it may record mouse zones and clamp
// scroll offsets, nothing else).
class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd init() = 0;
  virtual Cmd update(const Msg& msg) = 0;
  virtual std::string view() = 0;
};

}  // namespace term
