// Printed width of text in terminal cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace term {

// Cells one code point takes: 0 for combining and zero-width characters, 2 for
// wide East Asian characters and emoji, 1 otherwise.
int runeWidth(char32_t cp);

// The character that starts at `pos` (not an escape sequence): its length in
// bytes and the cells it takes; control characters take none.
struct Glyph {
  std::size_t length;
  int width;
};
Glyph glyphAt(std::string_view s, std::size_t pos);

// Cells the widest line of `s` takes; escape sequences count zero.
int printedWidth(std::string_view s);

// `s` (one line) cut to at most `width` cells, escape sequences kept whole; a
// wide character that would straddle the edge is left out.
std::string cutToWidth(std::string_view s, int width);

// Length in bytes of the escape sequence starting at `pos` (CSI, OSC and the
// like, or a two-byte ESC form); 0 when `s[pos]` is not ESC.
std::size_t escapeLength(std::string_view s, std::size_t pos);

// `s` without its escape sequences.
std::string stripEscapes(std::string_view s);

}  // namespace term
