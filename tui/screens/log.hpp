// The log screen: one task's runs, activity and worktree text in a single
// column, read again every five seconds and scrolled as one list of lines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/msg.hpp"
#include "tui/orvane/client.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// One load's result; a failed load carries only `err`.
struct logMsg {
  orvane::Issue task;
  std::vector<orvane::Run> runs;
  std::vector<orvane::Activity> activity;
  std::string diff;
  std::string diffErr;
  std::optional<std::string> err;
};

class logModel : public term::Model {
 public:
  logModel(orvane::Client client, std::string issue);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  std::string view() override;

  term::Cmd load() const;
  std::string footerLine();
  std::string helpView();

  // The screen's keys, which the help lists.
  keyTable keys();
  term::Cmd move(motion m);
  // The lines the screen shows at once above its hint line.
  int visibleLines() const;

  orvane::Client client;
  std::string issue;  // the task's id, resolved at start-up
  orvane::Issue task;
  std::vector<orvane::Run> runs;
  std::vector<orvane::Activity> activity;
  std::string diff;
  std::string diffErr;
  std::optional<std::string> err;
  scrollOffset scroll;
  bool showHelp = false;
  scrollOffset helpScroll;
  loadGate loads;
  int width = 0;
  int height = 0;

 private:
  std::vector<overlay> overlays();
};

// What start-up builds for `-screen log`, given the resolved task's id.
std::unique_ptr<term::Model> newLogModel(orvane::Client client, std::string issueID);

}  // namespace tui
