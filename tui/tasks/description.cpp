#include "tui/tasks/description.hpp"

#include <re2/re2.h>

#include "tui/base/text.hpp"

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

const re2::RE2& verifyRE() {
  // (?is): any letter case, and "." runs across line breaks to the end.
  static const re2::RE2 re(R"((?is)Done when this command succeeds:\s*\n+\s*(.+))");
  return re;
}

std::string verifyFromDescription(std::string_view description) {
  const re2::RE2& re = verifyRE();
  if (!re.ok()) return {};
  re2::StringPiece command;
  if (!re2::RE2::PartialMatch(re2::StringPiece(description.data(), description.size()), re,
                              &command))
    return {};
  return std::string(base::trimSpace(std::string_view(command.data(), command.size())));
}

}  // namespace tui
