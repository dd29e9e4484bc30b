#include "term/renderer.hpp"

#include <bitset>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "term/ansi.hpp"
#include "term/program.hpp"
#include "term/style.hpp"
#include "term/terminal.hpp"
#include "term/textinput.hpp"
#include "term/width.hpp"

namespace {

using namespace std::chrono_literals;
namespace ansi = term::ansi;

// Just enough of a terminal to check what the renderer writes: cursor
// position and forward moves, erase to the end of the line and the screen,
// the SGR state of each cell, and UTF-8 text with wide characters and marks,
// autowrap off. Writing over half of a wide character leaves "?" in the other
// half, so a renderer that relies on what a terminal does there is caught.
class Screen {
 public:
  struct Cell {
    std::string text = " ";
    std::string style;  // the SGR state, as "bold reverse fg=31 bg=48;5;4"
    bool tail = false;  // the right half of a wide character
    bool operator==(const Cell&) const = default;
    friend void PrintTo(const Cell& c, std::ostream* out) {
      *out << '"' << c.text << "\" {" << c.style << "}" << (c.tail ? " tail" : "");
    }
  };

  Screen(int width, int height)
      : width_(width), cells_(static_cast<std::size_t>(height), blankRow()) {}

  void apply(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] != '\x1b') {
        i += text(bytes.substr(i));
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

  // The text of row `r`, trailing blanks cut.
  std::string row(int r) const {
    std::string s;
    for (const auto& cell : cells_[static_cast<std::size_t>(r)]) {
      if (!cell.tail) s += cell.text;
    }
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  const std::vector<std::vector<Cell>>& cells() const { return cells_; }

  // Every cell that differs from `other`, for a failure message.
  std::string differences(const Screen& other) const {
    std::string out;
    for (std::size_t r = 0; r < cells_.size(); ++r) {
      for (std::size_t c = 0; c < cells_[r].size(); ++c) {
        const auto& a = cells_[r][c];
        const auto& b = other.cells_[r][c];
        if (a == b) continue;
        out += fmt::format("[{},{}] \"{}\" {{{}}}{} vs \"{}\" {{{}}}{}\n", r, c, a.text, a.style,
                           a.tail ? " tail" : "", b.text, b.style, b.tail ? " tail" : "");
      }
    }
    return out;
  }

 private:
  std::vector<Cell> blankRow() const { return std::vector<Cell>(static_cast<std::size_t>(width_)); }

  Cell& at(int c) { return cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)]; }

  // Clears cell `c` for new text, spoiling the other half of a wide
  // character it splits.
  void take(int c) {
    if (at(c).tail && c > 0 && !at(c - 1).tail) at(c - 1) = Cell{"?", {}, false};
    if (!at(c).tail && c + 1 < width_ && at(c + 1).tail) at(c + 1) = Cell{"?", {}, false};
  }

  // One character of `bytes`; returns its length.
  std::size_t text(std::string_view bytes) {
    auto g = term::glyphAt(bytes, 0);
    auto glyph = std::string(bytes.substr(0, g.length));
    EXPECT_FALSE(g.width == 0 && static_cast<unsigned char>(bytes[0]) < 0x80)
        << "control byte written: " << static_cast<int>(bytes[0]);
    if (g.width == 0) {
      // A mark joins the character written last.
      EXPECT_GE(last_, 0) << "a mark with nothing before it";
      if (last_ >= 0) at(last_).text += glyph;
      return g.length;
    }
    EXPECT_LE(col_ + g.width, width_) << "a wide character across the edge";
    take(col_);
    if (g.width == 2) take(col_ + 1);
    at(col_) = Cell{glyph, pen(), false};
    if (g.width == 2) at(col_ + 1) = Cell{"", pen(), true};
    last_ = col_;
    // Autowrap off: the cursor stops in the last column.
    col_ = std::min(col_ + g.width, width_ - 1);
    return g.length;
  }

