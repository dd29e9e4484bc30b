// The frame the tabbed screens share and the one ordered list of overlays
// that both their keys and their drawing consult.
#include "tui/ui/page.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "term/width.hpp"
#include "tests/support/view.hpp"

namespace {

// Three overlays that record which of them took a key.
struct threeOverlays {
  std::array<bool, 3> open{};
  std::string tookBy;

  std::vector<tui::overlay> list() {
    std::vector<tui::overlay> out;
    for (std::size_t i = 0; i < open.size(); ++i) {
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
  for (const row& r : std::vector<row>{{{false, false, false}, ""},
                                       {{true, false, false}, "a"},
                                       {{false, true, false}, "b"},
                                       {{false, false, true}, "c"},
                                       {{true, true, true}, "a"},
                                       {{false, true, true}, "b"},
                                       {{true, false, true}, "a"}}) {
    threeOverlays o{.open = r.open};
    auto taken = tui::overlayKey(o.list(), "x");
    auto drawn = tui::overlayView(o.list());
    const std::string shape =
        std::to_string(r.open[0]) + std::to_string(r.open[1]) + std::to_string(r.open[2]);
    if (r.took.empty()) {
      EXPECT_FALSE(taken.has_value()) << shape;
      EXPECT_FALSE(drawn.has_value()) << shape;
      EXPECT_EQ(o.tookBy, "") << "a closed overlay never takes a key: " << shape;
    } else {
      EXPECT_TRUE(taken.has_value()) << shape;
      EXPECT_EQ(o.tookBy, r.took + ":x") << shape;
      EXPECT_EQ(drawn, "drawn " + r.took) << "the one drawn is the one taking keys: " << shape;
    }
  }
}

TEST(Page, TheHelpClosesOnAnyKeyAndThenTakesNone) {
  bool showHelp = true;
  std::vector<tui::overlay> list{tui::helpOverlayEntry(showHelp, [] { return "help"; })};
  EXPECT_EQ(tui::overlayView(list), "help");
  EXPECT_TRUE(tui::overlayKey(list, "q").has_value());
  EXPECT_FALSE(showHelp);
  list = {tui::helpOverlayEntry(showHelp, [] { return "help"; })};
  EXPECT_FALSE(tui::overlayKey(list, "q").has_value());
}

TEST(Page, FillsTheWindowWithTheStateAtTheRightEdge) {
  constexpr std::array<std::string_view, 2> tabs{"one", "two"};
  for (auto [width, height] : std::vector<std::pair<int, int>>{{80, 24}, {120, 40}, {200, 60}}) {
    const int shown = tui::pageBodyLines(height);
    std::vector<std::string> body(static_cast<std::size_t>(shown) + 5, "line");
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
    EXPECT_EQ(term::printedWidth(drawn.front()), width - 1);
    EXPECT_TRUE(drawn.front().ends_with("  read 10:00:00"));
    EXPECT_EQ(drawn.back(), "hints");
  }
}

TEST(Page, ReadStateSaysWhatWasRead) {
  EXPECT_EQ(tui::readState({}, false), "reading…");
  EXPECT_EQ(tui::readState({}, true), "last read failed");
  EXPECT_EQ(tui::readState({}, false, "checking…"), "checking…");
  EXPECT_TRUE(tui::readState(std::chrono::system_clock::now(), true).starts_with("read "));
}

}  // namespace
