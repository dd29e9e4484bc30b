// A single-line text input: focus, a character limit, a display width with
// horizontal scrolling, cursor movement, deletion and paste.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "term/msg.hpp"
#include "term/style.hpp"

namespace term {

// Delivered by the blink timer of the input with `id`; a stale `tag` (the
// cursor moved or focus changed since) is ignored.
struct CursorBlinkMsg {
  int id = 0;
  int tag = 0;
};

class TextInput {
 public:
  TextInput();

  std::string prompt;       // drawn before the text
  std::string placeholder;  // drawn, dim, while the value is empty
  int charLimit = 0;        // most code points the value may hold; 0 for no limit
  int width = 0;            // cells of text shown at once; 0 shows all of it
  Style promptStyle;
  Style textStyle;
  Style placeholderStyle{.fg = "8"};
  Style cursorStyle{.reverse = true};
  std::chrono::milliseconds blinkInterval{530};

  // Focus starts the cursor blinking; a blurred input ignores keys and draws
  // no cursor.
  Cmd focus();
  void blur();
  bool focused() const { return focused_; }

  std::string value() const;
  // Replaces the value (cut to the limit, line breaks as spaces) and puts the
  // cursor at its end.
  void setValue(std::string_view text);

  // Cursor position in code points.
  std::size_t position() const { return pos_; }
  void setPosition(std::size_t pos);

  // Starts the blink timer; the program's first command for a form.
  Cmd blink();

  // Keys while focused, and this input's blink messages.
  Cmd update(const Msg& msg);

  std::string view() const;

 private:
  void insert(std::u32string_view text);
  void deleteRange(std::size_t from, std::size_t to);
  void wordLeft();
  void wordRight();
  void keepCursorVisible();
  Cmd restartBlink();

  std::u32string value_;
  std::size_t pos_ = 0;
  std::size_t offset_ = 0;  // first code point shown
  bool focused_ = false;
  bool cursorOn_ = true;
  int id_;
  int tag_ = 0;
};

}  // namespace term
