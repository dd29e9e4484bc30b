/*
 * Tests for the warning banner shown when the project folder is not ready for worktrees. bannerFor
 * picks a text from a gitState, bannerLine pads or cuts that text to the window width in the
 * warning colours, and bannerModel wraps another screen: it forwards messages to the screen and
 * puts the banner in place of its first line. The tests set the global tui::bannerText before
 * building a bannerModel and clear it afterwards so that later tests see no banner.
 */
#include "tui/ui/banner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/view.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace {

using testsupport::screenLines;

// The text for a folder that is not a repository, reused below as the banner text.
const std::string notRepo =
    "no worktrees — this folder is not a git repository · Project>project → git";

TEST(BannerFor, OneTextPerKindOfFolder) {
  tui::gitState ready{.IsRepo = true, .HasCommit = true};
  ready.Ignore = {".orvane/"};
  tui::gitState noCommit{.IsRepo = true};
  noCommit.Ignore = {".orvane/"};
  tui::gitState notIgnored{.IsRepo = true, .HasCommit = true};
  // A similar entry does not count, so this state gets the .gitignore warning.
  notIgnored.Ignore = {".orvane-old"};

  EXPECT_EQ(tui::bannerFor(ready), "");
  EXPECT_EQ(tui::bannerFor(tui::gitState{}), notRepo);
  EXPECT_EQ(tui::bannerFor(notIgnored),
            "commit will swallow the worktrees — .orvane/ is not in .gitignore · "
            "Project>project → git");
  EXPECT_EQ(tui::bannerFor(noCommit),
            "no worktrees — this repository has no commit · Project>project → git");
}

TEST(BannerLine, PaddedOrCutToTheWidthInTheWarningColours) {
  // True colour and the mocha theme make the colours appear as RGB escape codes, which the checks
  // below look for.
  term::setColorDepth(term::ColorDepth::TrueColor);
  tui::active = tui::mocha;
  std::string wide = tui::bannerLine(notRepo, 90);
  // With escapes stripped, the line is the text followed by spaces up to 90 printed cells.
  EXPECT_EQ(term::stripEscapes(wide), notRepo + std::string(90 - term::printedWidth(notRepo), ' '));
  EXPECT_NE(wide.find("38;2;249;226;175"), std::string::npos);  // Warning
  EXPECT_NE(wide.find("48;2;49;50;68"), std::string::npos);     // Surface

  std::string narrow = tui::bannerLine(notRepo, 20);
  EXPECT_EQ(term::printedWidth(narrow), 20);
  // At 20 cells, 19 cells of text are kept; the dash counts as one cell, and the ellipsis is the
  // twentieth.
  EXPECT_EQ(term::stripEscapes(narrow), "no worktrees — this…");

  // A zero width gives an empty line, not just the ellipsis.
  EXPECT_EQ(tui::bannerLine(notRepo, 0), "");
}

// A screen that shows a fixed view and remembers what reached it.
struct fakeScreen : term::Model {
  // What view() returns.
  std::string shown;
  // Every window size the frame forwarded.
  std::vector<term::WindowSizeMsg> sizes;
  int inits = 0;
  // Messages that were not sizes.
  int others = 0;
  term::Cmd init() override {
    ++inits;
    // A non-empty command, so the test can see that the frame returns the screen's own command.
    return term::quit();
  }
  term::Cmd update(const term::Msg& msg) override {
    if (const auto* size = msg.as<term::WindowSizeMsg>()) {
      sizes.push_back(*size);
    } else {
      ++others;
    }
    // Every update returns a command, so a true result from frame.update shows the screen's
    // command came back.
    return term::windowSize();
  }
  std::string view() override { return shown; }
};

// The fake screen draws in any window, so the banner always has its place.
struct Framed {
  fakeScreen* screen;
  tui::bannerModel frame;
  // frame.inner takes ownership of the screen, and screen stays a plain pointer the assertions
  // read through.
  explicit Framed(std::string view) : screen(new fakeScreen), frame(nullptr, {1, 1}) {
    screen->shown = std::move(view);
    frame.inner.reset(screen);
  }
};

