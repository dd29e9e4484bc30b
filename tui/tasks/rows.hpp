// The project's tasks as rows grouped by how far along they are, and their
// plain dump.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/base/clock.hpp"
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

// The blocker diagnoses one load read, with the task list they were read
// against, so that the next load can do without them while nothing changed.
struct blockerMemo {
  std::string fingerprint;  // taskFingerprint of the company's task list as read
  // The answers by task id; a task whose read failed has none.
  std::map<std::string, orvane::BlockerInfo> byTask;
  base::Time readAt{};  // when they were all read afresh
};

// How long diagnoses are reused at most: a change that no task's status or
// update time shows is caught by then.
inline constexpr std::chrono::minutes blockerMemoLife{5};

// Every task's id, status and update time, in an order of their own, so two
// lists of the same tasks give the same text whatever order they came in.
std::string taskFingerprint(const std::vector<orvane::Issue>& tasks);

// Whether `memo`'s answers still stand for a task list of `fingerprint` at
// `now`: the same tasks as then, read less than blockerMemoLife ago (a clock
// that went back counts as too old).
bool memoHolds(const blockerMemo& memo, std::string_view fingerprint, base::Time now);

// One load's rows and the diagnoses the next load may reuse.
struct loadedRows {
  std::vector<Row> rows;
  blockerMemo memo;
};

// The project's tasks with holders and blocker diagnoses, sorted by group and
// then identifier. The agents list is read beside the task list. While
// `last` holds (memoHolds), its answers are reused and only the tasks it has
// none for (a read that failed) are asked about; otherwise, and without
// `last`, every diagnosis is read, and the memo is stamped `now`. Only a
// failed task list fails the load.
orvane::Result<loadedRows> loadRows(const orvane::Client& client, const orvane::Project& project,
                                    const std::optional<blockerMemo>& last, base::Time now);

// The same with every diagnosis read.
orvane::Result<std::vector<Row>> loadRows(const orvane::Client& client,
                                          const orvane::Project& project);

// The plain tree of `rows` under the project's name and status.
std::string treeText(const orvane::Project& project, const std::vector<Row>& rows);

// Loads the rows and writes the plain tree to `out`.
orvane::Result<void> dumpTree(const orvane::Client& client, const orvane::Project& project,
                              std::FILE* out = stdout);

}  // namespace tui
