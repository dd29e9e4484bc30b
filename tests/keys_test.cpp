// Every screen's keys come from one table: its help lists every row of it,
// and a key the table does not name does nothing on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
#include "tui/screens/agents.hpp"
#include "tui/screens/board.hpp"
#include "tui/screens/log.hpp"
#include "tui/screens/newtask.hpp"
#include "tui/screens/project.hpp"
#include "tui/screens/repair.hpp"
#include "tui/screens/reply.hpp"
#include "tui/screens/tree.hpp"
#include "tui/screens/work.hpp"
#include "tui/ui/keymap.hpp"

namespace {

using testsupport::key;
using testsupport::plain;

// Every key name the decoder gives that a test can think of.
std::vector<std::string> everyKey() {
  std::vector<std::string> keys;
  for (char c = ' ' + 1; c < 127; ++c) keys.emplace_back(1, c);
  for (const char* named :
       {" ",  "enter", "esc",  "tab",   "shift+tab", "backspace", "delete",  "insert",
        "up", "down",  "left", "right", "pgup",      "pgdown",    "home",    "end",
        "f1", "f2",    "f5",   "alt+x", "alt+enter", "ctrl+up",   "shift+up"}) {
    keys.emplace_back(named);
  }
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back(std::string("ctrl+") + c);
  return keys;
}

// `text` with the box's sides dropped and every run of spaces and line
// breaks made one space, so a wrapped explanation reads as one line.
std::string flowed(const std::string& text) {
  std::string out;
  bool space = false;
  for (const std::string& line : testsupport::screenLines(text)) {
    std::string rest = line;
    for (std::size_t at; (at = rest.find("│")) != std::string::npos;) rest.replace(at, 3, " ");
    for (char c : rest + " ") {
      if (c == ' ') {
        space = true;
        continue;
      }
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

// A client that is never used: no command a key returns is run here.
orvane::Client unused() {
  return orvane::Client("http://127.0.0.1:9", "company", "key");
}

// One screen as the test needs it: a fresh model in a tall window, its table,
// and its view.
struct screenUnderTest {
  std::string name;
  std::function<std::unique_ptr<term::Model>()> make;
  std::function<tui::keyTable(term::Model&)> keys;
  std::string helpKey = "?";
  bool typedInto = false;  // letters are text here: other keys go into a field
};

template <class M>
tui::keyTable keysOf(term::Model& m) {
  return static_cast<M&>(m).keys();
}

std::vector<screenUnderTest> screens(const std::string& folder) {
  const orvane::Project project{.ID = "p1", .Name = "Demo", .URLKey = "demo"};
  return {
      {"board", [=] { return std::make_unique<tui::boardModel>(unused(), project, folder); },
       keysOf<tui::boardModel>},
      {"tree", [=] { return std::make_unique<tui::treeModel>(unused(), project, "agent"); },
       keysOf<tui::treeModel>},
      {"work", [=] { return std::make_unique<tui::workModel>(unused(), folder, "TSK-1"); },
       keysOf<tui::workModel>},
      {"log", [=] { return std::make_unique<tui::logModel>(unused(), "TSK-1"); },
       keysOf<tui::logModel>},
      {"reply", [=] { return std::make_unique<tui::replyModel>(unused(), folder, "t1"); },
       keysOf<tui::replyModel>},
      {"new", [=] { return std::make_unique<tui::newTaskModel>(unused(), project, "agent"); },
       [](term::Model& m) { return static_cast<tui::newTaskModel&>(m).formKeys(); }, "f1", true},
      {"agents", [=] { return std::make_unique<tui::agentsModel>(unused(), folder); },
       keysOf<tui::agentsModel>},
      {"project", [=] { return std::make_unique<tui::projectModel>(unused(), folder); },
       keysOf<tui::projectModel>},
      {"repair", [=] { return std::make_unique<tui::repairModel>(unused(), folder); },
       keysOf<tui::repairModel>},
  };
}

std::unique_ptr<term::Model> sized(const screenUnderTest& s, int width, int height) {
  auto model = s.make();
  model->update(term::WindowSizeMsg{width, height});
  return model;
}

class Keys : public ::testing::Test {
 protected:
  void SetUp() override { tui::insidePaneManager = false; }
  void TearDown() override { tui::insidePaneManager = false; }
  testsupport::tempFolder folder{"keys"};
};

TEST_F(Keys, TheHelpListsEveryRowOfTheTable) {
  for (bool tuios : {false, true}) {
    tui::insidePaneManager = tuios;
    for (const auto& s : screens(folder.path().string())) {
      auto model = sized(s, 160, 120);
      model->update(key(s.helpKey));
      const std::string help = flowed(model->view());
      for (const auto& [keys, what] : tui::helpRows(s.keys(*model))) {
        EXPECT_NE(help.find(flowed(keys) + " " + flowed(what)), std::string::npos)
            << s.name << ": " << keys << " " << what << "\n"
            << help;
      }
      const tui::keyTable table = s.keys(*model);
      const bool someNeedTuios =
          std::ranges::any_of(table, [](const tui::binding& b) { return b.needsPanes; });
      EXPECT_EQ(help.find("(needs TUIOS or tmux)") != std::string::npos, someNeedTuios && !tuios)
          << s.name;
    }
  }
}

TEST_F(Keys, AKeyTheTableDoesNotNameDoesNothing) {
  for (const auto& s : screens(folder.path().string())) {
    if (s.typedInto) continue;
    auto probe = sized(s, 120, 40);
    const tui::keyTable table = s.keys(*probe);
    for (const std::string& k : everyKey()) {
      if (tui::findBinding(table, k)) continue;
      auto model = sized(s, 120, 40);
      const std::string before = model->view();
      term::Cmd answer = model->update(key(k));
      EXPECT_FALSE(answer) << s.name << ": " << k;
      EXPECT_EQ(model->view(), before) << s.name << ": " << k;
    }
  }
}

}  // namespace
