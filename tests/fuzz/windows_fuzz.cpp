// libFuzzer target for the tuios window list (`tuios list-windows --json`).
// The input is the pane id, a NUL byte, then the answer. The workspace found
// must be a plain decimal number or nothing; a found pane must stay found
// with the same workspace when a later window claims the same id, and a list
// of that one window written back must give the same answer. fuzz_test
// replays the inputs kept in tests/fuzz/windows/.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tests/fuzz/rules.hpp"
#include "tui/local/toolpane.hpp"

namespace windowsfuzz {

// An optional "-", then digits without a leading zero (0 itself aside).
inline bool decimal(std::string_view s) {
  if (s.starts_with('-')) s.remove_prefix(1);
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The first rule a workspace found breaks, or empty.
inline std::string foundProblem(std::string_view found) {
  if (found.empty() || decimal(found)) return {};
  return "the workspace is not a decimal number: " + fuzzrules::shown(found);
}

inline std::string dumped(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  std::string_view pane = nul == std::string_view::npos ? "" : all.substr(0, nul);
  std::string_view raw = nul == std::string_view::npos ? all : all.substr(nul + 1);

  std::string found = tui::workspaceOf(raw, pane);
  if (auto p = foundProblem(found); !p.empty() || found.empty()) return p;
  // The pane's id came out of a JSON string, so it is text the writer takes.
  std::string id(pane);
  long long number = std::stoll(found);

  nlohmann::json answer = nlohmann::json::parse(raw, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    return "a workspace found in an answer that is no JSON object";
  }
  long long other = number == LLONG_MAX ? number - 1 : number + 1;
  answer["windows"].push_back({{"window_id", id}, {"workspace", other}});
  if (std::string later = tui::workspaceOf(dumped(answer), pane); later != found) {
    return "a later window with the same id moved the pane from " + found + " to " + later;
  }
  nlohmann::json alone = {{"windows", {{{"window_id", id}, {"workspace", number}}}}};
  if (std::string again = tui::workspaceOf(dumped(alone), pane); again != found) {
    return "the pane's own window written back gives " + fuzzrules::shown(again);
  }
  return {};
}

}  // namespace windowsfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = windowsfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "window list fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
