// Run transcripts: envelopes, events, the thinking buffer and the fallbacks.
#include "tui/orvane/runlog.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"

namespace orvane {
// Lives in namespace orvane so gtest finds it by argument-dependent lookup when a failed EXPECT_EQ
// prints a logEntry or a vector of them; each entry shows as {when|stream|line}, so an empty
// stream or when reads as two bars side by side.
void PrintTo(const logEntry& e, std::ostream* os) {
  *os << "{" << e.when << "|" << e.stream << "|" << e.line << "}";
}
}  // namespace orvane

namespace {

using orvane::logEntry;

// The clock's reads of the local zone follow TZ only once tzset has run, so
// it runs when the zone is set and again once the old one is back.
class runLogTest : public ::testing::Test {
 protected:
  // Runs before each test body, so every decodeRunLog and shortTime call below sees TZ set to UTC.
  void SetUp() override {
    // The guard is built here instead of in the constructor, so the zone is changed only for the
    // span between SetUp and TearDown.
    utc_.emplace("TZ", "UTC");
    ::tzset();
  }
  void TearDown() override {
    // Dropping the guard must come before tzset: the other way round, tzset would reread UTC and
    // the process would keep reading UTC after the old value is back.
    utc_.reset();
    ::tzset();
  }

  // Held in an optional so that SetUp and TearDown, not the fixture's lifetime, decide when the
  // variable is set and put back.
  std::optional<testsupport::scopedEnv> utc_;
};

// A line envelope around `chunk` at 10:00:`second`.
std::string envelope(int second, const std::string& chunk) {
  // The text is 20 characters plus the terminator, e.g. second 5 gives 2026-03-04T10:00:05Z, so 32
  // bytes leave room.
  char ts[32];
  std::snprintf(ts, sizeof ts, "2026-03-04T10:00:%02dZ", second);
  // nlohmann::json keeps object keys sorted, so the line comes out with chunk, stream and ts in
  // that order; the trailing newline lets envelopes be joined into a log of many lines.
  return nlohmann::json{{"ts", ts}, {"stream", "stdout"}, {"chunk", chunk}}.dump() + "\n";
}

// Builds a message_update event carrying one streamed piece; the cases also pass thinking_delta
// and toolcall_end as kind, and both text_delta and thinking_delta pieces are expected under the
// thinking stream. No newline is added, since it is meant to sit inside an envelope's chunk.
std::string delta(const std::string& text, const std::string& kind = "text_delta") {
  return nlohmann::json{{"type", "message_update"},
                        {"assistantMessageEvent", {{"type", kind}, {"delta", text}}}}
      .dump();
}

// Gives only {"type":...} without a newline; the bare-event cases add the newline themselves.
std::string event(const std::string& type) {
  return nlohmann::json{{"type", type}}.dump();
}

// The role and text parts mirror a message event; the expected prompt entries put the role in
// front, as in user: first.
std::string message(const std::string& type, const std::string& role,
                    const std::vector<std::string>& texts) {
  // Started as an explicit array so that an empty texts list still dumps as [] rather than null.
  nlohmann::json content = nlohmann::json::array();
  // Each string becomes its own text part, which lets the prompt case check that a blank part and
  // everything after the first newline are left out.
  for (const auto& t : texts) content.push_back({{"type", "text"}, {"text", t}});
  return nlohmann::json{{"type", type}, {"message", {{"role", role}, {"content", content}}}}.dump();
}

// Each case decodes a whole raw log and compares the full list of entries, so the order and the
// time of entries are checked along with their text.
TEST_F(runLogTest, decodesTheCasesThatMatter) {
  // name only tags a failing case; want lists the entries in the order decodeRunLog must return
  // them.
  struct logCase {
    std::string name;
    std::string raw;
    std::vector<logEntry> want;
  };
  // Traced: in the third case turn_start at 10:00:01 times the buffer, Hello and world join, and
  // the newline inside the thinking_delta splits it into two entries, both at 10:00:01. In the
  // fifth, the plain line at 10:00:02 comes out first and the joined thinking keeps its own
  // 10:00:01. A chunk of null yields nothing, so that log falls back to plain lines, the first
  // being the envelope line itself.
  const std::vector<logCase> cases = {
      {"empty log", "", {}},
      {"blank lines only", "\n  \n\t\n", {}},
      {"deltas join into lines, timed by the event before",
       envelope(1, event("turn_start")) + envelope(2, delta("Hello ")) +
           envelope(3, delta("world\nsecond", "thinking_delta")) + envelope(4, delta(" line")),
       {{"10:00:01", "event", "turn_start"},
        {"10:00:01", "thinking", "Hello world"},
        {"10:00:01", "thinking", "second line"}}},
      {"deltas with no event before take the first delta's time",
       envelope(5, delta("a")) + envelope(6, delta("b")) + envelope(7, event("turn_end")),
       {{"10:00:05", "thinking", "ab"}, {"10:00:07", "event", "turn_end"}}},
      {"a plain line between deltas comes before the thinking",
       envelope(1, delta("think")) + envelope(2, "plain output") + envelope(3, delta("ing")),
       {{"10:00:02", "", "plain output"}, {"10:00:01", "thinking", "thinking"}}},
      {"a prompt keeps its first line",
       envelope(1, message("message_start", "user", {"  ", "\x1b[1mfirst\x1b[0m\nsecond"})),
       {{"10:00:01", "prompt", "user: first"}}},
      {"a message without role adds nothing but still flushes",
       envelope(1, delta("x")) + envelope(2, message("message_end", "", {"text"})),
       {{"10:00:01", "thinking", "x"}}},
      {"tool and event kinds",
       envelope(1, event("tool_call")) + envelope(2, event("session")) +
           envelope(3, delta("", "toolcall_end")) + envelope(4, event("unknown")),
       {{"10:00:01", "tool", "tool_call"},
        {"10:00:02", "event", "session"},
        {"10:00:03", "event", "toolcall_end"}}},
      {"two objects in one chunk stay one plain entry",
       envelope(1, "{\"type\":\"turn_start\"}\n{\"type\":\"turn_end\"}"),
       {{"10:00:01", "", "{\"type\":\"turn_start\"}\n{\"type\":\"turn_end\"}"}}},
      {"an unparsable time gives an empty when",
       "{\"ts\":\"yesterday\",\"stream\":\"stdout\",\"chunk\":\"hello\"}\n",
       {{"", "", "hello"}}},
      {"unicode white space is trimmed too",
       "\xc2\xa0 spaced \xe3\x80\x80\n",
       {{"", "", "spaced"}}},
      {"plain text lines are cleaned",
       "\x1b[31mred\x1b[0m text\r\n\tindented\x07\n\n",
       {{"", "", "red text"}, {"", "", "indented"}}},
      {"events producing nothing fall back to the plain lines",
       envelope(1, "null") + "{\"type\":\"agent_thing\"}\n",
       {{"", "", nlohmann::json::parse(envelope(1, "null")).dump()},
        {"", "", "{\"type\":\"agent_thing\"}"}}},
      {"bare event lines work without envelopes",
       event("agent_start") + "\n" + event("tool_result") + "\n",
       {{"", "event", "agent_start"}, {"", "tool", "tool_result"}}},
      {"an event with a wrong type is plain text", "{\"type\":5}\n", {{"", "", "{\"type\":5}"}}},
      {"an envelope with an empty chunk is read as an event",
       "{\"ts\":\"2026-03-04T10:00:01Z\",\"chunk\":\"\",\"type\":\"turn_end\"}\n",
       {{"", "event", "turn_end"}}},
      {"the whole-log wrapper",
       nlohmann::json{{"content", envelope(9, event("agent_end")) + "tail"}}.dump(),
       {{"10:00:09", "event", "agent_end"}, {"", "", "tail"}}},
      {"a wrapper with empty content is the log itself",
       "{\"content\":\"\"}",
       {{"", "", "{\"content\":\"\"}"}}},
      {"a role and an event kind are cleaned like the text",
       envelope(1, message("message_start", "us\x1b[2Jer\x07", {"hi\xc2\x85"})) +
           envelope(2, delta("",
                             "tool\x1b]2;PWNED\x07"
                             "call_end\x7f")),
       {{"10:00:01", "prompt", "user: hi"}, {"10:00:02", "event", "toolcall_end"}}},
  };
  // The case name is streamed after the check because one EXPECT_EQ serves the whole table;
  // without it a failure would not say which case broke.
  for (const auto& c : cases) {
    EXPECT_EQ(orvane::decodeRunLog(c.raw), c.want) << c.name;
  }
}

// The benchmark's log in small: deltas joined across a message, a tool call
// and the turn's end, each line in the shape the agent writes.
TEST_F(runLogTest, decodesALogShapedLikeTheAgentsOwn) {
  // The deltas at seconds 3 to 5 and 7 are pieces of one thinking stream, cut apart by a message,
  // a tool call and the end of the turn.
  const std::string log =
      envelope(1, event("turn_start")) +
      envelope(2, message("message_start", "assistant", {"Planning"})) +
      envelope(3, delta("checking the next file ")) + envelope(4, delta("the build passes.\n")) +
      envelope(5, delta("checking the next file ")) +
      envelope(6,
               nlohmann::json{
                   {"type", "tool_call"}, {"name", "bash"}, {"args", {{"cmd", "make -j2 test"}}}}
                   .dump()) +
      envelope(7, delta("checking the next file ")) + envelope(8, event("turn_end"));
  // Traced: the message at 10:00:02 becomes a prompt and times the deltas after it; the newline
  // ending the delta at 4 closes the first line; the delta at 5 opens a new buffer still timed
  // 10:00:02, which the tool call at 6 flushes with its trailing space trimmed, before its own
  // entry; the delta at 7 is timed by that tool call and flushed by turn_end.
  const std::vector<logEntry> want = {
      {"10:00:01", "event", "turn_start"},
      {"10:00:02", "prompt", "assistant: Planning"},
      {"10:00:02", "thinking", "checking the next file the build passes."},
      {"10:00:02", "thinking", "checking the next file"},
      {"10:00:06", "tool", "tool_call"},
      {"10:00:06", "thinking", "checking the next file"},
      {"10:00:08", "event", "turn_end"},
  };
  // Compared as one vector, so an entry in the wrong place fails the test even when every entry is
  // present.
  EXPECT_EQ(orvane::decodeRunLog(log), want);
}

// Lines as another writer might send them: keys in any order or twice (the
// first one counts), escapes, missing or odd values, and broken lines.
TEST_F(runLogTest, oddEnvelopesAndEventsKeepTheirReading) {
  // Appended after an odd line to show that the lines following it are still read as usual; ended
  // is the entry that must result.
  const std::string end = envelope(9, event("turn_end"));
  const logEntry ended{"10:00:09", "event", "turn_end"};
  struct oddCase {
    std::string name;
    std::string raw;
    std::vector<logEntry> want;
  };
  // Worked readings: 12:00:01.123456+02:00 shows as 10:00:01 because the offset is applied and the
  // fraction dropped. With duplicate keys the first value counts, and a first value that is null
  // or of the wrong type is not replaced by a later one, so such a line is read as a bare event by
  // its own type. A delta whose time cannot be read takes the time of the next delta, 10:00:02.
  const std::vector<oddCase> cases = {
      {"keys in any order",
       R"({"chunk":"{\"type\":\"turn_start\"}","stream":"stdout","ts":"2026-03-04T10:00:01Z"})"
       "\n",
       {{"10:00:01", "event", "turn_start"}}},
      {"a time with a fraction and an offset",
       R"({"ts":"2026-03-04T12:00:01.123456+02:00","chunk":"{\"type\":\"turn_start\"}"})"
       "\n",
       {{"10:00:01", "event", "turn_start"}}},
      {"the first of duplicate envelope keys counts",
       R"({"ts":"2026-03-04T10:00:01Z","ts":"2026-03-04T10:00:02Z","stream":"stdout",)"
       R"("chunk":"{\"type\":\"turn_start\"}","chunk":"{\"type\":\"agent_end\"}"})"
       "\n",
       {{"10:00:01", "event", "turn_start"}}},
      {"the first of duplicate event keys counts",
       envelope(1, R"({"type":"turn_start","type":"agent_end"})") +
           envelope(2, R"({"type":"message_update","assistantMessageEvent":)"
                       R"({"type":"text_delta","delta":"one","delta":"two"},)"
                       R"("assistantMessageEvent":{"type":"text_delta","delta":"three"}})") +
           envelope(3, R"({"type":"message_start","message":{"role":"user","role":"bot",)"
                       R"("content":[{"text":"first","text":"second"}]},"message":null})"),
       {{"10:00:01", "event", "turn_start"},
        {"10:00:01", "thinking", "one"},
        {"10:00:03", "prompt", "user: first"}}},
      {"a duplicate after a null or a wrong type is not read",
       R"({"ts":"2026-03-04T10:00:01Z","chunk":null,"chunk":"{\"type\":\"turn_start\"}",)"
       R"("type":"agent_end"})"
       "\n" +
           envelope(2, R"({"type":"turn_start","message":null,"message":{"role":5}})") +
           R"({"ts":"2026-03-04T10:00:03Z","chunk":5,"chunk":"x","type":"agent_start"})"
           "\n",
       {{"", "event", "agent_end"},
        {"10:00:02", "event", "turn_start"},
        {"", "event", "agent_start"}}},
      {"escaped keys and escaped chunk text are read unescaped",
       R"({"\u0074s":"2026-03-04T10:00:01Z","ch\u0075nk":"plain \u00e9\ttab \"quoted\" \\ end"})"
       "\n",
       {{"10:00:01", "", "plain \xc3\xa9  tab \"quoted\" \\ end"}}},
      {"keys differ from the ones read only by case",
       R"({"TS":"2026-03-04T10:00:01Z","Chunk":"x","type":"turn_start"})"
       "\n",
       {{"", "event", "turn_start"}}},
      {"a missing time",
       R"({"stream":"stdout","chunk":"{\"type\":\"turn_end\"}"})"
       "\n" +
           end,
       {{"", "event", "turn_end"}, ended}},
      {"a time that is not text makes the envelope an event",
       R"({"ts":5,"chunk":"{\"type\":\"turn_start\"}","type":"agent_start"})"
       "\n",
       {{"", "event", "agent_start"}}},
      {"a delta with a bad time takes the next delta's time",
       R"({"ts":"soon","chunk":"{\"type\":\"message_update\",\"assistantMessageEvent\":)"
       R"({\"type\":\"text_delta\",\"delta\":\"a\"}}"})"
       "\n" +
           envelope(2, delta("b")) + envelope(3, delta("c")) + end,
       {{"10:00:02", "thinking", "abc"}, ended}},
      {"a stream that is not text makes the envelope an event",
       R"({"ts":"2026-03-04T10:00:01Z","stream":[],"chunk":"x"})"
       "\n" +
           end,
       {ended}},
      {"a chunk that is not text makes the envelope an event",
       R"({"ts":"2026-03-04T10:00:01Z","chunk":{"type":"turn_start"},"type":"agent_start"})"
       "\n",
       {{"", "event", "agent_start"}}},
      {"a chunk event with an unused delta that is not text is plain",
       envelope(1, R"({"type":"turn_end","delta":5})"),
       {{"10:00:01", "", "{\"type\":\"turn_end\",\"delta\":5}"}}},
      {"a chunk holding a NUL is plain text without it",
       R"({"ts":"2026-03-04T10:00:01Z","chunk":"a\u0000b"})"
       "\n",
       {{"10:00:01", "", "ab"}}},
      {"invalid UTF-8 in a plain chunk",
       "{\"ts\":\"2026-03-04T10:00:01Z\",\"chunk\":\"caf\xe9 \xff\"}\n",
       {{"10:00:01", "", "caf\xef\xbf\xbd \xef\xbf\xbd"}}},
      {"a line that is not an object",
       "[1,2]\n\"text\"\n42\nnull\n" + end,
       {{"", "", "[1,2]"}, {"", "", "\"text\""}, {"", "", "42"}, ended}},
      {"a truncated last line is plain text",
       end + R"({"ts":"2026-03-04T10:00:10Z","chunk":"{\"type\":\"tu)",
       {ended, {"", "", R"({"ts":"2026-03-04T10:00:10Z","chunk":"{\"type\":\"tu)"}}},
      {"CRLF line ends and blank lines",
       "\r\n" + envelope(1, event("turn_start")).insert(0, "  ") + "\r\n\r\n" +
           envelope(2, delta("x\r\ny")) + " \r\n" + end,
       {{"10:00:01", "event", "turn_start"},
        {"10:00:01", "thinking", "x"},
        {"10:00:01", "thinking", "y"},
        ended}},
      {"a chunk of white space is plain and shows nothing", envelope(1, " \t ") + end, {ended}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orvane::decodeRunLog(c.raw), c.want) << c.name;
  }
}

