#include "tui/local/worktreediff.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tui/base/clean.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace tui {

namespace {

using steadyClock = std::chrono::steady_clock;

// How many lines of each section the text keeps.
constexpr int commitLines = 20;
constexpr int statLines = 40;
constexpr int diffLines = 400;
constexpr int statusLines = 40;
constexpr int unstagedLines = 200;

constexpr std::string_view sectionPrefix = "  ";

// What one git command left: its output, cleaned (what it printed before
// failing too), and its "git <args>: <reason>" error, empty on success.
struct gitResult {
  std::string out;
  std::string err;

  bool ok() const { return err.empty(); }
};

// "15-second" or "300-millisecond": the limit as the error names it.
std::string limitName(std::chrono::milliseconds limit) {
  if (limit.count() >= 1000 && limit.count() % 1000 == 0) {
    return fmt::format("{}-second", limit.count() / 1000);
  }
  return fmt::format("{}-millisecond", limit.count());
}

// The git commands of one call in one folder, all within one deadline that
// starts when this is made.
class worktreeGit {
 public:
  worktreeGit(std::string dir, std::chrono::milliseconds limit)
      : dir_(std::move(dir)), limit_(limit), end_(steadyClock::now() + limit) {}

  gitResult operator()(const std::vector<std::string>& args) const {
    std::string command = "git " + base::join(args, " ");
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - steadyClock::now());
    // Past the deadline nothing more is started.
    if (left <= std::chrono::milliseconds::zero()) {
      return {"", fmt::format("{}: the {} limit has passed", command, limitName(limit_))};
    }
    std::vector<std::string> argv = {"git", "-C", dir_};
    argv.insert(argv.end(), args.begin(), args.end());
    base::RunOptions options;
    options.mergeStderr = true;
    options.deadline = left;
    auto out = base::run(argv, options);
    if (out) return {gitText(*out), ""};
    return {gitText(out.error().output), fmt::format("{}: {}", command, out.error().message)};
  }

 private:
  std::string dir_;
  std::chrono::milliseconds limit_;
  steadyClock::time_point end_;
};

bool blank(std::string_view s) {
  return base::trimSpace(s).empty();
}

// A command that succeeded with something to show.
bool shows(const gitResult& r) {
  return r.ok() && !blank(r.out);
}

std::string body(std::string_view out, int max) {
  return indent(out, sectionPrefix, max);
}

}  // namespace

std::string gitText(std::string_view raw) {
  // multiLine hands back text without controls as it came, so a file that is
  // not UTF-8 would otherwise reach the screen byte for byte.
  return base::validUtf8(base::multiLine(raw));
}

std::string indent(std::string_view s, std::string_view prefix, int max) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  std::string out;
  int written = 0;
  for (std::size_t start = 0;;) {
    if (written >= max) {
      auto left = 1 + std::count(s.begin() + static_cast<std::ptrdiff_t>(start), s.end(), '\n');
      return out + fmt::format("{}… {} more lines\n", prefix, left);
    }
    std::size_t end = s.find('\n', start);
    out += prefix;
    out += s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += '\n';
    ++written;
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

worktreeText worktreeDiff(const std::string& dir, std::string_view base,
                          std::chrono::milliseconds deadline) {
  const worktreeGit git(dir, deadline);
  const std::string ref = base.empty() ? "main" : std::string(base);

  std::error_code ignored;
  if (!std::filesystem::is_directory(dir, ignored)) {
    return {"", fmt::format("the task's folder {} no longer exists, so there is nothing to compare",
                            dir)};
  }
  // "--output=<file>..HEAD" would have git log and git diff write that file.
  // No branch or tag name begins with "-", so refusing loses nothing.
  if (ref.starts_with('-')) {
    return {"", fmt::format("the base {} would be read by git as an option, so there is nothing "
                            "to compare",
                            base::quote(ref))};
  }

  gitResult head = git({"rev-parse", "--abbrev-ref", "HEAD"});
  if (!head.ok()) return {"", head.err};
  std::string text =
      fmt::format("worktree: {}\nbranch:   {}   base: {}\n\n", dir, base::trimSpace(head.out), ref);

  gitResult log = git({"log", "--oneline", ref + "..HEAD"});
  if (shows(log)) {
    text += "commits\n" + body(log.out, commitLines) + "\n";
  } else {
    text += "no commits on this branch yet\n";
  }
  // Three dots: what changed since the branch left the base, not what the
  // base did since.
  if (gitResult stat = git({"diff", "--stat", ref + "...HEAD"}); shows(stat)) {
    text += "changed\n" + body(stat.out, statLines) + "\n";
  }
  if (gitResult diff = git({"diff", ref + "...HEAD"}); shows(diff)) {
    text += "diff\n" + body(diff.out, diffLines);
  }

  // The status's outcome is not looked at: when it fails, its message is
  // what there is to show under the heading.
  gitResult status = git({"status", "--porcelain"});
  if (blank(status.out)) return {text, ""};
  text += "\nuncommitted\n" + body(status.out, statusLines);
  if (gitResult unstaged = git({"diff"}); !blank(unstaged.out)) {
    text += body(unstaged.out, unstagedLines);
  }
  return {text, ""};
}

worktreeText taskWorktree(const orvane::Issue& task, std::string_view noWorktree) {
  const auto& ws = task.Workspace;
  if (!ws || ws->CWD.empty()) return {.err = std::string(noWorktree)};
  return worktreeDiff(ws->CWD, ws->BaseRef);
}

}  // namespace tui
