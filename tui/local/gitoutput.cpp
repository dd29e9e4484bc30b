/*
 * Turns what git prints for status, symbolic-ref, rev-list --count and remote, and a .gitignore's
 * text, into counts and cleaned names. Lines come from base::split, and names go through
 * base::oneLine so nothing unprintable reaches a screen. No reader runs git or keeps state, so any
 * text can be fed to each.
 */
#include "tui/local/gitoutput.hpp"

#include <charconv>

#include "tui/base/clean.hpp"
#include "tui/base/text.hpp"

namespace tui {

statusCounts countStatus(std::string_view porcelain) {
  statusCounts counts;
  for (const std::string& line : base::split(porcelain, "\n")) {
    if (line.size() <= 2) continue;
    if (line.starts_with("??")) {
      ++counts.Untracked;
    } else if (line[0] == ' ') {
      ++counts.Unstaged;
    } else {
      ++counts.Staged;
    }
  }
  return counts;
}

std::string branchName(std::string_view symbolicRef) {
  return base::oneLine(symbolicRef);
}

int commitCount(std::string_view revListCount) {
  std::string_view text = base::trimSpace(revListCount);
  int value = 0;
  // A value too large for an int, or text after the digits such as "12abc", gives 0.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A count is never negative, whatever the text says.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return 0;
  return value;
}

std::vector<std::string> remoteNames(std::string_view remotes) {
  std::vector<std::string> names;
  for (const std::string& line : base::split(remotes, "\n")) {
    // A name of nothing but control characters would show as a blank remote.
    if (std::string name = base::oneLine(line); !name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> ignoreEntries(std::string_view gitignore) {
  std::vector<std::string> entries;
  for (const std::string& line : base::split(gitignore, "\n")) {
    std::string entry(base::trimSpace(base::oneLine(line)));
    if (entry.empty() || entry.starts_with("#")) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tui
