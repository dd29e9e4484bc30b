#include "term/renderer.hpp"

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "term/ansi.hpp"
#include "term/program.hpp"
#include "term/terminal.hpp"

namespace {

using namespace std::chrono_literals;
namespace ansi = term::ansi;

// Just enough of a terminal to check what the renderer writes: cursor
// positioning, erase to the end of the line, erase the screen, and ASCII
// text with autowrap off. Colour and mode sequences are skipped.
class Screen {
 public:
  Screen(int width, int height) : width_(width), rows_(height, std::string(width, ' ')) {}

  void apply(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] != '\x1b') {
        put(bytes[i]);
        ++i;
        continue;
      }
      ASSERT_LT(i + 1, bytes.size());
      ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are written";
      std::size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
      ASSERT_LT(j, bytes.size());
      csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
      i = j + 1;
    }
  }

  std::string row(int r) const {
    std::string s = rows_[r];
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

 private:
  void put(char c) {
    rows_[row_][col_] = c;
    if (col_ < width_ - 1) ++col_;  // autowrap off: the last column is overwritten
  }

  void csi(std::string_view params, char final) {
    if (final == 'H') {
      int r = 1, c = 1;
      if (auto semi = params.find(';'); semi != std::string_view::npos) {
        r = std::stoi(std::string(params.substr(0, semi)));
        c = std::stoi(std::string(params.substr(semi + 1)));
      }
      row_ = r - 1;
      col_ = c - 1;
    } else if (final == 'K') {
      ASSERT_TRUE(params.empty());
      for (int c = col_; c < width_; ++c) rows_[row_][c] = ' ';
    } else if (final == 'J') {
      ASSERT_EQ(params, "2");
      for (auto& r : rows_) r.assign(width_, ' ');
    }
  }

  int width_;
  std::vector<std::string> rows_;
  int row_ = 0;
  int col_ = 0;
};

std::string framed(std::string_view body) {
  return std::string(ansi::syncBegin) + std::string(body) + std::string(ansi::syncEnd);
}

TEST(Renderer, FirstFrameDrawsAllInSynchronizedOutput) {
  term::Renderer renderer;
  auto bytes = renderer.frame("one\ntwo\n\nfour", 10, 5);
  EXPECT_TRUE(bytes.starts_with(ansi::syncBegin));
  EXPECT_TRUE(bytes.ends_with(ansi::syncEnd));
  EXPECT_NE(bytes.find(ansi::eraseScreen), std::string::npos);
  Screen screen(10, 5);
  screen.apply(bytes);
  EXPECT_EQ(screen.row(0), "one");
  EXPECT_EQ(screen.row(1), "two");
  EXPECT_EQ(screen.row(2), "");
  EXPECT_EQ(screen.row(3), "four");
}

TEST(Renderer, SameFrameWritesNothing) {
  term::Renderer renderer;
  std::string view = "a\n\x1b[31mred\x1b[0m\nc";
  ASSERT_FALSE(renderer.frame(view, 20, 4).empty());
  EXPECT_EQ(renderer.frame(view, 20, 4), "");
  // Text past the width that is cut away changes nothing on the screen.
  renderer.frame("abcdef", 3, 1);
  EXPECT_EQ(renderer.frame("abcxyz", 3, 1), "");
}

TEST(Renderer, OneChangedLineWritesThatLineOnly) {
  term::Renderer renderer;
  renderer.frame("header\nrow 1\nrow 2\nrow 3\nfooter", 40, 5);
  EXPECT_EQ(renderer.frame("header\nrow 1\nrow two\nrow 3\nfooter", 40, 5),
            framed("\x1b[3;1Hrow two\x1b[K"));
  // A coloured line ends with a reset, so the erased rest has no colour.
  EXPECT_EQ(renderer.frame("header\nrow 1\nrow two\n\x1b[1mrow 3\nfooter", 40, 5),
            framed("\x1b[4;1H\x1b[1mrow 3\x1b[0m\x1b[K"));
}

TEST(Renderer, LinesAreCutToTheWidth) {
  term::Renderer renderer;
  Screen screen(5, 2);
  auto first = renderer.frame("abcdefgh\nxy", 5, 2);
  EXPECT_EQ(first.find('f'), std::string::npos);
  screen.apply(first);
  EXPECT_EQ(screen.row(0), "abcde");
  EXPECT_EQ(screen.row(1), "xy");

  // A full-width line is not followed by an erase, which would wipe its
  // last cell.
  auto full = renderer.frame("abcdefgh\nvwxyz!", 5, 2);
  EXPECT_EQ(full, framed("\x1b[2;1Hvwxyz"));
  screen.apply(full);
  EXPECT_EQ(screen.row(1), "vwxyz");

  // A wide character that would straddle the edge is left out.
  auto wide = renderer.frame("日本語\nvwxyz!", 5, 2);
  EXPECT_EQ(wide, framed("\x1b[1;1H日本\x1b[K"));
}

