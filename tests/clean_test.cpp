// Cleaning text from outside: what could act on the terminal goes, the
// printable text stays as it was.
#include "tui/base/clean.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct cleanCase {
  std::string in, want;
};

TEST(OneLine, KeepsPrintableTextAndDropsWhatCouldMoveTheTerminal) {
  const std::vector<cleanCase> cases = {
      {"plain title — with ünïcode", "plain title — with ünïcode"},
      {"a\tb\nc\rd", "a b c d"},
      {"red \x1b[31mtext\x1b[0m", "red text"},
      {"clear\x1b[2J screen", "clear screen"},
      {"title \x1b]0;window\x07set", "title set"},
      {"title \x1b]0;window\x1b\\set", "title set"},
      {"bell\x07 del\x7f nul", std::string("bell del nul")},
      {"c1 \xc2\x9b"
       "31m",
       "c1 31m"},
      {"cut at the end \x1b", "cut at the end "},
      {"cut in a sequence \x1b[31", "cut in a sequence "},
  };
  for (const auto& c : cases) EXPECT_EQ(base::oneLine(c.in), c.want) << c.in;
}

TEST(MultiLine, KeepsLineBreaksAndDropsTheRest) {
  const std::vector<cleanCase> cases = {
      {"plain — ünïcode\n\n\nbreaks stay", "plain — ünïcode\n\n\nbreaks stay"},
      {"windows\r\nlines\r\n", "windows\nlines\n"},
      {"a\tb", "a b"},
      {"\x1b]2;PWNED\x07make test\nnext", "make test\nnext"},
      {"string \x1b]0;runs\nover lines\x1b\\ends", "string ends"},
      {"\x1b[2Jcleared\x1b[H\x1b[10;5Hmoved\x1b"
       "7",
       "clearedmoved"},
      {"c1 \xc2\x9b"
       "2J\nand \xc2\x85next",
       "c1 2J\nand next"},
      {std::string("nul\0 bell\x07 del\x7f", 15), "nul bell del"},
      {"cut \x1b]8;;http://x", "cut "},
  };
  for (const auto& c : cases) EXPECT_EQ(base::multiLine(c.in), c.want) << c.in;
}

// Texts are scanned in blocks and words; a control is found wherever it
// sits, and a clean text (with "©", which shares its first byte with the C1
// controls) comes back as it was, at every length around those sizes.
TEST(Cleaning, FindsAControlAtEveryPlace) {
  for (std::size_t length = 1; length <= 70; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'x');
      for (std::string_view control : {"\x1b", "\x07", "\x7f", "\xc2\x9b", "\t"}) {
        std::string dirty = text.substr(0, at) + std::string(control) + text.substr(at);
        std::string oneLine = base::oneLine(dirty);
        EXPECT_EQ(oneLine.find_first_of("\x1b\x07\x7f\x9b\t"), std::string::npos)
            << length << " " << at;
      }
      std::string kept = text.substr(0, at) + "\xc2\xa9\n" + text.substr(at);
      EXPECT_EQ(base::multiLine(kept), kept) << length << " " << at;
    }
  }
}

}  // namespace
