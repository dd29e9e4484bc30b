// The project screen: the company's figures, the folder's git state and the
// project's worktrees, its facts and agents, the spend of its recent tasks,
// what its own file says, and the projects adopted on this machine, from
// which the operator moves their TUIOS or tmux client to another project's
// session.
// This half holds the model, its load and its keys; projectview.cpp draws it.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/local/gitinfo.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/local/toolpane.hpp"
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
inline constexpr std::array<std::string_view, 6> projectTabs{"overview", "git",      "facts",
                                                             "costs",    "settings", "projects"};
namespace projectTab {
enum : int { overview, git, facts, costs, settings, projects };
}

// One row of the costs tab.
struct taskCost {
  std::string Identifier;
  std::string Status;
  std::int64_t Cents = 0;
  std::int64_t Runs = 0;
};

// One load's result. The parts a failed load did not reach are empty;
// `tasks` is nullopt unless the company's tasks were read.
struct projectMsg {
  gitState git;
  std::vector<worktreeRow> wts;
  orvane::Dashboard dash;
  orvane::Project project;
  harnessKeys cfg;
  std::vector<orvane::Agent> agents;
  std::vector<taskCost> costs;
  std::optional<std::vector<orvane::Issue>> tasks;  // the project's, in server order
  std::optional<std::string> err;
};

// The most recent tasks whose spend the costs tab lists, and the worktrees
// the git tab asks the control plane for.
inline constexpr std::size_t projectCostRows = 12;
inline constexpr int projectWorktreeLimit = 8;

// Everything a load gathers for `folder`, read one step after another.
projectMsg loadProject(const orvane::Client& client, const std::string& folder);

class projectModel : public term::Model {
 public:
  projectModel(orvane::Client client, std::string folder);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  // Whether a load the screen shows as "reading…" is on its way.
  bool waiting() const;
  std::string view() override;

  // The load, capturing the client and the folder when it is made.
  term::Cmd load() const;

  // The project's agreed verify command: the first of the project's tasks
  // (as the last load read them) whose description names one, else the
  // project's own script, else a warning.
  std::string verifyCommand() const;

  // The screen's keys, which the help lists.
  keyTable keys();

  // Drawing (projectview.cpp). The functions without a width use width − 4.
  page frame();
  std::string headerLine();
  std::vector<std::string> overviewLines(int width) const;
  std::vector<std::string> gitLines(int width) const;
  std::vector<std::string> factLines() const;
  std::vector<std::string> costLines() const;
  std::vector<std::string> settingLines() const;
  std::vector<std::string> projectListLines(int width) const;
  // The active tab's body: the error and a blank line first when there is
  // one, then the tab's own lines.
  std::vector<std::string> bodyLines() const;
  // The key hints, or the last action's failure while it is shown.
  std::string footerLine();
  // How many body lines the panel shows.
  int shownLines() const;
  // The overlays' drawings: the switch confirmation and the help.
  std::string confirmView() const;
  std::string helpView();

  orvane::Client client;
  std::string folder;
  orvane::Dashboard dash;
  orvane::Project project;
  harnessKeys cfg;
  std::vector<orvane::Agent> agents;
  std::vector<taskCost> costs;
  std::optional<std::string> err;  // the last load's failure
  failureNotice failed;            // the last action's failure, until it has been seen
  base::Time readAt{};             // when what is shown was read
  gitState git;
  std::vector<worktreeRow> wts;
  bool toolMenuOpen = false;  // the tool menu is open
  int toolAt = 0;
  int tab = projectTab::overview;
  scrollOffset scroll;
  int regAt = 0;
  std::vector<registryRow> regs;
  bool confirmSwitch = false;
  bool showHelp = false;
  scrollOffset helpScroll;
  int width = 0;
  int height = 0;

  // The project's tasks from the last load, for the verify command; nullopt
  // when that load did not read them.
  std::optional<std::vector<orvane::Issue>> tasks;
  loadGate loads;
  spinner spin;  // beside "reading…" while a load is on its way
  // How long the switch waits for the manager (tuios, tmux) before killing
  // it; tests shorten it.
  std::chrono::milliseconds switchDeadline = managerDeadline;
  // This machine's name, asked each time it is needed; tests name another.
  std::function<std::string()> hostName = localHostName;
  // Where the sibling scripts live (the executable's folder); tests point it
  // at a folder of fakes.
  std::string scripts;

 private:
  // The message itself; `update` adds the spinner's turns.
  term::Cmd handle(const term::Msg& msg);
  // The overlays over the project, in the order they take keys and are drawn.
  std::vector<overlay> overlays();
  term::Cmd onKey(const std::string& key);
  term::Cmd onMouse(const term::MouseMsg& mouse);
  term::Cmd move(motion m);
  term::Cmd toTab(int next);
  void onLoaded(const projectMsg& loaded);
  void switchToChosen();
};

// What start-up builds for `-screen project`.
std::unique_ptr<term::Model> newProjectModel(orvane::Client client, std::string folder);

// The run activity as one bar a day, taller for more runs, in the Warning
// colour on a day with a failure.
std::string sparkline(const std::vector<orvane::RunActivityDay>& days);

// A number in `colour` and bold, then its label.
std::string stat(std::string_view label, std::int64_t value, const std::string& colour);

// The registry row is on this machine: its host is `hostName` or that
// name's first label.
bool onThisMachine(std::string_view rowHost, std::string_view hostName);

}  // namespace tui