TEST(BannerModel, ForwardsEverythingToTheScreen) {
  tui::bannerText = notRepo;
  Framed f("a");
  EXPECT_TRUE(f.frame.init());
  EXPECT_EQ(f.screen->inits, 1);
  EXPECT_TRUE(f.frame.update(term::WindowSizeMsg{100, 30}));
  EXPECT_TRUE(f.frame.update(term::KeyMsg{"x"}));
  ASSERT_EQ(f.screen->sizes.size(), 1u);
  EXPECT_EQ(f.screen->sizes[0].height, 30);  // the full window, not one line less
  EXPECT_EQ(f.screen->others, 1);
  // The frame keeps the window size for placing the banner.
  EXPECT_EQ(f.frame.width, 100);
  EXPECT_EQ(f.frame.height, 30);
}

TEST(BannerModel, Views) {
  struct Case {
    std::string name;
    std::string banner;
    int width, height;
    std::string screen;
    std::vector<std::string> want;
  };
  // The banner line is padded to the 80-column window.
  std::string pad(80 - term::printedWidth(notRepo), ' ');
  // With height 3, only the banner and two body lines remain; a 10-column window cuts the banner
  // to nine cells and an ellipsis.
  const Case cases[] = {
      {"ready folder passes through",
       "",
       80,
       3,
       "one\ntwo\nthree\nfour",
       {"one", "two", "three", "four"}},
      {"before the first size", notRepo, 0, 0, "reading…", {"reading…"}},
      {"first line replaced",
       notRepo,
       80,
       10,
       "title\nbody\nfoot",
       {notRepo + pad, "body", "foot"}},
      {"single line kept below", notRepo, 80, 10, "reading…", {notRepo + pad, "reading…"}},
      {"cut to the height", notRepo, 80, 3, "t\n1\n2\n3\n4", {notRepo + pad, "1", "2"}},
      {"narrow window", notRepo, 10, 5, "t\nx", {"no worktr…", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::bannerText = c.banner;
    Framed f(c.screen);
    // The zero-width case sends no size, so the frame has never seen a window.
    if (c.width > 0) f.frame.update(term::WindowSizeMsg{c.width, c.height});
    std::string view = f.frame.view();
    // With no banner, or before the first size, the view is the screen's own, unchanged.
    if (c.banner.empty() || c.width == 0) {
      EXPECT_EQ(view, c.screen);
    }
    EXPECT_EQ(screenLines(view), c.want);
  }
  // Cleared so that later tests start with no banner.
  tui::bannerText.clear();
}

// A screen that draws as the real ones do: its size guard in a window
// smaller than it needs, else a title line and a body.
struct guardedScreen : term::Model {
  bool small;
  int width = 0, height = 0;
  explicit guardedScreen(bool small) : small(small) {}
  term::Cmd init() override { return {}; }
  term::Cmd update(const term::Msg& msg) override {
    if (const auto* size = msg.as<term::WindowSizeMsg>()) {
      width = size->width;
      height = size->height;
    }
    return {};
  }
  std::string view() override {
    auto guard =
        small ? tui::smallSizeGuard(width, height, false) : tui::sizeGuard(width, height, false);
    return guard ? *guard : "title\nbody";
  }
};

TEST(BannerModel, NeverHidesTheSizeGuard) {
  struct Case {
    std::string name;
    bool small;
    int width, height;
    std::string guard;  // the guard's first line, or "" when the screen draws
  };
  // Full screens need 80 × 24, so one column or one line short brings the guard; the small screen
  // draws at 56 × 12.
  const Case cases[] = {
      {"too narrow", false, 79, 30, "This workspace needs 80 × 24."},
      {"too short", false, 100, 23, "This workspace needs 80 × 24."},
      {"just enough", false, 80, 24, ""},
      {"a small screen's guard", true, 55, 30, "Window is too small."},
      {"a small screen in a window the others refuse", true, 56, 12, ""},
  };
  tui::bannerText = notRepo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::bannerModel frame(std::make_unique<guardedScreen>(c.small),
                           c.small ? tui::smallScreen : tui::fullScreen);
    frame.update(term::WindowSizeMsg{c.width, c.height});
    std::string view = frame.view();
    std::vector<std::string> lines = screenLines(view);
    ASSERT_GE(lines.size(), 2u);
    if (c.guard.empty()) {
      EXPECT_THAT(lines[0], ::testing::StartsWith("no worktrees — this folder"));
      EXPECT_EQ(lines[1], "body");
    } else {
      // A guard is never overwritten by the banner.
      EXPECT_EQ(view, frame.inner->view()) << "the guard, whole, as the screen drew it";
      EXPECT_THAT(lines[0], ::testing::StartsWith(c.guard));
    }
  }
  tui::bannerText.clear();
}

}  // namespace