// cleanText rows: a tab becomes two spaces; colour sequences go; a CR before a newline is dropped
// while the newline stays; a byte that is not UTF-8 becomes U+FFFD; an escape, the é after it and
// the m are all removed; DEL and the C1 pair c2 9b are removed, but the 2J after them is kept as
// text.
TEST_F(runLogTest, cleanTextAndShortTime) {
  struct textCase {
    std::string in, want;
  };
  for (const auto& c : std::vector<textCase>{
           {"a\tb", "a  b"},
           {"x\x1b[38;5;200mcolour\x1b[0m", "xcolour"},
           {"cr\r\nkept\n", "cr\nkept\n"},
           {"caf\xc3\xa9 \xff!", "caf\xc3\xa9 \xef\xbf\xbd!"},
           {"\x1b\xc3\xa9m-after", "-after"},
           {"del\x7f c1\xc2\x9b"
            "2J",
            "del c12J"},
       }) {
    EXPECT_EQ(orvane::cleanText(c.in), c.want) << c.in;
  }
  // The offset is applied, 10:11:12 at +02:00 being 08:11:12 UTC, and the nanoseconds are dropped.
  EXPECT_EQ(orvane::shortTime("2026-03-04T10:11:12.123456789+02:00"), "08:11:12");
  // Z means no offset, so the time stands as written.
  EXPECT_EQ(orvane::shortTime("2026-03-04T23:59:59Z"), "23:59:59");
  // Unreadable input gives an empty string, the same empty when that decodeRunLog shows for an
  // unparsable ts.
  EXPECT_EQ(orvane::shortTime("not a time"), "");
  EXPECT_EQ(orvane::shortTime(""), "");
}

