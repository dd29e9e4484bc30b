// Text helpers shared by the whole program: UTF-8 code points, Go-style
// padding and quoting, Unicode lower case and trimming.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// One code point read from UTF-8; an invalid byte reads as U+FFFD of length 1.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Reads the code point that starts at `pos` (pos < s.size()).
CodePoint decodeAt(std::string_view s, std::size_t pos);

// All code points of `s`, invalid bytes as U+FFFD.
std::u32string codePoints(std::string_view s);

// `s` with every byte that is not part of a UTF-8 character as U+FFFD.
std::string validUtf8(std::string_view s);

// Appends the UTF-8 encoding of `cp` to `out`.
void appendUtf8(std::string& out, char32_t cp);

// Number of code points (invalid bytes count one each).
std::size_t codePointCount(std::string_view s);

// Removes the last code point of `s` (its bytes back to the character's
// start); nothing when `s` is empty.
void dropLastCodePoint(std::string& s);

// The first `n` code points of `s`.
std::string firstCodePoints(std::string_view s, std::size_t n);

// `%-Ns`: `s` followed by spaces up to `n` code points; never cut.
std::string padRight(std::string_view s, std::size_t n);

// `%Ns`: spaces before `s` up to `n` code points; never cut.
std::string padLeft(std::string_view s, std::size_t n);

// `%q`: double-quoted with Go's escapes; printable Unicode kept as it is.
std::string quote(std::string_view s);

// `s` as one word for a POSIX shell, to paste into a command line: as it
// stands when every byte is a letter, a digit or one of "/._-+@%:,=", else in
// single quotes, inside which a quote itself is written '\''. "" is ''.
std::string shellWord(std::string_view s);

// `%v` of a list of texts: "[a b c]".
std::string listV(const std::vector<std::string>& items);

// Unicode lower and upper case of every code point.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// Removes leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// Removes every leading and trailing code point that occurs in `cutset`.
std::string_view trim(std::string_view s, std::string_view cutset);
std::string_view trimLeft(std::string_view s, std::string_view cutset);
std::string_view trimRight(std::string_view s, std::string_view cutset);

// Splits at every `sep` (non-empty); "" gives one empty item.
std::vector<std::string> split(std::string_view s, std::string_view sep);

// Splits at runs of white space, dropping empty items.
std::vector<std::string> fields(std::string_view s);

// Joins items with `sep`.
std::string join(const std::vector<std::string>& items, std::string_view sep);

}  // namespace base
