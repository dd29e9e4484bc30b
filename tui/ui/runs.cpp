/*
 * Run helpers shared by the screens: a command that fetches and decodes a run's log off the
 * drawing path, formatters for a run's time and duration, colours for run states and transcript
 * streams, and runLogLines, which draws only the window of transcript lines a panel asks for.
 */
#include "tui/ui/runs.hpp"

#include <algorithm>
#include <utility>

#include "tui/base/clock.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

term::Cmd loadRunLog(const orvane::Client& client, const std::string& runID) {
  // The command runs later, so the client and id are captured by value and not by reference to the
  // caller's objects.
  return [client, runID]() -> term::Msg {
    runLogMsg out;
    if (runID.empty()) return out;
    out.runID = runID;
    // On a failed read, text and entries stay empty and only err and runID are set.
    if (auto text = client.RunLog(runID, orvane::runLogMaxBytes)) {
      out.text = std::move(*text);
      out.entries = orvane::decodeRunLog(out.text);
    } else {
      out.err = text.error().message;
    }
    return out;
  };
}

std::string runTime(std::string_view ts) {
  auto t = base::parseRFC3339(ts);
  return t ? base::clockTime(*t) : "-";
}

std::string took(std::string_view status, std::string_view startedAt, std::string_view finishedAt,
                 std::string_view running) {
  // An unfinished run shows `running` only when its status is exactly "running"; any other
  // unfinished status shows "-".
  if (finishedAt.empty()) return std::string(status == "running" ? running : "-");
  auto started = base::parseRFC3339(startedAt);
  auto finished = base::parseRFC3339(finishedAt);
  if (!started || !finished) return "-";
  return base::compactDuration(*finished - *started);
}

std::string runStateColour(std::string_view status) {
  if (status == "failed") return active.Error;
  if (status == "running") return active.Info;
  if (status == "succeeded") return active.Success;
  return active.Text;
}

std::string logEntryColour(std::string_view stream) {
  if (stream == "tool") return active.Warning;
  if (stream == "event") return active.Overlay;
  if (stream == "prompt") return active.Info;
  if (stream == "thinking") return active.Muted;
  return active.Text;
}

std::vector<std::string> runLogLines(const std::vector<std::string>& head,
                                     std::span<const orvane::logEntry> entries,
                                     const fitLine& fitted, int first, int count) {
  const int total = static_cast<int>(head.size() + std::min(entries.size(), shownLogEntries));
  // Comparing count with total - first, not first + count with total, keeps the default count of
  // INT_MAX from overflowing.
  const int end = count >= total - first ? total : first + count;
  const std::size_t from = entries.size() > shownLogEntries ? entries.size() - shownLogEntries : 0;
  std::vector<std::string> out;
  for (int i = std::max(first, 0); i < end; ++i) {
    if (i < static_cast<int>(head.size())) {
      out.push_back(head[static_cast<std::size_t>(i)]);
      continue;
    }
    const orvane::logEntry& e = entries[from + static_cast<std::size_t>(i) - head.size()];
    out.push_back(" " + dim(e.when) + " " + paint(logEntryColour(e.stream), fitted(e.line)));
  }
  return out;
}

}  // namespace tui
