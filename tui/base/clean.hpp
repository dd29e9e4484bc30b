// Text from outside the program (the control plane, git, tuios, log and
// project files) made safe to draw: escape sequences and control characters
// (C0, DEL, C1) are dropped, so nothing an outsider wrote can move the cursor,
// retitle the terminal or recolour the screen. Cleaned once, where it enters.
#pragma once

#include <string>
#include <string_view>

namespace base {

// For one-line fields: tabs and line breaks become spaces.
std::string oneLine(std::string_view s);

// For texts with lines (descriptions, comment bodies, logs): line breaks stay
// as "\n", carriage returns go, tabs become spaces.
std::string multiLine(std::string_view s);

}  // namespace base
