#include "term/input.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "term/keys.hpp"

namespace term {
namespace {

constexpr std::string_view pasteEnd = "\x1b[201~";
constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

enum class Utf8Status { Ok, Invalid, Incomplete };

struct Utf8 {
  char32_t cp = 0;
  std::size_t length = 1;  // for Incomplete: the bytes there are so far
  Utf8Status status = Utf8Status::Ok;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
Utf8 decodeUtf8(std::string_view s, std::size_t pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, Utf8Status::Ok};
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, Utf8Status::Invalid};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return {0xFFFD, k, Utf8Status::Incomplete};
    auto c = static_cast<unsigned char>(s[pos + k]);
    if (c < lo || c > hi) return {0xFFFD, 1, Utf8Status::Invalid};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, need + 1, Utf8Status::Ok};
}

// Pasted text with every invalid byte replaced by U+FFFD.
std::string sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    Utf8 u = decodeUtf8(s, pos);
    if (u.status == Utf8Status::Ok) {
      out.append(s.substr(pos, u.length));
      pos += u.length;
    } else {
      out.append(replacement);
      pos += u.status == Utf8Status::Incomplete ? u.length : 1;
    }
  }
  return out;
}

Msg key(std::string name) {
  return KeyMsg{std::move(name), KeyKind::Control, false};
}
Msg text(std::string s) {
  return KeyMsg{std::move(s), KeyKind::Text, false};
}

// What decoding one key at a position gave.
struct Step {
  std::size_t length = 0;   // bytes used
  Msg msg;                  // empty when the bytes are dropped
  bool incomplete = false;  // more bytes are needed to tell
  bool startPaste = false;
  Skipping startSkip = Skipping::none;  // too long: drop the rest of it
};

Step incomplete() {
  return Step{0, {}, true};
}
Step dropped(std::size_t length) {
  return Step{length, {}};
}
Step keyStep(std::size_t length, std::string name) {
  return Step{length, key(std::move(name))};
}

constexpr int noValue = -1;  // an empty parameter
constexpr int bigValue = 1'000'000;

// Decimal parameters separated by ';'; nullopt on anything else (such as the
// ':' sub-parameters this decoder does not know).
std::optional<std::vector<int>> parseParams(std::string_view p) {
  std::vector<int> out;
  int value = noValue;
  for (char c : p) {
    if (c == ';') {
      out.push_back(value);
      value = noValue;
    } else if (c >= '0' && c <= '9') {
      value = std::min(bigValue, (value == noValue ? 0 : value * 10) + (c - '0'));
    } else {
      return std::nullopt;
    }
  }
  if (!p.empty()) out.push_back(value);
  return out;
}

MouseMsg mouseEvent(int cb, int x, int y, bool release) {
  constexpr std::array<MouseButton, 4> buttons{MouseButton::Left, MouseButton::Middle,
                                               MouseButton::Right, MouseButton::None};
  constexpr std::array<MouseButton, 4> wheels{MouseButton::WheelUp, MouseButton::WheelDown,
                                              MouseButton::WheelLeft, MouseButton::WheelRight};
  MouseMsg m;
  m.x = std::max(0, x);
  m.y = std::max(0, y);
  m.shift = (cb & 4) != 0;
  m.alt = (cb & 8) != 0;
  m.ctrl = (cb & 16) != 0;
  int low = cb & 3;
  if (cb & 128) {
    m.button = MouseButton::None;  // buttons 8 to 11 have no name here
  } else if (cb & 64) {
    m.button = wheels[low];
  } else {
    m.button = buttons[low];
  }
  if (cb & 32) {
    m.action = MouseAction::Motion;
  } else if (release) {
    m.action = MouseAction::Release;
  } else {
    m.action = MouseAction::Press;
  }
  return m;
}

// SGR mouse (1006): ESC [ < button ; column ; row, M for a press, m for a
// release, 1-based cells.
Step sgrMouse(std::string_view params, bool release, std::size_t length) {
  auto values = parseParams(params);
  if (!values || values->size() != 3) return dropped(length);
  for (int v : *values) {
    if (v == noValue) return dropped(length);
  }
  auto& v = *values;
  return Step{length, mouseEvent(v[0], v[1] - 1, v[2] - 1, release)};
}

