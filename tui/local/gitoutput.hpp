// What git prints, read as text: the readers behind readGitState that need
// no git, so tests and the fuzzer can feed them any output. Names and entries
// are shown, so they are cleaned (escape sequences and controls dropped) as
// they are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tui {

struct statusCounts {
  int Staged = 0;
  int Unstaged = 0;
  int Untracked = 0;
};

// `git status --porcelain=v1`: "??" lines are untracked, a line whose first
// column is blank is unstaged, any other is staged ("MM" counts once, as
// staged). Lines of two bytes or fewer name no file.
statusCounts countStatus(std::string_view porcelain);

// `git symbolic-ref --short HEAD`, cleaned to one line.
std::string branchName(std::string_view symbolicRef);

// `git rev-list --count HEAD`: the count, or 0 when the text is not one.
int commitCount(std::string_view revListCount);

// `git remote`: one name a line, each cleaned; names that clean to nothing
// are left out.
std::vector<std::string> remoteNames(std::string_view remotes);

// A .gitignore's entries, cleaned and trimmed, without blanks and comments.
std::vector<std::string> ignoreEntries(std::string_view gitignore);

}  // namespace tui
