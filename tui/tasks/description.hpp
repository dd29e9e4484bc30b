// The shape of a task's description: the body, then an optional check command
// and an optional blocker paragraph. The new task form writes it; every screen
// that shows "done when" reads the command back with verifyFromDescription.
#pragma once

#include <string>
#include <string_view>

namespace tui {

// The three texts are expected trimmed already (the form trims its fields).
std::string buildDescription(std::string_view body, std::string_view command,
                             std::string_view blocker);

// The command after the first "Done when this command succeeds:" marker (in
// any ASCII letter case) that a line break follows: the indented block there,
// its lines as they stand up to the first blank line, trimmed; "" when there
// is none. bin/common.bash reads a description the same way.
std::string verifyFromDescription(std::string_view description);

}  // namespace tui
