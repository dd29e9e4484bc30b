/*
 * Checks the UTF-8 and string helpers of base, one case table per helper. Across the tables a byte
 * that does not decode counts as a single code point, U+FFFD, so each helper steps over bad input
 * one byte at a time and keeps the valid bytes after it. Each loop names its failing case through
 * SCOPED_TRACE or a streamed message.
 */
#include "tui/base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// decodeAt gives the code point at an offset and the bytes it used. Every rejected form yields
// U+FFFD with length 1, so a reader skips only the lead byte: after "\xe2\x80" then "A", the next
// reads reach the continuation byte and then the A intact.
TEST(TextDecode, ReadsValidSequencesAndRejectsBrokenOnesByteByByte) {
  struct Case {
    std::string bytes;
    char32_t value;
    std::size_t length;
  };
  // Valid rows cover each encoding length from one to four bytes and the highest code point. The
  // last row shows that a NUL byte is read as code point 0, not as an end.
  const std::vector<Case> cases = {
      {"A", U'A', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x80\x94", 0x2014, 3},        // "—"
      {"\xf0\x9f\x9a\x80", 0x1F680, 4},   // rocket
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},  // last code point
      {"\x80", 0xFFFD, 1},                // stray continuation
      {"\xc0\x80", 0xFFFD, 1},            // overlong NUL
      {"\xc1\xbf", 0xFFFD, 1},            // overlong
      {"\xe0\x80\x80", 0xFFFD, 1},        // overlong three-byte
      {"\xf0\x80\x80\x80", 0xFFFD, 1},    // overlong four-byte
      {"\xed\xa0\x80", 0xFFFD, 1},        // surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1},    // past U+10FFFF
      {"\xf5\x80\x80\x80", 0xFFFD, 1},    // impossible lead byte
      {"\xe2\x80", 0xFFFD, 1},            // truncated at the end
      {"\xe2\x80"
       "A",
       0xFFFD, 1},  // broken by an ASCII byte
      {std::string("\0", 1), 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    auto cp = base::decodeAt(c.bytes, 0);
    EXPECT_EQ(cp.value, c.value);
    EXPECT_EQ(cp.length, c.length);
  }
}

// Traced: a (1 byte), the bad byte (1), é (2), the rocket (4), then the two bytes of a cut "—",
// each its own U+FFFD, make six. firstCodePoints keeps whole code points, so 3 takes 4 bytes, and
// a count past the end returns the string unchanged.
TEST(TextDecode, CodePointsCountAndPrefixTreatInvalidBytesAsOneEach) {
  const std::string s = "a\xff\xc3\xa9\xf0\x9f\x9a\x80\xe2\x80";  // a, bad, é, rocket, cut "—"
  EXPECT_EQ(base::codePoints(s), (std::u32string{U'a', 0xFFFD, 0xE9, 0x1F680, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(base::codePointCount(s), 6u);
  EXPECT_EQ(base::codePointCount(""), 0u);
  EXPECT_EQ(base::firstCodePoints(s, 0), "");
  EXPECT_EQ(base::firstCodePoints(s, 3), "a\xff\xc3\xa9");
  EXPECT_EQ(base::firstCodePoints(s, 4), "a\xff\xc3\xa9\xf0\x9f\x9a\x80");
  EXPECT_EQ(base::firstCodePoints(s, 100), s);
}

// Each byte that does not decode becomes the three bytes of U+FFFD, so a cut two-byte tail turns
// into two replacements, while a U+FFFD already present is kept.
TEST(TextDecode, ValidUtf8ReplacesOnlyBrokenBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain é € 😀 \xef\xbf\xbd", "plain é € 😀 \xef\xbf\xbd"},
      {"latin \xe9!", "latin \xef\xbf\xbd!"},
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base::validUtf8(in), out) << in;
}

// The string is edited in place, losing one whole code point from its end whatever its byte
// length.
TEST(TextDecode, DropLastCodePointTakesAWholeCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", ""},
      {"ab", "a"},
      {"aé", "a"},
      {"a€", "a"},
      {"a😀", "a"},
      {"😀", ""},
      // Bytes that are not a whole character go one at a time.
      {"a\x80", "a"},
      {"a\xe2\x82", "a\xe2"}};
  for (const auto& [in, out] : cases) {
    std::string s = in;
    base::dropLastCodePoint(s);
    EXPECT_EQ(s, out) << in;
  }
}

// The values sit on each side of the limits between encoding lengths, and decoding must give the
// same code point back. A surrogate and a value past U+10FFFF have no encoding, so each appends
// U+FFFD.
TEST(TextDecode, AppendUtf8RoundTripsAndReplacesWhatCannotBeEncoded) {
  for (char32_t cp : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
                      char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string out;
    base::appendUtf8(out, cp);
    EXPECT_EQ(base::codePoints(out), std::u32string(1, cp));
  }
  std::string out;
  base::appendUtf8(out, 0xD800);
  base::appendUtf8(out, 0x110000);
  EXPECT_EQ(out, "\xef\xbf\xbd\xef\xbf\xbd");
}

// Length is counted in code points: "—" is three bytes but counts one, so width 3 adds two spaces.
// Input already at or past the width, width 0 included, comes back uncut.
TEST(TextPad, CountsCodePointsNotBytesAndNeverCuts) {
  struct Case {
    std::string in;
    std::size_t width;
    std::string right, left;
  };
  const std::vector<Case> cases = {
      {"ab", 4, "ab  ", "  ab"},
      {"\xe2\x80\x94", 3, "\xe2\x80\x94  ", "  \xe2\x80\x94"},        // "—" is one
      {"\xef\x81\xbb x", 5, "\xef\x81\xbb x  ", "  \xef\x81\xbb x"},  // folder icon glyph
      {"\xf0\x9f\x9a\x80", 2, "\xf0\x9f\x9a\x80 ", " \xf0\x9f\x9a\x80"},
      {"\xff", 2, "\xff ", " \xff"},  // an invalid byte counts one
      {"abcdef", 3, "abcdef", "abcdef"},
      {"", 2, "  ", "  "},
      {"abc", 0, "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(base::padRight(c.in, c.width), c.right);
    EXPECT_EQ(base::padLeft(c.in, c.width), c.left);
  }
}

TEST(TextQuote, EscapesLikeGo) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("a\0b", 3), R"("a\x00b")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x7f", R"("\x7f")"},
      {"\xff", R"("\xff")"},
      {"ok\xc3", R"("ok\xc3")"},              // truncated sequence
      {"\xc0\x80", R"("\xc0\x80")"},          // overlong: each byte shown
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},   // a real U+FFFD is printable
      {"h\xc3\xa9llo \xe2\x80\x94 \xe6\x97\xa5", "\"h\xc3\xa9llo \xe2\x80\x94 \xe6\x97\xa5\""},
      {"\xf0\x9f\x9a\x80 go", "\"\xf0\x9f\x9a\x80 go\""},  // emoji kept
      {"\xc2\x85", R"("\u0085")"},                         // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                         // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},                     // zero-width space (format)
      {"\xef\xbb\xbf", R"("\ufeff")"},                     // byte order mark
      {"\xee\x80\x80", R"("\ue000")"},                     // private use
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},             // supplementary private use
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},             // unassigned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(base::quote(c.in), c.out);
  }
}

