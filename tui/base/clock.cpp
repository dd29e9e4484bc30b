#include "tui/base/clock.hpp"

#include <array>
#include <cstdint>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace base {

namespace {

// Reads exactly `width` digits at `pos` as a number in [lo, hi].
std::optional<int> fixedNumber(std::string_view s, std::size_t pos, std::size_t width, int lo,
                               int hi) {
  if (pos + width > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// Seconds east of UTC for "Z" or "±hh:mm"; nothing else is a zone.
std::optional<int> zoneOffset(std::string_view zone) {
  if (zone == "Z") return 0;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  auto hh = fixedNumber(zone, 1, 2, 0, 23);
  auto mm = fixedNumber(zone, 4, 2, 0, 59);
  if (!hh || !mm) return std::nullopt;
  int offset = *hh * 3600 + *mm * 60;
  return zone[0] == '-' ? -offset : offset;
}

// `t` broken down in the local zone, fractions cut.
std::optional<std::tm> localTm(Time t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::floor<std::chrono::seconds>(t)));
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return std::nullopt;
  return tm;
}

std::string localFormat(Time t, const char* pattern) {
  auto tm = localTm(t);
  if (!tm) return {};
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &*tm);
  return std::string(buf, n);
}

}  // namespace

std::optional<Time> parseRFC3339(std::string_view s) {
  using namespace std::chrono;
  // "2006-01-02T15:04:05" is the fixed part; fraction and zone follow.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  auto year = fixedNumber(s, 0, 4, 0, 9999);
  auto month = fixedNumber(s, 5, 2, 1, 12);
  auto day = fixedNumber(s, 8, 2, 1, 31);
  auto hour = fixedNumber(s, 11, 2, 0, 23);
  auto minute = fixedNumber(s, 14, 2, 0, 59);
  auto second = fixedNumber(s, 17, 2, 0, 59);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const year_month_day date{std::chrono::year{*year}, std::chrono::month(unsigned(*month)),
                            std::chrono::day(unsigned(*day))};
  if (!date.ok()) return std::nullopt;  // 31 April, 29 February in a common year

  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (s[pos] == '.') {
    std::size_t digits = 0;
    for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits) {
      // Digits past nanoseconds are read and dropped.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 9; ++digits) nanos *= 10;
  }
  auto offset = zoneOffset(s.substr(pos));
  if (!offset) return std::nullopt;

  const std::int64_t secs = std::int64_t{sys_days(date).time_since_epoch().count()} * 86400 +
                            *hour * 3600 + *minute * 60 + *second - *offset;
  // The clock counts nanoseconds in 64 bits (about 1678 to 2262); a time
  // outside that span cannot be held and is refused rather than wrapped.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (secs < -limit || secs > limit) return std::nullopt;
  return Time{duration_cast<system_clock::duration>(seconds{secs} + nanoseconds{nanos})};
}

std::string clockTime(Time t) {
  return localFormat(t, "%H:%M:%S");
}

std::string hourMinute(Time t) {
  return localFormat(t, "%H:%M");
}

std::string dateTime(Time t) {
  return localFormat(t, "%Y-%m-%d %H:%M:%S");
}

std::string dayMonthTime(Time t) {
  // Month names of our own: strftime's %b follows the locale.
  static constexpr std::array<std::string_view, 12> months{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto tm = localTm(t);
  if (!tm || tm->tm_mon < 0 || tm->tm_mon > 11) return "";
  return fmt::format("{} {} {:02}:{:02}", tm->tm_mday, months[static_cast<std::size_t>(tm->tm_mon)],
                     tm->tm_hour, tm->tm_min);
}

std::string compactDuration(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count();
  // Work on the magnitude in unsigned form so the most negative value cannot overflow.
  const std::uint64_t magnitude =
      ns < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  const std::uint64_t total = (magnitude + 500'000'000) / 1'000'000'000;
  if (total == 0) return "0s";
  const std::uint64_t h = total / 3600, m = total % 3600 / 60, sec = total % 60;
  std::string out = ns < 0 ? "-" : "";
  if (h > 0) {
    out += fmt::format("{}h{}m{}s", h, m, sec);
  } else if (m > 0) {
    out += fmt::format("{}m{}s", m, sec);
  } else {
    out += fmt::format("{}s", sec);
  }
  return out;
}

}  // namespace base
