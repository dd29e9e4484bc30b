#include "term/keys.hpp"

#include <algorithm>
#include <array>

namespace term {
namespace {

struct LetterKey {
  char final;
  std::string_view name;
};

// CSI keys ending in a letter, plain or as "1;mod".
constexpr std::array<LetterKey, 10> csiLetterKeys{{
    {'A', "up"},
    {'B', "down"},
    {'C', "right"},
    {'D', "left"},
    {'H', "home"},  // xterm, normal cursor mode
    {'F', "end"},   // xterm, normal cursor mode
    {'P', "f1"},    // xterm sends F1-F4 this way when a modifier is held
    {'Q', "f2"},
    {'R', "f3"},
    {'S', "f4"},
}};

// CSI keys that take no parameters at all.
constexpr std::array<LetterKey, 5> csiBareKeys{{
    {'Z', "shift+tab"},
    {'a', "shift+up"},  // rxvt
    {'b', "shift+down"},
    {'c', "shift+right"},
    {'d', "shift+left"},
}};

// SS3 keys: ESC O and one byte.
constexpr std::array<LetterKey, 15> ss3Keys{{
    {'A', "up"},  // application cursor mode
    {'B', "down"},
    {'C', "right"},
    {'D', "left"},
    {'H', "home"},
    {'F', "end"},
    {'P', "f1"},  // xterm, vt100
    {'Q', "f2"},
    {'R', "f3"},
    {'S', "f4"},
    {'M', "enter"},    // keypad enter in application keypad mode
    {'a', "ctrl+up"},  // rxvt
    {'b', "ctrl+down"},
    {'c', "ctrl+right"},
    {'d', "ctrl+left"},
}};

struct NumberKey {
  int number;
  std::string_view name;
};

// CSI number ~ keys (and rxvt's ^ and @ forms).
constexpr std::array<NumberKey, 20> csiNumberKeys{{
    {1, "home"},                                // vt220 Find: the Linux console, tmux, screen
    {2, "insert"}, {3, "delete"}, {4, "end"},   // vt220 Select: the Linux console, tmux, screen
    {5, "pgup"},   {6, "pgdown"}, {7, "home"},  // rxvt
    {8, "end"},                                 // rxvt
    {11, "f1"},                                 // rxvt, older xterm
    {12, "f2"},    {13, "f3"},    {14, "f4"},  {15, "f5"},  {17, "f6"},  {18, "f7"},
    {19, "f8"},    {20, "f9"},    {21, "f10"}, {23, "f11"}, {24, "f12"},
}};

template <class Table>
std::string_view letterKey(const Table& table, char final) {
  auto it = std::find_if(table.begin(), table.end(),
                         [final](const LetterKey& k) { return k.final == final; });
  return it == table.end() ? std::string_view{} : it->name;
}

}  // namespace

// C0 control bytes and DEL. Ctrl+H, ctrl+I and ctrl+M arrive as the very
// bytes of backspace, tab and enter, so they carry those names.
std::string controlName(unsigned char b) {
  switch (b) {
    case 0x00:
      return "ctrl+@";
    case 0x08:
    case 0x7f:
      return "backspace";
    case 0x09:
      return "tab";
    case 0x0a:
    case 0x0d:
      return "enter";
    case 0x1b:
      return "esc";
    case 0x1c:
      return "ctrl+\\";
    case 0x1d:
      return "ctrl+]";
    case 0x1e:
      return "ctrl+^";
    case 0x1f:
      return "ctrl+_";
    default:
      return std::string("ctrl+") + static_cast<char>('a' + b - 1);
  }
}

// xterm's modifier parameter is 1 + a bit mask: shift 1, alt 2, ctrl 4,
// meta 8 (taken as alt).
std::string withModifiers(int mod, std::string_view base) {
  int bits = mod - 1;
  std::string name;
  if (bits & (2 | 8)) name += "alt+";
  if (bits & 4) name += "ctrl+";
  if (bits & 1) name += "shift+";
  name += base;
  return name;
}

std::string_view csiLetterKey(char final) {
  return letterKey(csiLetterKeys, final);
}

std::string_view csiBareKey(char final) {
  return letterKey(csiBareKeys, final);
}

std::string_view ss3Key(char c) {
  return letterKey(ss3Keys, c);
}

std::string_view csiNumberKey(int number) {
  auto it = std::find_if(csiNumberKeys.begin(), csiNumberKeys.end(),
                         [number](const NumberKey& k) { return k.number == number; });
  return it == csiNumberKeys.end() ? std::string_view{} : it->name;
}

std::string_view escPairKey(char c) {
  // The Linux console sends ESC TAB for shift+tab, as do terminals whose
  // terminfo says so (kcbt=\E\t); alt+tab mostly goes to the window manager.
  return c == '\t' ? "shift+tab" : std::string_view{};
}

}  // namespace term
