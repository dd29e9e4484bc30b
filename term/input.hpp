// Input decoding: the bytes a terminal sends, turned into key and mouse
// messages and the terminal's answer to the background colour query. The
// decoder does no I/O, so it is tested (and fuzzed) with plain bytes and
// times.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"

namespace term {

using InputTime = std::chrono::steady_clock::time_point;

struct DecoderOptions {
  // Quiet time after which a waiting ESC is the escape key itself.
  std::chrono::milliseconds escTimeout{50};
  // Quiet time after which a paste whose end marker never came is delivered.
  std::chrono::milliseconds pasteTimeout{1000};
};

// Longest control sequence or terminal answer kept; a longer one is skipped
// to its end.
inline constexpr std::size_t maxSequenceLength = 64;

// What the decoder is dropping: nothing, an overlong control sequence (to its
// final byte) or an overlong answer (to its BEL or ST).
enum class Skipping { none, sequence, answer };

class Decoder {
 public:
  Decoder() = default;
  explicit Decoder(DecoderOptions options) : options_(options) {}

  // Bytes as they were read, with the time they arrived.
  void feed(std::string_view bytes, InputTime now);

  // Every message complete at `now`, in order. Bytes that still wait for
  // more (an ESC, half a sequence or a UTF-8 character) are settled once
  // `now` reaches `deadline()`.
  std::vector<Msg> take(InputTime now);

  // When the waiting bytes will be settled; nullopt when nothing waits.
  std::optional<InputTime> deadline() const;

 private:
  void decode(bool flush);
  std::size_t decodePaste(std::size_t pos, bool flush);
  bool skipAnswer(std::size_t& pos, bool flush);
  void endPaste();

  DecoderOptions options_;
  std::string pending_;  // bytes not decoded yet
  InputTime last_{};     // when bytes last arrived
  bool inPaste_ = false;
  std::string paste_;
  Skipping skipping_ = Skipping::none;
  std::vector<Msg> ready_;
};

}  // namespace term
