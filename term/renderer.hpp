// The renderer: turns the last frame and the next one into the bytes that
// bring the screen from one to the other. It does no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace term {

class Renderer {
 public:
  // Bytes that draw `view` on a `width` × `height` screen: only the cells
  // that changed, each line cut to the width. Empty when the screen would not
  // change. A new size repaints it all. A repaint, and a frame that touches
  // more than one row, are wrapped in synchronized output.
  std::string frame(std::string_view view, int width, int height);

  // Forgets the last frame, so the next one repaints the whole screen.
  void reset();

  // What a wide character's two cells hold: the first its text, the second
  // nothing.
  enum class CellKind : std::uint8_t { Narrow, WideHead, WideTail };

  // One cell as drawn: its text is `length` bytes at `at` in the row's
  // glyphs, its style the SGR sequences in force there, from a reset.
  struct Cell {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    std::uint32_t head = 0;   // the text's first four bytes, for a quick compare
    std::uint32_t from = 0;   // where the character starts in the line as given
    std::uint32_t style = 0;  // index into the row's styles
    CellKind kind = CellKind::Narrow;
  };

  // One row as drawn; cells past `cells` are blank.
  struct Row {
    std::string raw;                  // the line as given, for a cheap compare
    std::string glyphs;               // the text of every cell, back to back
    std::vector<std::string> styles;  // styles the row uses; the first is none
    std::vector<Cell> cells;
  };

 private:
  std::vector<Row> rows_;
  Row next_;  // the row being read, kept for its buffers
  int width_ = 0;
  int height_ = 0;
  bool drawn_ = false;
};

}  // namespace term