  void csi(std::string_view params, char final) {
    last_ = -1;
    auto numbers = [&] {
      std::vector<int> out;
      std::size_t start = 0;
      while (start <= params.size()) {
        auto end = params.find_first_of(";:", start);
        if (end == std::string_view::npos) end = params.size();
        auto p = params.substr(start, end - start);
        out.push_back(p.empty() ? 0 : std::stoi(std::string(p)));
        start = end + 1;
      }
      return out;
    };
    if (final == 'H') {
      int r = 1, c = 1;
      if (auto semi = params.find(';'); semi != std::string_view::npos) {
        r = std::stoi(std::string(params.substr(0, semi)));
        c = std::stoi(std::string(params.substr(semi + 1)));
      }
      row_ = r - 1;
      col_ = c - 1;
    } else if (final == 'C') {
      col_ = std::min(col_ + std::max(1, numbers()[0]), width_ - 1);
    } else if (final == 'K') {
      ASSERT_TRUE(params.empty());
      take(col_);
      for (int c = col_; c < width_; ++c) at(c) = Cell{" ", pen(), false};
    } else if (final == 'J') {
      ASSERT_EQ(params, "2");
      for (auto& r : cells_) r.assign(static_cast<std::size_t>(width_), Cell{" ", pen(), false});
    } else if (final == 'm') {
      sgr(numbers());
    } else if (final == 'h' || final == 'l') {
      ASSERT_TRUE(params == "?2026") << params;
    } else {
      ADD_FAILURE() << "unexpected sequence " << params << final;
    }
  }

  void sgr(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      int n = p[i];
      auto colour = [&](std::string& slot) {
        // 38;5;n or 38;2;r;g;b
        std::size_t take = p.at(i + 1) == 5 ? 2 : 4;
        slot.clear();
        for (std::size_t k = 0; k <= take; ++k) slot += fmt::format("{};", p.at(i + k));
        i += take;
      };
      if (n == 0) {
        attrs_.reset();
        fg_.clear();
        bg_.clear();
      } else if (n >= 1 && n <= 9) {
        attrs_.set(static_cast<std::size_t>(n));
      } else if (n == 22) {
        attrs_.reset(1);
        attrs_.reset(2);
      } else if (n >= 23 && n <= 29) {
        attrs_.reset(static_cast<std::size_t>(n - 20));
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        fg_ = std::to_string(n);
      } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
        bg_ = std::to_string(n);
      } else if (n == 38) {
        colour(fg_);
      } else if (n == 48) {
        colour(bg_);
      } else if (n == 39) {
        fg_.clear();
      } else if (n == 49) {
        bg_.clear();
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << n;
      }
    }
  }

  std::string pen() const {
    std::string out;
    for (std::size_t a = 1; a <= 9; ++a) {
      if (attrs_.test(a)) out += fmt::format("a{} ", a);
    }
    if (!fg_.empty()) out += "fg=" + fg_ + " ";
    if (!bg_.empty()) out += "bg=" + bg_;
    return out;
  }

  int width_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 0;
  int col_ = 0;
  int last_ = -1;  // column of the last character, for a mark that follows
  std::bitset<10> attrs_;
  std::string fg_;
  std::string bg_;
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

TEST(Renderer, OneChangedLineWritesItsChangedCellsOnly) {
  term::Renderer renderer;
  renderer.frame("header\nrow 1\nrow 2\nrow 3\nfooter", 40, 5);
  EXPECT_EQ(renderer.frame("header\nrow 1\nrow two\nrow 3\nfooter", 40, 5), "\x1b[3;5Htwo");
  // Colours end with the frame, so nothing written after meets them.
  EXPECT_EQ(renderer.frame("header\nrow 1\nrow two\n\x1b[1mrow 3\nfooter", 40, 5),
            "\x1b[4;1H\x1b[1mrow 3\x1b[0m");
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
  EXPECT_EQ(full, "\x1b[2;1Hvwxyz");
  screen.apply(full);
  EXPECT_EQ(screen.row(1), "vwxyz");

  // A wide character that would straddle the edge is left out.
  auto wide = renderer.frame("日本語\nvwxyz!", 5, 2);
  EXPECT_EQ(wide, "\x1b[1;1H日本 ");
}

