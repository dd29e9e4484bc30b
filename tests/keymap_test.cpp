// A screen's key table: the one place its keys are looked up, its help and
// the end of its hint line are drawn from.
#include "tui/ui/keymap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/width.hpp"
#include "tests/support/view.hpp"

namespace {

using testsupport::plain;

// A table like a screen's: one key of its own, the motions, a key that
// needs a manager's pane, and the common keys; it records what was asked.
struct recorder {
  std::vector<std::string> did;
  bool help = false;

  tui::keyTable table(bool gTaken = false) {
    tui::keyTable t{{.keys = {"x"}, .what = "do x", .act = [this](std::string_view) {
                       did.emplace_back("x");
                       return term::Cmd{};
                     }}};
    tui::addMotions(
        t, "move",
        [this](tui::motion m) {
          did.push_back("motion " + std::to_string(static_cast<int>(m)));
          return term::Cmd{};
        },
        gTaken);
    t.push_back({.keys = {"t"},
                 .what = "tools",
                 .act =
                     [this](std::string_view) {
                       did.emplace_back("t");
                       return term::Cmd{};
                     },
                 .needsPanes = true});
    tui::addCommonKeys(t, {.reload =
                               [this] {
                                 did.emplace_back("reload");
                                 return term::Cmd{};
                               },
                           .help = help});
    return t;
  }
};

TEST(Keymap, PressedKeysReachTheirRowAndOthersAreNotTheScreens) {
  recorder r;
  struct {
    std::string key;
    std::string did;
  } cases[] = {
      {"x", "x"},           {"k", "motion 0"},      {"up", "motion 0"},   {"j", "motion 1"},
      {"pgup", "motion 2"}, {"pgdown", "motion 3"}, {"home", "motion 4"}, {"g", "motion 4"},
      {"end", "motion 5"},  {"G", "motion 5"},      {"r", "reload"},      {"t", "t"},
  };
  for (const auto& c : cases) {
    r.did.clear();
    auto answer = tui::pressKey(r.table(), c.key);
    ASSERT_TRUE(answer.has_value()) << c.key;
    ASSERT_EQ(r.did, std::vector<std::string>{c.did}) << c.key;
  }
  EXPECT_TRUE(tui::pressKey(r.table(), "?"));
  EXPECT_TRUE(r.help);
  for (std::string k : {"q", "ctrl+c"}) {
    auto answer = tui::pressKey(r.table(), k);
    ASSERT_TRUE(answer && *answer) << k;
    EXPECT_TRUE((*answer)().is<term::QuitMsg>()) << k;
  }
  // Keys the table does not name are not the screen's; no "R" without a rebuild.
  for (std::string k : {"z", "R", "enter", "alt+x"}) EXPECT_FALSE(tui::pressKey(r.table(), k)) << k;

  // A screen that binds "g" otherwise keeps it: the table offers Home instead.
  r.did.clear();
  EXPECT_FALSE(tui::pressKey(r.table(true), "g"));
  EXPECT_TRUE(tui::pressKey(r.table(true), "home"));
}

TEST(Keymap, HelpListsEveryRowAndSaysWhichNeedTuios) {
  recorder r;
  auto table = r.table();
  tui::insidePaneManager = false;
  auto rows = tui::helpRows(table);
  ASSERT_EQ(rows.size(), table.size());
  EXPECT_EQ(rows.front(), (std::pair<std::string, std::string>{"x", "do x"}));
  EXPECT_EQ(rows[1].first, "↑ ↓  k j");
  EXPECT_EQ(rows[3].first, "Home End  g G");
  EXPECT_EQ(rows[4].second, "tools (needs TUIOS or tmux)");
  EXPECT_EQ(rows.back().first, "q  ctrl+c");
  tui::insidePaneManager = true;
  EXPECT_EQ(tui::helpRows(table)[4].second, "tools");
  tui::insidePaneManager = false;
}

TEST(Keymap, TheFooterAlwaysEndsInKeysAndQuit) {
  recorder r;
  auto table = r.table();
  const std::vector<std::pair<std::string_view, std::string_view>> hints{
      {"x", "do x"}, {"↑↓", "move"}, {"t", "tools"}, {"r", "refresh"}};
  struct {
    bool tuios;
    int width;
    std::string want;
  } cases[] = {
      {true, 80, "x do x, ↑↓ move, t tools, r refresh  ? keys  q quit"},
      {false, 80, "x do x, ↑↓ move, r refresh, needs TUIOS or tmux: t  ? keys  q quit"},
      // Short: whole hints go from the end, the tail stays.
      {true, 31, "x do x, ↑↓ move  ? keys  q quit"},
      {false, 49, "x do x, needs TUIOS or tmux: t  ? keys  q quit"},
      {false, 31, "x do x, ↑↓ move  ? keys  q quit"},
      {true, 14, "? keys  q quit"},
      {true, 10, "? keys  q…"},
  };
  for (const auto& c : cases) {
    tui::insidePaneManager = c.tuios;
    std::string line = tui::footerHints(hints, c.width, table);
    EXPECT_EQ(plain(line), c.want) << c.width;
    EXPECT_LE(term::printedWidth(line), c.width);
  }
  tui::insidePaneManager = false;
  EXPECT_EQ(plain(tui::footerHints({{"x", "do x"}}, 80, {}, "ctrl+c quit")), "x do x  ctrl+c quit");
}

}  // namespace
