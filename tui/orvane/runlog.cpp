#include "tui/orvane/runlog.hpp"

#include <simdjson.h>

#include "tui/base/clean.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/jsontext.hpp"

namespace orvane {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// A text member: absent or null reads as empty; any other type fails.
bool textMember(object o, std::string_view key, std::string_view& out) {
  element e;
  auto err = o.at_key(key).get(e);
  if (err == simdjson::NO_SUCH_FIELD) return true;
  if (err) return false;
  if (e.is_null()) return true;
  return e.get_string().get(out) == simdjson::SUCCESS;
}

// An optional object member; `present` is false when absent or null.
bool objectMember(object o, std::string_view key, object& out, bool& present) {
  present = false;
  element e;
  auto err = o.at_key(key).get(e);
  if (err == simdjson::NO_SUCH_FIELD) return true;
  if (err) return false;
  if (e.is_null()) return true;
  present = true;
  return e.get_object().get(out) == simdjson::SUCCESS;
}

struct contentItem {
  std::string_view type;
  std::string_view text;
};

// The coding agent's event; views borrow from the parser that read it.
struct event {
  std::string_view type;
  std::string_view role;
  std::vector<contentItem> content;
  std::string_view kind;   // assistantMessageEvent.type
  std::string_view delta;  // assistantMessageEvent.delta
};

bool readEvent(element root, event& ev) {
  ev = event{};
  if (root.is_null()) return true;
  object o;
  if (root.get_object().get(o)) return false;
  std::string_view unused;
  if (!textMember(o, "type", ev.type) || !textMember(o, "delta", unused)) return false;
  object message;
  bool present = false;
  if (!objectMember(o, "message", message, present)) return false;
  if (present) {
    if (!textMember(message, "role", ev.role)) return false;
    element content;
    auto err = message.at_key("content").get(content);
    if (err != simdjson::NO_SUCH_FIELD) {
      if (err) return false;
      if (!content.is_null()) {
        simdjson::dom::array items;
        if (content.get_array().get(items)) return false;
        for (element item : items) {
          contentItem c;
          if (!item.is_null()) {
            object io;
            if (item.get_object().get(io)) return false;
            if (!textMember(io, "type", c.type) || !textMember(io, "text", c.text)) return false;
          }
          ev.content.push_back(c);
        }
      }
    }
  }
  object ame;
  if (!objectMember(o, "assistantMessageEvent", ame, present)) return false;
  if (present) {
    if (!textMember(ame, "type", ev.kind) || !textMember(ame, "delta", ev.delta)) return false;
  }
  return true;
}

// Parses `text`, which must be followed by SIMDJSON_PADDING readable bytes;
// a string that is not valid text reads as U+FFFD rather than failing the line.
simdjson::simdjson_result<element> parsePadded(simdjson::dom::parser& parser,
                                               std::string_view text) {
  return jsontext::parse(parser, text, true);
}

// Unicode trimming, with ASCII white space handled here first: the shared
// helper is too slow to run on every line of an 8 MiB log.
std::string_view trimmed(std::string_view s) {
  auto ascii = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && ascii(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii(s.back())) s.remove_suffix(1);
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 ||
                     static_cast<unsigned char>(s.back()) >= 0x80)) {
    return base::trimSpace(s);
  }
  return s;
}

// The end of the first JSON value in `s` (which starts with '{'), found by
// matching brackets outside strings; npos when it never closes.
std::size_t firstValueEnd(std::string_view s) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

// The "content" of a whole-log wrapper object, or nothing. A line-delimited
// log has several values, so it is told apart without parsing all of it.
std::optional<std::string> wrapperContent(std::string_view raw) {
  std::string_view t = trimmed(raw);
  if (t.empty() || t.front() != '{') return std::nullopt;
  std::size_t end = firstValueEnd(t);
  if (end != t.size()) return std::nullopt;
  simdjson::dom::parser parser;
  element root;
  if (jsontext::parse(parser, t).get(root)) return std::nullopt;
  object o;
  if (root.get_object().get(o)) return std::nullopt;
  std::string_view content;
  if (!textMember(o, "content", content) || content.empty()) return std::nullopt;
  return std::string(content);
}

void appendLines(std::vector<logEntry>& out, const std::string& when, std::string_view stream,
                 std::string_view text) {
  for (const std::string& line : base::split(text, "\n")) {
    std::string_view t = trimmed(line);
    if (!t.empty()) out.push_back({when, std::string(stream), std::string(t)});
  }
}

}  // namespace

std::string shortTime(std::string_view ts) {
  auto t = base::parseRFC3339(ts);
  if (!t) return "";
  return base::clockTime(*t);
}

