// What the agents and work screens share of runs: how long a run took, and
// which lines of a transcript are drawn for a window of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/view.hpp"
#include "tui/orvane/runlog.hpp"
#include "tui/ui/runs.hpp"

namespace {

using testsupport::plain;

TEST(Runs, Took) {
  struct tc {
    std::string_view status, started, finished, running, want;
  };
  const std::string_view at = "2026-12-16T10:00:00Z";
  for (const tc& c : std::vector<tc>{
           {"running", at, "", "running", "running"},
           {"running", at, "", "-", "-"},
           // No time needed to say it is still running.
           {"running", "", "", "running", "running"},
           {"failed", at, "", "running", "-"},
           {"queued", "", "", "running", "-"},
           {"succeeded", at, "2026-12-16T10:02:05Z", "running", "2m5s"},
           {"failed", at, "2026-12-16T10:00:00Z", "-", "0s"},
           // Offsets count: 11:00:30+01:00 is thirty seconds after 10:00:00Z.
           {"succeeded", at, "2026-12-16T11:00:30+01:00", "-", "30s"},
           // A finish time decides over a status not yet brought up to date.
           {"running", at, "2026-12-16T10:00:07Z", "running", "7s"},
           {"succeeded", "", "2026-12-16T10:00:07Z", "-", "-"},
           {"succeeded", "yesterday", "2026-12-16T10:00:07Z", "-", "-"},
           {"succeeded", at, "soon", "running", "-"},
       }) {
    EXPECT_EQ(tui::took(c.status, c.started, c.finished, c.running), c.want)
        << c.status << " " << c.started << " → " << c.finished;
  }
  EXPECT_EQ(tui::runTime(""), "-");
  EXPECT_EQ(tui::runTime("yesterday"), "-");
}

std::vector<orvane::logEntry> entries(int n) {
  std::vector<orvane::logEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({"10:00:00", "", "e" + std::to_string(i)});
  return out;
}

// A window of the lines is the same part of all of them, and only the
// entries in it are fitted.
TEST(Runs, LogWindow) {
  const std::vector<std::string> head{"", " run 01234567", ""};
  const int max = std::numeric_limits<int>::max();
  struct tc {
    int entries, first, count;
  };
  for (const tc& c : std::vector<tc>{{2500, 0, max},
                                     {2500, 0, 5},
                                     {2500, 2, 3},
                                     {2500, 1990, 36},
                                     {2500, 2002, 1},
                                     {2500, 2002, max},
                                     {2500, 2003, 1},
                                     {2500, 2003, max},
                                     {2500, 9000, 4},
                                     {2500, -3, 5},
                                     {2500, 1, 0},
                                     {2500, 1, -2},
                                     {2000, 0, max},
                                     {2001, 3, 1},
                                     {10, 1, 4},
                                     {10, 12, max},
                                     {0, 0, max},
                                     {0, 3, max}}) {
    const auto held = entries(c.entries);
    int fitted = 0;
    auto fit = [&fitted](std::string_view line) {
      ++fitted;
      return "<" + std::string(line) + ">";
    };
    // The whole list: the head, then the last 2000 entries.
    std::vector<std::string> all = head;
    const int from = std::max(c.entries - 2000, 0);
    for (int i = from; i < c.entries; ++i) all.push_back(" 10:00:00 <e" + std::to_string(i) + ">");
    const std::int64_t begin = std::clamp<std::int64_t>(c.first, 0, all.size());
    const std::int64_t end =
        std::clamp<std::int64_t>(std::int64_t{c.first} + c.count, begin, all.size());
    const std::vector<std::string> want(all.begin() + begin, all.begin() + end);

    std::vector<std::string> got;
    for (const std::string& line : tui::runLogLines(head, held, fit, c.first, c.count)) {
      got.push_back(plain(line));
    }
    EXPECT_EQ(got, want) << c.entries << " entries from " << c.first << ", " << c.count;
    const std::int64_t drawnEntries = end - std::max<std::int64_t>(begin, head.size());
    EXPECT_EQ(fitted, std::max<std::int64_t>(drawnEntries, 0)) << c.entries << " from " << c.first;
  }
}

}  // namespace
