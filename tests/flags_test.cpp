/*
 * Checks the command-line parser. parseCommandLine turns an argument vector into a commandLine
 * filled with defaults, or into a flagError that either asks for help with an empty message or
 * carries a message for the user. The cases fix which spellings are taken, where flag parsing
 * stops and the exact wording of each failure. The usage texts are compared whole, so any change
 * to a flag's name, help or default must be matched here. The last test drives flagSet directly:
 * variables are bound by pointer, parse fills them and returns the arguments left after the flags.
 */
#include "tui/flags.hpp"

#include <gtest/gtest.h>

#include "tui/orvane/builtin.hpp"

namespace {

using tui::commandLine;
using tui::parseCommandLine;

TEST(Flags, DefaultsWithoutArguments) {
  auto line = parseCommandLine({});
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->screen, "board");
  // The default agent is compared with orvane::builderAgentID, not a literal, so this follows that
  // constant.
  EXPECT_EQ(line->agent, orvane::builderAgentID);
  EXPECT_EQ(line->folder, "");
  EXPECT_EQ(line->project, "");
  EXPECT_FALSE(line->ascii);
  EXPECT_FALSE(line->icons);
  EXPECT_FALSE(line->dump);
  EXPECT_FALSE(line->quiet);
}

TEST(Flags, QuietSwitch) {
  auto line = parseCommandLine({"-quiet", "-screen", "board"});
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->quiet);
  EXPECT_EQ(line->screen, "board");
  // Reassigning line shows that two dashes and an explicit false both turn the switch off.
  line = parseCommandLine({"--quiet=false"});
  ASSERT_TRUE(line.has_value());
  EXPECT_FALSE(line->quiet);
}

TEST(Flags, IconsSwitch) {
  auto line = parseCommandLine({"-icons", "-ascii"});
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->icons);
  EXPECT_TRUE(line->ascii);
  line = parseCommandLine({"--icons=false"});
  ASSERT_TRUE(line.has_value());
  EXPECT_FALSE(line->icons);
}

TEST(Flags, VersionSwitchAndLine) {
  // Each spelling comes after a text flag and its value, so the switch is still read once a value
  // has been taken.
  for (const char* spelling : {"-version", "--version", "-version=true"}) {
    auto line = parseCommandLine({"-screen", "work", spelling});
    ASSERT_TRUE(line.has_value()) << spelling;
    EXPECT_TRUE(line->version) << spelling;
  }
  EXPECT_FALSE(parseCommandLine({})->version);
  // The program name, then the version, then the second argument in parentheses: "0.30.0" and
  // "1a2b3c4" give "harness 0.30.0 (1a2b3c4)".
  EXPECT_EQ(tui::versionLine("0.30.0", "1a2b3c4"), "harness 0.30.0 (1a2b3c4)");
}

TEST(Flags, AcceptedSpellings) {
  struct Case {
    std::vector<std::string> args;
    std::string screen, project, issue;
    bool ascii, dump;
  };
  // Only the first "=" splits name from value, so "-issue=TSK-1=2" keeps "TSK-1=2". "--ascii=1"
  // then "-ascii=F" ends false, so 1 and F are read as booleans and the later one counts. An empty
  // value after "-project" is accepted.
  const Case cases[] = {
      {{"-screen", "tree", "-project", "demo"}, "tree", "demo", "", false, false},
      {{"--screen", "tree", "--project=demo"}, "tree", "demo", "", false, false},
      {{"-screen=work", "-issue=TSK-1=2"}, "work", "", "TSK-1=2", false, false},
      {{"-dump", "-ascii"}, "board", "", "", true, true},
      {{"-dump=true", "--ascii=1", "-ascii=F"}, "board", "", "", false, true},
      // A text flag takes the next argument even when it starts with a dash.
      {{"-issue", "-dump"}, "board", "", "-dump", false, false},
      // The last of a repeated flag wins.
      {{"-screen", "a", "-screen", "b"}, "b", "", "", false, false},
      // Flags end at the first positional argument, "-" or "--".
      {{"-dump", "extra", "-screen", "x"}, "board", "", "", false, true},
      {{"--", "-screen", "x"}, "board", "", "", false, false},
      {{"-ascii", "-", "-dump"}, "board", "", "", true, false},
      {{"-project", ""}, "board", "", "", false, false},
  };
  for (const Case& c : cases) {
    // Labels any failure with the row's arguments, which the loop would otherwise hide.
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto line = parseCommandLine(c.args);
    ASSERT_TRUE(line.has_value()) << line.error().message;
    EXPECT_EQ(line->screen, c.screen);
    EXPECT_EQ(line->project, c.project);
    EXPECT_EQ(line->issue, c.issue);
    EXPECT_EQ(line->ascii, c.ascii);
    EXPECT_EQ(line->dump, c.dump);
  }
}

