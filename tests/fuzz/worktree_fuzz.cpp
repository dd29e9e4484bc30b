// libFuzzer target for the way git's output enters the worktree text: cleaned
// by gitText, then cut by indent. The first byte picks the line limit, the
// rest is what git printed. The section must hold no control but "\n" and be
// valid UTF-8 whatever git printed; every line starts with the prefix; the
// first lines are the cleaned lines as they were, and at most one more line
// counts exactly those left out. Cleaning twice changes nothing. fuzz_test
// replays the inputs kept in tests/fuzz/worktree/.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/fuzz/rules.hpp"
#include "tui/local/worktreediff.hpp"

namespace worktreefuzz {

inline constexpr std::string_view prefix = "  ";

// `s` split at every "\n".
inline std::vector<std::string_view> splitAll(std::string_view s) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find('\n', start);
    lines.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// The lines of `s` as indent reads them: trailing "\n"s are no lines.
inline std::vector<std::string_view> linesOf(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return splitAll(s);
}

// The first rule that `section`, made from the cleaned text with at most
// `max` lines, breaks; or empty.
inline std::string problemWith(std::string_view cleaned, std::string_view section, int max) {
  if (auto p = fuzzrules::textProblem("the cleaned text", cleaned, fuzzrules::lines); !p.empty()) {
    return p;
  }
  if (auto p = fuzzrules::textProblem("the section", section, fuzzrules::lines); !p.empty()) {
    return p;
  }
  if (!section.ends_with('\n')) return "the section does not end its last line";
  std::vector<std::string_view> wrote = splitAll(section.substr(0, section.size() - 1));
  for (std::size_t i = 0; i < wrote.size(); ++i) {
    if (!wrote[i].starts_with(prefix)) {
      return fmt::format("line {} lacks the prefix: {}", i, fuzzrules::shown(wrote[i]));
    }
  }
  std::vector<std::string_view> lines = linesOf(cleaned);
  std::size_t limit = max > 0 ? static_cast<std::size_t>(max) : 0;
  std::size_t shownLines = std::min(lines.size(), limit);
  std::size_t want = shownLines + (lines.size() > limit ? 1 : 0);
  if (wrote.size() != want || wrote.size() > limit + 1) {
    return fmt::format("{} lines written for {} lines at most {}", wrote.size(), lines.size(), max);
  }
  for (std::size_t i = 0; i < shownLines; ++i) {
    if (wrote[i].substr(prefix.size()) != lines[i]) {
      return fmt::format("line {} is {} where the text has {}", i, fuzzrules::shown(wrote[i]),
                         fuzzrules::shown(lines[i]));
    }
  }
  if (lines.size() > limit) {
    std::string count = fmt::format("{}… {} more lines", prefix, lines.size() - limit);
    if (wrote.back() != count) {
      return fmt::format("the last line is {} where {} was due", fuzzrules::shown(wrote.back()),
                         fuzzrules::shown(count));
    }
  }
  return {};
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  int max = size > 0 ? data[0] % 64 : 20;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (size > 0) raw.remove_prefix(1);
  std::string cleaned = tui::gitText(raw);
  if (tui::gitText(cleaned) != cleaned) {
    return "the cleaned text changes when cleaned again: " + fuzzrules::shown(cleaned);
  }
  return problemWith(cleaned, tui::indent(cleaned, prefix, max), max);
}

}  // namespace worktreefuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = worktreefuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "worktree text fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
