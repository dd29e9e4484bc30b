// The hand-kept manual page held to the program's usage: every flag and every
// screen described, nothing described that is gone, and no warning from groff.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tui/base/proc.hpp"
#include "tui/flags.hpp"

namespace {

const std::string page = std::string(HARNESS_SOURCE_DIR) + "/man/harness.1";

// The flags the usage lists, "-screen" for "  -screen string".
std::set<std::string> usageFlags() {
  std::set<std::string> names;
  std::istringstream in(tui::commandLineUsage());
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("  -")) continue;
    names.insert(line.substr(2, line.find_first_of(" \t", 2) - 2));
  }
  return names;
}

// The tags (the line after each .TP) of one section of the page.
std::vector<std::string> tags(const std::string& section) {
  std::vector<std::string> found;
  std::istringstream in(testsupport::readFile(page));
  bool inside = false;
  bool tagNext = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH ")) inside = line == ".SH " + section;
    if (!inside) continue;
    if (tagNext) found.push_back(line);
    tagNext = line == ".TP";
  }
  return found;
}

// Every "\-name" in a tag, as "-name".
std::set<std::string> flagsIn(const std::vector<std::string>& lines) {
  std::set<std::string> names;
  for (const std::string& line : lines) {
    for (std::size_t at = line.find("\\-"); at != std::string::npos;
         at = line.find("\\-", at + 2)) {
      std::size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz", at + 2);
      names.insert("-" + line.substr(at + 2, end - at - 2));
    }
  }
  return names;
}

TEST(ManPage, OptionsAreTheUsagesFlagsAndHelp) {
  std::set<std::string> expected = usageFlags();
  ASSERT_TRUE(expected.contains("-screen"));
  expected.insert({"-h", "-help"});  // the parser's own, not in the listing
  EXPECT_EQ(flagsIn(tags("OPTIONS")), expected);
}

TEST(ManPage, ScreensAreTheScreensInTheirOrder) {
  std::vector<std::string> expected;
  for (std::string_view name : tui::screenNames) expected.push_back(".B " + std::string(name));
  EXPECT_EQ(tags("SCREENS"), expected);
}

TEST(ManPage, EverySectionAManPageHas) {
  std::string text = testsupport::readFile(page);
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SCREENS",
                              "ENVIRONMENT", "FILES", "EXIT STATUS"}) {
    EXPECT_NE(text.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
  }
}

TEST(ManPage, GroffFormatsItWithoutWarnings) {
  if (!base::lookPath("groff")) GTEST_SKIP() << "groff is not installed";
  base::RunOptions options;
  options.mergeStderr = true;
  options.deadline = std::chrono::seconds(30);
  auto ran = base::run({"groff", "-man", "-ww", "-z", page}, options);
  ASSERT_TRUE(ran.has_value()) << ran.error().message << "\n" << ran.error().output;
  EXPECT_EQ(*ran, "");
}

}  // namespace
