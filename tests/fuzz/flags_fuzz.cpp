// libFuzzer target for the command line. The input, split on NUL bytes, is
// the argument vector. Parsing must end in a command line, a request for help
// (only from -h or -help) or one of the parser's own messages; and a command
// line written back as "-name=value" flags must parse to the same command
// line. fuzz_test replays the inputs kept in tests/fuzz/flags/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/rules.hpp"
#include "tui/flags.hpp"

namespace flagsfuzz {

// Every field of the command line as flags.
inline std::vector<std::string> written(const tui::commandLine& c) {
  auto toggle = [](bool b) { return b ? "true" : "false"; };
  return {"-screen=" + c.screen,
          "-folder=" + c.folder,
          "-theme=" + c.theme,
          std::string("-ascii=") + toggle(c.ascii),
          std::string("-icons=") + toggle(c.icons),
          "-agent=" + c.agent,
          "-project=" + c.project,
          "-issue=" + c.issue,
          std::string("--dump=") + toggle(c.dump),
          std::string("-version=") + toggle(c.version)};
}

inline bool same(const tui::commandLine& a, const tui::commandLine& b) {
  return a.screen == b.screen && a.folder == b.folder && a.theme == b.theme && a.ascii == b.ascii &&
         a.icons == b.icons && a.agent == b.agent && a.project == b.project && a.issue == b.issue &&
         a.dump == b.dump && a.version == b.version;
}

// The first rule a failed parse breaks, or empty.
inline std::string problemWith(const tui::flagError& e, const std::vector<std::string>& args) {
  if (e.help) {
    for (const std::string& a : args) {
      if (a == "-h" || a == "--h" || a == "-help" || a == "--help" || a.starts_with("-h=") ||
          a.starts_with("--h=") || a.starts_with("-help=") || a.starts_with("--help=")) {
        return e.message.empty() ? "" : "help with a message: " + e.message;
      }
    }
    return "help asked for without -h or -help";
  }
  for (std::string_view known : {"bad flag syntax: ", "flag provided but not defined: -",
                                 "invalid boolean value ", "flag needs an argument: -"}) {
    if (e.message.starts_with(known)) return {};
  }
  return "a failure with an unknown message: " + fuzzrules::shown(e.message);
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  if (size > 0) {
    for (std::string_view piece : fuzzrules::splitOnNul(data, size)) args.emplace_back(piece);
  }
  auto parsed = tui::parseCommandLine(args);
  if (!parsed) return problemWith(parsed.error(), args);
  auto again = tui::parseCommandLine(written(*parsed));
  if (!again) return "the command line written back fails: " + again.error().message;
  if (!same(*again, *parsed)) return "the command line parses differently once written back";
  return {};
}

}  // namespace flagsfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = flagsfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "command line fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
