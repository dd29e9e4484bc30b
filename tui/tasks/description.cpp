#include "tui/tasks/description.hpp"

#include <algorithm>

namespace tui {

std::string buildDescription(std::string_view body, std::string_view command,
                             std::string_view blocker) {
  std::string out(body);
  if (!command.empty()) {
    // Four spaces make the command an indented block for the agent's reader.
    out += "\n\nDone when this command succeeds:\n\n    ";
    out += command;
  }
  if (!blocker.empty()) {
    out += "\n\nMust finish first: ";
    out += blocker;
  }
  return out;
}

namespace {

constexpr std::string_view marker = "done when this command succeeds:";

// White space as the scripts' shell reads it in the C locale.
bool asciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view asciiTrim(std::string_view s) {
  while (!s.empty() && asciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && asciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Where the command after the first marker that a line break follows
// begins: its first character that is no white space; npos when none.
std::size_t commandStart(std::string_view description) {
  // Letter case is ASCII's only, as the scripts read it.
  std::string lower(description);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t at = lower.find(marker); at != std::string::npos;
       at = lower.find(marker, at + marker.size())) {
    std::size_t gap = at + marker.size();
    std::size_t text = gap;
    while (text < description.size() && asciiSpace(description[text])) ++text;
    if (text < description.size() &&
        description.substr(gap, text - gap).find('\n') != std::string_view::npos) {
      return text;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string verifyFromDescription(std::string_view description) {
  std::size_t at = commandStart(description);
  if (at == std::string_view::npos) return {};
  // The block's lines as they stand, up to the first blank one.
  std::string command;
  while (at <= description.size()) {
    std::size_t end = std::min(description.find('\n', at), description.size());
    std::string_view line = description.substr(at, end - at);
    if (asciiTrim(line).empty()) break;
    if (!command.empty()) command += '\n';
    command += line;
    at = end + 1;
  }
  return std::string(asciiTrim(command));
}

}  // namespace tui
