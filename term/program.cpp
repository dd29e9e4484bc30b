#include "term/program.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <utf8proc.h>

#include "term/ansi.hpp"
#include "term/input.hpp"
#include "term/renderer.hpp"
#include "term/terminal.hpp"

namespace term {

void TimerQueue::add(SteadyTime due, TimerFire fire) {
  timers_.push(Timer{due, added_++, std::move(fire)});
}

std::optional<SteadyTime> TimerQueue::next() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.top().due;
}

std::vector<TimerFire> TimerQueue::takeDue(SteadyTime now) {
  std::vector<TimerFire> due;
  while (!timers_.empty() && timers_.top().due <= now) {
    // top() is const only to guard the heap order, which moving `fire` keeps.
    due.push_back(std::move(const_cast<Timer&>(timers_.top()).fire));
    timers_.pop();
  }
  return due;
}

std::string alertBytes(const AlertMsg& what) {
  std::string out;
  if (what.title) {
    out += ansi::windowTitleStart;
    const std::string& t = *what.title;
    for (std::size_t i = 0; i < t.size();) {
      utf8proc_int32_t cp = 0;
      auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(t.data() + i),
                                static_cast<utf8proc_ssize_t>(t.size() - i), &cp);
      if (n <= 0) {
        ++i;
        continue;
      }
      bool control = cp < 0x20 || (cp >= 0x7f && cp <= 0x9f);
      if (!control) out.append(t, i, static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    }
    out += ansi::windowTitleEnd;
  }
  if (what.bell) out += ansi::bell;
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// What reaches the loop thread from the input thread and the workers.
struct InputBytes {
  std::string bytes;
  SteadyTime at;
};
struct InputResized {};
struct Failure {
  std::string error;  // ends the run
};
using Event = std::variant<Msg, InputBytes, InputResized, Failure>;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Held through a shared pointer, so a command that outlives the loop posts
// into a closed queue rather than freed memory.
class EventQueue {
 public:
  void post(Event event) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

  // Everything queued, once something is or `until` passes.
  std::deque<Event> wait(std::optional<SteadyTime> until) {
    std::unique_lock lock(mutex_);
    auto any = [&] { return !events_.empty(); };
    if (until) {
      ready_.wait_until(lock, *until, any);
    } else {
      ready_.wait(lock, any);
    }
    return std::exchange(events_, {});
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;
  bool closed_ = false;
};

// A few threads that run commands. Stopping drops the queued ones, lets idle
// threads end and leaves a running one to finish on its own: a command blocked
// on the network must not keep the operator from their shell.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t count) : state_(std::make_shared<State>()) {
    count = std::max<std::size_t>(1, count);
    state_->alive = count;
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([state = state_] { work(*state); });
    }
  }
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->stopping) return;
      state_->jobs.push_back(std::move(job));
    }
    state_->work.notify_one();
  }

  void stop() {
    if (threads_.empty()) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
      state_->jobs.clear();
    }
    state_->work.notify_all();
    bool idle = false;
    {
      // Idle threads wake and end at once; only busy ones are left.
      std::unique_lock lock(state_->mutex);
      state_->done.wait(lock, [&] { return state_->alive == state_->busy; });
      idle = state_->busy == 0;
    }
    for (auto& t : threads_) {
      if (idle) {
        t.join();
      } else {
        t.detach();
      }
    }
    threads_.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::size_t alive = 0;
    std::size_t busy = 0;
  };

  static void work(State& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.work.wait(lock, [&] { return s.stopping || !s.jobs.empty(); });
      if (s.stopping) break;
      std::function<void()> job = std::move(s.jobs.front());
      s.jobs.pop_front();
      ++s.busy;
      lock.unlock();
      job();
      job = nullptr;  // what the command captured goes before it counts as done
      lock.lock();
      --s.busy;
    }
    --s.alive;
    lock.unlock();
    s.done.notify_all();
  }

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

std::string failure(std::string_view what, std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return fmt::format("{}: {}", what, e.what());
  } catch (...) {
    return std::string(what);
  }
}

class Loop {
 public:
  Loop(Model& model, Terminal& terminal, const ProgramOptions& options)
      : model_(model),
        terminal_(terminal),
        options_(options),
        modes_(terminal),
        decoder_(DecoderOptions{options.escTimeout}),
        frameInterval_(std::chrono::microseconds(1'000'000 / std::max(1, options.maxFps))),
        pool_(options.workers) {}