// What a shell reads back from the word is the text itself, byte for byte.
TEST(TextShellWord, PlainBytesStandAndAnythingElseIsSingleQuoted) {
  struct Case {
    std::string in, out;
  };
  // Only letters, digits and the marks of the second row stay bare; anything else, the empty
  // string too, is single-quoted, and each quote inside becomes '\'' (close, escaped quote,
  // reopen).
  const std::vector<Case> cases = {
      {"/home/op/shop", "/home/op/shop"},
      {"a-b_c.d+e@f%g:h,i=j", "a-b_c.d+e@f%g:h,i=j"},
      {"", "''"},
      {"/home/op/no git", "'/home/op/no git'"},
      {"it's", R"('it'\''s')"},
      {"'", R"(''\''')"},
      {"$HOME;rm -rf ~", "'$HOME;rm -rf ~'"},
      {R"(a"b`c\d)", R"('a"b`c\d')"},
      {"line\nbreak", "'line\nbreak'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},  // a byte past ASCII is quoted
      {"*", "'*'"},
      {"~", "'~'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(base::shellWord(c.in), c.out);
  }
}

// An empty last item still gets its separating space, leaving a space before the bracket; join
// with no items gives an empty string.
TEST(TextListV, BracketsItemsSeparatedBySingleSpaces) {
  EXPECT_EQ(base::listV({}), "[]");
  EXPECT_EQ(base::listV({"a"}), "[a]");
  EXPECT_EQ(base::listV({"a", "b c", ""}), "[a b c ]");
  EXPECT_EQ(base::join({"x", "y", "z"}, ", "), "x, y, z");
  EXPECT_EQ(base::join({}, ","), "");
}

// Lowering goes code point by code point; a bad byte becomes the three bytes of U+FFFD, so the
// output can be longer than the input.
TEST(TextToLower, LowersEveryCodePoint) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"HeLLo", "hello"},
      {"\xc3\x80\xc3\x89\xc3\x8e", "\xc3\xa0\xc3\xa9\xc3\xae"},  // ÀÉÎ
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x83"},  // ΣΑΣ, no final sigma
      {"TSK-160 \xf0\x9f\x9a\x80", "tsk-160 \xf0\x9f\x9a\x80"},
      {"A\xff", "a\xef\xbf\xbd"},  // an invalid byte becomes U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(base::toLower(c.in), c.out);
  }
}

