/*
 * Starts the sibling scripts board, merge and review in the background, each writing into its own
 * log in the temporary folder, and reads those logs back for the screens. startScript does the
 * common work: it checks that the script exists, opens the log privately, writes a header, and
 * starts the process with the log as its output. A shared descriptor is held by both startScript
 * and the completion callback, so the footer can still be written after this code has returned.
 * Only the rebuild passes an `ended` hook; it fulfils a promise whose shared future the caller
 * keeps. addMissingPanes is the one call that waits for its script, and the tail readers fall back
 * to fixed placeholder lines.
 */
#include "tui/local/rebuild.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "tui/base/clean.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/file.hpp"
#include "tui/base/paths.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace tui {

namespace {

namespace fs = std::filesystem;

// lexically_normal drops "." segments and doubled separators, so each log path has a single
// spelling.
std::string inTemp(std::string_view name) {
  return (fs::path(base::tempFolder()) / name).lexically_normal().string();
}

// Used in footers and in the merge and review headers; the rebuild header uses dateTime instead.
std::string now() {
  return base::clockTime(std::chrono::system_clock::now());
}

// One background start: which script, how it is called and what the log
// says around its output.
struct scriptStart {
  std::string name;
  std::vector<std::string> args;
  std::string workDir;  // empty: the program's own working folder
  std::string logPath;
  std::string header;
  // Called once with how the script ended, and its result is appended to the log after the
  // script's own output.
  std::function<std::string(const std::optional<base::ProcError>&)> footer;
  base::ExitReport ended;  // told after the footer is written, when set
};

// Only the script's existence is checked here; if it is missing, the error names the full path
// that was tried.
std::expected<void, std::string> startScript(const std::string& dir, scriptStart s) {
  std::string path = (fs::path(dir) / s.name).string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("no bin/{} next to the program ({})", s.name, path));
  }
  // What a script prints may quote the control plane's answers: the log is
  // the operator's alone.
  base::OwnedFd opened = base::openPrivateLog(s.logPath);
  if (!opened) return std::unexpected(base::osError("open", s.logPath, errno));
  // The log closes when the last holder lets go: the waiter after the
  // footer, or this function when the start fails. Failed writes are left
  // alone: the log is only for reading back, and the script still runs.
  auto log = base::shareFd(std::move(opened));
  // The header is written before the start, so it always comes before anything the script prints.
  base::writeAll(log->get(), s.header);

  // argv[0] is the script's full path, and the caller's arguments follow it in order.
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), s.args.begin(), s.args.end());
  base::RunOptions options;
  options.dir = s.workDir;
  // The callback captures `log` by value, which keeps the descriptor open until the footer and
  // `ended` have run.
  auto started =
      base::startDetached(argv, options, log->get(),
                          [log, footer = std::move(s.footer),
                           ended = std::move(s.ended)](const std::optional<base::ProcError>& end) {
                            base::writeAll(log->get(), footer(end));
                            if (ended) ended(end);
                          });
  if (!started) return std::unexpected(started.error().message);
  return {};
}

// A readable log gives at most its last `n` lines, and a negative `n` counts as 0. For example, 10
// lines with n=3 erases the first 7. An unreadable log gives the placeholder whole, not trimmed to
// `n`.
std::vector<std::string> tail(const std::string& path, int n,
                              const std::vector<std::string>& placeholder) {
  auto text = base::readFile(path);
  if (!text) return placeholder;
  std::vector<std::string> lines = logLines(*text);
  std::size_t keep = static_cast<std::size_t>(std::max(n, 0));
  if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - static_cast<long>(keep));
  return lines;
}

}  // namespace

// Fixed names, so each run overwrites the log of the previous run of the same kind.
std::string rebuildLogPath() {
  return inTemp("orvane-harness-rebuild.log");
}
std::string mergeLogPath() {
  return inTemp("orvane-harness-merge.log");
}
std::string reviewLogPath() {
  return inTemp("orvane-harness-review.log");
}

std::expected<rebuildRun, std::string> startRebuild(const std::string& folder,
                                                    const std::string& dir) {
  // The promise lives in a shared_ptr because the `ended` callback is moved into the detached
  // waiter. The shared future is taken before the start so several readers can wait on it. If the
  // start fails, the promise is never set and only the error is returned.
  auto end = std::make_shared<std::promise<std::optional<base::ProcError>>>();
  rebuildRun run{end->get_future().share()};
  auto started = startScript(
      dir, {"board",
            {"--folder", folder, "--replace"},
            "",
            rebuildLogPath(),
            fmt::format("rebuild started {}\n", base::dateTime(std::chrono::system_clock::now())),
            [](const std::optional<base::ProcError>&) {
              // The footer ignores how the script ended; a failure reaches the caller through
              // `ended` and is explained by rebuildFailure.
              return fmt::format("rebuild finished {}\n", now());
            },
            [end](const std::optional<base::ProcError>& how) { end->set_value(how); }});
  if (!started) return std::unexpected(started.error());
  return run;
}