TEST(Renderer, ShorterViewBlanksTheRowsItLeft) {
  term::Renderer renderer;
  Screen screen(10, 4);
  screen.apply(renderer.frame("a\nb\nc\nd", 10, 4));
  auto bytes = renderer.frame("a", 10, 4);
  EXPECT_EQ(bytes, framed("\x1b[2;1H \x1b[3;1H \x1b[4;1H "));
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
      int w = 4 + pick(16);
      int h = 1 + pick(8);
      // Only a new size repaints; the same size keeps what is on the screen.
      if (w != width || h != height) screen = std::make_unique<Screen>(w, h);
      width = w;
      height = h;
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

// The screen a fresh renderer paints for `view`.
std::unique_ptr<Screen> repainted(std::string_view view, int width, int height) {
  auto screen = std::make_unique<Screen>(width, height);
  term::Renderer fresh;
  screen->apply(fresh.frame(view, width, height));
  return screen;
}

// The view of a focused input with its cursor on or off.
std::string inputView(std::string_view value, std::size_t position, bool cursorOn) {
  term::TextInput input;
  input.prompt = "> ";
  input.textStyle = term::Style{.fg = "2"};
  input.setValue(value);
  input.setPosition(position);
  auto blink = input.focus()().as<term::TimerMsg>()->fire({});
  if (!cursorOn) input.update(blink);
  return "title\n" + input.view() + "\nfooter";
}

// After any pair of frames the screen is exactly what a full repaint of the
// second draws, cell by cell, style included.
TEST(Renderer, ChangedCellsLeaveTheScreenOfAFullRepaint) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    std::optional<std::string> bytes{};  // exact bytes, where they are the point
  };
  const std::vector<Case> cases = {
      {"one cell", "hello world\nsecond", "hello World\nsecond", "\x1b[1;7HW"},
      {"one styled cell", "a \x1b[31mred\x1b[0m b", "a \x1b[31mrXd\x1b[0m b",
       "\x1b[1;4H\x1b[31mX\x1b[0m"},
      {"unchanged", "a\n\x1b[1mb\x1b[0m 日本", "a\n\x1b[1mb\x1b[0m 日本", ""},
      {"same cells from other bytes", "\x1b[1mab\x1b[0m", "\x1b[1ma\x1b[0m\x1b[1mb\x1b[0m", ""},
      {"style only", "a \x1b[31mred\x1b[0m b", "a \x1b[32mred\x1b[0m b"},
      {"style dropped", "a \x1b[1;31mred\x1b[0m b", "a red b"},
      {"style of blanks", "ab\x1b[44m    \x1b[0m", "ab    "},
      {"text inside styled runs", "\x1b[1mbold \x1b[31mredtext\x1b[0m tail",
       "\x1b[1mbold \x1b[31mredTEXT\x1b[0m tail"},
      {"two changes close together", "abcdefgh", "aXcdeYgh"},
      {"two changes far apart", "abcdefghijklmnopqrst", "Xbcdefghijklmnopqrsx"},
      {"gap across a style", "a\x1b[7mbc\x1b[0md", "X\x1b[7mbc\x1b[0mY"},
      {"wide over narrow", "abcdef", "a日def"},
      {"narrow over wide", "a日def", "abcdef"},
      {"wide shifted by one", "ab日cd", "abc日d"},
      {"wide replaced by wide", "x日本y", "x本日y"},
      {"wide replaced, then a change further on", "日abcdefg", "本abcdefX"},
      {"wide in a new style", "x日y", "x\x1b[1m日\x1b[0my"},
      {"wide to a blank", "日本語", "日本"},
      {"mark added", "cafe!", "cafe\u0301!"},
      {"mark changed", "cafe\u0301!", "cafe\u0300!"},
      {"shorter line", "hello world, long line", "hello"},
      {"slightly shorter line", "hello!!", "hello"},
      {"shorter styled line", "\x1b[44mhello world\x1b[0m", "\x1b[44mhe\x1b[0m"},
      {"longer line", "hi", "hi there"},
      {"cut at the width", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYz"},
      {"rows gone", "a\nb\nc", "a"},
      {"cursor blinks off", inputView("text", 4, true), inputView("text", 4, false)},
      {"cursor blinks on", inputView("text", 4, false), inputView("text", 4, true)},
      {"cursor on a character", inputView("text", 1, true), inputView("text", 1, false)},
      {"cursor moves", inputView("text", 1, true), inputView("text", 3, true)},
  };
  const int width = 30;
  const int height = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term::Renderer renderer;
    Screen screen(width, height);
    screen.apply(renderer.frame(c.before, width, height));
    auto bytes = renderer.frame(c.after, width, height);
    if (c.bytes) {
      EXPECT_EQ(bytes, *c.bytes);
    }
    screen.apply(bytes);
    auto want = repainted(c.after, width, height);
    EXPECT_EQ(screen.cells(), want->cells()) << screen.differences(*want);
    // And the repaint shows the text of the frame.
    auto lines = term::splitLines(c.after);
    for (int r = 0; r < height; ++r) {
      std::string text;
      if (r < static_cast<int>(lines.size())) {
        text = term::cutToWidth(term::stripEscapes(lines[static_cast<std::size_t>(r)]), width);
      }
      text.erase(text.find_last_not_of(' ') + 1);
      EXPECT_EQ(want->row(r), text) << "row " << r;
    }
  }
}