// X10 mouse: ESC [ M and three raw bytes, each value plus 32, 1-based cells.
// A release names no button.
Step x10Mouse(std::string_view s, std::size_t pos, std::size_t length, bool flush) {
  if (pos + length + 3 > s.size()) return flush ? dropped(s.size() - pos) : incomplete();
  auto raw = [&](std::size_t k) { return static_cast<unsigned char>(s[pos + length + k]) - 32; };
  int cb = std::max(0, raw(0));
  bool release = (cb & (3 | 64 | 128)) == 3;
  return Step{length + 3, mouseEvent(cb, raw(1) - 1, raw(2) - 1, release)};
}

Msg csiKey(std::string_view params, char final) {
  auto values = parseParams(params);
  if (!values) return {};
  auto& v = *values;
  if (auto name = csiBareKey(final); !name.empty())
    return v.empty() ? key(std::string(name)) : Msg{};
  int number = 1;
  int mod = 1;
  if (!v.empty()) number = v[0] == noValue ? 1 : v[0];
  if (v.size() == 2) mod = v[1] == noValue ? 1 : v[1];
  if (v.size() > 2 || mod < 1 || mod > 16) return {};
  if (auto name = csiLetterKey(final); !name.empty()) {
    return number == 1 ? key(withModifiers(mod, name)) : Msg{};
  }
  if (final == '^' && v.size() < 2) mod = 5;  // rxvt: ctrl held
  if (final == '@' && v.size() < 2) mod = 6;  // rxvt: ctrl and shift held
  if (final != '~' && final != '^' && final != '@') return {};
  auto name = csiNumberKey(number);
  if (name.empty()) return {};
  return key(withModifiers(mod, name));
}

// ESC [ ...: parameter bytes, then intermediate bytes, then one final byte.
Step csi(std::string_view s, std::size_t pos, bool flush) {
  std::size_t start = pos + 2;
  if (start >= s.size()) return flush ? keyStep(2, "alt+[") : incomplete();
  std::size_t paramEnd = std::string_view::npos;
  bool malformed = false;
  std::size_t j = start;
  for (; j < s.size(); ++j) {
    if (j - pos >= maxSequenceLength) return Step{j - pos, {}, false, false, Skipping::sequence};
    auto b = static_cast<unsigned char>(s[j]);
    if (b >= 0x30 && b <= 0x3f) {
      if (paramEnd != std::string_view::npos) malformed = true;
    } else if (b >= 0x20 && b <= 0x2f) {
      if (paramEnd == std::string_view::npos) paramEnd = j;
    } else if (b >= 0x40 && b <= 0x7e) {
      break;
    } else if (b >= 0x80) {
      malformed = true;
    } else {
      // A control byte cuts the sequence short and is read as a key itself.
      return dropped(j - pos);
    }
  }
  if (j >= s.size()) return flush ? dropped(s.size() - pos) : incomplete();
  std::size_t length = j + 1 - pos;
  if (malformed || paramEnd != std::string_view::npos) return dropped(length);
  std::string_view params = s.substr(start, j - start);
  char final = s[j];
  if (final == 'M' && params.empty()) return x10Mouse(s, pos, length, flush);
  if (final == '[' && params.empty()) {
    // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
    if (pos + length >= s.size()) return flush ? dropped(length) : incomplete();
    char c = s[pos + length];
    if (c >= 'A' && c <= 'E') return keyStep(length + 1, "f" + std::to_string(c - 'A' + 1));
    return dropped(length);
  }
  if ((final == 'M' || final == 'm') && params.starts_with('<')) {
    return sgrMouse(params.substr(1), final == 'm', length);
  }
  if (final == '~' && params == "200") return Step{length, {}, false, true};
  return Step{length, csiKey(params, final)};
}

// ESC O and one byte.
Step ss3(std::string_view s, std::size_t pos, bool flush) {
  if (pos + 2 >= s.size()) return flush ? keyStep(2, "alt+O") : incomplete();
  char c = s[pos + 2];
  if (auto name = ss3Key(c); !name.empty()) return keyStep(3, std::string(name));
  if (c >= 0x20 && c <= 0x7e) return dropped(3);
  return keyStep(2, "alt+O");
}

