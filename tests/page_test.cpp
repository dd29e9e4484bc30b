// The frame the tabbed screens share and the one ordered list of overlays
// that both their keys and their drawing consult.
#include "tui/ui/page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "term/width.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/notice.hpp"

namespace {

// Three overlays that record which of them took a key.
struct threeOverlays {
  // Index i stands for the overlay named by the letter 'a' + i, so open[1] governs overlay "b".
  std::array<bool, 3> open{};
  std::string tookBy;

  // Builds a fresh list on every call, in the order a, b, c. Each key callback captures this, so a
  // taken key is recorded in tookBy as "name:key". Each draw callback returns "drawn name".
  std::vector<tui::overlay> list() {
    std::vector<tui::overlay> out;
    for (std::size_t i = 0; i < open.size(); ++i) {
      // Turns the index into a one-letter name: 0 gives "a" and 2 gives "c".
      const std::string name(1, static_cast<char>('a' + i));
      out.push_back({.open = open[i],
                     .key =
                         [this, name](const std::string& k) {
                           tookBy = name + ":" + k;
                           return term::Cmd{};
                         },
                     .draw = [name] { return "drawn " + name; }});
    }
    return out;
  }
};

TEST(Page, TheFirstOpenOverlayTakesTheKeyAndIsTheOneDrawn) {
  struct row {
    std::array<bool, 3> open;
    std::string took;  // empty: no overlay takes the key
  };
  // Each row covers one mix of open flags, and the expected taker is the open overlay with the
  // lowest index. For example, {false, true, true} expects "b", because "a" is closed and "b"
  // comes before "c".
  for (const row& r : std::vector<row>{{{false, false, false}, ""},
                                       {{true, false, false}, "a"},
                                       {{false, true, false}, "b"},
                                       {{false, false, true}, "c"},
                                       {{true, true, true}, "a"},
                                       {{false, true, true}, "b"},
                                       {{true, false, true}, "a"}}) {
    threeOverlays o{.open = r.open};
    // overlayKey and overlayView each get their own list built from the same flags, so both see
    // the same order.
    auto taken = tui::overlayKey(o.list(), "x");
    auto drawn = tui::overlayView(o.list());
    // Renders the flags as a label such as "011", which marks which row failed.
    const std::string shape =
        std::to_string(r.open[0]) + std::to_string(r.open[1]) + std::to_string(r.open[2]);
    if (r.took.empty()) {
      EXPECT_FALSE(taken.has_value()) << shape;
      EXPECT_FALSE(drawn.has_value()) << shape;
      // tookBy starts empty, so any call into a key callback would leave "name:x" here.
      EXPECT_EQ(o.tookBy, "") << "a closed overlay never takes a key: " << shape;
    } else {
      EXPECT_TRUE(taken.has_value()) << shape;
      EXPECT_EQ(o.tookBy, r.took + ":x") << shape;
      EXPECT_EQ(drawn, "drawn " + r.took) << "the one drawn is the one taking keys: " << shape;
    }
  }
}

TEST(Page, TheHelpScrollsOnMotionKeysAndClosesOnAnyOther) {
  bool showHelp = true;
  tui::scrollOffset scroll;
  // The lambda rebuilds the entry on each call so that it reads the current showHelp and scroll by
  // reference. The entry's key handler writes back through those same references.
  auto list = [&] {
    return std::vector<tui::overlay>{
        tui::helpOverlayEntry(showHelp, scroll, [] { return "help"; })};
  };
  EXPECT_EQ(tui::overlayView(list()), "help");
  // Each of the three motion keys is taken and the help stays open; together they move the offset
  // to 12.
  for (std::string k : {"j", "pgdown", "down"}) EXPECT_TRUE(tui::overlayKey(list(), k)) << k;
  EXPECT_TRUE(showHelp);
  EXPECT_EQ(scroll.at, 12);
  // "q" is not a motion key, so it is taken, closes the help and puts the offset back to 0.
  EXPECT_TRUE(tui::overlayKey(list(), "q").has_value());
  EXPECT_FALSE(showHelp);
  EXPECT_EQ(scroll.at, 0) << "the next help opens at its top";
  // Once showHelp is false the entry is closed, and the same key is no longer taken.
  EXPECT_FALSE(tui::overlayKey(list(), "q").has_value());
}

TEST(Page, FillsTheWindowWithTheStateAtTheRightEdge) {
  constexpr std::array<std::string_view, 2> tabs{"one", "two"};
  for (auto [width, height] : std::vector<std::pair<int, int>>{{80, 24}, {120, 40}, {200, 60}}) {
    // pageBodyLines gives the number of body lines the frame leaves for a window of this height.
    const int shown = tui::pageBodyLines(height);
    // The body is five lines longer than a page, so the last full page starts at offset 5.
    std::vector<std::string> body(static_cast<std::size_t>(shown) + 5, "line");
    // An offset far past the end shows that linesInView clamps it: the most it allows is 1000
    // clamped to body size minus shown, which is 5.
    tui::scrollOffset scroll{.at = 1000};
    std::vector<std::string> lines = tui::linesInView(body, scroll, height);
    EXPECT_EQ(static_cast<int>(lines.size()), shown);
    EXPECT_EQ(scroll.at, 5) << "held to the last full page";

    tui::page p{.title = "Work",
                .subject = "TSK-1",
                .state = "read 10:00:00",
                .panelTitle = "the work",
                .tabs = tabs,
                .tab = 1,
                .footer = "hints"};
    std::vector<std::string> drawn =
        testsupport::screenLines(tui::drawPage(p, lines, width, height));
    ASSERT_EQ(static_cast<int>(drawn.size()), height) << width << "x" << height;
    EXPECT_EQ(drawn.front().rfind("Work  ·  TSK-1", 0), 0u);
    // The header is expected to print one cell narrower than the window.
    EXPECT_EQ(term::printedWidth(drawn.front()), width - 1);
    EXPECT_TRUE(drawn.front().ends_with("  read 10:00:00"));
    EXPECT_EQ(drawn.back(), "hints");
  }
}

// A failure too long for one line keeps its second line: it takes the
// panel's bottom border, so the body keeps every line it had.
TEST(Page, ALongFailureTakesTwoLinesAndTheBodyKeepsItsLines) {
  testsupport::fixedLook look;
  tui::failureNotice failed;
  failed.fail("reply",
              "ORVANE_BOARD_KEY is in ~/.config/environment.d/orvane.conf but not in "
              "this program's environment: export it to write");
  const int width = 80, height = 24;
  // At width 80 the "error: " prefix plus this text does not fit on one line, so the notice wraps
  // into two lines.
  std::vector<std::string> notice = testsupport::screenLines(failed.lines(width));
  ASSERT_EQ(notice.size(), 2u);
  // Joining the two lines with a single space restores the whole message. This means the wrap
  // broke at a space and dropped only that space.
  EXPECT_EQ(notice[0] + " " + notice[1], "error: " + failed.text);
  for (const auto& l : notice) EXPECT_LE(term::printedWidth(l), width);

  std::vector<std::string> body(30, "line");
  tui::scrollOffset scroll;
  // The notice lines become the footer, so drawPage has to fit a two-line footer into the height.
  tui::page p{.title = "Work", .panelTitle = "the work", .footer = failed.lines(width)};
  std::vector<std::string> drawn = testsupport::screenLines(
      tui::drawPage(p, tui::linesInView(body, scroll, height), width, height));
  ASSERT_EQ(static_cast<int>(drawn.size()), height) << testing::PrintToString(drawn);
  EXPECT_EQ(drawn[height - 2], notice[0]);
  EXPECT_EQ(drawn[height - 1], notice[1]);
  // Each body row is 80 cells: the left border and a space, "line", 72 padding spaces, then a
  // space and the right border. A full page of them must remain even with the two-line footer.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "│ line" + std::string(72, ' ') + " │"),
            tui::pageBodyLines(height));