TEST(Renderer, CursorBlinkCostsOneCell) {
  term::Renderer renderer;
  renderer.frame(inputView("text", 4, true), 40, 3);
  EXPECT_EQ(renderer.frame(inputView("text", 4, false), 40, 3), "\x1b[2;7H ");
  EXPECT_EQ(renderer.frame(inputView("text", 4, true), 40, 3), "\x1b[2;7H\x1b[7m \x1b[0m");
}

// Random frames of styled, wide, marked and plain text, sometimes at a new
// size: after each, the screen is that of a full repaint.
TEST(Renderer, RandomFramesMatchAFullRepaint) {
  const std::vector<std::string> pieces = {
      "a",        "b",        " ",          "  ",       "日",      "本",
      "e\u0301",  "\x1b[1m",  "\x1b[31m",   "\x1b[7m",  "\x1b[0m", "\x1b[38;5;4m",
      "\x1b[44m", "\x1b[22m", "\x1b[0;32m", "\x1b[<1z", "\t"};
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  term::Renderer renderer;
  int width = 10;
  int height = 4;
  auto screen = std::make_unique<Screen>(width, height);
  std::vector<std::string> lines(static_cast<std::size_t>(height));
  for (int step = 0; step < 600; ++step) {
    if (pick(25) == 0) {
      int w = 3 + pick(14);
      int h = 1 + pick(6);
      // Only a new size repaints; the same size keeps what is on the screen.
      if (w != width || h != height) screen = std::make_unique<Screen>(w, h);
      width = w;
      height = h;
    }
    lines.resize(static_cast<std::size_t>(height));
    for (auto& line : lines) {
      if (pick(3) != 0) continue;
      if (pick(2) == 0 && !line.empty()) {
        // A small edit keeps most cells, as a redraw usually does.
        line.insert(static_cast<std::size_t>(pick(static_cast<int>(line.size()))),
                    pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))]);
        continue;
      }
      line.clear();
      int count = pick(width + 4);
      for (int i = 0; i < count; ++i) {
        line += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
      }
    }
    std::string view;
    for (std::size_t r = 0; r < lines.size(); ++r) view += (r ? "\n" : "") + lines[r];
    screen->apply(renderer.frame(view, width, height));
    auto want = repainted(view, width, height);
    ASSERT_EQ(screen->cells(), want->cells())
        << "step " << step << "\n"
        << screen->differences(*want) << testing::PrintToString(view);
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
