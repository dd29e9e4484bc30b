// The project's tasks as rows grouped by how far along they are, their plain
// dump, and the tree screen that lists them.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "term/zone.hpp"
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

// A finished list of rows for a screen.
struct rowsMsg {
  std::vector<Row> rows;
};

// The project's tasks with holders and blocker diagnoses, sorted by group and
// then identifier. Only a failed task list fails the load.
orvane::Result<std::vector<Row>> loadRows(const orvane::Client& client,
                                          const orvane::Project& project);

// The plain tree of `rows` under the project's name and status.
std::string treeText(const orvane::Project& project, const std::vector<Row>& rows);

// Loads the rows and writes the plain tree to `out`.
orvane::Result<void> dumpTree(const orvane::Client& client, const orvane::Project& project,
                              std::FILE* out = stdout);

// The tree screen: the project's tasks under the five headings, a cursor, and
// handing an unassigned task to `agent`.
class model : public term::Model {
 public:
  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  std::string view() override;

  // One task line, marked as the zone "row-" + task id.
  std::string renderRow(const Row& row);

  orvane::Client client;
  orvane::Project project;
  std::string agent;
  term::ZoneManager zones;
  std::vector<Row> rows;
  int cursor = 0;
  std::optional<std::string> err;
  bool loading = false;
  int width = 0;
  int height = 0;

  model(orvane::Client client, orvane::Project project, std::string agent);

 private:
  term::Cmd reload() const;
  term::Cmd assign(const std::string& issueID) const;
  term::Cmd key(const std::string& name);
};

// The tree screen as start-up builds it, loading on.
std::unique_ptr<model> newModel(const orvane::Client& client, const orvane::Project& project,
                                const std::string& agent);

}  // namespace tui
