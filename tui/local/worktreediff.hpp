// What a task has done in its worktree, gathered from git into one bounded
// text: the branch, its commits since the base, the files it changed, the
// diff, and whatever is still uncommitted.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "tui/orvane/records.hpp"

namespace tui {

// The text, or why there is none. A later git command that fails only leaves
// its section out; `text` then still holds what was gathered.
struct worktreeText {
  std::string text;
  std::string err;  // empty when the text is whole
};

// Every git command of one call shares this much time, counted from the
// start of the call.
inline constexpr std::chrono::milliseconds worktreeDeadline = std::chrono::seconds(15);

// The worktree text of `dir` against `base` ("main" when empty). `deadline`
// is there for tests; callers keep the default. A base that begins with "-"
// is refused before git runs: git would read it as an option, and some of
// them (--output=<file>) write files.
worktreeText worktreeDiff(const std::string& dir, std::string_view base,
                          std::chrono::milliseconds deadline = worktreeDeadline);

// The worktree text of the task's current workspace on this machine; a task
// without one gets `noWorktree` as the reason.
worktreeText taskWorktree(const orvane::Issue& task, std::string_view noWorktree);

// `s` as lines, each written as `prefix`, the line and "\n", at most `max` of
// them, then "<prefix>… N more lines\n" when some were left out. Trailing
// "\n"s are not lines; "" is one empty line; `max` <= 0 writes only the count.
std::string indent(std::string_view s, std::string_view prefix, int max);

// Git's captured output as the text holds it: escape sequences and control
// characters dropped, "\n" kept, tabs as spaces, and bytes that are not UTF-8
// (a Latin-1 file in a diff) as U+FFFD.
std::string gitText(std::string_view raw);

}  // namespace tui
