// What every reader of a session list must give, whichever manager printed
// it: clean one-line names in valid UTF-8, the most recently used first, and
// protected exactly when named as the current session.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/fuzz/rules.hpp"
#include "tui/local/workspaces.hpp"

namespace fuzzrules {

// The first rule the rows break, or empty.
inline std::string sessionRowsProblem(const std::vector<tui::sessionRow>& rows,
                                      std::string_view current) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const tui::sessionRow& r = rows[i];
    std::string what = fmt::format("session {} name", i);
    if (auto p = textProblem(what, r.name, oneLine); !p.empty()) return p;
    if (r.isProtected != (r.name == current)) {
      return fmt::format("session {} is {}protected under current {}", i,
                         r.isProtected ? "" : "not ", shown(current));
    }
    if (i > 0 && rows[i - 1].lastUsed < r.lastUsed) {
      return fmt::format("session {} was used later than the one before it", i);
    }
  }
  return {};
}

inline bool sameSessionRows(const std::vector<tui::sessionRow>& a,
                            const std::vector<tui::sessionRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].panes != b[i].panes || a[i].lastUsed != b[i].lastUsed ||
        a[i].attached != b[i].attached || a[i].isProtected != b[i].isProtected) {
      return false;
    }
  }
  return true;
}

}  // namespace fuzzrules
