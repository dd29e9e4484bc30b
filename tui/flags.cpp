/*
 * Parses the harness's command line with a small single-dash flag parser. bindFlags ties each flag
 * to a field of a commandLine, so registering a flag writes its default into that field and parse
 * later writes any given value over it. parse consumes flags from the front and returns the
 * arguments left after them. A "-help" or "-h" that is not a defined flag becomes a help
 * flagError. parseCommandLine and commandLineUsage each build a fresh flagSet and commandLine
 * through bindFlags, so the parser and the usage listing always share the same flags and defaults.
 */
#include "tui/flags.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tui/base/text.hpp"
#include "tui/orvane/builtin.hpp"

namespace tui {

namespace {

// The spellings a switch accepts after "=".
std::expected<bool, std::string> parseBool(const std::string& value) {
  // Matching is exact, so "yes", "tRUE" or " true" are all parse errors.
  static const std::array<std::string_view, 6> yes = {"1", "t", "T", "TRUE", "true", "True"};
  static const std::array<std::string_view, 6> no = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::ranges::find(yes, value) != yes.end()) return true;
  if (std::ranges::find(no, value) != no.end()) return false;
  return std::unexpected(std::string("parse error"));
}

flagError failure(std::string message) {
  return flagError{false, std::move(message)};
}

// The flagSet keeps pointers into `line`, so `line` must outlive every parse through `set`.
void bindFlags(flagSet& set, commandLine& line) {
  set.stringVar(&line.screen, "screen", "board", "which screen to run: " + joinScreens(", "));
  set.stringVar(&line.folder, "folder", "", "project folder (defaults to the current directory)");
  set.stringVar(&line.theme, "theme", "",
                "colour variant: dark, light, or empty to follow the terminal");
  set.boolVar(&line.ascii, "ascii", false,
              "plain characters instead of Nerd Font icons (default when none is installed)");
  set.boolVar(&line.icons, "icons", false,
              "icon glyphs from a Nerd Font (default when one is installed)");
  set.stringVar(&line.agent, "agent", std::string(orvane::builderAgentID),
                "agent id the new and tree screens assign to; the default is Builder's");
  set.stringVar(&line.project, "project", "",
                "project id or url key for board, tree and new (defaults to the folder's adopted "
                "project)");
  set.stringVar(&line.issue, "issue", "",
                "task id or identifier such as TSK-160, for work, reply and log (work and reply "
                "default to the task the board opened)");
  set.boolVar(&line.dump, "dump", false,
              "with -screen tree, print the tree as plain text and exit (no full-screen "
              "interface)");
  set.boolVar(&line.version, "version", false, "print the version and exit");
  set.boolVar(&line.quiet, "quiet", false, "no bell and no window title when something needs you");
}

}  // namespace

flagSet::flagSet(std::string program) : program_(std::move(program)) {}

void flagSet::stringVar(std::string* target, std::string name, std::string value,
                        std::string usage) {
  *target = value;
  // An empty default leaves defaultText empty, which keeps usage from printing "(default …)" for
  // that flag.
  std::string shown = value.empty() ? "" : base::quote(value);
  flags_.push_back(flag{std::move(name), std::move(usage), std::move(shown), target, nullptr});
}

void flagSet::boolVar(bool* target, std::string name, bool value, std::string usage) {
  *target = value;
  // A false switch also gets empty defaultText, so usage lists a default only for switches that
  // start true.
  flags_.push_back(flag{std::move(name), std::move(usage), value ? "true" : "", nullptr, target});
}

const flagSet::flag* flagSet::find(const std::string& name) const {
  // The search is linear by name; if a name were registered twice, the first one would win.
  auto it = std::ranges::find(flags_, name, &flag::name);
  return it == flags_.end() ? nullptr : &*it;
}

std::expected<std::vector<std::string>, flagError> flagSet::parse(
    const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A lone "-" or any argument not starting with '-' ends the flags and is kept. For example,
    // ["-screen", "tree", "x"] stops at "x" and returns ["x"].
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags and is dropped
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    // This rejects "---x", "-=v" and "--=v".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return std::unexpected(failure(fmt::format("bad flag syntax: {}", arg)));
    }
    ++i;
    bool hasValue = false;
    std::string value;
    // The search starts at 1 because name[0] cannot be '=' here. "-theme=dark" gives name "theme"
    // and value "dark", while "-theme=" gives an empty value that still counts as given.
    if (auto eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      hasValue = true;
      name.resize(eq);
    }
    const flag* f = find(name);
    if (f == nullptr) {
      // Help is only reported when no flag of that name is defined.
      if (name == "help" || name == "h") return std::unexpected(flagError{true, ""});
      return std::unexpected(failure(fmt::format("flag provided but not defined: -{}", name)));
    }
    // A switch never takes the next argument: "-ascii false" sets ascii to true and leaves "false"
    // to end the flags.
    if (f->toggle != nullptr) {
      if (!hasValue) {
        *f->toggle = true;
        continue;
      }
      auto parsed = parseBool(value);
      if (!parsed) {
        return std::unexpected(failure(fmt::format("invalid boolean value {} for -{}: {}",
                                                   base::quote(value), name, parsed.error())));
      }
      *f->toggle = *parsed;
      continue;
    }
    // The next argument is taken even when it starts with '-', so "-folder -x" sets folder to
    // "-x".
    if (!hasValue && i < args.size()) {
      value = args[i++];
      hasValue = true;
    }
    if (!hasValue) {
      return std::unexpected(failure(fmt::format("flag needs an argument: -{}", name)));
    }
    *f->text = value;
  }
  return std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

std::string flagSet::usage() const {
  std::vector<const flag*> sorted;
  for (const flag& f : flags_) sorted.push_back(&f);
  std::ranges::sort(sorted, {}, &flag::name);
  std::string out = fmt::format("Usage of {}:\n", program_);
  for (const flag* f : sorted) {
    std::string line = "  -" + f->name;
    if (f->text != nullptr) line += " string";
    // A one-letter switch keeps its help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    std::string help = f->usage;
    // Each "\n" becomes the 6-character "\n    \t", and the next search starts at at+6 so the
    // newline just inserted is not matched again.
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 6)) {
      help.replace(at, 1, "\n    \t");
    }
    line += help;
    if (!f->defaultText.empty()) line += fmt::format(" (default {})", f->defaultText);
    out += line + "\n";
  }
  return out;
}

std::expected<commandLine, flagError> parseCommandLine(const std::vector<std::string>& args) {
  commandLine line;
  flagSet set("harness");
  bindFlags(set, line);
  auto rest = set.parse(args);
  if (!rest) return std::unexpected(rest.error());
  // The screen name is not checked against screenNames here.
  return line;  // positional arguments are ignored
}

std::string joinScreens(std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < screenNames.size(); ++i) {
    // Every gap is ", " except the one before the last name, which gets `last`; a single name gets
    // no separator.
    if (i > 0) out += i + 1 == screenNames.size() ? last : ", ";
    out += screenNames[i];
  }
  return out;
}

std::string versionLine(std::string_view version, std::string_view commit) {
  return fmt::format("harness {} ({})", version, commit);
}

std::string commandLineUsage() {
  commandLine line;
  flagSet set("harness");
  bindFlags(set, line);
  return set.usage();
}

}  // namespace tui
