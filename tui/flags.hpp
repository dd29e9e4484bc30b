// The command line: a small flag parser that reads arguments the way the
// usual single-dash parsers do, and the harness's own flags on top of it.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// Why parsing stopped: a request for help (exit 0) or a bad argument (exit 2).
struct flagError {
  bool help = false;
  std::string message;  // empty for help, else "flag provided but not defined: -x" and the like
};

// Text and switch flags bound to caller-owned variables. Accepts "-name",
// "--name", "-name=value", "-name value" (text only) and bare switches.
class flagSet {
 public:
  explicit flagSet(std::string program);

  void stringVar(std::string* target, std::string name, std::string value, std::string usage);
  void boolVar(bool* target, std::string name, bool value, std::string usage);

  // Parses the arguments after the program name. Returns the positional
  // arguments left after the flags ("-" alone or "--" also end the flags).
  std::expected<std::vector<std::string>, flagError> parse(const std::vector<std::string>& args);

  // "Usage of <program>:" and every flag, sorted by name, with help and default.
  std::string usage() const;

 private:
  struct flag {
    std::string name;
    std::string usage;
    std::string defaultText;
    std::string* text = nullptr;
    bool* toggle = nullptr;
  };
  const flag* find(const std::string& name) const;

  std::string program_;
  std::vector<flag> flags_;
};

// Every value -screen takes, in the order the usage lists them. main.cpp
// checks its table of screens against this list when it compiles, so the
// help and the error for an unknown screen cannot leave one out.
inline constexpr std::array<std::string_view, 9> screenNames = {
    "board", "tree", "work", "log", "reply", "new", "agents", "project", "repair"};

// The screen names as one phrase, `last` between the last two:
// joinScreens(" or ") is "board, tree, …, project or repair".
std::string joinScreens(std::string_view last);

// The harness's command line.
struct commandLine {
  std::string screen = "board";
  std::string folder;
  std::string theme;
  bool ascii = false;
  bool icons = false;
  std::string agent;
  std::string project;
  std::string issue;
  bool dump = false;
  bool version = false;
  bool quiet = false;
};

// Parses `args` (without the program name) into the harness's flags. On
// failure the error carries the message; usage() gives the listing to print.
std::expected<commandLine, flagError> parseCommandLine(const std::vector<std::string>& args);

// The usage listing of the harness's flags.
std::string commandLineUsage();

// What -version prints: "harness 0.30.0 (1a2b3c4)".
std::string versionLine(std::string_view version, std::string_view commit);

}  // namespace tui
