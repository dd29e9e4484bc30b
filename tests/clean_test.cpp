// Cleaning text from outside: what could act on the terminal goes, the
// printable text stays as it was.
#include "tui/base/clean.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string>
#include <utility>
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

// What a terminal would draw other than as read: bidirectional controls go,
// the Unicode line separators are line breaks, and bytes that are not UTF-8
// become U+FFFD, so no lone byte (0x9B among them) reaches the terminal.
TEST(Cleaning, DropsBidiControlsAndReplacesInvalidBytes) {
  struct unicodeCase {
    std::string name, in, oneLine, multiLine;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const std::vector<unicodeCase> cases = {
      {"LRE", "a\u202ab", "ab", "ab"},
      {"RLE", "a\u202bb", "ab", "ab"},
      {"PDF", "a\u202cb", "ab", "ab"},
      {"LRO", "a\u202db", "ab", "ab"},
      {"RLO", "Pay \u202egpj.exe\u202c", "Pay gpj.exe", "Pay gpj.exe"},
      {"LRI", "a\u2066b", "ab", "ab"},
      {"RLI", "a\u2067b", "ab", "ab"},
      {"FSI", "a\u2068b", "ab", "ab"},
      {"PDI", "a\u2069b", "ab", "ab"},
      {"line separator", "one\u2028two", "one two", "one\ntwo"},
      {"paragraph separator", "one\u2029two", "one two", "one\ntwo"},
      {"lone 0xFF", "a\xff", "a" + fffd, "a" + fffd},
      {"8-bit CSI",
       "\x9b"
       "2J",
       fffd + "2J", fffd + "2J"},
      {"truncated at the end", "end \xe6\x97", "end " + fffd + fffd, "end " + fffd + fffd},
      {"overlong", "\xc0\xaf", fffd + fffd, fffd + fffd},
      {"surrogate", "\xed\xa0\x80", fffd + fffd + fffd, fffd + fffd + fffd},
      {"past U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd, fffd + fffd + fffd + fffd},
      // Next to what stays: the neighbours of the dropped code points and
      // the punctuation that shares their first bytes.
      {"ellipsis", "wait…", "wait…", "wait…"},
      {"middle dot", "a · b", "a · b", "a · b"},
      {"dash and quotes", "it’s — “so”", "it’s — “so”", "it’s — “so”"},
      {"next to the separators", "\u2027\u202f\u2065\u206a", "\u2027\u202f\u2065\u206a",
       "\u2027\u202f\u2065\u206a"},
      {"box drawing", "├── src", "├── src", "├── src"},
      {"CJK", "日本語のテキスト", "日本語のテキスト", "日本語のテキスト"},
      {"emoji", "done 🎉👍🏽", "done 🎉👍🏽", "done 🎉👍🏽"},
      {"a real U+FFFD", "x\ufffdy", "x\ufffdy", "x\ufffdy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::oneLine(c.in), c.oneLine) << c.name;
    EXPECT_EQ(base::multiLine(c.in), c.multiLine) << c.name;
    // Long texts take the block scan, not the short-field words.
    const std::string pad(40, 'x');
    EXPECT_EQ(base::oneLine(pad + c.in + pad), pad + c.oneLine + pad) << c.name << ", padded";
    EXPECT_EQ(base::multiLine(pad + c.in), pad + c.multiLine) << c.name << ", at the end";
  }
}

// Texts are scanned in blocks and words; a control, a bidirectional control
// or an invalid byte is found wherever it sits, and a clean text (with "©"
// and "…", which share their first bytes with what is dropped) comes back as
// it was, at every length around those sizes.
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
      // Each ends in a byte no clean text holds but inside a character.
      for (std::string_view dropped : {"\u202e", "\u2069", "\u2028", "\x9b", "\xff", "\xe2\x80"}) {
        std::string dirty = text.substr(0, at) + std::string(dropped) + text.substr(at);
        EXPECT_NE(base::oneLine(dirty), dirty) << length << " " << at << " " << dropped.size();
        EXPECT_NE(base::multiLine(dirty), dirty) << length << " " << at << " " << dropped.size();
      }
      std::string kept = text.substr(0, at) + "\xc2\xa9\n…" + text.substr(at);
      EXPECT_EQ(base::multiLine(kept), kept) << length << " " << at;
    }
  }
}

// Typed and pasted text keeps printable code points alone; the edges of each
// control range are where a slip would show.
TEST(IsPrintable, DropsControlsAndKeepsText) {
  const std::vector<std::pair<char32_t, bool>> cases = {
      {0x00, false}, {'\t', false}, {'\n', false}, {0x1b, false},  {0x1f, false},   {' ', true},
      {'a', true},   {'~', true},   {0x7f, false}, {0x80, false},  {0x85, false},   {0x9b, false},
      {0x9f, false}, {0xa0, true},  {0xe9, true},  {0x4e2d, true}, {0x1f600, true},
  };
  for (const auto& [cp, want] : cases) {
    EXPECT_EQ(base::isPrintable(cp), want) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(AppendPrintable, KeepsOnlyWhatStaysOnTheLine) {
  std::string field = "ab";
  base::appendPrintable(field, "c\n\x1b[2Jd\xc2\x9b\te\xc3\xa9");
  EXPECT_EQ(field, "abc[2Jde\xc3\xa9");
}

}  // namespace
