// Text from outside the program (the control plane, git, tuios, log and
// project files) made safe to draw: escape sequences and control characters
// (C0, DEL, C1) are dropped, so nothing an outsider wrote can move the cursor,
// retitle the terminal or recolour the screen. Bidirectional overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069) are dropped too, so a name
// cannot be drawn in an order other than the one it is read in. Bytes that are
// not UTF-8 become U+FFFD, so a lone 0x9B cannot act as an 8-bit CSI. What
// comes out is valid UTF-8. Cleaned once, where it enters.
#pragma once

#include <string>
#include <string_view>

namespace base {

// For one-line fields: tabs and line breaks (the line and paragraph
// separators U+2028 and U+2029 among them) become spaces.
std::string oneLine(std::string_view s);

// For texts with lines (descriptions, comment bodies, logs): line breaks stay
// as "\n", and so do U+2028 and U+2029; carriage returns go, tabs become
// spaces.
std::string multiLine(std::string_view s);

// Whether a code point is printable text: not a C0 control, DEL or a C1
// control. Typed or pasted text keeps only these, so it stays on its line.
bool isPrintable(char32_t cp);

// Appends the printable characters of typed or pasted text to `to`, so a
// pasted line break or escape never joins a one-line field.
void appendPrintable(std::string& to, std::string_view typed);

}  // namespace base
