// libFuzzer target for the text scan of a tuios list-workspaces answer. Any
// text must give rows numbered above 0 whose names are clean, stop at a comma
// and hold no quote or space at their ends; the rows written back as the
// answer tuios prints must scan to the same rows. fuzz_test replays the
// inputs kept in tests/fuzz/workspaces/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/fuzz/rules.hpp"
#include "tui/local/toolpane.hpp"

namespace workspacesfuzz {

// The first rule a row breaks, or empty.
inline std::string problemWith(const tui::layoutRow& row, std::size_t index) {
  if (row.number <= 0) return fmt::format("row {} has number {}", index, row.number);
  std::string what = fmt::format("row {} name", index);
  // The scan does not decode JSON strings, so it promises no UTF-8.
  if (auto p = fuzzrules::textProblem(what, row.name, fuzzrules::oneLineBytes); !p.empty()) {
    return p;
  }
  if (row.name.find_first_of(",{") != std::string::npos) {
    return what + " runs past a comma or brace: " + fuzzrules::shown(row.name);
  }
  if (!row.name.empty() && (row.name.front() == '"' || row.name.front() == ' ' ||
                            row.name.back() == '"' || row.name.back() == ' ')) {
    return what + " keeps a quote or space at an end: " + fuzzrules::shown(row.name);
  }
  return {};
}

// The rows as tuios prints them.
inline std::string written(const std::vector<tui::layoutRow>& rows) {
  std::string out = "{\"workspaces\": [";
  for (const tui::layoutRow& r : rows) {
    out += fmt::format("\n  {{\"workspace\": {}, \"name\": \"{}\", \"window_count\": {}}},",
                       r.number, r.name, r.panes);
  }
  return out + "\n]}";
}

inline bool same(const std::vector<tui::layoutRow>& a, const std::vector<tui::layoutRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].number != b[i].number || a[i].name != b[i].name || a[i].panes != b[i].panes) {
      return false;
    }
  }
  return true;
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  auto rows = tui::parseWorkspaces(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (auto p = problemWith(rows[i], i); !p.empty()) return p;
  }
  std::string again = written(rows);
  if (!same(tui::parseWorkspaces(again), rows)) {
    return "the rows scan differently once written back: " + fuzzrules::shown(again);
  }
  return {};
}

}  // namespace workspacesfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = workspacesfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "workspace list fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