  // A short one stays on one line, under the whole panel.
  failed.fail("reply", "refused");
  EXPECT_EQ(testsupport::screenLines(failed.lines(width)).size(), 1u);
}

TEST(Page, ReadStateSaysWhatWasRead) {
  // With no read time, the flag chooses between "reading…" and "last read failed"; a third
  // argument replaces the "reading…" text.
  EXPECT_EQ(tui::readState({}, false), "reading…");
  EXPECT_EQ(tui::readState({}, true), "last read failed");
  EXPECT_EQ(tui::readState({}, false, "checking…"), "checking…");
  EXPECT_TRUE(tui::readState(std::chrono::system_clock::now(), true).starts_with("read "));
}

// While writes are refused every header says so, just before its state; the
// state keeps its place at the right edge.
TEST(Page, AReadOnlyMarkWhileWritesAreRefused) {
  testsupport::fixedLook look;
  // The destructor puts the global writesRefused back to false when the test leaves scope,
  // whatever value the loop last set.
  struct restore {
    ~restore() { tui::writesRefused = false; }
  } after;
  for (bool refused : {false, true}) {
    tui::writesRefused = refused;
    // headerLine is asked for 60 cells with 2 held back, hence the printed width of 58 checked
    // below.
    std::string header = testsupport::plain(tui::headerLine("Board", "read 10:00:00", 60, 2));
    EXPECT_EQ(term::printedWidth(header), 58) << refused;
    EXPECT_TRUE(header.ends_with(refused ? "read-only  read 10:00:00" : "  read 10:00:00"));
    EXPECT_EQ(header.find("read-only") != std::string::npos, refused);
    EXPECT_EQ(testsupport::plain(tui::markReadOnly("Author")),
              refused ? "Author  ·  read-only" : "Author");
  }
}