std::string cleanText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool skipping = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    // ASCII needs no decoding; it is nearly all of a log.
    if (b < 0x80) {
      ++pos;
      if (skipping) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) skipping = false;
        continue;
      }
      if (b == 27) {
        skipping = true;
      } else if (b == '\t') {
        out += "  ";
      } else if (b == '\n' || (b >= 32 && b != 127)) {
        out.push_back(static_cast<char>(b));
      }
      continue;
    }
    base::CodePoint cp = base::decodeAt(s, pos);
    pos += cp.length;
    // C1 controls (U+0080 to U+009F) act like escapes on many terminals.
    if (skipping || cp.value < 0xa0) continue;
    // The Unicode separators would break a line unseen, and the
    // bidirectional controls would draw it out of order.
    if (cp.value == 0x2028 || cp.value == 0x2029) {
      out.push_back(' ');
      continue;
    }
    if ((cp.value >= 0x202a && cp.value <= 0x202e) || (cp.value >= 0x2066 && cp.value <= 0x2069))
      continue;
    base::appendUtf8(out, cp.value);
  }
  return out;
}

std::vector<logEntry> decodeRunLog(std::string_view raw) {
  std::optional<std::string> wrapped = wrapperContent(raw);
  // One padded copy of the log lets every line be parsed in place.
  simdjson::padded_string log(wrapped ? std::string_view(*wrapped) : raw);
  std::string_view text(log.data(), log.size());

  std::vector<logEntry> out;
  std::string thinking;
  std::string thinkingWhen;
  auto flush = [&] {
    std::string cleaned = cleanText(thinking);
    thinking.clear();
    std::string_view t = trimmed(cleaned);
    if (!t.empty()) appendLines(out, thinkingWhen, "thinking", t);
  };

  simdjson::dom::parser outer;
  simdjson::dom::parser inner;
  std::string chunkBuf;  // the chunk's own padded copy: outer's views die at its next parse
  event ev;

  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = trimmed(text.substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) continue;

    std::string when;
    std::string_view body = line;
    bool ok = false;
    element root;
    if (!parsePadded(outer, line).get(root)) {
      object env;
      std::string_view ts, stream, chunk;
      if (!root.get_object().get(env) && textMember(env, "ts", ts) &&
          textMember(env, "stream", stream) && textMember(env, "chunk", chunk) && !chunk.empty()) {
        when = shortTime(ts);
        chunkBuf.assign(chunk);
        chunkBuf.append(simdjson::SIMDJSON_PADDING, ' ');
        body = std::string_view(chunkBuf.data(), chunk.size());
        element inside;
        ok = !parsePadded(inner, body).get(inside) && readEvent(inside, ev);
      } else {
        ok = readEvent(root, ev);
      }
    }
    if (!ok) {
      std::string cleaned = cleanText(body);
      std::string_view t = trimmed(cleaned);
      if (!t.empty()) out.push_back({when, "", std::string(t)});
      continue;
    }

    if (ev.type == "message_update" && ev.kind.ends_with("_delta")) {
      if (thinkingWhen.empty()) thinkingWhen = when;
      thinking.append(ev.delta);
      continue;
    }
    flush();
    thinkingWhen = when;
    if (ev.type == "session" || ev.type == "agent_start" || ev.type == "agent_end" ||
        ev.type == "turn_start" || ev.type == "turn_end") {
      out.push_back({when, "event", std::string(ev.type)});
    } else if (ev.type == "tool_use" || ev.type == "tool_call" || ev.type == "tool_result") {
      out.push_back({when, "tool", std::string(ev.type)});
    } else if (ev.type == "message_start" || ev.type == "message_end") {
      if (ev.role.empty()) continue;
      for (const contentItem& c : ev.content) {
        std::string cleaned = cleanText(c.text);
        std::string_view t = trimmed(cleaned);
        if (t.empty()) continue;
        if (std::size_t cut = t.find('\n'); cut != std::string_view::npos && cut > 0) {
          t = t.substr(0, cut);
        }
        out.push_back({when, "prompt", base::oneLine(ev.role) + ": " + std::string(t)});
        break;
      }
    } else if (std::string kind = base::oneLine(ev.kind); !kind.empty()) {
      // A kind of nothing but control characters adds no blank event.
      out.push_back({when, "event", std::move(kind)});
    }
  }
  flush();

  if (out.empty()) {
    std::string_view all = text;
    while (!all.empty() && all.back() == '\n') all.remove_suffix(1);
    for (const std::string& line : base::split(all, "\n")) {
      // Cleaned, so that escape sequences from the log never reach the terminal.
      std::string cleaned = cleanText(line);
      std::string_view t = trimmed(cleaned);
      if (!t.empty()) out.push_back({"", "", std::string(t)});
    }
  }
  return out;
}

}  // namespace orvane
