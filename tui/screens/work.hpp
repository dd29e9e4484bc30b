// The work screen: one task of the project in depth (its runs, change,
// facts, review verdicts, the log of one run and the last merge), following
// the task the board opened unless one was named. This half holds the model,
// its loads and its keys; workview.cpp draws it.
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/runlog.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/notice.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/runs.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// The tab names, in order.
inline constexpr std::array<std::string_view, 6> workTabs{"runs",   "change", "facts",
                                                          "review", "log",    "merge"};
enum workTab { runsTab, changeTab, factsTab, reviewTab, logTab, mergeTab };

// One load's result; a failed load carries only `err`. `ref` is the task
// reference it read and `choice` the model's count of choices when it was
// made, so an answer to a question the operator has since changed is known.
struct workMsg {
  std::string ref;
  int choice = 0;
  orvane::Issue task;
  std::vector<orvane::Issue> tasks;  // the project's tasks; empty when they could not be read
  std::vector<orvane::Run> runs;
  std::vector<orvane::Activity> activity;
  orvane::Cost cost;
  std::string diff;
  std::string diffErr;
  std::optional<std::string> err;
  bool notFound = false;  // the control plane knows no task by `ref`
};

// The picker's tasks.
struct pickTasksMsg {
  std::vector<orvane::Issue> issues;
  std::optional<std::string> err;
};

// The shown task's comments, for the review tab.
struct workCommentsMsg {
  std::string taskID;
  std::vector<orvane::Comment> comments;
  std::optional<std::string> err;
};

class workModel : public term::Model {
 public:
  workModel(orvane::Client client, std::string folder, std::string issue);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  // Every key the screen answers, which its help and hint line show.
  keyTable keys();
  // Whether a load the screen shows as "reading…" is on its way.
  bool waiting() const;
  std::string view() override;

  // Loading. Each command captures what it needs when it is made.
  term::Cmd load() const;
  term::Cmd loadTaskPicker() const;
  term::Cmd loadRunLog(const std::string& runID) const;
  // Reads the selected run's log again while the log tab shows a run that
  // is still running and no read of it is out.
  term::Cmd refreshLog();
  // The comments of the shown task, when the review tab shows and none is
  // being read already.
  term::Cmd askComments();

  // Drawing (workview.cpp); `width` is the body's width.
  page frame();
  std::string headerLine();
  std::string footerLine();
  std::vector<std::string> runsLines(int width) const;
  std::vector<std::string> diffLines(int width) const;
  std::vector<std::string> factsLines() const;
  std::vector<std::string> reviewLines(int width) const;
  // The log tab's lines from `first` on, at most `count` of them (all by
  // default), and how many there are in all.
  std::vector<std::string> transcriptLines(int width, int first = 0,
                                           int count = std::numeric_limits<int>::max()) const;
  int logLineCount() const;
  // The panel's body lines at the present height.
  int bodyLines() const;
  // Whether what the tabs draw (runs, activity, cost, worktree, log) was
  // read for the task in the header.
  bool held() const;
  std::vector<std::string> mergeLines(int width) const;
  // The overlays' drawings: the merge confirmation, the task picker, the help.
  std::string confirmView() const;
  std::string pickView() const;
  std::string helpView();

  orvane::Client client;
  std::string folder;
  std::string issue;
  bool explicitTask = false;  // `issue` decides the task; else the project file's watched task
  orvane::Issue task;
  std::vector<orvane::Run> runs;
  std::vector<orvane::Activity> activity;
  orvane::Cost cost;
  std::string diff;
  std::string diffErr;
  std::optional<std::string> err;  // the last load's failure
  std::string logRunID;
  std::string logText;
  std::vector<orvane::logEntry> logEntries;  // logText decoded
  int tab = runsTab;
  scrollOffset scroll;
  int runAt = 0;
  // The merge confirmation, open: the task exactly as it was shown when "m"
  // was pressed, which is what the confirmation names and what is merged;
  // and whether, as seen then, nothing would verify the change (no check
  // agreed, no ocr on this machine), which the operator must then accept.
  std::optional<orvane::Issue> confirm;
  bool confirmUnchecked = false;
  bool toolMenuOpen = false;  // the tool menu is open
  int toolAt = 0;
  std::vector<orvane::Issue> taskList;
  bool picking = false;
  std::vector<orvane::Issue> pickList;
  int pickAt = 0;
  base::Time readAt{};
  bool showHelp = false;
  scrollOffset helpScroll;
  int width = 0;
  int height = 0;

  loadGate loads;
  spinner spin;  // beside "reading…" while a load is on its way
  // The task whose runs, activity, cost, worktree text and log are held: a
  // load bringing another one starts the run selection over, and while it is
  // not the task in the header the tabs say they are reading.
  std::string heldFor;
  // How many tasks the operator has chosen here; a load made before the
  // newest choice brings an answer nobody asks for any more.
  int choice = 0;
  std::string wanted;     // the reference the last load read
  bool notFound = false;  // and the control plane knew no task by it
  failureNotice failed;   // the last action's failure, until it has been seen
  // The selected run's log: a read is out, an answer for this run came, or
  // the read failed.
  bool logOut = false;
  bool logFetched = false;
  std::optional<std::string> logErr;
  // The newest comments answer and the task it is for.
  std::string commentsFor;
  std::vector<orvane::Comment> comments;
  std::optional<std::string> commentsErr;
  bool commentsOut = false;

  // Where the sibling scripts live (the executable's folder); tests point it
  // at a folder of fakes.
  std::string scripts;

 private:
  // The message itself; `update` adds the spinner's turns.
  term::Cmd handle(const term::Msg& msg);
  // The overlays over the work, in the order they take keys and are drawn.
  std::vector<overlay> overlays();
  term::Cmd onKey(const std::string& key);
  term::Cmd onMouse(const term::MouseMsg& mouse);
  term::Cmd onConfirmKey(const std::string& key);
  term::Cmd onPickKey(const std::string& key);
  term::Cmd move(motion m);
  term::Cmd openRunLog();
  term::Cmd onLoaded(const workMsg& loaded);
  term::Cmd reload();
  term::Cmd choose(const orvane::Issue& chosen, bool stepping);
  term::Cmd step(int by);
  term::Cmd toTab(int next);
  // What the active tab shows that is read on demand: the selected run's
  // log, the task's comments.
  term::Cmd askTabData();
  void onLog(const runLogMsg& log);
  term::Cmd readLog(const std::string& runID);
  // Another run's log is the log tab's from now on; nothing of it is held.
  void selectRun(const std::string& runID);
};

// What start-up builds for `-screen work`; `issue` is the -issue value as given.
std::unique_ptr<term::Model> newWorkModel(orvane::Client client, std::string folder,
                                          std::string issue);

}  // namespace tui
