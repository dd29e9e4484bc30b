// libFuzzer target for run transcripts. Any log must decode to entries with
// a known stream, a "15:04:05" time or none, and a non-empty clean line in
// valid UTF-8, trimmed when it is plain text or thinking; only a plain line
// keeps "\n" (a chunk of several lines stays one entry). cleanText must give
// clean UTF-8 that a second pass leaves alone, and shortTime a time or
// nothing. fuzz_test replays the inputs kept in tests/fuzz/runlog/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/fuzz/rules.hpp"
#include "tui/orvane/runlog.hpp"

namespace runlogfuzz {

// "15:04:05": two digits, a colon, two digits, a colon, two digits.
inline bool clockText(std::string_view s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  for (std::size_t i : {0, 1, 3, 4, 6, 7}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return s.substr(0, 2) < "24" && s.substr(3, 2) < "60" && s.substr(6, 2) < "61";
}

inline bool asciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first rule an entry breaks, or empty.
inline std::string problemWith(const orvane::logEntry& e, std::size_t index) {
  std::string what = fmt::format("entry {} ({})", index, fuzzrules::shown(e.stream));
  if (!e.when.empty() && !clockText(e.when)) {
    return fmt::format("{} has a time that is not 15:04:05: {}", what, fuzzrules::shown(e.when));
  }
  const bool plain = e.stream.empty();
  if (!plain && e.stream != "prompt" && e.stream != "tool" && e.stream != "event" &&
      e.stream != "thinking") {
    return fmt::format("{} has an unknown stream", what);
  }
  if (e.line.empty()) return what + " has an empty line";
  // Plain and thinking lines are trimmed; a prompt and an event kind are shown as sent.
  if ((plain || e.stream == "thinking") &&
      (asciiSpace(e.line.front()) || asciiSpace(e.line.back()))) {
    return fmt::format("{} is not trimmed: {}", what, fuzzrules::shown(e.line));
  }
  return fuzzrules::textProblem(what + " line", e.line,
                                plain ? fuzzrules::lines : fuzzrules::oneLine);
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto entries = orvane::decodeRunLog(raw);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (auto problem = problemWith(entries[i], i); !problem.empty()) return problem;
  }

  std::string cleaned = orvane::cleanText(raw);
  if (auto problem = fuzzrules::textProblem("cleanText", cleaned, fuzzrules::lines);
      !problem.empty()) {
    return problem;
  }
  if (orvane::cleanText(cleaned) != cleaned) return "cleanText changes its own output";

  std::string time = orvane::shortTime(raw);
  if (!time.empty() && !clockText(time)) {
    return "shortTime gave " + fuzzrules::shown(time) + " for " + fuzzrules::shown(raw);
  }
  return {};
}

}  // namespace runlogfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = runlogfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "run log fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
