// orvane-standin: the stand-in control plane on the loopback address. Prints
// the bound port alone on its first line, then serves until SIGINT or SIGTERM.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "standin/seed.hpp"
#include "standin/server.hpp"

namespace {

// Printed after any flag error, and alone for -h or --help; the fault kinds listed here must match
// the names parseFault accepts.
constexpr std::string_view usage =
    "usage: orvane-standin --port P [--seed demo|FILE] [--board-key K] [--agent-key K]\n"
    "                      [--tasks N] [--log-bytes N] [--latency-ms L] [--slow-ms S]\n"
    "                      [--fault PATTERN=KIND ...] [--folder DIR] [--worktrees]\n"
    "fault kinds: 500, 404, slow, invalid-json, wrong-type, short-body, huge-body, close\n"
    "keys may also come from ORVANE_STANDIN_BOARD_KEY and ORVANE_STANDIN_AGENT_KEY\n";

// Everything parse collects; options goes to the server unchanged, the rest is used by main before
// serving.
struct Flags {
  int port = 0;
  std::string seed = "demo";
  std::size_t tasks = 0;
  std::size_t logBytes = 0;
  std::string folder;      // the demo project's folder, when not /srv/demo
  bool worktrees = false;  // print the demo's worktrees and leave
  standin::Options options;
};

// Accepts only ASCII digits, so signs, spaces and empty text are refused. The 18-digit cap keeps
// n*10 from overflowing a long long before the range check. Example: "65536" with max 65535 gives
// nullopt.
std::optional<long long> number(std::string_view text, long long max) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}

// Parses the flags ("--name value" or "--name=value"); an error names the fault.
std::expected<Flags, std::string> parse(int argc, char** argv) {
  Flags f;
  // Keys on the command line show in the process list; the environment does not.
  if (const char* k = std::getenv("ORVANE_STANDIN_BOARD_KEY"); k && *k) f.options.boardKey = k;
  if (const char* k = std::getenv("ORVANE_STANDIN_AGENT_KEY"); k && *k) f.options.agentKey = k;
  bool portGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An empty error tells main to print the usage alone, with no "orvane-standin:" line.
    if (arg == "-h" || arg == "--help") return std::unexpected(std::string());
    // Handled before the name check because it takes no value; it is absent from the known list.
    if (arg == "--worktrees") {
      f.worktrees = true;
      continue;
    }
    std::string_view name = arg, value;
    bool inline_ = false;
    // Only arguments starting with "--" split at '='. "--seed=" yields an empty inline value
    // instead of taking the next argument.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_ = true;
    }
    static constexpr std::string_view known[] = {
        "--port",      "--seed",       "--board-key", "--agent-key", "--tasks",
        "--log-bytes", "--latency-ms", "--slow-ms",   "--fault",     "--folder"};
    if (std::find(std::begin(known), std::end(known), name) == std::end(known))
      return std::unexpected(fmt::format("unknown flag {}", name));
    if (!inline_) {
      if (i + 1 >= argc) return std::unexpected(fmt::format("{} needs a value", name));
      value = argv[++i];
    }
    // Captures name and value, so each range error names the flag it came from.
    auto count = [&](long long max) -> std::expected<long long, std::string> {
      auto n = number(value, max);
      if (!n) return std::unexpected(fmt::format("{} wants a whole number up to {}", name, max));
      return *n;
    };
    constexpr long long maxInt = std::numeric_limits<int>::max();
    if (name == "--port") {
      auto n = count(65535);
      if (!n) return std::unexpected(n.error());
      f.port = static_cast<int>(*n);
      portGiven = true;
    } else if (name == "--seed") {
      f.seed = value;
    } else if (name == "--board-key") {
      f.options.boardKey = value;
    } else if (name == "--agent-key") {
      f.options.agentKey = value;
    } else if (name == "--tasks") {
      auto n = count(1'000'000);
      if (!n) return std::unexpected(n.error());
      f.tasks = static_cast<std::size_t>(*n);
    } else if (name == "--log-bytes") {
      auto n = count(1LL << 32);
      if (!n) return std::unexpected(n.error());
      f.logBytes = static_cast<std::size_t>(*n);
    } else if (name == "--latency-ms") {
      auto n = count(maxInt);
      if (!n) return std::unexpected(n.error());
      f.options.latencyMs = static_cast<int>(*n);
    } else if (name == "--slow-ms") {
      auto n = count(maxInt);
      if (!n) return std::unexpected(n.error());
      f.options.slowMs = static_cast<int>(*n);
    } else if (name == "--folder") {
      if (!value.starts_with('/'))
        return std::unexpected(std::string("--folder wants an absolute path"));
      f.folder = value;
    } else if (name == "--fault") {
      auto fault = standin::parseFault(value);
      if (!fault) return std::unexpected(fault.error());
      f.options.faults.push_back(*fault);
    } else {
      return std::unexpected(fmt::format("unknown flag {}", name));
    }
  }
  // --worktrees prints and exits before serving, so it needs no port.
  if (!portGiven && !f.worktrees)
    return std::unexpected(std::string("--port is required (0 picks a free port)"));
  // The key checks still run with --worktrees, so both keys must come from flags or the
  // environment even then.
  if (f.options.boardKey.empty() || f.options.agentKey.empty())
    return std::unexpected(std::string("the keys must not be empty"));
  // Equal keys would let the agent key write, because the board key is compared first when a
  // request's access is decided.
  if (f.options.boardKey == f.options.agentKey)
    return std::unexpected(std::string("the board key and the agent key must differ"));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  auto flags = parse(argc, argv);
  if (!flags) {
    // An empty error means help was asked for: only the usage is printed, and the exit status is
    // still 2.
    if (!flags.error().empty()) fmt::print(stderr, "orvane-standin: {}\n", flags.error());
    fmt::print(stderr, "{}", usage);
    return 2;
  }
  auto now = std::chrono::system_clock::now();
  // Only the exact word "demo" selects the built-in company; any other value is read as a file
  // path.
  auto company = flags->seed == "demo"
                     ? std::expected<standin::Company, std::string>(standin::demoCompany(now))
                     : standin::loadSeedFile(flags->seed);
  if (!company) {
    fmt::print(stderr, "orvane-standin: {}\n", company.error());
    return 2;
  }
  // The demo is moved before worktreeList runs, so the printed folders use the new location.
  if (!flags->folder.empty()) standin::moveDemo(*company, flags->folder);
  if (flags->tasks > 0 || flags->logBytes > 0)
    standin::addBenchProject(*company, flags->tasks, flags->logBytes, now);
  if (flags->worktrees) {
    fmt::print("{}", standin::worktreeList(*company));
    return 0;
  }

  // Block the stop signals before any thread starts, so every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, a write to a peer that has closed its socket fails with EPIPE instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  standin::Server server(std::move(*company), flags->options);
  // Exit status 1 marks a failure to bind; 2 is kept for bad flags or seeds.
  auto port = server.start(flags->port);
  if (!port) {
    fmt::print(stderr, "orvane-standin: {}\n", port.error());
    return 1;
  }
  // The flush matters because stdout to a pipe is fully buffered, and a reader waiting for the
  // port chosen by --port 0 would otherwise block.
  fmt::print("{}\n", *port);
  std::fflush(stdout);

  int signal = 0;
  // Returns once SIGINT or SIGTERM is pending; the server is then stopped and the process exits
  // with status 0.
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}
