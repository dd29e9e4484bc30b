// The tree screen: the project's tasks under the five headings, a cursor, and
// handing an unassigned task to the agent named on the command line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/msg.hpp"
#include "term/zone.hpp"
#include "tui/orvane/client.hpp"
#include "tui/tasks/rows.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

class treeModel : public term::Model {
 public:
  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  // Whether a load the screen shows as "reading…" is on its way.
  bool waiting() const;
  std::string view() override;

  // One task line, marked as the zone "row-" + task id.
  std::string renderRow(const Row& row);
  std::string footerLine();
  std::string helpView();

  // The screen's keys, which the help lists.
  keyTable keys();
  term::Cmd move(motion m);

  orvane::Client client;
  orvane::Project project;
  std::string agent;
  term::ZoneManager zones;
  std::vector<Row> rows;
  std::optional<blockerMemo> memo;  // the last load's diagnoses, handed to the next
  int cursor = 0;
  scrollOffset listTop;  // the first list line drawn; the view keeps the cursor's row in it
  std::optional<std::string> err;
  bool loading = false;
  bool showHelp = false;
  scrollOffset helpScroll;
  spinner spin;  // beside "reading…" while a load is on its way
  int width = 0;
  int height = 0;

  treeModel(orvane::Client client, orvane::Project project, std::string agent);

 private:
  // The message itself; `update` adds the spinner's turns.
  term::Cmd handle(const term::Msg& msg);
  // Every blocker diagnosis read afresh: the first load and "r".
  term::Cmd readAll() const;
  term::Cmd assign(const std::string& issueID) const;
  std::vector<overlay> overlays();
  term::Cmd onKey(const term::KeyMsg& key);
  term::Cmd onMouse(const term::MouseMsg& mouse);
};

// The tree screen as start-up builds it, loading on.
std::unique_ptr<treeModel> newTreeModel(const orvane::Client& client,
                                        const orvane::Project& project, const std::string& agent);

}  // namespace tui
