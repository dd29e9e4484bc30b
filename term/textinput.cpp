/*
 * Keeps one line of text as code points, with a cursor index and a scroll offset, so every edit
 * and move counts characters rather than bytes. Every edit goes through insert or deleteRange;
 * insert applies the character limit, and both then call keepCursorVisible to move the offset so
 * the cursor stays on screen. view draws only the cells from that offset that fit in width. update
 * handles keys while focused and this input's blink messages; each handled key bumps tag_, so the
 * old timer chain's next message no longer matches. Text comes in and goes out as UTF-8 through
 * decode and encode.
 */
#include "term/textinput.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>

#include "term/width.hpp"

namespace term {

namespace {

// Distinguishes the blink timers of several inputs on one screen.
int nextInputId() {
  // Atomic, so inputs built on different threads still get distinct ids; numbering starts at 1.
  static std::atomic<int> next{1};
  return next.fetch_add(1);
}

// Code points of `s`, invalid bytes as U+FFFD.
std::u32string decode(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = 0;
    // utf8proc_iterate returns the code point's byte count or a negative error; on error one byte
    // is replaced and skipped, so "a\xffb" gives a, U+FFFD, b and decoding never stops early.
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      out += U'\uFFFD';
      ++i;
    } else {
      out += static_cast<char32_t>(cp);
      i += static_cast<std::size_t>(n);
    }
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

// One line of plain text: line breaks and tabs become spaces, other control
// characters (escape sequences from a paste among them) are dropped, so
// nothing typed can reach the terminal or the server as a control code.
std::u32string sanitize(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A CRLF pair is skipped at its CR, so the LF alone turns it into one space, not two.
    if (c == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') continue;
    // The Unicode separators break lines too; bidirectional controls would
    // draw the text out of order.
    const bool bidi = (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
    if (c == U'\n' || c == U'\r' || c == U'\t' || c == 0x2028 || c == 0x2029) {
      out += U' ';
    } else if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && !bidi) {
      out += c;
    }
  }
  return out;
}

// Only the ASCII space separates words; sanitize has already turned tabs and line breaks into
// spaces.
bool isSpace(char32_t c) {
  return c == U' ';
}

int cellsOf(char32_t c) {
  return runeWidth(c);
}

}  // namespace

TextInput::TextInput() : id_(nextInputId()) {}

Cmd TextInput::focus() {
  focused_ = true;
  return restartBlink();
}

void TextInput::blur() {
  focused_ = false;
  ++tag_;  // stops the running blink chain
}

std::string TextInput::value() const {
  return encode(value_);
}

void TextInput::setValue(std::string_view text) {
  // Clearing first makes insert start from an empty value, so charLimit cuts the new text from its
  // start and the cursor ends after it.
  value_.clear();
  pos_ = 0;
  offset_ = 0;
  insert(decode(text));
}

void TextInput::setPosition(std::size_t pos) {
  // Clamped to the value's length, then the offset moves so the cursor stays inside the shown
  // width.
  pos_ = std::min(pos, value_.size());
  keepCursorVisible();
}

Cmd TextInput::blink() {
  return restartBlink();
}

Cmd TextInput::restartBlink() {
  cursorOn_ = true;
  // Each restart takes a new tag, so a tick still pending from the previous chain arrives stale
  // and update drops it, rather than two chains running at once.
  int id = id_, tag = ++tag_;
  return tick(blinkInterval, [id, tag](auto) -> Msg { return CursorBlinkMsg{id, tag}; });
}

void TextInput::insert(std::u32string_view text) {
  auto clean = sanitize(text);
  if (charLimit > 0) {
    // Room left under the limit, never below zero: with charLimit 5 and 3 code points held, a
    // 4-character paste keeps its first 2.
    auto room = static_cast<std::size_t>(charLimit) -
                std::min(value_.size(), static_cast<std::size_t>(charLimit));
    if (clean.size() > room) clean.resize(room);
  }
  value_.insert(pos_, clean);
  pos_ += clean.size();
  keepCursorVisible();
}

void TextInput::deleteRange(std::size_t from, std::size_t to) {
  to = std::min(to, value_.size());
  if (from >= to) return;
  value_.erase(from, to - from);
  // A cursor inside the erased span lands on its start; one after it moves left by the span's
  // length, so erasing [2,4) moves 6 to 4.
  if (pos_ > from) pos_ = std::max(from, pos_ - std::min(pos_, to) + from);
  keepCursorVisible();
}

// Skips the spaces left of the cursor, then the word before them, so the cursor ends on that
// word's first character; wordRight mirrors this and ends after the next word.
void TextInput::wordLeft() {
  while (pos_ > 0 && isSpace(value_[pos_ - 1])) --pos_;
  while (pos_ > 0 && !isSpace(value_[pos_ - 1])) --pos_;
}

void TextInput::wordRight() {
  while (pos_ < value_.size() && isSpace(value_[pos_])) ++pos_;
  while (pos_ < value_.size() && !isSpace(value_[pos_])) ++pos_;
}

// Scrolls so that the cursor's cell is inside the `width` cells shown, and
// uses free room on the right to show more of the text to the left.
void TextInput::keepCursorVisible() {
  if (width <= 0) {
    offset_ = 0;
    return;
  }
  // The offset never passes the cursor, which view relies on when it subtracts the two.
  offset_ = std::min(offset_, pos_);
  // A cursor at the end of the value takes one cell of its own, past the text.
  auto cursorCells = [&] { return pos_ < value_.size() ? cellsOf(value_[pos_]) : 1; };
  auto cellsBetween = [&](std::size_t from, std::size_t to) {
    int w = 0;
    for (std::size_t i = from; i < to; ++i) w += cellsOf(value_[i]);
    return w;
  };
  while (offset_ < pos_ && cellsBetween(offset_, pos_) + cursorCells() > width) ++offset_;
  // The loop above moves the offset right until the text before the cursor plus the cursor's cell
  // fit; the loop below moves it back left while the rest still fits. With width 5, "abcdefgh" and
  // the cursor at 8, the offset becomes 4; three backspaces leave "abcde" with the cursor at 5,
  // and the offset goes from 4 back to 1, showing "bcde" and the cursor cell.
  int tail = cellsBetween(pos_, value_.size()) + (pos_ == value_.size() ? 1 : 0);
  // max reserves room on the right for the whole rest of the text, or at least the cursor's cell.
  while (offset_ > 0 && cellsBetween(offset_ - 1, pos_) + std::max(tail, cursorCells()) <= width) {
    --offset_;
  }
}

Cmd TextInput::update(const Msg& msg) {
  if (const auto* b = msg.as<CursorBlinkMsg>()) {
    // Drops other inputs' timers, stale chains and blinks after blur; returning no command ends
    // that chain.
    if (b->id != id_ || b->tag != tag_ || !focused_) return {};
    cursorOn_ = !cursorOn_;
    int id = id_, tag = tag_;
    // The next tick keeps the same tag, so the chain runs until a restart or blur changes it.
    return tick(blinkInterval, [id, tag](auto) -> Msg { return CursorBlinkMsg{id, tag}; });
  }
  const auto* k = msg.as<KeyMsg>();
  if (!k || !focused_) return {};

  const auto& key = k->key;
  // Pasted text of any kind goes through insert and so through sanitize, which drops the control
  // characters in it.
  if (k->kind == KeyKind::Text || k->paste) {
    insert(decode(key));
  } else if (key == "left" || key == "ctrl+b") {
    if (pos_ > 0) --pos_;
  } else if (key == "right" || key == "ctrl+f") {
    if (pos_ < value_.size()) ++pos_;
  } else if (key == "home" || key == "ctrl+a") {
    pos_ = 0;
  } else if (key == "end" || key == "ctrl+e") {
    pos_ = value_.size();
  } else if (key == "alt+left" || key == "alt+b" || key == "ctrl+left") {
    wordLeft();
  } else if (key == "alt+right" || key == "alt+f" || key == "ctrl+right") {
    wordRight();
  } else if (key == "backspace" || key == "ctrl+h") {
    if (pos_ > 0) deleteRange(pos_ - 1, pos_);
  } else if (key == "delete" || key == "ctrl+d") {
    // deleteRange clamps the end to the value, so delete at the end does nothing.
    deleteRange(pos_, pos_ + 1);
  } else if (key == "ctrl+u") {
    deleteRange(0, pos_);
  } else if (key == "ctrl+k") {
    deleteRange(pos_, value_.size());
  } else if (key == "ctrl+w" || key == "alt+backspace") {
    // wordLeft moves the cursor to the word's start, then the span up to the old cursor is erased:
    // "foo bar " with the cursor at 8 becomes "foo ".
    auto end = pos_;
    wordLeft();
    deleteRange(pos_, end);
  } else if (key == "alt+d" || key == "alt+delete") {
    auto start = pos_;
    wordRight();
    auto end = pos_;
    // The cursor goes back before the erase, so it stays where the deleted word began.
    pos_ = start;
    deleteRange(start, end);
  } else {
    // Unhandled keys neither redraw nor restart the blink.
    return {};
  }
  keepCursorVisible();
  // Typing shows the cursor at once and restarts its blink.
  return restartBlink();
}

std::string TextInput::view() const {
  std::string out = promptStyle.render(prompt);
  if (value_.empty() && !placeholder.empty()) {
    auto ph = decode(placeholder);
    // While the blink shows it, the cursor covers the placeholder's first character.
    if (focused_ && cursorOn_) {
      out += cursorStyle.render(encode(ph.substr(0, 1)));
      out += placeholderStyle.render(encode(ph.substr(1)));
    } else {
      out += placeholderStyle.render(placeholder);
    }
    return out;
  }

  // The code points that fit in `width` cells from the scroll offset.
  std::size_t end = value_.size();
  // Code points are taken from the offset while they fit; a wide character that would cross the
  // edge ends the run.
  if (width > 0) {
    int used = 0;
    end = offset_;
    while (end < value_.size() && used + cellsOf(value_[end]) <= width) {
      used += cellsOf(value_[end]);
      ++end;
    }
  }
  auto shown = std::u32string_view(value_).substr(offset_, end - offset_);
  if (!focused_) return out + textStyle.render(encode(shown));

  // Cursor index within the shown slice; keepCursorVisible keeps offset_ at or below pos_.
  auto at = pos_ - offset_;
  out += textStyle.render(encode(shown.substr(0, at)));
  if (pos_ < end) {
    auto under = encode(shown.substr(at, 1));
    out += cursorOn_ ? cursorStyle.render(under) : textStyle.render(under);
    out += textStyle.render(encode(shown.substr(at + 1)));
  } else {
    // At the end of the value the cursor is a space cell, left unstyled while the blink hides it.
    out += cursorOn_ ? cursorStyle.render(" ") : " ";
  }
  return out;
}

}  // namespace term
