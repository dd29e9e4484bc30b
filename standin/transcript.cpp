/*
 * Builds synthetic agent run transcripts as newline-delimited JSON. A Writer keeps a clock and an
 * output buffer, and each line() call advances the clock by a fixed step before wrapping an event
 * in an envelope. The envelope holds the timestamp, the stream name and the event serialized to a
 * string, so timestamps strictly rise line by line. transcript() writes a session header, the user
 * prompt, every turn and an optional agent_end. transcriptOfSize() repeats the bench turns, one
 * minute apart, then pads to an exact byte count.
 */
#include "standin/transcript.hpp"

#include <chrono>

namespace standin {

namespace {

using std::chrono::milliseconds;

struct Writer {
  Time at;
  std::string out;

  void line(const json& event, milliseconds step, const char* stream = "stdout") {
    at += step;
    json envelope = {{"ts", rfc3339(at)}, {"stream", stream}, {"chunk", event.dump()}};
    out += envelope.dump();
    out += '\n';
  }

  void message(const char* edge, const char* role, const std::string& text) {
    line({{"type", edge},
          {"message", {{"role", role}, {"content", {{{"type", "text"}, {"text", text}}}}}}},
         milliseconds(40));
  }

  // Text arrives a few characters at a time, as a model streams it.
  void deltas(const char* kind, const std::string& text) {
    std::size_t i = 0, n = 0;
    while (i < text.size()) {
      // Chunk lengths cycle through 3, 10, 8, 6, 4, 11, 9, 7, 5 and repeat, so deltas vary in size
      // between 3 and 11 bytes; substr clips the last one at the end of the text.
      std::size_t len = 3 + (n++ * 7) % 9;
      // Never split a UTF-8 sequence between two deltas.
      while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
        ++len;
      line({{"type", "message_update"},
            {"assistantMessageEvent", {{"type", kind}, {"delta", text.substr(i, len)}}}},
           milliseconds(35));
      i += len;
    }
  }

  void turn(const Turn& t) {
    line({{"type", "turn_start"}}, milliseconds(120));
    if (!t.thinking.empty()) deltas("thinking_delta", t.thinking);
    if (!t.text.empty()) {
      message("message_start", "assistant", "");
      deltas("text_delta", t.text);
      message("message_end", "assistant", t.text);
    }
    for (const auto& tool : t.tools) {
      line({{"type", "tool_call"}, {"name", tool}}, milliseconds(300));
      line({{"type", "tool_result"}, {"name", tool}, {"isError", false}}, milliseconds(2400));
    }
    line({{"type", "turn_end"}}, milliseconds(80));
  }
};

const std::vector<Turn> benchTurns = {
    {"Reading the failing test first, then the handler it drives.",
     "The handler reads the whole body before checking its length.\nI will bound the read and "
     "add a test for the limit.",
     {"read", "bash"}},
    {"", "Tests pass locally; committing the change.", {"edit", "bash"}},
};

}  // namespace

std::string transcript(Time start, const std::string& prompt, const std::vector<Turn>& turns,
                       bool finished) {
  // The first line uses a zero step, so the session line carries exactly `start`.
  Writer w{start, {}};
  w.line({{"type", "session"}, {"version", 3}}, milliseconds(0));
  w.line({{"type", "agent_start"}}, milliseconds(15));
  w.message("message_start", "user", prompt);
  w.message("message_end", "user", prompt);
  for (const auto& t : turns) w.turn(t);
  if (finished) w.line({{"type", "agent_end"}}, milliseconds(60));
  return w.out;
}

std::string transcriptOfSize(Time start, std::size_t bytes) {
  std::string out;
  std::size_t round = 0;
  while (true) {
    std::string more =
        transcript(start + std::chrono::minutes(round), "Continue the bench task.", benchTurns);
    // The +1 keeps at least one byte free after the last whole transcript, so the filler below
    // always gets its newline; when even the first transcript does not fit, the whole output is
    // filler.
    if (out.size() + more.size() + 1 > bytes) break;
    out += more;
    ++round;
  }
  // One plain line takes up what is left; it ends with a newline when it can.
  std::size_t rest = bytes - out.size();
  // rest is 0 only when bytes is 0; with rest 1 the filler is a bare newline.
  if (rest > 0) {
    out.append(rest - 1, '.');
    out += '\n';
  }
  return out;
}

}  // namespace standin
