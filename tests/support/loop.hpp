// Driving a model without the program loop: keys in, commands run the way
// the loop would run them, and their messages looked through.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/msg.hpp"
#include "tui/ui/loads.hpp"

namespace testsupport {

// A key as the terminal layer names it: single printable characters are
// text, everything else a control key.
inline term::KeyMsg key(std::string name) {
  bool text = name.size() == 1 && name[0] >= ' ';
  return term::KeyMsg{std::move(name), text ? term::KeyKind::Text : term::KeyKind::Control};
}

// Feeds the keys to `model` in order and returns the command of the last.
inline term::Cmd press(term::Model& model, std::initializer_list<std::string_view> keys) {
  term::Cmd last;
  for (auto k : keys) last = model.update(key(std::string(k)));
  return last;
}

// Runs a command the way the loop would, batches included; timers and size
// requests come back as they are, unfired.
inline std::vector<term::Msg> run(const term::Cmd& cmd) {
  std::vector<term::Msg> out;
  if (!cmd) return out;
  term::Msg m = cmd();
  if (auto* b = m.as<term::BatchMsg>()) {
    for (const auto& c : b->cmds) {
      auto sub = run(c);
      out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
  }
  out.push_back(std::move(m));
  return out;
}

// Whether `m` is a spinner's timer: the mark beside "reading…" turning,
// which no test of what a key or an answer reads counts.
inline bool isSpinTurn(const term::Msg& m) {
  const auto* t = m.as<term::TimerMsg>();
  return t != nullptr && t->fire({}).is<tui::spinMsg>();
}

// What run(cmd) gives without the spinner's turns.
inline std::vector<term::Msg> runWork(const term::Cmd& cmd) {
  auto out = run(cmd);
  std::erase_if(out, isSpinTurn);
  return out;
}

// The first message of type T, or null.
template <class T>
const T* find(const std::vector<term::Msg>& msgs) {
  for (const auto& m : msgs)
    if (auto* t = m.as<T>()) return t;
  return nullptr;
}

// Whether running the command ends the program.
inline bool quits(const term::Cmd& cmd) {
  return find<term::QuitMsg>(run(cmd)) != nullptr;
}

// Runs `cmd` and hands `model` every message that the loop would pass on
// (not quits, timers or size requests); the commands that come back are
// dropped. Returns every message the command gave.
inline std::vector<term::Msg> feedBack(term::Model& model, const term::Cmd& cmd) {
  auto msgs = run(cmd);
  for (const auto& m : msgs) {
    if (m.empty() || m.is<term::QuitMsg>() || m.is<term::TimerMsg>() ||
        m.is<term::WindowSizeRequestMsg>())
      continue;
    model.update(m);
  }
  return msgs;
}

// Runs `cmd` as the loop would and hands every message back to `model`,
// following the commands that come back, until nothing is left; timers,
// size requests and quits are dropped unfired.
inline void settle(term::Model& model, term::Cmd cmd) {
  std::vector<term::Cmd> pending{std::move(cmd)};
  for (int budget = 500; !pending.empty() && budget > 0; --budget) {
    term::Cmd next = std::move(pending.back());
    pending.pop_back();
    if (!next) continue;
    term::Msg m = next();
    if (auto* batch = m.as<term::BatchMsg>()) {
      pending.insert(pending.end(), batch->cmds.begin(), batch->cmds.end());
      continue;
    }
    if (m.is<term::TimerMsg>() || m.is<term::WindowSizeRequestMsg>() || m.is<term::QuitMsg>())
      continue;
    pending.push_back(model.update(m));
  }
}

}  // namespace testsupport
