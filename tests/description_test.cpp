#include "tui/tasks/description.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"
#include "tui/base/proc.hpp"

namespace {

// One case of the table both readers of "done when" are held to.
struct doneWhenCase {
  std::string name;
  std::string description;
  std::string command;
};

std::vector<doneWhenCase> doneWhenTable() {
  auto table = testsupport::dataTable("done-when.json");
  std::vector<doneWhenCase> out;
  for (const auto& c : table) out.push_back({c["name"], c["description"], c["command"]});
  return out;
}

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

// The program and the scripts read the check out of a description alike:
// the screens show what bin/merge runs.
TEST(Description, TheProgramReadsTheCommandAsTheTableSays) {
  auto table = doneWhenTable();
  ASSERT_GE(table.size(), 10u);
  for (const auto& c : table)
    EXPECT_EQ(tui::verifyFromDescription(c.description), c.command) << c.name;
}

TEST(Description, TheScriptsReadTheCommandAsTheTableSays) {
  const std::string common = std::string(HARNESS_SOURCE_DIR) + "/bin/common.bash";
  for (const auto& c : doneWhenTable()) {
    auto read = base::run({"bash", "-c", "source \"$1\" && description_check \"$2\"", "reader",
                           common, c.description});
    ASSERT_TRUE(read) << c.name << ": " << read.error().message << " " << read.error().output;
    EXPECT_EQ(*read, c.command) << c.name;
  }
}

// What the new task form writes reads back as the command it was given.
TEST(Description, AWrittenCommandReadsBack) {
  for (const char* command : {"make test", "go test ./... && go vet ./...", "a &&\n    b"}) {
    EXPECT_EQ(tui::verifyFromDescription(tui::buildDescription("Body", command, "TSK-9")), command);
    EXPECT_EQ(tui::verifyFromDescription(tui::buildDescription("", command, "")), command);
  }
}

TEST(Description, LongDescriptionWithoutMarkerIsFast) {
  // The pattern runs in linear time: a huge text of near-misses still answers.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Done when this command succeeds: no break here ";
  EXPECT_EQ(tui::verifyFromDescription(text), "");
}

}  // namespace
