#include "term/renderer.hpp"

#include "term/ansi.hpp"
#include "term/width.hpp"

namespace term {

std::string Renderer::frame(std::string_view view, int width, int height) {
  if (width <= 0 || height <= 0) {
    reset();
    return {};
  }
  bool full = !drawn_ || width != width_ || height != height_;
  std::string body;
  if (full) {
    raw_.assign(height, std::string());
    cut_.assign(height, std::string());
    body.append(ansi::sgrReset).append(ansi::cursorHome).append(ansi::eraseScreen);
  }
  std::size_t start = 0;
  for (int row = 0; row < height; ++row) {
    // Lines past the view are blank; lines past the height are not drawn.
    std::string_view line;
    if (start < view.size()) {
      std::size_t end = view.find('\n', start);
      if (end == std::string_view::npos) end = view.size();
      line = view.substr(start, end - start);
      start = end + 1;
    } else {
      start = view.size();
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!full && line == raw_[row]) continue;
    raw_[row].assign(line);
    std::string cut = cutToWidth(line, width);
    if (full ? !cut.empty() : cut != cut_[row]) {
      ansi::appendCursorTo(body, row + 1, 1);
      body += cut;
      // Colours end with their line, so they never bleed into the erased rest.
      if (cut.find('\x1b') != std::string::npos) body += ansi::sgrReset;
      // Erasing after a full-width line would wipe its last cell.
      if (!full && printedWidth(cut) < width) body += ansi::eraseLineRight;
    }
    cut_[row] = std::move(cut);
  }
  width_ = width;
  height_ = height;
  drawn_ = true;
  if (body.empty()) return {};
  std::string out;
  out.reserve(body.size() + ansi::syncBegin.size() + ansi::syncEnd.size());
  out.append(ansi::syncBegin).append(body).append(ansi::syncEnd);
  return out;
}

void Renderer::reset() {
  raw_.clear();
  cut_.clear();
  width_ = 0;
  height_ = 0;
  drawn_ = false;
}

}  // namespace term
