/*
 * Checks the time helpers of base against fixed instants: RFC 3339 parsing with its accepted and
 * refused forms, the formatters that render an instant in the process's local zone, and the
 * compact, rounded duration text. Expected instants come from `at`, which builds them in UTC from
 * a civil date, so they never depend on the zone. The ClockLocalZone fixture lets a test switch TZ
 * and restores the old value afterwards, calling tzset after every change so the C library rereads
 * the zone before the next conversion.
 */
#include "tui/base/clock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono;

// Midnight UTC of `date` plus `sinceMidnight`, cast to the system clock's tick; 2026-12-16 with
// 10h11m12s gives 2026-12-16T10:11:12Z. duration_cast truncates anything finer than that tick.
base::Time at(year_month_day date, nanoseconds sinceMidnight = {}) {
  return base::Time{
      duration_cast<system_clock::duration>(sys_days{date}.time_since_epoch() + sinceMidnight)};
}

// Fixes the process's time zone for one test and puts the old one back.
class ClockLocalZone : public testing::Test {
 protected:
  void SetUp() override {
    // Only a set TZ is remembered; an unset one leaves saved_ empty, so TearDown unsets TZ instead
    // of setting an empty zone.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Without tzset the C library may keep converting with this test's zone, leaking it into later
    // tests.
    tzset();
  }
  // `zone` is any TZ value: an IANA name such as Europe/Berlin, or a POSIX rule such as EET-2,
  // whose inverted sign puts it two hours east of UTC.
  static void use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ParseRFC3339, AcceptsFractionsAndOffsets) {
  const auto base = at(2026y / 12 / 16, 10h + 11min + 12s);
  struct Case {
    std::string text;
    base::Time want;
  };
  // Offsets are removed to reach UTC: 11:11:12+01:00 less one hour and 05:41:12-04:30 plus four
  // and a half hours both give 10:11:12Z. 00:30+01:00 on New Year's day falls back into the
  // previous year. Digits past the ninth are dropped, not rounded, so .1234567899 still gives
  // 123456789ns.
  const std::vector<Case> cases = {
      {"2026-12-16T10:11:12Z", base},
      {"2026-12-16T10:11:12.5Z", base + 500ms},
      {"2026-12-16T10:11:12.000001Z", base + 1us},
      {"2026-12-16T10:11:12.123456789Z", base + 123456789ns},
      {"2026-12-16T10:11:12.1234567899Z", base + 123456789ns},  // beyond nanoseconds: dropped
      {"2026-12-16T11:11:12+01:00", base},
      {"2026-12-16T05:41:12-04:30", base},
      {"2026-12-16T10:11:12.25+00:00", base + 250ms},
      {"2026-01-01T00:30:00+01:00", at(2025y / 12 / 31, 23h + 30min)},
      {"2024-02-29T00:00:00Z", at(2024y / 2 / 29)},
      {"1970-01-01T00:00:00Z", base::Time{}},
      {"1969-12-31T23:59:59.5Z", base::Time{} - 500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = base::parseRFC3339(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseRFC3339, RefusesMalformedText) {
  // Only upper-case T and Z are accepted and a zone is required. Each field has a fixed width and
  // range, the day is checked against its month and leap years, and second 60 is refused. Years
  // the clock cannot hold are refused rather than wrapped.
  const std::vector<std::string> cases = {
      "",
      "2026-12-16",
      "2026-12-16T10:11:12",        // no zone
      "2026-12-16t10:11:12Z",       // lower-case separator
      "2026-12-16T10:11:12z",       // lower-case zone
      "2026-12-16 10:11:12Z",       // space instead of T
      "2026-12-16T1:11:12Z",        // one-digit hour
      "26-12-16T10:11:12Z",         // two-digit year
      "2026-13-01T00:00:00Z",       // month
      "2026-00-10T00:00:00Z",       // month zero
      "2026-02-29T00:00:00Z",       // not a leap year
      "2026-04-31T00:00:00Z",       // April has 30 days
      "2026-12-00T00:00:00Z",       // day zero
      "2026-12-16T24:00:00Z",       // hour
      "2026-12-16T10:60:00Z",       // minute
      "2026-12-16T10:11:60Z",       // leap seconds are not accepted
      "2026-12-16T10:11:12.Z",      // dot without digits
      "2026-12-16T10:11:12,5Z",     // comma fraction
      "2026-12-16T10:11:12+0100",   // offset without colon
      "2026-12-16T10:11:12+01",     // offset without minutes
      "2026-12-16T10:11:12+24:00",  // offset hour
      "2026-12-16T10:11:12+01:60",  // offset minute
      "2026-12-16T10:11:12Zjunk",   // trailing text
      "2026-12-16T10:11:12 Z",      // space before zone
      " 2026-12-16T10:11:12Z",      // leading space
      "+026-12-16T10:11:12Z",       // sign in the year
      "0001-01-01T00:00:00Z",       // before what the clock can hold
      "9999-12-31T23:59:59Z",       // after what the clock can hold
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(base::parseRFC3339(text).has_value());
  }
}

TEST_F(ClockLocalZone, FormatsInTheLocalZone) {
  // Parsed once, before any zone is set; only the rendering changes with TZ.
  const auto winter = *base::parseRFC3339("2026-12-16T10:11:12.999Z");
  const auto summer = *base::parseRFC3339("2026-07-01T10:00:00Z");
  const auto newYear = *base::parseRFC3339("2026-12-31T23:30:05Z");

  use("UTC");
  EXPECT_EQ(base::clockTime(winter), "10:11:12");  // fractions are cut, not rounded
  EXPECT_EQ(base::hourMinute(winter), "10:11");
  EXPECT_EQ(base::dateTime(winter), "2026-12-16 10:11:12");
  // Half a second before the epoch shows the previous second. The time is floored, not truncated
  // toward zero, which would give 1970-01-01 00:00:00.
  EXPECT_EQ(base::dateTime(base::Time{} - 500ms), "1969-12-31 23:59:59");

  // Berlin is one hour ahead in December and two in July: 10:11:12 becomes 11:11:12, 10:00 becomes
  // 12:00, and 23:30:05 on 31 December crosses into 2027.
  use("Europe/Berlin");
  EXPECT_EQ(base::clockTime(winter), "11:11:12");
  EXPECT_EQ(base::clockTime(summer), "12:00:00");
  EXPECT_EQ(base::dateTime(newYear), "2027-01-01 00:30:05");

  use("Asia/Kolkata");
  // Kolkata is five and a half hours ahead, so 10:11 becomes 15:41.
  EXPECT_EQ(base::hourMinute(winter), "15:41");
}

TEST_F(ClockLocalZone, DayMonthAndTimeInEnglish) {
  use("UTC");
  // The day has no leading zero, the month is an English abbreviation, and hour and minute always
  // have two digits.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"2026-03-07T14:05:59Z", "7 Mar 14:05"},
      {"2025-11-21T09:03:00Z", "21 Nov 09:03"},
      {"2026-01-01T00:00:00Z", "1 Jan 00:00"},
      {"2026-12-31T23:59:00Z", "31 Dec 23:59"},
  };
  for (const auto& [when, want] : cases) {
    EXPECT_EQ(base::dayMonthTime(*base::parseRFC3339(when)), want) << when;
  }
  // Local time: the same instant two hours east.
  use("EET-2");
  // 23:05 UTC plus two hours is 01:05 on the next day, so the date moves from 7 to 8 March.
  EXPECT_EQ(base::dayMonthTime(*base::parseRFC3339("2026-03-07T23:05:00Z")), "8 Mar 01:05");
}

TEST(CompactDuration, RoundsToTheNearestSecond) {
  struct Case {
    nanoseconds d;
    std::string want;
  };
  // The whole duration is rounded half away from zero before it is split: 59.5s becomes 60s, shown
  // as 1m0s, and 3599.5s becomes 1h0m0s. Once a larger unit appears, every smaller one is shown,
  // zeros included. A negative value that rounds to zero has no sign. The nanosecond extremes are
  // about 9223372036.85s, or 2562047h47m16.85s, which rounds to 17s; the minimum has the same
  // magnitude.
  const std::vector<Case> cases = {
      {0s, "0s"},
      {400ms, "0s"},
      {499999999ns, "0s"},
      {500ms, "1s"},
      {6s, "6s"},
      {59400ms, "59s"},
      {59500ms, "1m0s"},
      {245s, "4m5s"},
      {3599499ms, "59m59s"},
      {3599500ms, "1h0m0s"},
      {3601s, "1h0m1s"},
      {3723s, "1h2m3s"},
      {90min, "1h30m0s"},
      {100h, "100h0m0s"},
      {-400ms, "0s"},
      {-500ms, "-1s"},
      {-3723s, "-1h2m3s"},
      {nanoseconds::min(), "-2562047h47m17s"},
      {nanoseconds::max(), "2562047h47m17s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d.count());
    EXPECT_EQ(base::compactDuration(c.d), c.want);
  }
}

}  // namespace
