// The reply screen: one task's conversation (its header, its comment thread)
// and a composer whose reply may carry a new status for the task. Without a
// named task it follows the task the board last opened. This half holds the
// model, its loads and its keys; replyview.cpp draws it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/orvane/client.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/notice.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// The statuses "s" steps through; "" leaves the status alone.
inline constexpr std::array<std::string_view, 6> replyStatuses{"",          "todo", "in_progress",
                                                               "in_review", "done", "blocked"};

// One load of the thread; a failed load carries only `err`.
struct replyThreadMsg {
  orvane::Issue task;
  std::vector<orvane::Comment> comments;
  std::map<std::string, std::string> names;  // agent id to name
  std::optional<std::string> err;
};

// How a reply to the task `taskID` went: `task` as the control plane has it
// now, or why it was not sent.
struct replySentMsg {
  std::string taskID;
  orvane::Issue task;
  std::optional<std::string> err;
};

// A reply being written for one task: its text and the status it would set.
struct replyDraft {
  std::string box;
  std::string next;
};

class replyModel : public term::Model {
 public:
  replyModel(orvane::Client client, std::string folder, std::string issue);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  // Whether a load the screen shows as "reading…" is on its way.
  bool waiting() const;
  std::string view() override;

  // Loading and sending; each command captures what it needs when it is made.
  term::Cmd load() const;
  term::Cmd send() const;

  // Drawing (replyview.cpp); `width` is the body's width.
  std::string headerLine() const;
  std::vector<std::string> headerLines(int width) const;
  std::vector<std::string> threadLines(int width) const;
  std::vector<std::string> composerLines(int width, int height) const;
  std::string footerLine();
  std::string helpView();

  // The screen's keys, which the help lists, and the composer's, whose
  // letters are text.
  keyTable keys();
  keyTable composerKeys();
  // The thread scrolled as `m` asks.
  term::Cmd move(motion m);

  // The layout's heights: the task panel (taller when the task has a check
  // command to show), the composer, the thread panel and its visible lines.
  int taskPanelHeight() const;
  int composerHeight() const;
  int threadHeight() const;
  int threadVisible() const;
  // The last first line of the thread at which its panel is full.
  int threadEnd() const;

  orvane::Client client;
  std::string folder;
  std::string issue;          // the task's id resolved at start-up; empty without -issue
  bool explicitTask = false;  // `issue` decides the task; else the project file's watched task
  orvane::Issue task;
  std::map<std::string, std::string> names;
  std::vector<orvane::Comment> thread;
  std::string box;
  bool inBox = false;
  std::string next;
  bool sending = false;
  std::string notice;
  std::optional<std::string> err;  // the last load's failure
  failureNotice failed;            // a send or rebuild that failed, until seen
  base::Time readAt{};
  bool showHelp = false;
  scrollOffset helpScroll;
  scrollOffset scroll;
  int width = 0;
  int height = 0;

  loadGate loads;
  spinner spin;  // beside "reading…" while a load is on its way
  // The box exactly as it was when the reply on its way was sent.
  std::string sentBox;
  // Drafts put aside, by task id, when the screen moved to another task
  // while they were being written; each comes back with its task.
  std::map<std::string, replyDraft> drafts;
  // Where the sibling scripts live (the executable's folder); tests point it
  // at a folder of fakes.
  std::string scripts;

 private:
  // The message itself; `update` adds the spinner's turns.
  term::Cmd handle(const term::Msg& msg);
  // The overlays over the conversation, in the order they take keys and are drawn.
  std::vector<overlay> overlays();
  term::Cmd onKey(const term::KeyMsg& key);
  term::Cmd onComposerKey(const term::KeyMsg& key);
  term::Cmd onMouse(const term::MouseMsg& mouse);
  term::Cmd sendBox();
  void onThread(const replyThreadMsg& loaded);
  // The screen moves from the task it shows to `id`: the draft goes aside
  // with its own task, and `id`'s comes back.
  void switchDraft(const std::string& id);
  void onSent(const replySentMsg& sent);
  void moveThread(int by);
};

// What start-up builds for `-screen reply`; `issueID` is the -issue task's
// id, or empty to follow the watched task.
std::unique_ptr<term::Model> newReplyModel(orvane::Client client, std::string folder,
                                           std::string issueID);

}  // namespace tui