  std::expected<void, std::string> run() {
    auto result = start();
    if (result) result = runStarted();
    auto restored = leave();
    pool_.stop();
    events_->close();
    if (!result) return result;
    return restored;
  }

 private:
  // Raw mode first, then each mode with its undo, so leaving unwinds them in
  // reverse.
  std::expected<void, std::string> start() {
    if (auto raw = terminal_.makeRaw(); !raw) return raw;
    auto size = terminal_.size();
    if (!size) return std::unexpected(size.error());
    size_ = *size;
    std::vector<std::pair<std::string_view, std::string_view>> modes;
    if (options_.titleStack) modes.emplace_back(ansi::titlePush, ansi::titlePop);
    if (options_.altScreen) modes.emplace_back(ansi::altScreenOn, ansi::altScreenOff);
    modes.emplace_back(ansi::cursorHide, ansi::cursorShow);
    modes.emplace_back(ansi::autowrapOff, ansi::autowrapOn);
    modes.emplace_back(ansi::bracketedPasteOn, ansi::bracketedPasteOff);
    if (options_.mouseCellMotion) {
      modes.emplace_back(ansi::mouseCellMotionOn, ansi::mouseCellMotionOff);
      modes.emplace_back(ansi::mouseSgrOn, ansi::mouseSgrOff);
    }
    for (auto [on, off] : modes) {
      if (auto pushed = modes_.push(on, off); !pushed) return pushed;
    }
    return {};
  }

  std::expected<void, std::string> leave() {
    auto popped = modes_.popAll();
    terminal_.restoreMode();
    return popped;
  }

  std::expected<void, std::string> runStarted() {
    std::thread input;
    std::expected<void, std::string> result;
    try {
      input = std::thread([this] { readInput(); });
      if (options_.onBackground) options_.onBackground(askBackground());
      result = loop();
    } catch (...) {
      result = std::unexpected(failure("the program failed", std::current_exception()));
    }
    if (input.joinable()) {
      terminal_.interrupt();
      input.join();
    }
    return result;
  }

  // Asks for the background colour and waits for the answer, at most
  // backgroundWait. The input is read through the decoder as usual, so no
  // byte of the answer is taken for a key; what else comes meanwhile (a key
  // pressed early, a resize) is kept for the model.
  std::optional<RgbColor> askBackground() {
    if (auto written = terminal_.write(ansi::queryBackground); !written) {
      error_ = written.error();
      return std::nullopt;
    }
    std::optional<RgbColor> color;
    auto keep = [&](std::vector<Msg> msgs) {
      for (auto& msg : msgs) {
        if (auto* answer = msg.as<BackgroundColorMsg>()) {
          color = answer->color;
        } else {
          early_.push_back(std::move(msg));
        }
      }
    };
    SteadyTime until = Clock::now() + options_.backgroundWait;
    while (!color && Clock::now() < until) {
      for (auto& event : events_->wait(until)) {
        if (auto* input = std::get_if<InputBytes>(&event)) {
          keep(decoder_.take(input->at));
          decoder_.feed(input->bytes, input->at);
          keep(decoder_.take(input->at));
        } else {
          early_.push_back(std::move(event));
        }
      }
    }
    return color;
  }

  std::expected<void, std::string> loop() {
    dispatch(model_.init());
    if (options_.beforeFirstFrame) options_.beforeFirstFrame();
    deliver(WindowSizeMsg{size_.width, size_.height});
    for (auto& event : std::exchange(early_, {})) handle(event);
    while (!quit_ && !error_) {
      auto events = events_->wait(nextDeadline());
      for (auto& event : events) {
        if (quit_ || error_) break;
        handle(event);
      }
      SteadyTime now = Clock::now();
      for (auto& msg : decoder_.take(now)) deliver(msg);
      for (auto& fire : timers_.takeDue(now)) {
        if (fire) deliver(fire(std::chrono::system_clock::now()));
      }
      if (dirty_ && now >= lastFrame_ + frameInterval_) render(now);
    }
    if (error_) return std::unexpected(*error_);
    // The newest model is on the screen before the terminal is handed back.
    if (dirty_) render(Clock::now());
    if (error_) return std::unexpected(*error_);
    return {};
  }

  std::optional<SteadyTime> nextDeadline() const {
    std::optional<SteadyTime> next = timers_.next();
    auto earlier = [&](std::optional<SteadyTime> t) {
      if (t && (!next || *t < *next)) next = t;
    };
    earlier(decoder_.deadline());
    if (dirty_) earlier(lastFrame_ + frameInterval_);
    return next;
  }

