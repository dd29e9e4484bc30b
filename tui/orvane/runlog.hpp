// Run transcripts: the raw log of a heartbeat run turned into short lines of
// prompts, tool calls, events and the model's text joined back together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One decoded line of a run transcript.
struct logEntry {
  std::string when;    // local "15:04:05" of the chunk, or empty
  std::string stream;  // "prompt", "tool", "event", "thinking", or empty for plain text
  std::string line;    // what to show

  bool operator==(const logEntry&) const = default;
};

// Never fails: text that is not JSON is kept as plain lines.
std::vector<logEntry> decodeRunLog(std::string_view raw);

// An RFC 3339 time as local "15:04:05"; empty when it does not parse.
std::string shortTime(std::string_view ts);

// Drops escape sequences and control characters (C0 but "\n", DEL, C1),
// tabs as two spaces.
std::string cleanText(std::string_view s);

}  // namespace orvane
