// Times as the control plane sends them (RFC 3339), shown in local time, and
// durations in their compact form.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using Time = std::chrono::system_clock::time_point;

// Parses "2026-12-16T10:11:12Z", "…T10:11:12.123456789+01:00" and the like.
std::optional<Time> parseRFC3339(std::string_view text);

// Local time as "15:04:05", "15:04" and "2006-01-02 15:04:05".
std::string clockTime(Time t);
std::string hourMinute(Time t);
std::string dateTime(Time t);

// Local time as "7 Mar 14:05", the month in English whatever the locale.
std::string dayMonthTime(Time t);

// Rounds to the nearest second (halves away from zero) and writes "1h2m3s",
// "4m5s", "6s", "0s"; negative durations get a leading "-".
std::string compactDuration(std::chrono::nanoseconds d);

}  // namespace base
