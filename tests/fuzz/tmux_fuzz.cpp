// libFuzzer target for the readers of tmux's answers: where this pane is
// (display-message), the windows (list-windows) and the sessions
// (list-sessions). The input is the protected session's name, a NUL byte,
// then the answer, read by all three. Names must be clean one-line text in
// valid UTF-8, numbers not negative, a window's id tmux's "@", the sessions
// most recently used first and protected exactly when named as the current
// one; windows and sessions written back as tmux prints them must read the
// same. fuzz_test replays the inputs kept in tests/fuzz/tmux/.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/fuzz/rules.hpp"
#include "tests/fuzz/sessionrows.hpp"
#include "tui/local/tmuxpane.hpp"

namespace tmuxfuzz {

// The first rule the windows break, or empty.
inline std::string windowsProblem(const std::vector<tui::tmuxWindow>& windows) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const tui::tmuxWindow& w = windows[i];
    std::string what = fmt::format("window {}", i);
    if (auto p = fuzzrules::textProblem(what + " name", w.name, fuzzrules::oneLine); !p.empty()) {
      return p;
    }
    if (auto p = fuzzrules::textProblem(what + " id", w.id, fuzzrules::oneLine); !p.empty()) {
      return p;
    }
    if (!w.id.starts_with('@') || w.id.find('\t') != std::string::npos) {
      return what + " has the id " + fuzzrules::shown(w.id);
    }
    if (w.index < 0 || w.panes < 0) {
      return fmt::format("{} has index {} and {} panes", what, w.index, w.panes);
    }
  }
  return {};
}

// The first rule the sessions break, or empty.
inline std::string sessionsProblem(const std::vector<tui::sessionRow>& rows,
                                   std::string_view current) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].panes < 0) return fmt::format("session {} has {} windows", i, rows[i].panes);
  }
  return fuzzrules::sessionRowsProblem(rows, current);
}

// As tmux prints them for the formats the program asks for.
inline std::string writtenWindows(const std::vector<tui::tmuxWindow>& windows) {
  std::string out;
  for (const tui::tmuxWindow& w : windows) {
    out += fmt::format("{}\t{}\t{}\t{}\n", w.id, w.index, w.panes, w.name);
  }
  return out;
}

inline std::string writtenSessions(const std::vector<tui::sessionRow>& rows) {
  std::string out;
  for (const tui::sessionRow& r : rows) {
    out += fmt::format(
        "{}\t{}\t{}\t{}\n", r.panes,
        std::chrono::duration_cast<std::chrono::seconds>(r.lastUsed.time_since_epoch()).count(),
        r.attached ? 1 : 0, r.name);
  }
  return out;
}

inline bool sameWindows(const std::vector<tui::tmuxWindow>& a,
                        const std::vector<tui::tmuxWindow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].index != b[i].index || a[i].panes != b[i].panes ||
        a[i].name != b[i].name) {
      return false;
    }
  }
  return true;
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  std::string_view current = nul == std::string_view::npos ? "" : all.substr(0, nul);
  std::string_view raw = nul == std::string_view::npos ? all : all.substr(nul + 1);

  if (auto where = tui::parseTmuxWhere(raw)) {
    if (auto p = fuzzrules::textProblem("the session", where->session, fuzzrules::oneLine);
        !p.empty()) {
      return p;
    }
    if (where->session.empty() || where->workspace.empty() ||
        where->workspace.find_first_not_of("0123456789") != std::string::npos) {
      return "the pane is in " + fuzzrules::shown(where->session) + " window " +
             fuzzrules::shown(where->workspace);
    }
  }

  auto windows = tui::parseTmuxWindows(raw);
  if (auto p = windowsProblem(windows); !p.empty()) return p;
  std::string again = writtenWindows(windows);
  if (!sameWindows(tui::parseTmuxWindows(again), windows)) {
    return "the windows read differently once written back: " + fuzzrules::shown(again);
  }

  auto rows = tui::parseTmuxSessions(raw, current);
  if (auto p = sessionsProblem(rows, current); !p.empty()) return p;
  again = writtenSessions(rows);
  if (!fuzzrules::sameSessionRows(tui::parseTmuxSessions(again, current), rows)) {
    return "the sessions read differently once written back: " + fuzzrules::shown(again);
  }
  return {};
}

}  // namespace tmuxfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = tmuxfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "tmux answer fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