// Lines with a string cut inside an emoji or bytes that are not UTF-8 are read
// as the events they are, with U+FFFD in place of what cannot be read.
TEST_F(runLogTest, oddStringsInLinesReadAsReplacementCharacters) {
  // U+FFFD in UTF-8, which is expected in place of each unreadable surrogate or byte.
  const std::string fffd = "\xef\xbf\xbd";
  // An envelope opened up to its chunk value; each case adds the chunk and the closing brace
  // itself.
  const std::string ts = "{\"ts\":\"2026-03-04T10:00:01Z\",\"stream\":\"stdout\",\"chunk\":";
  struct oddCase {
    std::string name;
    std::string raw;
    std::vector<logEntry> want;
  };
  const std::vector<oddCase> cases = {
      {"lone high surrogate in a plain chunk",
       ts + R"("plain \ud83d"})" + "\n",
       {{"10:00:01", "", "plain " + fffd}}},
      {"lone low surrogate in a plain chunk",
       ts + R"("\ude00 plain"})" + "\n",
       {{"10:00:01", "", fffd + " plain"}}},
      {"reversed pair inside the event of a chunk",
       ts + R"("{\"type\":\"message_start\",\"message\":{\"role\":\"user\",)" +
           R"(\"content\":[{\"type\":\"text\",\"text\":\"hi \\ude00\\ud83d\"}]}}"})" + "\n",
       {{"10:00:01", "prompt", "user: hi " + fffd + fffd}}},
      {"a valid pair stays the emoji beside a lone surrogate",
       ts + R"("{\"type\":\"message_update\",\"assistantMessageEvent\":)" +
           R"({\"type\":\"text_delta\",\"delta\":\"\\ud83d\\ude00 \\ud83d\"}}"})" + "\n",
       {{"10:00:01", "thinking", "\xf0\x9f\x98\x80 " + fffd}}},
      {"invalid UTF-8 in a chunk line",
       ts +
           "\"{\\\"type\\\":\\\"message_start\\\",\\\"message\\\":{\\\"role\\\":\\\"user\\\","
           "\\\"content\\\":[{\\\"type\\\":\\\"text\\\",\\\"text\\\":\\\"caf\xe9\\\"}]}}\"}\n" +
           ts + "\"{\\\"type\\\":\\\"turn_end\\\"}\"}\n",
       {{"10:00:01", "prompt", "user: caf" + fffd}, {"10:00:01", "event", "turn_end"}}},
      {"a bare event line with a lone surrogate",
       R"({"type":"message_start","message":{"role":"assistant","content":[{"text":"ok \ud83d"}]}})"
       "\n",
       {{"", "prompt", "assistant: ok " + fffd}}},
      {"the whole-log wrapper with invalid UTF-8",
       std::string(R"({"content":"{\"type\":\"agent_end\"}\nta)") + "\xff" + "il\"}",
       {{"", "event", "agent_end"}, {"", "", "ta" + fffd + "il"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orvane::decodeRunLog(c.raw), c.want) << c.name;
  }
}

}  // namespace
