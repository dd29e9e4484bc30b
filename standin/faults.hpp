// Injected faults: rules that make answers to matching paths fail in one of
// the ways a control plane can fail, for tests and benchmarks.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace standin {

enum class FaultKind {
  status500,    // "500": an error status with a JSON error body
  status404,    // "404"
  slow,         // "slow": answers after the slow delay, past the client's time-out
  invalidJSON,  // "invalid-json": a 200 whose body is not JSON
  wrongType,    // "wrong-type": the right answer with values of the wrong JSON type
  shortBody,    // "short-body": Content-Length larger than what is sent, then close
  hugeBody,     // "huge-body": a valid answer of 9 MiB
  closeMidway,  // "close": part of a chunked answer, then the connection closes
};

struct Fault {
  std::string pattern;  // the request path, "*" matching any run of characters
  FaultKind kind = FaultKind::status500;
};

inline constexpr std::size_t hugeBodyBytes = 9 * 1024 * 1024;

// "PATTERN=KIND", split at the last "=".
std::expected<Fault, std::string> parseFault(std::string_view rule);

// Whether `path` (without its query) matches the glob `pattern` whole.
bool globMatch(std::string_view pattern, std::string_view path);

// The answer with every plain member of the first record turned to another
// JSON type (text to number, number to text, true/false to text); an empty
// list becomes an object. The client must then refuse the whole answer.
nlohmann::json wrongTypes(nlohmann::json answer);

// The answer padded to at least hugeBodyBytes and still valid JSON: lists
// repeat their items, objects gain a long "padding" member.
std::string hugeJSON(const nlohmann::json& answer);

}  // namespace standin
