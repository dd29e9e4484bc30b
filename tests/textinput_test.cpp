/*
 * Checks term::TextInput, a one-line editor fed KeyMsg values: typing at the cursor, cursor keys
 * and deletion, a code-point limit, paste, focus, drawing of cursor and placeholder, horizontal
 * scrolling and blink messages. The fixture focuses the input before each test, since a blurred
 * input ignores keys. Positions and limits are counted in code points.
 */
#include "term/textinput.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/width.hpp"

namespace {

term::KeyMsg control(std::string key) {
  return {.key = std::move(key)};
}
term::KeyMsg text(std::string key) {
  return {.key = std::move(key), .kind = term::KeyKind::Text};
}

class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term::setColorDepth(term::ColorDepth::TrueColor);
    input.focus();
  }
  // One key per byte, so multi-byte text is sent as a single update(text(...)) instead.
  void type(std::string_view s) {
    for (char c : s) input.update(text(std::string(1, c)));
  }
  void press(std::vector<std::string> keys) {
    for (auto& k : keys) input.update(control(k));
  }
  term::TextInput input;
};

// Traced: "helo", left puts the cursor before o at 3; "l" and " " take it to 5, and "日本" inserts
// two code points, ending at 7.
TEST_F(TextInputTest, TypesWholeCodePointsAtTheCursor) {
  type("helo");
  press({"left"});
  input.update(text("l"));
  input.update(text(" "));
  input.update(text("日本"));
  EXPECT_EQ(input.value(), "hell 日本o");
  EXPECT_EQ(input.position(), 7u);
}

struct EditCase {
  const char* name;
  std::size_t start;  // cursor position in "alpha beta gamma"
  std::vector<std::string> keys;
  std::string value;
  std::size_t position;
};

// Every case starts again from the same value. ctrl+w deletes back to the start of the word before
// the cursor, spaces included: from 11 it removes "beta ", from 8 just "be".
TEST_F(TextInputTest, CursorMovementAndDeletion) {
  const EditCase cases[] = {
      {"home", 5, {"home"}, "alpha beta gamma", 0},
      {"ctrl+a", 5, {"ctrl+a"}, "alpha beta gamma", 0},
      {"end", 3, {"end"}, "alpha beta gamma", 16},
      {"ctrl+e", 3, {"ctrl+e"}, "alpha beta gamma", 16},
      {"left stops at start", 1, {"left", "left", "left"}, "alpha beta gamma", 0},
      {"right stops at end", 15, {"right", "right"}, "alpha beta gamma", 16},
      {"backspace", 5, {"backspace"}, "alph beta gamma", 4},
      {"backspace at start", 0, {"backspace"}, "alpha beta gamma", 0},
      {"delete", 0, {"delete"}, "lpha beta gamma", 0},
      {"delete at end", 16, {"delete"}, "alpha beta gamma", 16},
      {"ctrl+u", 6, {"ctrl+u"}, "beta gamma", 0},
      {"ctrl+k", 10, {"ctrl+k"}, "alpha beta", 10},
      {"ctrl+w after word", 10, {"ctrl+w"}, "alpha  gamma", 6},
      {"ctrl+w in spaces", 11, {"ctrl+w"}, "alpha gamma", 6},
      {"ctrl+w mid word", 8, {"ctrl+w"}, "alpha ta gamma", 6},
      {"ctrl+w at start", 0, {"ctrl+w"}, "alpha beta gamma", 0},
  };
  for (const auto& c : cases) {
    input.setValue("alpha beta gamma");
    input.setPosition(c.start);
    press(c.keys);
    EXPECT_EQ(input.value(), c.value) << c.name;
    EXPECT_EQ(input.position(), c.position) << c.name;
  }
}

// With a limit of 4, only 日 of the three typed characters fits, later keys are dropped, and
// setValue cuts to the limit too.
TEST_F(TextInputTest, CharacterLimitCountsCodePoints) {
  input.charLimit = 4;
  type("abc");
  input.update(text("日本語"));
  EXPECT_EQ(input.value(), "abc日");
  type("x");
  EXPECT_EQ(input.value(), "abc日");
  input.setValue("much longer");
  EXPECT_EQ(input.value(), "much");
}