// One key that does not start with ESC.
Step plainKey(std::string_view s, std::size_t pos, bool flush) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x20 || b == 0x7f) return keyStep(1, controlName(b));
  if (b < 0x80) return Step{1, text(std::string(1, static_cast<char>(b)))};
  Utf8 u = decodeUtf8(s, pos);
  if (u.status == Utf8Status::Incomplete) {
    return flush ? Step{u.length, text(std::string(replacement))} : incomplete();
  }
  if (u.status == Utf8Status::Invalid) return Step{1, text(std::string(replacement))};
  if (u.cp <= 0x9f) return dropped(u.length);  // C1 controls are never typed
  return Step{u.length, text(std::string(s.substr(pos, u.length)))};
}

// "rgb:R/G/B", or "rgba:R/G/B/A" with the alpha left out, each channel one to
// four hex digits and scaled by its own length, as X11 colour names are.
std::optional<RgbColor> colorSpec(std::string_view spec) {
  std::size_t channels = 0;
  auto prefix = [&](std::string_view p) {
    if (spec.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if ((spec[i] | 0x20) != p[i]) return false;
    }
    spec.remove_prefix(p.size());
    return true;
  };
  if (prefix("rgb:")) {
    channels = 3;
  } else if (prefix("rgba:")) {
    channels = 4;
  } else {
    return std::nullopt;
  }
  std::array<double, 4> value{};
  for (std::size_t n = 0; n < channels; ++n) {
    std::size_t slash = spec.find('/');
    if ((slash == std::string_view::npos) != (n + 1 == channels)) return std::nullopt;
    std::string_view part = spec.substr(0, slash);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v, 16);
    if (part.empty() || part.size() > 4 || ec != std::errc{} || end != part.data() + part.size()) {
      return std::nullopt;
    }
    value[n] = v / static_cast<double>((1u << (4 * part.size())) - 1);
    spec.remove_prefix(slash == std::string_view::npos ? spec.size() : slash + 1);
  }
  return RgbColor{value[0], value[1], value[2]};
}

// What an answer says: the background colour, or nothing this program asked.
Msg answer(std::string_view body) {
  constexpr std::string_view background = "11;";
  if (!body.starts_with(background)) return {};
  auto color = colorSpec(body.substr(background.size()));
  if (!color) return {};
  return BackgroundColorMsg{*color};
}

// ESC ] number ; text, ended by BEL or ST (ESC \): an operating system
// command, which only the terminal sends, as an answer. No typed key starts
// ESC ] and a digit, so ESC ] before anything else is alt+].
Step osc(std::string_view s, std::size_t pos, bool flush) {
  std::size_t start = pos + 2;
  if (start >= s.size()) return flush ? keyStep(2, "alt+]") : incomplete();
  if (s[start] < '0' || s[start] > '9') return keyStep(2, "alt+]");
  for (std::size_t j = start; j < s.size(); ++j) {
    if (j - pos >= maxSequenceLength) return Step{j - pos, {}, false, false, Skipping::answer};
    auto b = static_cast<unsigned char>(s[j]);
    if (b == 0x07) return Step{j + 1 - pos, answer(s.substr(start, j - start))};
    if (b == 0x1b) {
      if (j + 1 >= s.size()) return flush ? dropped(s.size() - pos) : incomplete();
      if (s[j + 1] == '\\') return Step{j + 2 - pos, answer(s.substr(start, j - start))};
      return dropped(j - pos);  // cut short: the ESC starts what follows
    }
    // A control byte cuts it short and is read as a key itself.
    if (b < 0x20 || b == 0x7f) return dropped(j - pos);
  }
  // Half an answer that never ends is dropped, not typed.
  return flush ? dropped(s.size() - pos) : incomplete();
}

