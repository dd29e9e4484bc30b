// The shape of a task's description: the body, then an optional check command
// and an optional blocker paragraph. The new task form writes it; every screen
// that shows "done when" reads the command back with verifyFromDescription.
#pragma once

#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tui {

// The three texts are expected trimmed already (the form trims its fields).
std::string buildDescription(std::string_view body, std::string_view command,
                             std::string_view blocker);

// The check-command pattern, compiled on first use and then only read.
const re2::RE2& verifyRE();

// The command after the first "Done when this command succeeds:" marker that a
// line break follows (any letter case), trimmed; "" when there is none.
std::string verifyFromDescription(std::string_view description);

}  // namespace tui
