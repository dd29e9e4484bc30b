// JSON text that simdjson refuses only for its strings. A server written in
// JavaScript writes a string cut inside an emoji as a lone surrogate escape
// ("\ud83d"), and stored text may hold bytes that are not UTF-8; one such
// string must not make a whole answer unreadable. The text is parsed as it
// is first; only when that fails for a string reason is it rewritten once,
// with U+FFFD for what cannot be read, and parsed again.
#pragma once

#include <string>
#include <string_view>

#include <simdjson.h>

namespace orvane::jsontext {

// Every byte that is not part of valid UTF-8 becomes U+FFFD's bytes, and every
// \uD800–\uDFFF escape that is not a high one followed by a low one becomes
// \uFFFD. Everything else, valid pairs included, is kept byte for byte.
std::string repaired(std::string_view text);

// Parses `text`, repairing it once when simdjson refuses it for invalid
// UTF-8 or a bad string. With `padded`, `text` must be followed by
// SIMDJSON_PADDING readable bytes and is parsed in place. A text that still
// fails gives the second parse's error.
simdjson::simdjson_result<simdjson::dom::element> parse(simdjson::dom::parser& parser,
                                                        std::string_view text, bool padded = false);

}  // namespace orvane::jsontext
