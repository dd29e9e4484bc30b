#include "tui/orvane/runlog.hpp"

#include <initializer_list>
#include <optional>

#include <simdjson.h>

#include "tui/base/clean.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/jsontext.hpp"

namespace orvane {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// A member read in one pass over its object: the first field with the key,
// as at_key would find it; later duplicates are ignored.
struct member {
  std::string_view key;
  element value;
  bool found = false;
};

// Finds every member in one pass over `o`, stopping once all are found.
void readMembers(object o, std::initializer_list<member*> members) {
  std::size_t left = members.size();
  for (auto field : o) {
    for (member* m : members) {
      if (m->found || field.key != m->key) continue;
      m->value = field.value;
      m->found = true;
      if (--left == 0) return;
      break;
    }
  }
}

// A text member: absent or null reads as empty; any other type fails.
bool textMember(const member& m, std::string_view& out) {
  if (!m.found || m.value.is_null()) return true;
  return m.value.get_string().get(out) == simdjson::SUCCESS;
}

// An optional object member; `present` is false when absent or null.
bool objectMember(const member& m, object& out, bool& present) {
  present = m.found && !m.value.is_null();
  return !present || m.value.get_object().get(out) == simdjson::SUCCESS;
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

// Reads the event at `root` into `ev`, whose content list is reused.
bool readEvent(element root, event& ev) {
  ev.type = ev.role = ev.kind = ev.delta = {};
  ev.content.clear();
  if (root.is_null()) return true;
  object o;
  if (root.get_object().get(o)) return false;
  member type{"type"}, delta{"delta"}, messageField{"message"}, ameField{"assistantMessageEvent"};
  readMembers(o, {&type, &delta, &messageField, &ameField});
  std::string_view unused;
  if (!textMember(type, ev.type) || !textMember(delta, unused)) return false;
  object message;
  bool present = false;
  if (!objectMember(messageField, message, present)) return false;
  if (present) {
    member role{"role"}, content{"content"};
    readMembers(message, {&role, &content});
    if (!textMember(role, ev.role)) return false;
    if (content.found && !content.value.is_null()) {
      simdjson::dom::array items;
      if (content.value.get_array().get(items)) return false;
      for (element item : items) {
        contentItem c;
        if (!item.is_null()) {
          object io;
          if (item.get_object().get(io)) return false;
          member itemType{"type"}, text{"text"};
          readMembers(io, {&itemType, &text});
          if (!textMember(itemType, c.type) || !textMember(text, c.text)) return false;
        }
        ev.content.push_back(c);
      }
    }
  }
  object ame;
  if (!objectMember(ameField, ame, present)) return false;
  if (present) {
    member kind{"type"}, text{"delta"};
    readMembers(ame, {&kind, &text});
    if (!textMember(kind, ev.kind) || !textMember(text, ev.delta)) return false;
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
  member field{"content"};
  readMembers(o, {&field});
  std::string_view content;
  if (!textMember(field, content) || content.empty()) return std::nullopt;
  return std::string(content);
}

void appendLines(std::vector<logEntry>& out, const std::string& when, std::string_view stream,
                 std::string_view text) {
  for (;;) {
    std::size_t nl = text.find('\n');
    std::string_view t = trimmed(text.substr(0, nl));
    if (!t.empty()) out.push_back({when, std::string(stream), std::string(t)});
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

// Trims `s` where it is, sparing a copy.
void trimInPlace(std::string& s) {
  std::string_view t = trimmed(s);
  if (t.empty()) {
    s.clear();
    return;
  }
  std::size_t from = static_cast<std::size_t>(t.data() - s.data());
  s.resize(from + t.size());
  s.erase(0, from);
}

}  // namespace

std::string shortTime(std::string_view ts) {
  if (ts.empty()) return "";
  auto t = base::parseRFC3339(ts);
  if (!t) return "";
  return base::clockTime(*t);
}

std::string cleanText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool skipping = false;
  std::size_t pos = 0;
  auto printable = [&](std::size_t i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    return b >= 32 && b < 127;
  };
  while (pos < s.size()) {
    // Printable ASCII is kept as it is, a run at a time: it is nearly all of a log.
    if (!skipping && printable(pos)) {
      std::size_t end = pos + 1;
      while (end < s.size() && printable(end)) ++end;
      out.append(s, pos, end - pos);
      pos = end;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(s[pos]);
    // Other ASCII needs no decoding either.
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
  std::string_view text = wrapped ? std::string_view(*wrapped) : raw;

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
  // A line is parsed where it lies, the text after it serving as simdjson's
  // padding; only a line near the end is copied, into lineBuf.
  std::string lineBuf;
  std::string chunkBuf;  // the chunk's padded copy: it is unescaped, so never in the text
  event ev;

  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = trimmed(text.substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) continue;
    std::string_view padded = line;
    if (static_cast<std::size_t>(text.data() + text.size() - (line.data() + line.size())) <
        simdjson::SIMDJSON_PADDING) {
      lineBuf.assign(line);
      lineBuf.append(simdjson::SIMDJSON_PADDING, ' ');
      padded = std::string_view(lineBuf.data(), line.size());
    }

    // The time is read only for a line that shows it; most are deltas that
    // join the thinking begun before.
    std::string_view ts;
    std::string_view body = line;
    bool ok = false;
    element root;
    if (!parsePadded(outer, padded).get(root)) {
      object env;
      member tsField{"ts"}, streamField{"stream"}, chunkField{"chunk"};
      std::string_view time, stream, chunk;
      bool envelope = !root.get_object().get(env);
      if (envelope) readMembers(env, {&tsField, &streamField, &chunkField});
      if (envelope && textMember(tsField, time) && textMember(streamField, stream) &&
          textMember(chunkField, chunk) && !chunk.empty()) {
        ts = time;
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
      trimInPlace(cleaned);
      if (!cleaned.empty()) out.push_back({shortTime(ts), "", std::move(cleaned)});
      continue;
    }

    if (ev.type == "message_update" && ev.kind.ends_with("_delta")) {
      if (thinkingWhen.empty()) thinkingWhen = shortTime(ts);
      thinking.append(ev.delta);
      continue;
    }
    std::string when = shortTime(ts);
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