// Line breaks (CR LF as one) and tabs become single spaces and control bytes vanish, leaving 23
// code points inserted at 1, so the cursor ends at 24.
TEST_F(TextInputTest, PasteBecomesOneLineOfPlainText) {
  input.setValue("[]");
  input.setPosition(1);
  input.update(term::KeyMsg{.key = "one\r\ntwo\nthree\tfour\x1b[31m!\x07", .paste = true});
  EXPECT_EQ(input.value(), "[one two three four[31m!]");
  EXPECT_EQ(input.position(), 24u);
}

TEST_F(TextInputTest, BlurredInputIgnoresKeysAndDrawsNoCursor) {
  input.prompt = "> ";
  type("ab");
  EXPECT_EQ(input.view(), "> ab\x1b[7m \x1b[0m");
  input.blur();
  type("cd");
  press({"backspace"});
  EXPECT_EQ(input.value(), "ab");
  EXPECT_EQ(input.view(), "> ab");
}

TEST_F(TextInputTest, CursorIsTheReversedCellUnderIt) {
  input.setValue("abc");
  input.setPosition(1);
  EXPECT_EQ(input.view(), "a\x1b[7mb\x1b[0mc");
}

TEST_F(TextInputTest, PlaceholderWhileEmpty) {
  input.placeholder = "title";
  input.placeholderStyle = {};
  EXPECT_EQ(input.view(), "\x1b[7mt\x1b[0mitle");
  input.blur();
  EXPECT_EQ(input.view(), "title");
}

// Traced: the end cursor needs a cell, so four letters show; five rights from home put the cursor
// at 5, scrolling one; after three backspaces "abcdefg" ends with "defg ".
TEST_F(TextInputTest, ScrollsToKeepTheCursorVisible) {
  input.width = 5;
  type("abcdefghij");
  // The cursor cell at the end takes one of the five cells.
  EXPECT_EQ(term::stripEscapes(input.view()), "ghij ");
  press({"home"});
  EXPECT_EQ(term::stripEscapes(input.view()), "abcde");
  press({"right", "right", "right", "right", "right"});
  EXPECT_EQ(term::stripEscapes(input.view()), "bcdef");
  press({"end", "backspace", "backspace", "backspace"});
  EXPECT_EQ(term::stripEscapes(input.view()), "defg ");
  press({"ctrl+u"});
  EXPECT_EQ(term::stripEscapes(input.view()), " ");
}

// Each wide character takes two cells: "です" plus the cursor needs 5 of 6, adding "語" would need 7.
TEST_F(TextInputTest, ScrollCountsWideCharactersAsTwoCells) {
  input.width = 6;
  input.update(text("日本語です"));
  auto shown = term::stripEscapes(input.view());
  EXPECT_EQ(shown, "です ");
  EXPECT_LE(term::printedWidth(shown), 7);
  press({"home"});
  EXPECT_EQ(term::stripEscapes(input.view()), "日本語");
}

// Running the blink command yields a timer whose message toggles the cursor, and update returns
// true when it acts. A key starts a new chain, so older messages and those of another input return
// false and change nothing.
TEST_F(TextInputTest, BlinkTogglesOnlyForTheCurrentChain) {
  input.setValue("a");
  auto cmd = input.blink();
  ASSERT_TRUE(cmd);
  auto armed = cmd();
  auto timer = armed.as<term::TimerMsg>();
  ASSERT_NE(timer, nullptr);
  auto blinkMsg = timer->fire({});
  ASSERT_TRUE(blinkMsg.is<term::CursorBlinkMsg>());

  EXPECT_TRUE(input.update(blinkMsg));
  EXPECT_EQ(input.view(), "a ");  // cursor off
  input.update(blinkMsg);
  EXPECT_EQ(input.view(), "a\x1b[7m \x1b[0m");

  // A key restarts the chain: the old message is stale and changes nothing.
  input.update(text("b"));
  EXPECT_FALSE(input.update(blinkMsg));
  EXPECT_EQ(input.view(), "ab\x1b[7m \x1b[0m");

  // Another input's blink is not ours.
  term::TextInput other;
  auto otherMsg = other.blink()().as<term::TimerMsg>()->fire({});
  EXPECT_FALSE(input.update(otherMsg));
}

}  // namespace
