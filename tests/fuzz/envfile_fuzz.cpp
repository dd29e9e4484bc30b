// libFuzzer target for the environment files that hold the control plane's
// address, company and keys. The input is the variable's name, a NUL byte,
// then the file. A value found must be one clean line (it is sent in headers
// and shown in error texts) without quotes at its ends; the first line that
// names the variable wins; and a value written back as NAME="value" reads the
// same again. fuzz_test replays the inputs kept in
// tests/fuzz/envfile/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/rules.hpp"
#include "tui/orvane/client.hpp"

namespace envfilefuzz {

inline bool edge(char c) {
  return c == ' ' || c == '"' || c == '\'' || (c >= '\t' && c <= '\r');
}

// A name that a line "NAME=value" can carry as it is.
inline bool writableName(std::string_view name) {
  return !name.empty() && !edge(name.front()) && !edge(name.back()) && name.front() != '#' &&
         name.find_first_of("=\n") == std::string_view::npos &&
         static_cast<unsigned char>(name.front()) < 0x80 &&
         static_cast<unsigned char>(name.back()) < 0x80;
}

// The first rule a value found breaks, or empty.
inline std::string problemWith(std::string_view value) {
  if (auto p = fuzzrules::textProblem("the value", value, fuzzrules::oneLineBytes); !p.empty()) {
    return p;
  }
  auto quote = [](char c) { return c == '"' || c == '\''; };
  if (!value.empty() && (quote(value.front()) || quote(value.back()))) {
    return "the value keeps a quote at an end: " + fuzzrules::shown(value);
  }
  return {};
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  std::string_view name = nul == std::string_view::npos ? "" : all.substr(0, nul);
  std::string_view text = nul == std::string_view::npos ? all : all.substr(nul + 1);

  auto value = orvane::secretIn(text, name);
  if (!value) return {};
  if (auto p = problemWith(*value); !p.empty()) return p;
  std::string later = std::string(text) + "\n" + std::string(name) + "=later";
  if (orvane::secretIn(later, name) != value) return "a later line took the place of the first";
  if (!writableName(name)) return {};
  std::string again = std::string(name) + "=\"" + *value + "\"\n";
  if (orvane::secretIn(again, name) != value) {
    return "the value reads differently once written back: " + fuzzrules::shown(again);
  }
  return {};
}

}  // namespace envfilefuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = envfilefuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "environment file fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