TEST(Renderer, ShorterViewBlanksTheRowsItLeft) {
  term::Renderer renderer;
  Screen screen(10, 4);
  screen.apply(renderer.frame("a\nb\nc\nd", 10, 4));
  auto bytes = renderer.frame("a", 10, 4);
  EXPECT_EQ(bytes, framed("\x1b[2;1H\x1b[K\x1b[3;1H\x1b[K\x1b[4;1H\x1b[K"));
  screen.apply(bytes);
  for (int r = 1; r < 4; ++r) EXPECT_EQ(screen.row(r), "");
  // Lines past the height are not drawn.
  EXPECT_EQ(renderer.frame("a\nb\nc\nd\ne\nf", 10, 4).find('e'), std::string::npos);
}

TEST(Renderer, NewSizeRepaintsEverything) {
  term::Renderer renderer;
  renderer.frame("a\nb", 10, 3);
  auto bytes = renderer.frame("a\nb", 12, 3);
  EXPECT_NE(bytes.find(ansi::eraseScreen), std::string::npos);
  Screen screen(12, 3);
  screen.apply(bytes);
  EXPECT_EQ(screen.row(0), "a");
  EXPECT_EQ(screen.row(1), "b");
  // No size: nothing is drawn, and the next real size repaints.
  EXPECT_EQ(renderer.frame("a", 0, 0), "");
  EXPECT_NE(renderer.frame("a\nb", 12, 3).find(ansi::eraseScreen), std::string::npos);
}

// Many random frames, some wider than the screen, some at a new size: after
// each, the screen shows exactly the new frame.
TEST(Renderer, ScreenAlwaysMatchesTheLastFrame) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  term::Renderer renderer;
  int width = 12;
  int height = 6;
  auto screen = std::make_unique<Screen>(width, height);
  std::vector<std::string> lines(height);
  for (int step = 0; step < 400; ++step) {
    if (pick(20) == 0) {
      width = 4 + pick(16);
      height = 1 + pick(8);
      screen = std::make_unique<Screen>(width, height);
      lines.assign(height, "");
    }
    lines.resize(height);
    for (auto& line : lines) {
      if (pick(4) == 0) {
        line.clear();
        int len = pick(width + 6);
        for (int i = 0; i < len; ++i) line += static_cast<char>('a' + pick(3));
      }
    }
    std::string view;
    int shown = pick(height + 2);
    for (int r = 0; r < shown && r < height; ++r) view += (r ? "\n" : "") + lines[r];
    for (int r = shown; r < height; ++r) lines[r].clear();
    screen->apply(renderer.frame(view, width, height));
    for (int r = 0; r < height; ++r) {
      std::string want = lines[r].substr(0, width);
      want.erase(want.find_last_not_of(' ') + 1);
      ASSERT_EQ(screen->row(r), want) << "step " << step << " row " << r;
    }
  }
}

class QuitAtOnce : public term::Model {
 public:
  term::Cmd init() override { return term::quit(); }
  term::Cmd update(const term::Msg&) override { return {}; }
  std::string view() override { return "bye"; }
};

TEST(Renderer, QuitRestoresTheTerminal) {
  term::MemoryTerminal terminal({40, 10});
  QuitAtOnce model;
  term::ProgramOptions options;
  options.terminal = &terminal;
  options.altScreen = true;
  options.mouseCellMotion = true;
  ASSERT_TRUE(term::run(model, options));

  std::string undo = std::string(ansi::mouseSgrOff) + std::string(ansi::mouseCellMotionOff) +
                     std::string(ansi::bracketedPasteOff) + std::string(ansi::autowrapOn) +
                     std::string(ansi::cursorShow) + std::string(ansi::altScreenOff);
  auto writes = terminal.writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), undo);
  std::string all = terminal.written();
  EXPECT_TRUE(all.starts_with(std::string(ansi::altScreenOn) + std::string(ansi::cursorHide) +
                              std::string(ansi::autowrapOff) + std::string(ansi::bracketedPasteOn) +
                              std::string(ansi::mouseCellMotionOn) + std::string(ansi::mouseSgrOn)))
      << testing::PrintToString(all);
  EXPECT_TRUE(terminal.wasRaw());
  EXPECT_FALSE(terminal.isRaw());
  EXPECT_EQ(terminal.restoreBytes(), "") << "nothing is left for the crash handlers to undo";
}

}  // namespace
