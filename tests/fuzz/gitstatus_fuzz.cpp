// libFuzzer target for the readers of git's output behind readGitState. The
// input is, between NUL bytes: status porcelain, a branch, a commit count,
// the remote list and a .gitignore. Counts must cover every status entry once
// and never go below 0; names and entries must be clean (git's names need not
// be UTF-8); and what each reader gives, written back as git would print it,
// must read the same again. fuzz_test replays the inputs kept in
// tests/fuzz/gitstatus/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/fuzz/rules.hpp"
#include "tui/local/gitoutput.hpp"

namespace gitstatusfuzz {

using fuzzrules::oneLineBytes;
using fuzzrules::textProblem;

// Status lines long enough to name a file.
inline int entries(std::string_view porcelain) {
  int n = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = porcelain.find('\n', start);
    std::size_t length = (end == std::string_view::npos ? porcelain.size() : end) - start;
    if (length > 2) ++n;
    if (end == std::string_view::npos) return n;
    start = end + 1;
  }
}

inline std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "\n" : "") + items[i];
  return out;
}

inline std::string namesProblem(std::string_view what, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto p = textProblem(fmt::format("{} {}", what, i), names[i], oneLineBytes); !p.empty()) {
      return p;
    }
  }
  return {};
}

inline std::string countsProblem(const tui::statusCounts& c, std::string_view porcelain) {
  if (c.Staged < 0 || c.Unstaged < 0 || c.Untracked < 0) return "a negative status count";
  if (int n = entries(porcelain); c.Staged + c.Unstaged + c.Untracked != n) {
    return fmt::format("{} staged, {} unstaged and {} untracked for {} entries", c.Staged,
                       c.Unstaged, c.Untracked, n);
  }
  return {};
}

inline std::string branchProblem(std::string_view text) {
  std::string branch = tui::branchName(text);
  if (auto p = textProblem("the branch", branch, oneLineBytes); !p.empty()) return p;
  if (tui::branchName(branch) != branch) return "the branch reads differently a second time";
  return {};
}

inline std::string commitsProblem(int commits, std::string_view text) {
  if (commits < 0) return fmt::format("{} commits from {}", commits, fuzzrules::shown(text));
  if (tui::commitCount(std::to_string(commits)) != commits) {
    return fmt::format("{} commits read differently once written back", commits);
  }
  return {};
}

inline std::string remotesProblem(std::string_view text) {
  auto remotes = tui::remoteNames(text);
  if (auto p = namesProblem("remote", remotes); !p.empty()) return p;
  if (tui::remoteNames(join(remotes)) != remotes) {
    return "the remotes read differently once written back";
  }
  return {};
}

inline std::string entriesProblem(const std::vector<std::string>& ignore) {
  if (auto p = namesProblem("ignore entry", ignore); !p.empty()) return p;
  for (const std::string& entry : ignore) {
    if (entry.empty() || entry.front() == '#' || entry.front() == ' ' || entry.back() == ' ') {
      return "an ignore entry that is blank, a comment or untrimmed: " + fuzzrules::shown(entry);
    }
  }
  return {};
}

inline std::string ignoreProblem(std::string_view text) {
  auto ignore = tui::ignoreEntries(text);
  if (auto p = entriesProblem(ignore); !p.empty()) return p;
  if (tui::ignoreEntries(join(ignore)) != ignore) {
    return "the ignore entries read differently once written back";
  }
  return {};
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  auto pieces = fuzzrules::splitOnNul(data, size);
  pieces.resize(5);
  for (auto problem :
       {countsProblem(tui::countStatus(pieces[0]), pieces[0]), branchProblem(pieces[1]),
        commitsProblem(tui::commitCount(pieces[2]), pieces[2]), remotesProblem(pieces[3]),
        ignoreProblem(pieces[4])}) {
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace gitstatusfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = gitstatusfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "git output fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