  void handle(Event& event) {
    std::visit(Overloaded{
                   [&](Msg& msg) { deliver(msg); },
                   [&](InputBytes& input) {
                     // Settle a waiting ESC by when these bytes arrived, not
                     // by when the loop got to them.
                     for (auto& msg : decoder_.take(input.at)) deliver(msg);
                     decoder_.feed(input.bytes, input.at);
                     for (auto& msg : decoder_.take(input.at)) deliver(msg);
                   },
                   [&](InputResized&) { deliver(currentSize()); },
                   [&](Failure& f) { error_ = f.error; },
               },
               event);
  }

  Msg currentSize() {
    auto size = terminal_.size();
    if (!size) {
      error_ = size.error();
      return {};
    }
    size_ = *size;
    return WindowSizeMsg{size_.width, size_.height};
  }

  // Messages the loop keeps for itself; the model gets the rest in order. A
  // background colour that comes after the wait is too late to choose by.
  void deliver(const Msg& msg) {
    if (msg.empty() || quit_ || error_ || msg.is<BackgroundColorMsg>()) return;
    if (msg.is<QuitMsg>()) {
      quit_ = true;
    } else if (auto* batch = msg.as<BatchMsg>()) {
      for (const auto& cmd : batch->cmds) dispatch(cmd);
    } else if (auto* timer = msg.as<TimerMsg>()) {
      timers_.add(Clock::now() + timer->after, timer->fire);
    } else if (msg.is<WindowSizeRequestMsg>()) {
      deliver(currentSize());
    } else if (auto* alert = msg.as<AlertMsg>()) {
      if (auto written = terminal_.write(alertBytes(*alert)); !written) error_ = written.error();
    } else {
      dispatch(model_.update(msg));
      dirty_ = true;
    }
  }

  // The loop's own messages go straight to its queue; only work waits for a
  // worker, so a quit is never stuck behind a hung request.
  void dispatch(Cmd cmd) {
    if (!cmd) return;
    if (const Msg* own = cmd.loopMsg()) {
      events_->post(*own);
      return;
    }
    pool_.submit([cmd = std::move(cmd), events = events_] {
      try {
        Msg msg = cmd();
        if (!msg.empty()) events->post(std::move(msg));
      } catch (...) {
        events->post(Failure{failure("a command failed", std::current_exception())});
      }
    });
  }

  void render(SteadyTime now) {
    std::string bytes = renderer_.frame(model_.view(), size_.width, size_.height);
    lastFrame_ = now;
    dirty_ = false;
    if (bytes.empty()) return;
    if (auto written = terminal_.write(bytes); !written) error_ = written.error();
  }

  void readInput() {
    try {
      std::array<char, 4096> buffer{};
      for (;;) {
        auto got = terminal_.read(buffer);
        if (!got) {
          events_->post(Failure{got.error()});
          return;
        }
        if (got->interrupted) return;
        if (got->resized) events_->post(InputResized{});
        if (got->bytes > 0) {
          events_->post(InputBytes{std::string(buffer.data(), got->bytes), Clock::now()});
        }
        if (got->closed) {
          events_->post(Failure{"the terminal's input closed"});
          return;
        }
      }
    } catch (...) {
      events_->post(Failure{failure("cannot read the terminal", std::current_exception())});
    }
  }

  Model& model_;
  Terminal& terminal_;
  ProgramOptions options_;
  ModeStack modes_;
  Decoder decoder_;
  Renderer renderer_;
  TimerQueue timers_;
  Size size_;
  std::chrono::microseconds frameInterval_;
  SteadyTime lastFrame_{};
  bool dirty_ = true;
  bool quit_ = false;
  std::optional<std::string> error_;
  std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
  std::deque<Event> early_;  // what came while the loop waited for the background colour
  WorkerPool pool_;          // last: its threads stop before the rest goes
};

}  // namespace

std::expected<void, std::string> run(Model& model, ProgramOptions options) {
  try {
    std::unique_ptr<TtyTerminal> own;
    Terminal* terminal = options.terminal;
    if (terminal == nullptr) {
      auto opened = TtyTerminal::open();
      if (!opened) return std::unexpected(opened.error());
      own = std::move(*opened);
      terminal = own.get();
    }
    Loop loop(model, *terminal, options);
    return loop.run();
  } catch (...) {
    return std::unexpected(failure("cannot start the program", std::current_exception()));
  }
}

}  // namespace term
