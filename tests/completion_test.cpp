// The bash completion, sourced in a real bash with the words of a command
// line filled in as bash fills them, against the program's own flags and
// screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tui/base/proc.hpp"
#include "tui/flags.hpp"

namespace {

// What _harness offers for `words`, the last being the one completed, run
// in `dir`; sorted.
std::vector<std::string> offered(const std::vector<std::string>& words, const std::string& dir) {
  std::vector<std::string> argv = {
      "bash", "-c",
      "source \"$1\" && shift && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && _harness && "
      "printf '%s\\n' \"${COMPREPLY[@]}\"",
      "bash", std::string(HARNESS_SOURCE_DIR) + "/completion/harness.bash"};
  argv.insert(argv.end(), words.begin(), words.end());
  base::RunOptions options;
  options.dir = dir;
  options.deadline = std::chrono::seconds(30);
  auto ran = base::run(argv, options);
  if (!ran) {
    ADD_FAILURE() << ran.error().message << "\n" << ran.error().output;
    return {};
  }
  std::vector<std::string> lines;
  std::istringstream in(*ran);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::ranges::sort(lines);
  return lines;
}

// The usage's flags with `dashes` before each name, and -h and -help.
std::vector<std::string> everyFlag(const std::string& dashes) {
  std::vector<std::string> flags = {dashes + "h", dashes + "help"};
  std::istringstream in(tui::commandLineUsage());
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("  -"))
      flags.push_back(dashes + line.substr(3, line.find_first_of(" \t", 3) - 3));
  }
  std::ranges::sort(flags);
  return flags;
}

std::vector<std::string> everyScreen(const std::string& prefix) {
  std::vector<std::string> screens;
  for (std::string_view name : tui::screenNames) screens.push_back(prefix + std::string(name));
  std::ranges::sort(screens);
  return screens;
}

TEST(Completion, OffersFlagsScreensThemesAndFolders) {
  testsupport::tempFolder here{"completion"};
  std::filesystem::create_directory(here.path() / "alpha");
  std::filesystem::create_directory(here.path() / "beta");
  testsupport::writeFile(here.path() / "file", "");

  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"harness", "-"}, everyFlag("-")},
      {{"harness", "--"}, everyFlag("--")},
      {{"harness", "-ascii", "-sc"}, {"-screen"}},
      {{"harness", "-screen", ""}, everyScreen("")},
      // "=" is a word break, so bash hands "-screen=re" over as three words.
      {{"harness", "-screen", "=", ""}, everyScreen("")},
      {{"harness", "--screen", "=", "re"}, {"repair", "reply"}},
      {{"harness", "-screen", "="}, everyScreen("")},
      // Without "=" in COMP_WORDBREAKS it stays one word.
      {{"harness", "-screen="}, everyScreen("-screen=")},
      {{"harness", "-theme", ""}, {"dark", "light"}},
      {{"harness", "-theme=l"}, {"-theme=light"}},
      {{"harness", "-folder", ""}, {"alpha", "beta"}},
      {{"harness", "-folder", "=", "a"}, {"alpha"}},
      {{"harness", "-folder=b"}, {"-folder=beta"}},
      {{"harness", "-issue", ""}, {}},
      {{"harness", "-project", "-"}, {}},
      {{"harness", "-screen", "work", "-i"}, {"-icons", "-issue"}},
      {{"harness", "-dump", "x"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(offered(c.words, here.path().string()), c.expected);
  }
}

TEST(Completion, ShellcheckFindsNothing) {
  if (!base::lookPath("shellcheck")) GTEST_SKIP() << "shellcheck is not installed";
  base::RunOptions options;
  options.mergeStderr = true;
  options.deadline = std::chrono::seconds(60);
  auto ran = base::run(
      {"shellcheck", "-s", "bash", std::string(HARNESS_SOURCE_DIR) + "/completion/harness.bash"},
      options);
  EXPECT_TRUE(ran.has_value()) << ran.error().output;
}

}  // namespace
