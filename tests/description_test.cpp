#include "tui/tasks/description.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace {

TEST(Description, LayoutOfBodyCommandAndBlocker) {
  EXPECT_EQ(tui::buildDescription("Fix the login.", "make test", "TSK-171"),
            "Fix the login.\n\nDone when this command succeeds:\n\n    make test\n\n"
            "Must finish first: TSK-171");
  // An empty body still leads with the paragraph break.
  EXPECT_EQ(tui::buildDescription("", "make test", ""),
            "\n\nDone when this command succeeds:\n\n    make test");
  EXPECT_EQ(tui::buildDescription("Body", "", "TSK-9"), "Body\n\nMust finish first: TSK-9");
  EXPECT_EQ(tui::buildDescription("Body", "", ""), "Body");
  EXPECT_EQ(tui::buildDescription("", "", ""), "");
}

TEST(Description, PatternCompiles) {
  EXPECT_TRUE(tui::verifyRE().ok()) << tui::verifyRE().error();
}

TEST(Description, VerifyFromDescription) {
  struct Case {
    const char* name;
    std::string description;
    std::string want;
  };
  const Case cases[] = {
      {"same line is not a command", "Done when this command succeeds: make test", ""},
      {"next line", "Done when this command succeeds:\nmake test", "make test"},
      {"indented block", "Do it.\n\nDone when this command succeeds:\n\n    make test\n",
       "make test"},
      {"capitals count", "DONE WHEN THIS COMMAND SUCCEEDS:\n  go test ./...", "go test ./..."},
      {"no marker", "Just do the thing.\nmake test", ""},
      {"marker at the very end", "Done when this command succeeds:\n\n   ", ""},
      {"spaces before the break", "Done when this command succeeds:   \t\n\tnpm test  ",
       "npm test"},
      {"first occurrence wins",
       "Done when this command succeeds:\n first\n\nDone when this command succeeds:\n second",
       "first\n\nDone when this command succeeds:\n second"},
      {"command then blocker runs to the end",
       tui::buildDescription("Body", "make test", "TSK-171"),
       "make test\n\nMust finish first: TSK-171"},
      {"multi-line command", "x\nDone when this command succeeds:\n\n    a &&\n    b",
       "a &&\n    b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tui::verifyFromDescription(c.description), c.want) << c.name;
  }
}

TEST(Description, LongDescriptionWithoutMarkerIsFast) {
  // The pattern runs in linear time: a huge text of near-misses still answers.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Done when this command succeeds: no break here ";
  EXPECT_EQ(tui::verifyFromDescription(text), "");
}

}  // namespace
