// The repair screen: why the workstation is not working and the means to put
// it right. Health checks of the control plane, the project file, the
// program, its tools and the icon font; the project's layout (TUIOS
// workspaces or tmux windows); the rebuild log; and the closing of stale
// sessions. Read again every eight seconds. This half holds the model, its
// load and its keys; repairview.cpp draws it.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/local/health.hpp"
#include "tui/local/workspaces.hpp"
#include "tui/orvane/client.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/notice.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// The tab names, in order.
inline constexpr std::array<std::string_view, 4> repairTabs{"health", "layout", "rebuild log",
                                                            "cleanup"};
enum repairTab { healthTab, layoutTab, rebuildLogTab, cleanupTab };

// One load's result. `err` is the layout's failure; a failed session list
// leaves `sessions` empty.
struct repairMsg {
  std::vector<sessionRow> sessions;
  std::vector<checkResult> checks;
  std::vector<layoutRow> workspaces;
  std::optional<std::string> err;
};

class repairModel : public term::Model {
 public:
  repairModel(orvane::Client client, std::string folder);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  // Whether a load the screen shows as "reading…" is on its way.
  bool waiting() const;
  std::string view() override;

  // The checks, the layout and the sessions, as a command.
  term::Cmd load() const;

  // Sessions ticked for closing, gone ones included: ticks are kept by name.
  int tickedCount() const;

  // The screen's keys, which the help lists.
  keyTable keys();

  // Drawing (repairview.cpp).
  page frame();
  std::string headerLine();
  std::vector<std::string> healthLines() const;
  std::vector<std::string> layoutLines() const;
  std::vector<std::string> logLines() const;
  std::vector<std::string> cleanupLines(int width) const;
  // The key hints, or the last action's failure while it is shown.
  std::string footerLine();
  // The overlays' drawings: the closing confirmation and the help.
  std::string confirmView() const;
  std::string helpView();

  orvane::Client client;
  std::string folder;
  std::vector<checkResult> checks;
  std::vector<layoutRow> workspaces;
  base::Time readAt{};
  std::optional<std::string> err;  // the layout's failure
  failureNotice failed;            // the last action's failure, until it has been seen
  int tab = healthTab;
  scrollOffset scroll;
  bool showHelp = false;
  scrollOffset helpScroll;
  int width = 0;
  int height = 0;
  std::vector<sessionRow> sessions;
  int sessAt = 0;
  std::map<std::string, bool> ticked;
  bool confirmKill = false;
  std::string killNote;

  loadGate loads;
  spinner spin;  // beside "reading…" while a load is on its way
  // Where the sibling scripts live (the executable's folder); tests point it
  // at a folder of fakes.
  std::string scripts;
  // How long one manager call (tuios, tmux; and fc-list) may take before it
  // is killed:
  // closing sessions waits on it with the screen held.
  std::chrono::milliseconds tuiosWait = managerDeadline;

 private:
  // The message itself; `update` adds the spinner's turns.
  term::Cmd handle(const term::Msg& msg);
  // The overlays over the checks, in the order they take keys and are drawn.
  std::vector<overlay> overlays();
  term::Cmd onKey(const std::string& key);
  term::Cmd onConfirmKey(const std::string& key);
  term::Cmd onMouse(const term::MouseMsg& mouse);
  term::Cmd move(motion m);
  term::Cmd toTab(int next);
  // The cleanup tab's "space": ticks or unticks the chosen session.
  term::Cmd tickChosen();
  void onLoaded(const repairMsg& loaded);
  term::Cmd reload();
  term::Cmd closeTicked();
};

// What start-up builds for `-screen repair`.
std::unique_ptr<term::Model> newRepairModel(orvane::Client client, std::string folder);

}  // namespace tui