// Walks back from the end of the last 50 lines, skipping blank lines and the footer, and stops at
// the header. For example, ["rebuild started …", "error X", "", "rebuild finished …"] gives "error
// X". When the header is reached first, the message falls back to how the process ended.
std::string rebuildFailure(const base::ProcError& end) {
  // The script's last words are between the log's header line and its
  // "rebuild finished" footer.
  std::vector<std::string> lines = rebuildLogTail(50);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string_view said = base::trimSpace(*line);
    if (said.empty() || said.starts_with("rebuild finished ")) continue;
    if (said.starts_with("rebuild started ")) break;
    return std::string(said);
  }
  return "the rebuild stopped: " + end.message;
}

std::expected<void, std::string> startMerge(const std::string& folder,
                                            const std::string& identifier, const std::string& dir,
                                            bool unchecked) {
  // "--without-check" goes before the identifier, so the script sees its option first.
  std::vector<std::string> args{identifier};
  if (unchecked) args.insert(args.begin(), "--without-check");
  // The merge runs in the project folder (`workDir` = folder), not in the program's working
  // folder.
  return startScript(dir, {"merge", args, folder, mergeLogPath(),
                           fmt::format("merge of {} started {}\n", identifier, now()),
                           [](const std::optional<base::ProcError>& end) {
                             if (end) return fmt::format("\nmerge stopped: {}\n", end->message);
                             return fmt::format("\nmerge finished {}\n", now());
                           }});
}

std::expected<void, std::string> startReview(const std::string& folder,
                                             const std::string& identifier,
                                             const std::string& dir) {
  return startScript(dir, {"review",
                           {identifier, "--post"},
                           folder,
                           reviewLogPath(),
                           fmt::format("review of {} started {}\n", identifier, now()),
                           [](const std::optional<base::ProcError>& end) {
                             if (end) return fmt::format("\nreview stopped: {}\n", end->message);
                             return fmt::format("\nreview finished {}\n", now());
                           }});
}

// Unlike the starters, this one waits for the script to end. stderr is merged so that a failure
// can quote what the script printed.
std::expected<void, std::string> addMissingPanes(const std::string& folder,
                                                 const std::string& dir) {
  base::RunOptions options;
  options.mergeStderr = true;
  auto done = base::run({(fs::path(dir) / "board").string(), "--folder", folder}, options);
  if (!done) {
    // The script's own words may run over several lines; they keep them.
    return std::unexpected(fmt::format("adding the missing panes failed: {}: {}",
                                       done.error().message,
                                       base::multiLine(base::trimSpace(done.error().output))));
  }
  return {};
}

// Invalid UTF-8 is repaired before splitting. "a\nb\n" splits into ["a","b",""], and the empty
// last piece is dropped, while "a\nb" keeps "b".
std::vector<std::string> logLines(std::string_view text) {
  std::string clean = base::validUtf8(text);
  std::vector<std::string> lines = base::split(clean, "\n");
  if (lines.back().empty()) lines.pop_back();
  for (std::string& line : lines) line = base::oneLine(line);
  return lines;
}

std::vector<std::string> rebuildLogTail(int n) {
  // Each placeholder starts with a blank line, and its text is indented by one space.
  return tail(rebuildLogPath(), n, {"", " no rebuild has been run since this machine started"});
}

std::vector<std::string> mergeLogTail(int n) {
  return tail(mergeLogPath(), n, {"", " no merge has been run from this screen yet"});
}

std::vector<std::string> reviewLogTail(int n) {
  return tail(
      reviewLogPath(), n,
      {"", " no review has been run from this screen yet", "", " press v to review this task"});
}

// The identifier may appear anywhere in the last 8 lines, such as in the header "review of X
// started". Otherwise the lines belong to another task and nothing is shown.
std::vector<std::string> reviewLogTailFor(std::string_view identifier) {
  std::vector<std::string> lines = reviewLogTail(8);
  if (base::join(lines, "\n").find(identifier) == std::string::npos) return {};
  return lines;
}

// Lines are checked in order by substring, so the earliest match wins.
std::string firstLineWith(const std::vector<std::string>& lines, std::string_view marker) {
  for (const std::string& line : lines) {
    if (line.find(marker) != std::string::npos) return std::string(base::trimSpace(line));
  }
  return "none";
}

}  // namespace tui
