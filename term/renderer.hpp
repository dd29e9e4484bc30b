// The renderer: turns the last frame and the next one into the bytes that
// bring the screen from one to the other. It does no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace term {

class Renderer {
 public:
  // Bytes that draw `view` on a `width` × `height` screen: only the lines
  // that changed, each cut to the width, wrapped in synchronized output.
  // Empty when the screen would not change. A new size repaints it all.
  std::string frame(std::string_view view, int width, int height);

  // Forgets the last frame, so the next one repaints the whole screen.
  void reset();

 private:
  std::vector<std::string> raw_;  // lines of the last view as given, for a cheap compare
  std::vector<std::string> cut_;  // the same lines as drawn
  int width_ = 0;
  int height_ = 0;
  bool drawn_ = false;
};

}  // namespace term