TEST(Flags, Failures) {
  struct Case {
    std::vector<std::string> args;
    bool help;
    std::string message;
  };
  // Help rows expect an empty message, even when -help follows other flags. "-Screen" shows that
  // names are case-sensitive; three dashes and an empty name are bad syntax.
  const Case cases[] = {
      {{"-h"}, true, ""},
      {{"--help"}, true, ""},
      {{"-screen", "tree", "-help"}, true, ""},
      {{"-x"}, false, "flag provided but not defined: -x"},
      {{"-Screen", "board"}, false, "flag provided but not defined: -Screen"},
      {{"-screen"}, false, "flag needs an argument: -screen"},
      {{"-dump=maybe"}, false, "invalid boolean value \"maybe\" for -dump: parse error"},
      {{"---screen"}, false, "bad flag syntax: ---screen"},
      {{"-=x"}, false, "bad flag syntax: -=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto line = parseCommandLine(c.args);
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().help, c.help);
    EXPECT_EQ(line.error().message, c.message);
  }
}

TEST(Flags, UsageListsEveryFlagWithHelpAndDefault) {
  // Flags appear in name order. Text flags show " string" after the name. A default is printed
  // only when it is not empty or false, which is why -theme, -ascii and -dump have none.
  std::string expected =
      "Usage of harness:\n"
      "  -agent string\n"
      "    \tagent id the new and tree screens assign to; the default is Builder's (default \"" +
      std::string(orvane::builderAgentID) +
      "\")\n"
      "  -ascii\n"
      "    \tplain characters instead of Nerd Font icons (default when none is installed)\n"
      "  -dump\n"
      "    \twith -screen tree, print the tree as plain text and exit (no full-screen "
      "interface)\n"
      "  -folder string\n"
      "    \tproject folder (defaults to the current directory)\n"
      "  -icons\n"
      "    \ticon glyphs from a Nerd Font (default when one is installed)\n"
      "  -issue string\n"
      "    \ttask id or identifier such as TSK-160, for work, reply and log (work and reply "
      "default to the task the board opened)\n"
      "  -project string\n"
      "    \tproject id or url key for board, tree and new (defaults to the folder's adopted "
      "project)\n"
      "  -quiet\n"
      "    \tno bell and no window title when something needs you\n"
      "  -screen string\n"
      "    \twhich screen to run: board, tree, work, log, reply, new, agents, project, repair "
      "(default \"board\")\n"
      "  -theme string\n"
      "    \tcolour variant: dark, light, or empty to follow the terminal\n"
      "  -version\n"
      "    \tprint the version and exit\n";
  EXPECT_EQ(tui::commandLineUsage(), expected);
}

TEST(Flags, GenericSetShortSwitchAndQuotedDefault) {
  bool v = false;
  std::string s;
  tui::flagSet set("prog");
  // A one-letter boolean's help starts on the flag's own line after a tab, and later help lines
  // are indented. The quotes inside the text default are escaped in the usage line.
  set.boolVar(&v, "v", true, "verbose\nsecond line");
  set.stringVar(&s, "s", "a \"b\"", "text");
  EXPECT_EQ(set.usage(),
            "Usage of prog:\n"
            "  -s string\n"
            "    \ttext (default \"a \\\"b\\\"\")\n"
            "  -v\tverbose\n"
            "    \tsecond line (default true)\n");
  // "-v=false" overrides the default of true. Parsing stops at "one", so "-two" is returned
  // unparsed with it.
  auto rest = set.parse({"-v=false", "-s", "x", "one", "-two"});
  ASSERT_TRUE(rest.has_value());
  EXPECT_FALSE(v);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(*rest, (std::vector<std::string>{"one", "-two"}));
}

}  // namespace