// The spinner's timer runs only while the screen waits: armed once, turned
// every 150 ms while the wait lasts, and left to lapse once it ends.
TEST(Spinner, TurnsOnlyWhileTheScreenWaits) {
  // Runs the command and counts the TimerMsg messages it yields. It checks that each one waits
  // spinEvery and fires a spinMsg.
  const auto timers = [](const term::Cmd& cmd) {
    int n = 0;
    for (const term::Msg& m : testsupport::run(cmd)) {
      if (const auto* t = m.as<term::TimerMsg>()) {
        EXPECT_EQ(t->after, tui::spinEvery);
        EXPECT_TRUE(t->fire({}).is<tui::spinMsg>());
        ++n;
      }
    }
    return n;
  };
  const term::Msg key = term::KeyMsg{.key = "j"};
  tui::spinner spin;
  // The third argument of follow says whether the screen is waiting; here it is not, so no timer
  // is armed and reading() shows no frame.
  EXPECT_EQ(timers(spin.follow(key, {}, false)), 0) << "an idle screen arms nothing";
  EXPECT_EQ(spin.reading(), "reading…");

  EXPECT_EQ(timers(spin.follow(key, {}, true)), 1) << "a wait arms the timer";
  // A second message during the same wait arms nothing, because a timer is already due.
  EXPECT_EQ(timers(spin.follow(key, {}, true)), 0) << "never a second one while one is due";
  EXPECT_EQ(spin.reading(), "⠋ reading…");
  EXPECT_EQ(spin.reading("  reading the extensions…"), "  ⠋ reading the extensions…");

  // A spinMsg while still waiting advances the frame from ⠋ to ⠙ and arms the next timer.
  EXPECT_EQ(timers(spin.follow(tui::spinMsg{}, {}, true)), 1) << "each turn arms the next";
  EXPECT_EQ(spin.reading(), "⠙ reading…");

  // A spinMsg after the wait has ended arms nothing, so the timer lapses and the frame is dropped.
  EXPECT_EQ(timers(spin.follow(tui::spinMsg{}, {}, false)), 0) << "the wait is over";
  EXPECT_EQ(spin.reading(), "reading…");
  EXPECT_EQ(timers(spin.follow(key, {}, true)), 1) << "the next wait arms it again";
}

}  // namespace
