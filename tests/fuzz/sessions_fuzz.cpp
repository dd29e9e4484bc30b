// libFuzzer target for the session list (`tuios ls --all-hosts --json`). The
// input is the protected session's name, a NUL byte, then the answer. Rows
// must have clean one-line names in valid UTF-8, come most recently used
// first, be protected exactly when named as the current session, and read the
// same once written back as an answer. fuzz_test replays the inputs kept in
// tests/fuzz/sessions/.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/fuzz/rules.hpp"
#include "tests/fuzz/sessionrows.hpp"
#include "tui/local/toolpane.hpp"

namespace sessionsfuzz {

// The first rule the rows break, or empty.
inline std::string problemWith(const std::vector<tui::sessionRow>& rows, std::string_view current) {
  return fuzzrules::sessionRowsProblem(rows, current);
}

// The rows as tuios would list them, every row on the local host.
inline std::string written(const std::vector<tui::sessionRow>& rows) {
  nlohmann::json sessions = nlohmann::json::array();
  for (const tui::sessionRow& r : rows) {
    sessions.push_back(
        {{"name", r.name},
         {"window_count", r.panes},
         {"last_active",
          std::chrono::duration_cast<std::chrono::seconds>(r.lastUsed.time_since_epoch()).count()},
         {"attached", r.attached}});
  }
  nlohmann::json answer = {{"hosts", {{{"host", "local"}, {"sessions", sessions}}}}};
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  std::string_view current = nul == std::string_view::npos ? "" : all.substr(0, nul);
  std::string_view raw = nul == std::string_view::npos ? all : all.substr(nul + 1);

  auto rows = tui::parseSessions(raw, current);
  if (auto p = problemWith(rows, current); !p.empty()) return p;
  std::string again = written(rows);
  if (!fuzzrules::sameSessionRows(tui::parseSessions(again, current), rows)) {
    return "the sessions read differently once written back: " + fuzzrules::shown(again);
  }
  return {};
}

}  // namespace sessionsfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = sessionsfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "session list fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
