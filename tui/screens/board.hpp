// The board, the default screen: the project's tasks in status groups, the
// chosen task in detail and what needs the operator, read again every five
// seconds. This half holds the model, its loading and its keys; boardview.cpp
// draws it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "term/zone.hpp"
#include "tui/base/clock.hpp"
#include "tui/orvane/client.hpp"
#include "tui/tasks/rows.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/notice.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// The runs, cost and activity of one task; `issueID` is empty for no task.
struct boardDetailMsg {
  std::string issueID;
  std::vector<orvane::Run> runs;
  orvane::Cost cost;
  std::vector<orvane::Activity> activity;
  std::optional<std::string> err;
};

class boardModel : public term::Model {
 public:
  boardModel(orvane::Client client, orvane::Project project, std::string folder);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  // Whether a load the screen shows as "reading…" is on its way.
  bool waiting() const;
  std::string view() override;

  // Loading. `reload` reads the rows again, reusing the last load's blocker
  // diagnoses while they hold at `now` (a tick's time, else the clock's);
  // `readAll` reads every diagnosis afresh: the first load and "r".
  term::Cmd reload() const;
  term::Cmd reload(base::Time now) const;
  term::Cmd readAll() const;
  term::Cmd loadDetail(const std::string& id) const;
  // The chosen task's detail, one read at a time: while one is out, the
  // newest wish waits for its answer, so moving through the tasks of a
  // control plane that does not answer holds one worker, not all of them.
  term::Cmd askDetail(const std::string& id);

  // The rows passing the filter, in row order; `cursor` indexes this list.
  std::vector<const Row*> visible() const;
  std::string selectedID() const;
  const Row* selectedTask() const;

  // Drawing (boardview.cpp). `treeLines` gives the task panel's lines from
  // `taskTop` on, at most `maxLines` of them, moving `taskTop` only as far as
  // the chosen task's lines need to be among them.
  std::string headerLine() const;
  std::string footerLine();
  // The overlays' drawings: the cancel confirmation and the help.
  std::string confirmView() const;
  std::string helpView();
  std::vector<std::string> treeLines(int width, std::size_t maxLines = SIZE_MAX);
  std::vector<std::string> taskLine(const Row& row, int index, int width);
  std::vector<std::string> summaryLines(int width) const;
  std::vector<std::string> needsLines(int width, int height) const;
  std::vector<std::string> activityLines(int width, int height) const;

  orvane::Client client;
  orvane::Project project;
  std::string folder;
  std::vector<Row> rows;
  std::optional<blockerMemo> memo;  // the last load's diagnoses, handed to the next
  int cursor = 0;
  scrollOffset taskTop;  // the first task panel line drawn
  int focus = 0;         // 0 tasks, 1 the chosen task, 2 needs you
  bool loading = true;
  loadGate rowLoads;  // the task list's loads and the writes that end in one
  spinner spin;       // beside "reading…" while a load is on its way
  base::Time readAt{};
  std::string notice;
  std::optional<std::string> err;  // the last load's failure
  failureNotice failed;            // an action that failed, until it has been seen
  std::string detailID;
  bool detailOut = false;                 // a detail read is running
  std::optional<std::string> detailNext;  // the task to read once it answers
  std::vector<orvane::Run> runs;
  orvane::Cost cost;
  std::vector<orvane::Activity> activity;
  int needsTab = 0;           // 0 decisions, 1 activity
  bool toolMenuOpen = false;  // the tool menu is open
  int toolAt = 0;
  // The cancel confirmation, open: the task as it was chosen when "c" was
  // pressed, which is the one it names and cancels.
  std::optional<orvane::Issue> confirmCancel;
  term::ZoneManager zones;
  std::string filter;
  bool typing = false;
  bool showHelp = false;
  scrollOffset helpScroll;
  int width = 0;
  int height = 0;
  // No bell and no window title when "needs you" grows (-quiet).
  bool quiet = false;
  std::optional<int> needsSeen;  // the "needs you" count after the last load

  // The screen's keys, which the help lists, and the keys while the filter
  // is typed.
  keyTable keys();
  keyTable filterKeys();
  // The task cursor moved as `m` asks, and the chosen task's detail asked for.
  term::Cmd move(motion m);
  // Where the pointer is (boardview.cpp, from the layout): the panel under
  // it (0 tasks, 1 the chosen task, 2 needs you; nullopt between them), and
  // the needs-you tab drawn there on that panel's top border.
  std::optional<int> panelAt(int x, int y) const;
  std::optional<int> needsTabAt(int x, int y) const;

  // Where the sibling scripts live (the executable's folder); tests point it
  // at a folder of fakes.
  std::string scripts;

 private:
  // The message itself; `update` adds the spinner's turns.
  term::Cmd handle(const term::Msg& msg);
  // The overlays over the board, in the order they take keys and are drawn.
  std::vector<overlay> overlays();
  term::Cmd onKey(const term::KeyMsg& key);
  term::Cmd onConfirmKey(const std::string& key);
  term::Cmd onFilterKey(const term::KeyMsg& key);
  term::Cmd openChosen();
  term::Cmd onMouse(const term::MouseMsg& mouse);
  term::Cmd onRows(std::vector<Row> loaded);
  term::Cmd writeThenReload(
      std::string action,
      std::function<std::expected<orvane::Issue, orvane::Error>(const orvane::Client&)> write);
};

// What start-up builds for `-screen board`.
std::unique_ptr<term::Model> newBoardModel(orvane::Client client, orvane::Project project,
                                           std::string folder, bool quiet = false);

// The short blocker text after a task's title: "waits on …", the "ready"
// badge, or "".
std::string blockerNote(const Row& row);

// Whether the task is marked blocked although every blocker it lists is done.
bool readyToStart(const Row& row);

// One entry of "needs you": a task and why it waits for the operator. A task
// waiting for two reasons is two entries.
struct need {
  const Row* row = nullptr;
  std::string_view reason;
};
std::vector<need> needsOf(const std::vector<Row>& rows);

// The window title while more needs the operator than before.
std::string needsTitle(int count, const std::string& projectName);

}  // namespace tui
