// Times the program's start as the operator sees it: from launch on a
// terminal of its own to the end of its first whole frame, side by side with
// a second command timed to its exit (a curl round trip to the same server),
// the two alternating so that both see the same machine.
//
// usage: harness-firstframe RUNS PROGRAM [ARG ...] --vs OTHER [ARG ...]
//
// The terminal answers the background-colour question as a real one does, so
// the program waits on no time-out. Prints each side's median in milliseconds
// and the median of the run-by-run ratios.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "term/ansi.hpp"
#include "tests/support/pty.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto frameDeadline = std::chrono::seconds(30);

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Launch to the end of the first frame; a negative time when none came.
double firstFrame(const std::vector<std::string>& argv) {
  auto start = Clock::now();
  testsupport::ptyProgram program(argv, {}, ".");
  if (!program.started()) return -1;
  const std::string_view question = term::ansi::queryBackground;
  const std::string_view frameEnd = term::ansi::syncEnd;
  auto end = start + frameDeadline;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  };
  // Until the question comes, short reads, so a frame drawn without asking
  // is seen within two milliseconds.
  while (program.out.find(frameEnd) == std::string::npos) {
    if (left().count() <= 0) return -1;
    if (program.readUntil(question, std::chrono::milliseconds(2))) {
      if (!program.type("\x1b]11;rgb:1e1e/1e1e/2e2e\x1b\\")) return -1;
      break;
    }
  }
  if (!program.readUntil(frameEnd, left())) return -1;
  return millisSince(start);
}

// Launch to exit; a negative time when it could not start or failed.
double roundTrip(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return millisSince(start);
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto vs = std::ranges::find(args, "--vs");
  int runs = args.empty() ? 0 : std::atoi(args[0].c_str());
  if (runs < 1 || vs == args.end() || vs - args.begin() < 2 || vs + 1 == args.end()) {
    std::fputs("usage: harness-firstframe RUNS PROGRAM [ARG ...] --vs OTHER [ARG ...]\n", stderr);
    return 2;
  }
  std::vector<std::string> program(args.begin() + 1, vs), other(vs + 1, args.end());

  std::vector<double> frames, trips, ratios;
  for (int i = 0; i < runs + 1; ++i) {  // the first pair warms the caches, uncounted
    double frame = firstFrame(program);
    double trip = roundTrip(other);
    if (frame < 0) {
      std::fprintf(stderr, "no first frame from %s within 30 s\n", program[0].c_str());
      return 1;
    }
    if (trip < 0) {
      std::fprintf(stderr, "%s failed\n", other[0].c_str());
      return 1;
    }
    if (i == 0) continue;
    frames.push_back(frame);
    trips.push_back(trip);
    ratios.push_back(frame / trip);
  }
  std::printf("first frame median: %.1f ms\n", median(frames));
  std::printf("round trip median:  %.1f ms\n", median(trips));
  std::printf("first frame / round trip: %.2f x (median of %d pairs)\n", median(ratios), runs);
  return 0;
}
