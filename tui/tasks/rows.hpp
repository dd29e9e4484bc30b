// The project's tasks as rows grouped by how far along they are, and their
// plain dump.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/orvane/client.hpp"

namespace tui {

// One task as the screens show it.
struct Row {
  orvane::Issue Issue;
  std::string Group;                           // one of groupOrder
  std::string Who;                             // agent name, "agent", "person" or "—"
  std::optional<orvane::BlockerInfo> Blocker;  // absent when its read failed
};

// The groups in display order.
inline constexpr std::array<std::string_view, 5> groupOrder = {"Todo", "In progress", "Blocked",
                                                               "In review", "Done"};

// The group of a status word; unknown words are "Todo".
std::string_view groupOf(std::string_view status);

// The project's tasks with holders and blocker diagnoses, sorted by group and
// then identifier. Only a failed task list fails the load.
orvane::Result<std::vector<Row>> loadRows(const orvane::Client& client,
                                          const orvane::Project& project);

// The plain tree of `rows` under the project's name and status.
std::string treeText(const orvane::Project& project, const std::vector<Row>& rows);

// Loads the rows and writes the plain tree to `out`.
orvane::Result<void> dumpTree(const orvane::Client& client, const orvane::Project& project,
                              std::FILE* out = stdout);

}  // namespace tui
