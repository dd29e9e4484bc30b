// libFuzzer target for the input decoder. Any bytes, in any reads with any
// pauses, must give well-formed messages (keys, mouse events, background
// colours), the same messages however the
// bytes are split when no pause is long, and nothing left waiting once the
// input has been quiet. fuzz_test replays the inputs kept in tests/fuzz/input/.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "term/input.hpp"
#include "tests/fuzz/rules.hpp"

namespace inputfuzz {

// One message as a line of text, so runs compare as strings.
inline std::string describe(const term::Msg& msg) {
  if (auto* k = msg.as<term::KeyMsg>()) {
    if (k->paste) return "paste:" + k->key;
    if (k->kind == term::KeyKind::Text) return "text:" + k->key;
    return k->key;
  }
  if (auto* m = msg.as<term::MouseMsg>()) {
    static constexpr const char* buttons[] = {"none",    "left",      "middle",    "right",
                                              "wheelup", "wheeldown", "wheelleft", "wheelright"};
    static constexpr const char* actions[] = {"press", "release", "motion"};
    std::string s = "mouse:";
    s += buttons[static_cast<int>(m->button)];
    s += ' ';
    s += actions[static_cast<int>(m->action)];
    s += ' ' + std::to_string(m->x) + ',' + std::to_string(m->y);
    if (m->shift) s += " shift";
    if (m->alt) s += " alt";
    if (m->ctrl) s += " ctrl";
    return s;
  }
  if (auto* b = msg.as<term::BackgroundColorMsg>()) {
    // As 16-bit channels, the way a terminal writes them.
    auto hex = [](double c) { return static_cast<unsigned>(std::lround(c * 0xffff)); };
    char text[64];
    std::snprintf(text, sizeof text, "background:%04x/%04x/%04x", hex(b->color.red),
                  hex(b->color.green), hex(b->color.blue));
    return text;
  }
  return "other";
}

// The first rule a message breaks, or empty.
inline std::string problemWith(const term::Msg& msg) {
  if (auto* k = msg.as<term::KeyMsg>()) {
    std::size_t codePoints = 0;
    if (k->key.empty()) return "a key without a name";
    if (!fuzzrules::validUtf8(k->key, &codePoints))
      return "a key that is not UTF-8: " + describe(msg);
    if (k->paste) return {};
    for (char c : k->key) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        return "a control byte in a key: " + describe(msg);
      }
    }
    if (k->kind == term::KeyKind::Text && codePoints != 1) {
      return "a typed key of more than one character: " + describe(msg);
    }
    return {};
  }
  if (auto* m = msg.as<term::MouseMsg>()) {
    if (m->x < 0 || m->y < 0) return "a mouse event at a negative cell: " + describe(msg);
    return {};
  }
  if (auto* b = msg.as<term::BackgroundColorMsg>()) {
    for (double c : {b->color.red, b->color.green, b->color.blue}) {
      if (!std::isfinite(c) || c < 0 || c > 1) return "a colour channel outside 0 to 1";
    }
    return {};
  }
  return "a message that is neither key, mouse nor background colour";
}

using Reads = std::vector<std::pair<std::string_view, std::chrono::milliseconds>>;

inline std::vector<std::string> decodeAll(const Reads& reads, std::string* problem) {
  term::Decoder decoder;
  term::InputTime now{};
  std::vector<std::string> out;
  auto collect = [&](std::vector<term::Msg> msgs) {
    for (auto& m : msgs) {
      if (problem->empty()) *problem = problemWith(m);
      out.push_back(describe(m));
    }
  };
  for (auto [bytes, pause] : reads) {
    now += pause;
    collect(decoder.take(now));
    decoder.feed(bytes, now);
    collect(decoder.take(now));
  }
  now += std::chrono::seconds(10);
  collect(decoder.take(now));
  if (problem->empty() && decoder.deadline()) *problem = "bytes still wait after a long quiet";
  return out;
}

// Each read starts with one control byte: its low five bits are the read's
// length, its high three bits the pause before it in steps of 20 ms.
inline std::string check(const std::uint8_t* data, std::size_t size) {
  Reads timed;
  Reads quick;
  std::size_t pos = 0;
  while (pos < size) {
    std::uint8_t control = data[pos++];
    std::size_t length = std::min<std::size_t>(control & 0x1f, size - pos);
    std::string_view bytes(reinterpret_cast<const char*>(data) + pos, length);
    timed.emplace_back(bytes, std::chrono::milliseconds((control >> 5) * 20));
    quick.emplace_back(bytes, std::chrono::milliseconds(1));
    pos += length;
  }
  std::string problem;
  decodeAll(timed, &problem);
  if (!problem.empty()) return problem;
  auto split = decodeAll(quick, &problem);
  if (!problem.empty()) return problem;
  std::string whole;
  for (auto [bytes, pause] : quick) whole += bytes;
  auto once = decodeAll({{whole, std::chrono::milliseconds(0)}}, &problem);
  if (!problem.empty()) return problem;
  if (split != once) return "split reads decode differently from one read";
  return {};
}

}  // namespace inputfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = inputfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "decoder fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
