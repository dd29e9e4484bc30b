// Every escape sequence the terminal layer writes, named once. Screens never
// write these themselves.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace term::ansi {

// Alternate screen buffer, saving and restoring the cursor (xterm 1049).
inline constexpr std::string_view altScreenOn = "\x1b[?1049h";
inline constexpr std::string_view altScreenOff = "\x1b[?1049l";

// Mouse reports while a button is held (1002), with SGR coordinates (1006) so
// columns past 223 arrive intact.
inline constexpr std::string_view mouseCellMotionOn = "\x1b[?1002h";
inline constexpr std::string_view mouseCellMotionOff = "\x1b[?1002l";
inline constexpr std::string_view mouseSgrOn = "\x1b[?1006h";
inline constexpr std::string_view mouseSgrOff = "\x1b[?1006l";

// Pasted text arrives between markers, so it is never taken for keys.
inline constexpr std::string_view bracketedPasteOn = "\x1b[?2004h";
inline constexpr std::string_view bracketedPasteOff = "\x1b[?2004l";

inline constexpr std::string_view cursorHide = "\x1b[?25l";
inline constexpr std::string_view cursorShow = "\x1b[?25h";

// With autowrap off a character in the last column never scrolls the screen.
inline constexpr std::string_view autowrapOff = "\x1b[?7l";
inline constexpr std::string_view autowrapOn = "\x1b[?7h";

// Synchronized output (DEC mode 2026): the terminal shows the frame whole.
inline constexpr std::string_view syncBegin = "\x1b[?2026h";
inline constexpr std::string_view syncEnd = "\x1b[?2026l";

// Asks for the background colour (OSC 11); the answer arrives as input.
inline constexpr std::string_view queryBackground = "\x1b]11;?\x07";

// The bell, and the window's title (OSC 2, ended by BEL). The title stack
// (xterm window manipulation 22 and 23) saves the title the terminal had and
// puts it back; terminals without it ignore both.
inline constexpr std::string_view bell = "\x07";
inline constexpr std::string_view windowTitleStart = "\x1b]2;";
inline constexpr std::string_view windowTitleEnd = "\x07";
inline constexpr std::string_view titlePush = "\x1b[22;0t";
inline constexpr std::string_view titlePop = "\x1b[23;0t";

inline constexpr std::string_view sgrReset = "\x1b[0m";
inline constexpr std::string_view eraseLineRight = "\x1b[K";
inline constexpr std::string_view eraseScreen = "\x1b[2J";
inline constexpr std::string_view cursorHome = "\x1b[H";

// Moves the cursor to a 1-based row and column.
inline void appendCursorTo(std::string& out, int row, int column) {
  fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", row, column);
}

// Moves the cursor `cells` columns right on its row.
inline void appendCursorForward(std::string& out, int cells) {
  fmt::format_to(std::back_inserter(out), "\x1b[{}C", cells);
}

inline std::string cursorTo(int row, int column) {
  std::string out;
  appendCursorTo(out, row, column);
  return out;
}

}  // namespace term::ansi