Step escape(std::string_view s, std::size_t pos, bool flush) {
  if (pos + 1 >= s.size()) return flush ? keyStep(1, "esc") : incomplete();
  char next = s[pos + 1];
  if (next == '[') return csi(s, pos, flush);
  if (next == 'O') return ss3(s, pos, flush);
  if (next == ']') return osc(s, pos, flush);
  if (next == '\x1b') return keyStep(1, "esc");  // ESC ESC: the first is the key itself
  if (std::string_view pair = escPairKey(next); !pair.empty()) return keyStep(2, std::string(pair));
  Step inner = plainKey(s, pos + 1, flush);
  if (inner.incomplete) return inner;
  auto* k = inner.msg.as<KeyMsg>();
  if (k == nullptr || k->key == replacement) return keyStep(1, "esc");
  return keyStep(1 + inner.length, "alt+" + k->key);
}

}  // namespace

void Decoder::feed(std::string_view bytes, InputTime now) {
  pending_.append(bytes);
  last_ = now;
  decode(false);
}

std::vector<Msg> Decoder::take(InputTime now) {
  if (auto due = deadline(); due && now >= *due) decode(true);
  return std::exchange(ready_, {});
}

std::optional<InputTime> Decoder::deadline() const {
  if (pending_.empty() && !inPaste_ && skipping_ == Skipping::none) return std::nullopt;
  return last_ + (inPaste_ ? options_.pasteTimeout : options_.escTimeout);
}

void Decoder::decode(bool flush) {
  std::string_view s = pending_;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (inPaste_) {
      pos = decodePaste(pos, flush);
      if (inPaste_) break;
      continue;
    }
    if (skipping_ == Skipping::sequence) {
      auto b = static_cast<unsigned char>(s[pos]);
      if (b < 0x20 || b == 0x7f) {
        skipping_ = Skipping::none;  // a control byte ends it and is read as a key
        continue;
      }
      ++pos;
      if (b >= 0x40 && b <= 0x7e) skipping_ = Skipping::none;
      continue;
    }
    if (skipping_ == Skipping::answer) {
      if (!skipAnswer(pos, flush)) break;
      continue;
    }
    Step step = s[pos] == '\x1b' ? escape(s, pos, flush) : plainKey(s, pos, flush);
    if (step.incomplete) break;
    if (!step.msg.empty()) ready_.push_back(std::move(step.msg));
    pos += step.length;
    if (step.startPaste) inPaste_ = true;
    skipping_ = step.startSkip;
  }
  pending_.erase(0, pos);
  if (flush) {
    if (inPaste_) endPaste();
    skipping_ = Skipping::none;
  }
}

// One step through an overlong answer: BEL or ST ends it with itself, any
// other control byte ends it and is read next. False when an ESC at the end
// may be the start of ST and must wait for the next read.
bool Decoder::skipAnswer(std::size_t& pos, bool flush) {
  std::string_view s = pending_;
  auto b = static_cast<unsigned char>(s[pos]);
  if (b == 0x1b) {
    if (pos + 1 >= s.size() && !flush) return false;
    if (pos + 1 < s.size() && s[pos + 1] == '\\') pos += 2;
    skipping_ = Skipping::none;
    return true;
  }
  if (b == 0x07) {
    ++pos;
    skipping_ = Skipping::none;
  } else if (b < 0x20 || b == 0x7f) {
    skipping_ = Skipping::none;
  } else {
    ++pos;
  }
  return true;
}

// Pasted bytes are text up to the end marker, ESC bytes included.
std::size_t Decoder::decodePaste(std::size_t pos, bool flush) {
  std::string_view s = std::string_view(pending_).substr(pos);
  if (auto end = s.find(pasteEnd); end != std::string_view::npos) {
    paste_.append(s.substr(0, end));
    endPaste();
    return pos + end + pasteEnd.size();
  }
  std::size_t keep = 0;
  if (!flush) {
    // A tail that may be the start of the end marker waits for the next read.
    for (std::size_t k = std::min(pasteEnd.size() - 1, s.size()); k > 0; --k) {
      if (s.substr(s.size() - k) == pasteEnd.substr(0, k)) {
        keep = k;
        break;
      }
    }
  }
  paste_.append(s.substr(0, s.size() - keep));
  if (flush) endPaste();
  return pos + s.size() - keep;
}

void Decoder::endPaste() {
  inPaste_ = false;
  if (!paste_.empty()) ready_.push_back(KeyMsg{sanitize(paste_), KeyKind::Text, true});
  std::string().swap(paste_);
}

}  // namespace term
