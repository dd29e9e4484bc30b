/*
 * Turns an operator's task reference into the task itself. A reference of id length is asked for
 * directly first, and anything that fails or falls through is matched against the whole task list.
 */
#include "tui/tasks/resolve.hpp"

#include <utility>

#include <fmt/format.h>

#include "tui/base/text.hpp"

namespace tui {

orvane::Result<orvane::Issue> resolveIssue(const orvane::Client& client, const std::string& ref) {
  if (ref.empty()) {
    return std::unexpected(orvane::Error{"no task given: use -issue TSK-160 or a task id"});
  }
  // Only a reference exactly 36 characters long is tried with `client.Issue`. A failed read, or an
  // answer with an empty ID, falls through to the list scan and is not returned as an error.
  constexpr std::size_t taskIDLength = 36;
  if (ref.size() == taskIDLength) {
    if (auto task = client.Issue(ref); task && !task->ID.empty()) return std::move(*task);
  }
  auto tasks = client.Issues();
  if (!tasks) return std::unexpected(tasks.error());
  // The first task whose identifier or id equals `ref` exactly, letter case included, is returned
  // and moved out of the list.
  for (orvane::Issue& task : *tasks) {
    if (task.Identifier == ref || task.ID == ref) return std::move(task);
  }
  return std::unexpected(orvane::Error{fmt::format("no task matches {}", base::quote(ref))});
}

}  // namespace tui
