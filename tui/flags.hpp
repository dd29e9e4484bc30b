// The command line: a small flag parser that reads arguments the way the
// usual single-dash parsers do, and the harness's own flags on top of it.
#pragma once

#include <expected>
#include <string>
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
  bool quiet = false;
};

// Parses `args` (without the program name) into the harness's flags. On
// failure the error carries the message; usage() gives the listing to print.
std::expected<commandLine, flagError> parseCommandLine(const std::vector<std::string>& args);

// The usage listing of the harness's flags.
std::string commandLineUsage();

}  // namespace tui
