// Runs and their transcripts as the agents and work screens draw them: the
// times and colours of a run row, and the transcript's lines. What differs
// between the screens (the word for a run in flight, the lines above the
// transcript, how a line is fitted) each passes in.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/runlog.hpp"

namespace tui {

// One run's raw log and its transcript, decoded where it was fetched so no
// drawing decodes it; a failed read carries only `err`.
struct runLogMsg {
  std::string runID;
  std::string text;
  std::vector<orvane::logEntry> entries;
  std::optional<std::string> err;
};

// Reads a run's log, up to the client's limit, as a runLogMsg. No run (an
// empty id) gives an empty message without asking.
term::Cmd loadRunLog(const orvane::Client& client, const std::string& runID);

// A transcript shows its last 2000 entries; the older ones stay held but
// out of the tab.
inline constexpr std::size_t shownLogEntries = 2000;

// An RFC 3339 time as local hours:minutes:seconds, or "-".
std::string runTime(std::string_view ts);

// How long a run took, as "2m5s"; "-" when it has not finished or a time
// does not parse. A run still running shows `running` instead, so a screen
// can say so.
std::string took(std::string_view status, std::string_view startedAt, std::string_view finishedAt,
                 std::string_view running);

std::string runStateColour(std::string_view status);

// The colour of a transcript entry's stream.
std::string logEntryColour(std::string_view stream);

// How a transcript entry's text is made to fit the panel.
using fitLine = std::function<std::string(std::string_view line)>;

// The transcript's lines from `first` on, at most `count` of them: the
// `head` lines, then one " 15:04:05 text" line for each of the last
// shownLogEntries of `entries`, the text fitted by `fitted`. Only the lines
// asked for are drawn, so a long transcript costs no more than a short one.
std::vector<std::string> runLogLines(const std::vector<std::string>& head,
                                     std::span<const orvane::logEntry> entries,
                                     const fitLine& fitted, int first = 0,
                                     int count = std::numeric_limits<int>::max());

}  // namespace tui
