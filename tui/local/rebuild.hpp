// The sibling scripts beside the executable (board, merge, review): started
// detached with their output in a log in the temporary folder, and the logs
// read back for the screens.
#pragma once

#include <expected>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/base/paths.hpp"
#include "tui/base/proc.hpp"

namespace tui {

std::string rebuildLogPath();
std::string mergeLogPath();
std::string reviewLogPath();

// A rebuild on its way: `ended` is ready once the script has ended, holding
// nullopt when it succeeded.
struct rebuildRun {
  std::shared_future<std::optional<base::ProcError>> ended;
};

// Each starts its script in the background and returns at once. `dir` is the
// folder that holds the scripts.
std::expected<rebuildRun, std::string> startRebuild(const std::string& folder,
                                                    const std::string& dir = base::exeDir());
// A merge `unchecked` goes ahead with nothing to verify the change (no
// check agreed, no ocr), as the operator confirmed.
std::expected<void, std::string> startMerge(const std::string& folder,
                                            const std::string& identifier,
                                            const std::string& dir = base::exeDir(),
                                            bool unchecked = false);
std::expected<void, std::string> startReview(const std::string& folder,
                                             const std::string& identifier,
                                             const std::string& dir = base::exeDir());

// Why a rebuild that ended as `end` failed: the last line the script wrote
// to the rebuild log, else how it ended.
std::string rebuildFailure(const base::ProcError& end);

// Runs `board --folder <folder>` and waits: it adds only the missing panes.
std::expected<void, std::string> addMissingPanes(const std::string& folder,
                                                 const std::string& dir = base::exeDir());

// The lines of a log's text: every "\n" ends a line, a last unterminated
// piece counts when not empty, invalid UTF-8 reads as U+FFFD, and each line
// is cleaned to printable text (escape sequences and controls dropped, tabs
// and carriage returns as spaces).
std::vector<std::string> logLines(std::string_view text);

// The last `n` lines of each log, or its placeholder when it cannot be read.
std::vector<std::string> rebuildLogTail(int n);
std::vector<std::string> mergeLogTail(int n);
std::vector<std::string> reviewLogTail(int n);

// The last 8 review log lines when they mention `identifier`, else none.
std::vector<std::string> reviewLogTailFor(std::string_view identifier);

// The first line holding `marker`, trimmed, or "none".
std::string firstLineWith(const std::vector<std::string>& lines, std::string_view marker);

}  // namespace tui
