// Styled text: colours at the terminal's depth, bold, reverse, fixed width and
// height, and the block layout helpers built on printed width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/ansi.hpp"

namespace term {

// How many colours the terminal shows. `None` drops colours but keeps bold
// and reverse, which carry no colour.
enum class ColorDepth { None, Ansi16, Ansi256, TrueColor };

// The depth the environment asks for: none under NO_COLOR or off a terminal,
// true colour for COLORTERM truecolor/24bit, 256 for TERM *256color, else 16.
ColorDepth detectColorDepth(std::string_view colorterm, std::string_view termName, bool noColor,
                            bool isTerminal);

// The process's depth, detected from the environment and stdout on first use.
ColorDepth colorDepth();

// Fixes the depth (tests and start-up); later calls to colorDepth() return it.
void setColorDepth(ColorDepth depth);

// A colour is "#rrggbb" or a terminal colour number "0" to "255"; an empty or
// unreadable text means no colour.
struct Style {
  std::string fg{};
  std::string bg{};
  bool bold = false;
  bool reverse = false;
  // A highlight (a chosen row, an active tab): at 16 colours or none it is
  // drawn in reverse video instead of its colours, which there may read as
  // grey on blue or not at all.
  bool highlight = false;
  int width = 0;   // pads each line on the right to this many cells; never wraps
  int height = 0;  // pads with blank lines to this many lines

  std::string render(std::string_view text) const;
};

// The SGR parameters for a colour ("38;2;r;g;b", "91", ...) at `depth`; empty
// when there is no colour to draw.
std::string colorParams(std::string_view color, bool background, ColorDepth depth);

// The reset that ends every styled run.
using ansi::sgrReset;

// Blocks side by side, top-aligned; each block padded to its own widest line.
std::string joinHorizontal(const std::vector<std::string>& blocks);

// Blocks one above the other, left-aligned and padded to the widest line.
std::string joinVertical(const std::vector<std::string>& blocks);

// `text` centred in a `width` × `height` area of spaces; a text larger than
// the area is left as it is along that axis.
std::string place(int width, int height, std::string_view text);

// `text` split at "\n".
std::vector<std::string_view> splitLines(std::string_view text);

}  // namespace term