// A bad byte is not white space, so it stops the trim and, unlike in toLower, stays raw.
TEST(TextTrim, TrimSpaceUsesUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {" \t\n x y \r\n\v\f", "x y"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},      // no-break and ideographic space
      {"\xe2\x80\x83x\xc2\x85", "x"},      // em space, NEL
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // zero-width space is not white space
      {"   ", ""},
      {"", ""},
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(base::trimSpace(c.in), c.out);
  }
}

// The cutset is a set of code points, so its order does not matter: "ba" strips a and b from
// "ab-cab", leaving "-c". An empty cutset strips nothing.
TEST(TextTrim, CutsetIsASetOfCodePoints) {
  struct Case {
    std::string in, cutset, both, left, right;
  };
  const std::vector<Case> cases = {
      {"--x--", "-", "x", "x--", "--x"},
      {"\xe2\x80\x94x\xe2\x80\x94", "\xe2\x80\x94", "x", "x\xe2\x80\x94", "\xe2\x80\x94x"},
      {"ab-cab", "ba", "-c", "-cab", "ab-c"},
      {"aaa", "a", "", "", ""},
      {"abc", "", "abc", "abc", "abc"},
      {"", "x", "", "", ""},
      // The lead byte of "—" alone must not match part of "—".
      {"\xe2\x80\x94", "\xe2", "\xe2\x80\x94", "\xe2\x80\x94", "\xe2\x80\x94"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in) + " cut " + testing::PrintToString(c.cutset));
    EXPECT_EQ(base::trim(c.in, c.cutset), c.both);
    EXPECT_EQ(base::trimLeft(c.in, c.cutset), c.left);
    EXPECT_EQ(base::trimRight(c.in, c.cutset), c.right);
  }
}

// n separators give n+1 pieces, so "" gives one empty piece, "," gives two, and a trailing
// separator leaves an empty last piece. An empty separator splits between whole code points.
TEST(TextSplit, MatchesGoStringsSplit) {
  struct Case {
    std::string in, sep;
    Strings out;
  };
  const std::vector<Case> cases = {
      {"a,b,,c", ",", {"a", "b", "", "c"}},
      {"", ",", {""}},
      {",", ",", {"", ""}},
      {"abc", ",", {"abc"}},
      {"a::b::", "::", {"a", "b", ""}},
      {"a\xe2\x80\x94"
       "b",
       "\xe2\x80\x94",
       {"a", "b"}},
      {"a\xe2\x80\x94", "", {"a", "\xe2\x80\x94"}},  // empty separator: code points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in) + " at " + testing::PrintToString(c.sep));
    EXPECT_EQ(base::split(c.in, c.sep), c.out);
  }
}

// Unlike split, fields yields no empty pieces: blank input gives none, and a run of Unicode white
// space is one break.
TEST(TextSplit, FieldsSplitsAtRunsOfWhiteSpace) {
  struct Case {
    std::string in;
    Strings out;
  };
  const std::vector<Case> cases = {
      {"  a b\t\nc  ", {"a", "b", "c"}},
      {"", {}},
      {" \t ", {}},
      {"one", {"one"}},
      {"a\xc2\xa0"
       "b\xe3\x80\x80"
       "c",
       {"a", "b", "c"}},
      {"x\xff y", {"x\xff", "y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(base::fields(c.in), c.out);
  }
}

}  // namespace
