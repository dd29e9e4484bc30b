/*
 * Parses fault rules of the form PATTERN=KIND, matches request paths against their glob patterns,
 * and builds two corrupted bodies: one with JSON types swapped and one padded past hugeBodyBytes.
 * parseFault looks the kind up in the kinds table, which also supplies the names listed in its
 * error. wrongTypes and turnMembers call each other. wrongTypes picks the first item of a list or
 * the members of an object. turnMembers goes one level deeper only when an object has no plain
 * members to turn.
 */
#include "standin/faults.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <vector>

namespace standin {

namespace {

// The single list of kind names: the lookup and the error's list of choices both iterate it, so a
// new kind needs an entry here as well as its FaultKind value.
constexpr std::array<std::pair<std::string_view, FaultKind>, 8> kinds = {{
    {"500", FaultKind::status500},
    {"404", FaultKind::status404},
    {"slow", FaultKind::slow},
    {"invalid-json", FaultKind::invalidJSON},
    {"wrong-type", FaultKind::wrongType},
    {"short-body", FaultKind::shortBody},
    {"huge-body", FaultKind::hugeBody},
    {"close", FaultKind::closeMidway},
}};

void turnMembers(nlohmann::json& obj) {
  bool changed = false;
  // Strings, numbers and booleans change in place; nulls, arrays and objects wait for the second
  // pass. Example: {"id":"a","n":3,"ok":true} becomes {"id":7,"n":"3","ok":"true"}.
  for (auto& [key, value] : obj.items()) {
    if (value.is_string()) {
      value = 7;
      changed = true;
    } else if (value.is_number()) {
      value = fmt::format("{}", value.dump());
      changed = true;
    } else if (value.is_boolean()) {
      value = value.get<bool>() ? "true" : "false";
      changed = true;
    }
  }
  // A record of records only: turn the members of the ones inside.
  if (!changed) {
    for (auto& [key, value] : obj.items()) value = wrongTypes(std::move(value));
  }
}

}  // namespace

std::expected<Fault, std::string> parseFault(std::string_view rule) {
  // Splitting at the last '=' lets a pattern hold '=': "/a=b=500" gives pattern "/a=b" and kind
  // "500". A rule starting with '=' is refused for its empty pattern, and an empty kind falls
  // through to the unknown-kind error.
  auto eq = rule.rfind('=');
  if (eq == std::string_view::npos || eq == 0)
    return std::unexpected(fmt::format("fault \"{}\" must read PATTERN=KIND", rule));
  std::string_view kind = rule.substr(eq + 1);
  for (const auto& [name, k] : kinds)
    if (name == kind) return Fault{std::string(rule.substr(0, eq)), k};
  std::vector<std::string_view> names;
  for (const auto& [name, k] : kinds) names.push_back(name);
  return std::unexpected(
      fmt::format("unknown fault kind \"{}\": use one of {}", kind, fmt::join(names, ", ")));
}

bool globMatch(std::string_view pattern, std::string_view path) {
  // Iterative match with one backtrack point: linear enough for paths.
  std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = s;
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

nlohmann::json wrongTypes(nlohmann::json answer) {
  if (answer.is_array()) {
    if (answer.empty()) return nlohmann::json{{"unexpected", "an object where a list belongs"}};
    answer[0] = wrongTypes(std::move(answer[0]));
  } else if (answer.is_object()) {
    turnMembers(answer);
  } else if (answer.is_string()) {
    answer = 7;
  } else {
    answer = "wrong";
  }
  return answer;
}

std::string hugeJSON(const nlohmann::json& answer) {
  if (answer.is_array()) {
    nlohmann::json item =
        answer.empty() ? nlohmann::json{{"padding", std::string(1024, 'x')}} : answer[0];
    std::string one = item.dump();
    std::string out = answer.dump();
    // Dropping the "]" lets copies of the first item be appended inside the same list. The size
    // check below skips the comma only when the list was empty and "[" is all that is left.
    out.pop_back();  // the closing "]"
    out.reserve(hugeBodyBytes + one.size() + 2);
    while (out.size() < hugeBodyBytes) {
      if (out.size() > 1) out += ',';
      out += one;
    }
    out += ']';
    return out;
  }
  // A scalar is wrapped in an object so it has somewhere to hold the padding member.
  nlohmann::json padded = answer.is_object() ? answer : nlohmann::json{{"value", answer}};
  padded["padding"] = std::string(hugeBodyBytes, 'x');
  return padded.dump();
}

}  // namespace standin
