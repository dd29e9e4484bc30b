// What the agents screen draws, read with escape sequences stripped unless
// the colour is the point. The model is filled by hand; nothing here asks
// the control plane anything.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/screens/agents.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::colourOf;
using testsupport::key;
using testsupport::press;
using testsupport::rawLineWith;
using testsupport::screenLines;

// The parameters take spent before budget, while the Agent aggregate takes budget before spent, so
// the helper swaps them.
orvane::Agent agent(std::string id, std::string name, std::string status, std::int64_t spent,
                    std::int64_t budget) {
  return orvane::Agent{std::move(id), std::move(name), std::move(status), budget, spent};
}

// The ID joins agent and status, so Builder's running run becomes "run-b-running". Every run's
// source is "on_demand", which is what the runs tab's "woken by" column shows. The issue and task
// key go into the snapshot, and the key is empty unless given.
orvane::AgentRun run(std::string agentID, std::string status, std::string started,
                     std::string finished, std::string issue, std::string key = "") {
  orvane::AgentRun r;
  r.ID = "run-" + agentID + "-" + status;
  r.AgentID = std::move(agentID);
  r.Status = std::move(status);
  r.Source = "on_demand";
  r.StartedAt = std::move(started);
  r.FinishedAt = std::move(finished);
  r.Snapshot.IssueID = std::move(issue);
  r.Snapshot.TaskKey = std::move(key);
  return r;
}

// Builds one agents model with four agents, an issue label and a read time, sized 120 × 40. Each
// test then changes the model's fields by hand and reads back the drawing.
class AgentsView : public ::testing::Test {
 protected:
  // Names are filled from the roster because the runs tab names agents through that map. readAt is
  // set so the header shows "read <time>" and not "reading…".
  void SetUp() override {
    // The client points at the loopback address and is never asked anything.
    m = std::make_unique<tui::agentsModel>(orvane::Client("http://127.0.0.1:9", "c1", "token"),
                                           "/nowhere");
    // Planner has spent exactly its budget (2000 of 2000). Builder's status says running although
    // no run is given here; the roster test relies on that difference.
    m->agents = {
        agent("b", "Builder", "running", 1840, 5000), agent("p", "Planner", "paused", 2000, 2000),
        agent("r", "Reviewer", "idle", 920, 3000), agent("s", "Scribe", "idle", 120, 1000)};
    // Any agent added later needs its own entry here too, as the runs test does for "x".
    for (const auto& a : m->agents) m->names[a.ID] = a.Name;
    // Issue t9 is drawn as TSK-9 wherever a run points at it.
    m->issues = {{"t9", "TSK-9"}};
    m->readAt = std::chrono::system_clock::now();
    // 120 × 40 is above the 80 × 24 the size guard asks for, so the panel is drawn.
    resize(120, 40);
  }
  // The size arrives as a message through update, the same way a real window change would.
  void resize(int w, int h) { m->update(term::WindowSizeMsg{w, h}); }
  std::vector<std::string> lines() { return screenLines(*m); }
  // The body lines of the active tab as drawn, without the panel's frame.
  std::vector<std::string> body() { return testsupport::panelBody(*m); }

  // Members are built in declaration order, so tmp exists before look takes its path. m is
  // destroyed first.
  testsupport::tempFolder tmp{"agentsview-test"};
  testsupport::fixedLook look{tmp.path()};
  std::unique_ptr<tui::agentsModel> m;
};

// Covers the too-small message on each axis and checks that the help lists every binding.
TEST_F(AgentsView, SizeGuardAndHelp) {
  // A model never given a size draws only the waiting text.
  EXPECT_EQ(tui::agentsModel(orvane::Client("http://127.0.0.1:9", "c1", "t"), "/").view(),
            "reading…");
  // One column short of 80 is enough to trip the guard, which names both the needed and the actual
  // size.
  resize(79, 30);
  auto all = lines();
  EXPECT_THAT(all[0], StartsWith("This workspace needs 80 × 24."));
  EXPECT_THAT(all[1], StartsWith("This panel is 79 × 30."));
  // The guard takes the whole screen: no title is drawn.
  EXPECT_THAT(m->view(), Not(HasSubstr("Agents")));
  // The guard also trips when the height alone is short: 23 rows against 24.
  resize(80, 23);
  EXPECT_THAT(lines()[1], StartsWith("This panel is 80 × 23."));

  // A window tall enough for the whole help: it holds every row of both key
  // tables.
  resize(120, 60);
  m->showHelp = true;
  std::string help = m->view();
  EXPECT_THAT(help, HasSubstr("keys of the agents screen"));
  EXPECT_THAT(help, HasSubstr("while changing a setting:"));
  // Each binding's description in both the list keys and the edit keys must appear in the help.
  for (const auto& table : {m->keys(), m->editKeys()}) {
    for (const tui::binding& b : table) EXPECT_THAT(help, HasSubstr(std::string(b.what)));
  }
  // The cents note belongs to the roster body, not to the help.
  EXPECT_THAT(help, Not(HasSubstr("c means cents")));
}

// Covers the title row, the panel's top line, the footer for each kind of tab, and an error in the
// footer's place.
TEST_F(AgentsView, HeaderPanelAndFooter) {
  // One running run makes the panel's count read "1 run(s)".
  m->runs = {run("b", "running", "2026-01-05T10:00:00Z", "", "t9")};
  auto all = lines();
  // One line per terminal row.
  ASSERT_EQ(all.size(), 40u);
  EXPECT_THAT(all[0], StartsWith("Agents  ·  who is working, on what, for how much   "));
  EXPECT_THAT(all[0], EndsWith("   read " + base::clockTime(m->readAt)));
  // At 120 columns the title row is expected to print 119 columns wide.
  EXPECT_EQ(term::printedWidth(all[0]), 119);
  EXPECT_THAT(all[1], HasSubstr(" agents · 4 agent(s), 1 run(s) "));
  EXPECT_THAT(all[1], HasSubstr(" roster   runs   log   settings   skills   extensions "));
  // Outside TUIOS the rebuild's hint gives way to a note that it needs one.
  const bool wasInside = tui::insidePaneManager;
  // Holds the expected footer for list tabs and for picker tabs, for each value of
  // insidePaneManager.
  struct footers {
    bool tuios;
    std::string lists, pickers;
  };
  for (const footers& c :
       {footers{true, "( ) tab, enter open, p P w pause/resume/wake, r refresh, R rebuild",
                "( ) tab, space toggle, ↑↓ move, r refresh, R rebuild"},
        footers{false,
                "( ) tab, enter open, p P w pause/resume/wake, r refresh, needs TUIOS or tmux: R",
                "( ) tab, space toggle, ↑↓ move, r refresh, needs TUIOS or tmux: R"}}) {
    // insidePaneManager is a global. It is saved in wasInside and put back afterwards so other
    // tests see the value they started with.
    tui::insidePaneManager = c.tuios;
    m->tab = tui::agentRosterTab;
    // Row 39 is the last of the 40.
    EXPECT_EQ(lines()[39], c.lists + "  ? keys  q quit") << c.tuios;
    // The skills and extensions tabs share the picker footer.
    for (int tab : {tui::agentSkillsTab, tui::agentExtensionsTab}) {
      m->tab = tab;
      EXPECT_EQ(lines()[39], c.pickers + "  ? keys  q quit") << c.tuios;
    }
  }
  // At 80 columns the hints that do not fit go; the help's and the way out stay.
  tui::insidePaneManager = true;
  m->tab = tui::agentRosterTab;
  resize(80, 24);
  // At 80 columns the rebuild hint is the one dropped. The tab, open, pause and refresh hints
  // remain.
  EXPECT_EQ(lines()[23], "( ) tab, enter open, p P w pause/resume/wake, r refresh  ? keys  q quit");
  tui::insidePaneManager = wasInside;
  resize(120, 40);
  // A zero read time makes the header say it is still reading.
  m->readAt = {};
  EXPECT_THAT(lines()[0], EndsWith("   reading…"));

  // An error takes the footer's place, cut to the width.
  m->err = "cannot reach Orvane at http://127.0.0.1:9: " + std::string(200, 'x');
  all = lines();
  EXPECT_THAT(all[39], StartsWith("error: cannot reach Orvane at http://127.0.0.1:9: xxx"));
  EXPECT_EQ(term::printedWidth(all[39]), 120);
  EXPECT_THAT(all[39], EndsWith("…"));
}

// Checks the roster columns, the marks drawn before each name, and how the chosen row is drawn.
TEST_F(AgentsView, RosterColumnsMarksAndTheChosenRow) {
  // The marks come from runs, not from the agent's status. Reviewer is idle but has running runs,
  // so it gets ▶. Of Reviewer's two running runs, the one listed first supplies "working on".
  // Builder's earlier succeeded run does not replace its running one.
  m->runs = {
      run("b", "succeeded", "2026-01-05T09:00:00Z", "2026-01-05T09:01:00Z", "t1"),
      run("b", "running", "2026-01-05T10:00:00Z", "", "t9"),
      run("r", "running", "2026-01-05T10:00:00Z", "", "far-away-task"),
      run("r", "running", "2026-01-05T10:00:00Z", "", "t9"),
      run("s", "running", "2026-01-05T10:00:00Z", "", "t-long"),
  };
  // A 20-character label is cut to 17 characters plus "…" in the working-on column.
  m->issues["t-long"] = "WAREHOUSE-TASK-12345";
  // The roster does not cut a long name. It pushes that row's later columns to the right instead.
  m->agents.push_back(agent("x", "A name longer than sixteen", "idle", 0, 0));
  // Index 1 is Planner, so its row gets ▸ in the first column.
  m->rosterAt = 1;
  EXPECT_THAT(
      body(),
      ElementsAre("", " agent            state      working on            spent   budget",
                  " ▶ Builder          running    TSK-9                1840 c   5000 c",
                  "▸· Planner          paused     —                    2000 c   2000 c",
                  " ▶ Reviewer         idle       far-away              920 c   3000 c",
                  " ▶ Scribe           idle       WAREHOUSE-TASK-12…    120 c   1000 c",
                  " ✓ A name longer than sixteen idle       —                       0 c      0 c",
                  "", " c means cents. Budget is set in Orvane; change it there, not here."));

  // Without runs nobody is running: idle agents are done, the others todo.
  m->runs.clear();
  auto rows = body();
  EXPECT_EQ(rows[2], " · Builder          running    —                    1840 c   5000 c");
  EXPECT_EQ(rows[4], " ✓ Reviewer         idle       —                     920 c   3000 c");

  // The chosen row is drawn whole in the selected style, to the width.
  term::setColorDepth(term::ColorDepth::TrueColor);
  std::string chosen = rawLineWith(m->view(), "Planner");
  EXPECT_THAT(chosen, HasSubstr(tui::paletteSelectedStyle().render(
                          tui::padTo("▸· Planner          paused     —                    2000 c"
                                     "   2000 c",
                                     116))));
}

// Checks the runs columns, how the "took" column is worked out, and the colour of each state.
TEST_F(AgentsView, RunsColumnsTookAndStateColours) {
  m->agents.push_back(agent("x", "A name longer than sixteen", "idle", 0, 0));
  // The runs tab finds names through names, not through agents.
  m->names["x"] = "A name longer than sixteen";
  // Runs in order: 44.6s rounds to 45s; 3m7s; 1h2m0s. The agent "gone" has no name, so its agent
  // column is left blank. "yesterday" cannot be read as a start time, so both when and took show
  // "-". "soon" cannot be read as a finish time, so took shows "-".
  m->runs = {
      run("b", "succeeded", "2026-01-05T10:00:00Z", "2026-01-05T10:00:44.6Z", "t9"),
      run("r", "failed", "2026-01-05T10:00:00Z", "2026-01-05T10:03:07Z", "far-away-task"),
      run("x", "succeeded", "2026-01-05T10:00:00Z", "2026-01-05T11:02:00Z", "", "key-only-task"),
      run("gone", "running", "2026-01-05T10:00:00Z", "", ""),
      run("b", "queued", "yesterday", "", "t9"),
      run("b", "succeeded", "2026-01-05T10:00:00Z", "soon", "t9"),
  };
  m->tab = tui::agentRunsTab;
  // Index 5 is the last run, the one whose finish time cannot be read.
  m->runAt = 5;
  EXPECT_THAT(body(),
              ElementsAre("", " when       agent       state     woken by     took     task",
                          " 10:00:00   Builder     succeeded on_demand    45s      TSK-9",
                          " 10:00:00   Reviewer    failed    on_demand    3m7s     far-away",
                          " 10:00:00   A name lon… succeeded on_demand    1h2m0s   key-only",
                          " 10:00:00               running   on_demand    running  —",
                          " -          Builder     queued    on_demand    -        TSK-9",
                          "▸10:00:00   Builder     succeeded on_demand    -        TSK-9"));
  // The agent count includes "x", and the run count includes all six runs.
  EXPECT_THAT(lines()[1], HasSubstr(" agents · 5 agent(s), 6 run(s) "));

  // Each state in its colour, except on the chosen row.
  term::setColorDepth(term::ColorDepth::TrueColor);
  const std::string view = m->view();
  EXPECT_THAT(rawLineWith(view, "45s"), HasSubstr(colourOf(tui::active.Success) + "succeeded"));
  EXPECT_THAT(rawLineWith(view, "3m7s"), HasSubstr(colourOf(tui::active.Error) + "failed"));
  EXPECT_THAT(rawLineWith(view, "running  —"), HasSubstr(colourOf(tui::active.Info) + "running"));
  EXPECT_THAT(rawLineWith(view, "queued"), HasSubstr(colourOf(tui::active.Text) + "queued"));
  // The chosen row is drawn in the selected style, so no state colour of its own appears on it.
  EXPECT_THAT(rawLineWith(view, "▸10:00:00"),
              Not(HasSubstr(colourOf(tui::active.Success) + "succeeded")));

  m->runs.clear();
  EXPECT_THAT(body(), ElementsAre("", "no runs recorded"));
}

// Walks the log tab from no run chosen to a full log, then checks how long entries are cut and
// which colour each stream gets.
TEST_F(AgentsView, LogTabShowsTheLast2000EntriesOnOneLineEach) {
  m->tab = tui::agentLogTab;
  // With no logRunID, the body asks the user to choose a run.
  EXPECT_THAT(body(), ElementsAre("", "choose a run on the runs tab, then press enter"));
  m->logRunID = "0123456789abcdef";
  // The run is chosen but logTextFor does not match it yet, so the log is still being read.
  EXPECT_THAT(body(), ElementsAre("", "reading this run's log…"));
  // The read has finished, but the text is empty.
  m->logTextFor = m->logRunID;
  EXPECT_THAT(body(), ElementsAre("", "no output recorded for this run"));
  // An error is shown above the no-output line, not in its place.
  m->logErr = "GET /api/heartbeat-runs/0123456789abcdef/log returned 502";
  EXPECT_THAT(body(), ElementsAre("",
                                  "could not read this run's log: GET "
                                  "/api/heartbeat-runs/0123456789abcdef/log returned 502",
                                  "no output recorded for this run"));
  m->logErr.reset();

  // Any non-empty text lets the entries be drawn.
  m->logText = "held";
  // 2500 entries plus the two below make 2502. Keeping the last 2000 drops the first 502, so the
  // first one shown is "entry 502".
  for (int i = 0; i < 2500; ++i)
    m->logEntries.push_back({"10:00:00", "", fmt::format("entry {}", i)});
  m->logEntries.push_back({"10:00:01", "prompt", "user: first\nsecond"});
  m->logEntries.push_back({"10:00:02", "tool", std::string(300, 'w')});
  // At 100 × 24 the body holds 20 rows, as the next assertion checks.
  resize(100, 24);
  auto shown = body();
  ASSERT_EQ(shown.size(), 20u);
  EXPECT_EQ(shown[0], "");
  // Only the first 8 characters of the run ID are shown.
  EXPECT_EQ(shown[1], " run 01234567");
  EXPECT_EQ(shown[2], " 10:00:00 entry 502") << "only the last 2000 entries are kept";
  // G moves to the end, so the last two entries fill rows 18 and 19.
  press(*m, {"G"});
  shown = body();
  // The newline inside the entry becomes a space, keeping one line per entry.
  EXPECT_EQ(shown[18], " 10:00:01 user: first second");
  EXPECT_THAT(shown[19], StartsWith(" 10:00:02 wwww"));
  // The 300 w's are cut with "…" just before the panel's right border.
  EXPECT_THAT(lines()[21], EndsWith("w…│")) << "cut to the panel";

  // Each stream in its colour.
  term::setColorDepth(term::ColorDepth::TrueColor);
  // One entry per stream: tool, event, prompt, thinking, and none.
  m->logEntries = {{"", "tool", "tool_call"},
                   {"", "event", "turn_start"},
                   {"", "prompt", "user: go"},
                   {"", "thinking", "hmm"},
                   {"", "", "plain words"}};
  // Back to the top, because G had left the offset at the end of the old list.
  m->scroll.at = 0;
  const std::string view = m->view();
  EXPECT_THAT(rawLineWith(view, "tool_call"),
              HasSubstr(colourOf(tui::active.Warning) + "tool_call"));
  EXPECT_THAT(rawLineWith(view, "turn_start"),
              HasSubstr(colourOf(tui::active.Overlay) + "turn_start"));
  EXPECT_THAT(rawLineWith(view, "user: go"), HasSubstr(colourOf(tui::active.Info) + "user: go"));
  EXPECT_THAT(rawLineWith(view, "hmm"), HasSubstr(colourOf(tui::active.Muted) + "hmm"));
  EXPECT_THAT(rawLineWith(view, "plain words"),
              HasSubstr(colourOf(tui::active.Text) + "plain words"));
}

// Covers the settings tab before and after the record arrives, shows that the record belongs to
// one agent, and covers editing a field.
TEST_F(AgentsView, SettingsFromTheHeldRecord) {
  m->tab = tui::agentSettingsTab;
  m->rosterAt = 0;
  // Nothing read yet for Builder: every value "—", the memory line waiting.
  auto rows = body();
  // The chosen field shows its label again inside the value column, for example "role: —".
  EXPECT_THAT(rows,
              ElementsAreArray(std::vector<std::string>{
                  "", " Builder  ·  press enter to change a field", " ▸ role           role: —",
                  "   job title      —", "   model          —", "   monthly budget —",
                  "   heartbeat      —", "", " memory and extensions", "   reading…",
                  "    read from the agent's command and the global pi settings; nothing is "
                  "set here yet",
                  "", " a model change applies to that agent's next run, never to one in flight.",
                  " p pause · P resume · w wake: they act on the agent chosen here."}));

  // Builder's record; the title holds what a terminal would act on.
  tui::agentRecordMsg got;
  got.agentID = "b";
  got.record = {{"role", "engineer"},
                {"title", "Lead\x1b]2;owned\x07 engineer\nnow"},
                {"budgetMonthlyCents", 5000},
                {"adapterConfig", {{"model", "gpt-5"}, {"command", "/w/wrappers/b.sh"}}},
                {"runtimeConfig", {{"heartbeat", {{"enabled", true}}}}}};
  // Given out of order; the drawing lists them sorted.
  got.extensions = {"b-ext", "a-ext"};
  m->recordOut = true;
  m->update(got);
  // Index 1 selects job title.
  m->settingAt = 1;
  rows = body();
  EXPECT_EQ(rows[2], "   role           engineer");
  EXPECT_EQ(rows[3], " ▸ job title      job title: Lead engineer now");
  EXPECT_EQ(rows[4], "   model          gpt-5");
  EXPECT_EQ(rows[5], "   monthly budget 5000");
  EXPECT_EQ(rows[6], "   heartbeat      true");
  EXPECT_THAT(rows[9], StartsWith("   extensions: a-ext, b-ext  ·  command: b.sh"));
  const std::string drawn = m->view();
  // Neither the sequence's opening, its BEL, nor the text between them survives in the drawing.
  EXPECT_EQ(drawn.find("\x1b]"), std::string::npos);
  EXPECT_EQ(drawn.find('\x07'), std::string::npos);
  EXPECT_EQ(drawn.find("owned"), std::string::npos);

  // The record is Builder's: another agent chosen shows nothing of it.
  m->rosterAt = 1;
  rows = body();
  EXPECT_EQ(rows[1], " Planner  ·  press enter to change a field");
  EXPECT_EQ(rows[2], "   role           —");
  EXPECT_EQ(rows[9], "   reading…");

  // Editing: the label, the typed text and a cursor, then the field's hint.
  m->rosterAt = 0;
  m->settingAt = 2;
  // enter opens the model field for editing. backspace removes the "5" of gpt-5, and "4" and "o"
  // then make gpt-4o.
  m->update(key("enter"));
  press(*m, {"backspace", "4", "o"});
  rows = body();
  EXPECT_EQ(rows[4], " ▸ model: gpt-4o▌");
  // The hint takes a row of its own, which moves monthly budget down from row 5 to row 6.
  EXPECT_EQ(rows[5], "     enter saves, esc cancels · the one used for its next run");
  EXPECT_EQ(rows[6], "   monthly budget 5000");

  // With no agents, the whole body is one line.
  m->agents.clear();
  EXPECT_THAT(body(), ElementsAre("", "no agent chosen"));
}

// Covers the skill and extension pickers: reading, empty, a problem, their rows, notes, and
// colours.
TEST_F(AgentsView, SkillsAndExtensions) {
  m->tab = tui::agentSkillsTab;
  // rowsFor is still empty, so the lists have not been read for Builder yet.
  EXPECT_THAT(body(), ElementsAre("", " Builder  ·  space toggles the chosen skill",
                                  " reading the skill lists…"));
  // rowsFor now names Builder, so the empty list is final.
  m->rowsFor = "b";
  EXPECT_THAT(body(), ElementsAre("", " Builder  ·  space toggles the chosen skill",
                                  " no skills in ~/.agents/skills or in Orvane's library"));
  // A problem replaces the empty-list line.
  m->skillsProblem = "~/.agents/skills is a file, not a folder";
  EXPECT_THAT(body(), ElementsAre("", " Builder  ·  space toggles the chosen skill",
                                  " ~/.agents/skills is a file, not a folder"));
  m->skillsProblem.clear();
  // The expected rows show that the last two flags choose the status: both set gives "on this
  // agent", only the second gives "in Orvane", and neither gives "not in Orvane".
  m->skills = {{"tdd", "orvane/tdd", true, true},
               {"code-review", "orvane/code-review", false, true},
               {"a-skill-whose-name-runs-past-the-column", "", false, false}};
  // Index 1 puts ▸ on code-review.
  m->skillsAt = 1;
  m->pickerNote = "tdd added";
  // The note is shown because it was made for the chosen agent, b.
  m->pickerNoteFor = "b";
  EXPECT_THAT(body(),
              ElementsAre("", " Builder  ·  space toggles the chosen skill",
                          "  tdd                        on this agent",
                          "▸ code-review                in Orvane",
                          "  a-skill-whose-name-runs-p… not in Orvane", "", " tdd added", "",
                          " a skill only this agent has is the point of having agents."));
  // The skills header keeps its hint even when no agent is chosen.
  m->agents.clear();
  EXPECT_EQ(body()[1], " no agent chosen  ·  space toggles the chosen skill");

  m->tab = tui::agentExtensionsTab;
  // The extensions header drops its hint when no agent is chosen.
  EXPECT_THAT(body(), ElementsAre("", " no agent chosen"));
  m->agents = {agent("b", "Builder", "idle", 0, 0)};
  // rowsFor is still "b", so an empty extension list reads as nothing found, not as still reading.
  EXPECT_THAT(body(), ElementsAre("", " Builder  ·  space toggles the chosen extension",
                                  " nothing in ~/.agents/extensions"));
  // The read error replaces the empty-list line.
  m->pickerErr = "GET /api/agents/b/skills returned 500";
  EXPECT_THAT(body(), ElementsAre("", " Builder  ·  space toggles the chosen extension",
                                  " could not read them: GET /api/agents/b/skills returned 500"));
  m->pickerErr.reset();
  m->exts = {{"lint", "/h/.agents/extensions/lint.ts", true},
             {"notes", "/h/.agents/extensions/notes/index.ts", false}};
  m->extsAt = 0;
  m->pickerNote.clear();
  EXPECT_THAT(body(),
              ElementsAre("", " Builder  ·  space toggles the chosen extension",
                          "▸ lint                       on", "  notes                      off", "",
                          " written as a wrapper at ~/.local/share/orvane-harness/wrappers/",
                          " and passed to Orvane as this agent's command."));

  term::setColorDepth(term::ColorDepth::TrueColor);
  // Extensions that are off show their state in the muted colour.
  EXPECT_THAT(rawLineWith(m->view(), "notes"), HasSubstr(colourOf(tui::active.Muted) + "off"));
  m->tab = tui::agentSkillsTab;
  m->skillsAt = 0;
  const std::string view = m->view();
  EXPECT_THAT(rawLineWith(view, "code-review"),
              HasSubstr(colourOf(tui::active.Muted) + "in Orvane"));
  EXPECT_THAT(rawLineWith(view, "a-skill"),
              HasSubstr(colourOf(tui::active.Warning) + "not in Orvane"));

  // A note in the Success colour, or the Error colour when the action failed;
  // none for another agent.
  m->pickerNote = "tdd added";
  EXPECT_THAT(rawLineWith(m->view(), "tdd added"), HasSubstr(colourOf(tui::active.Success)));
  m->pickerNote = "could not add tdd";
  // Setting the failed flag turns the same kind of note red.
  m->pickerNoteFailed = true;
  EXPECT_THAT(rawLineWith(m->view(), "could not add tdd"), HasSubstr(colourOf(tui::active.Error)));
  // The note belongs to Planner while Builder is chosen, so no line holds it. rawLineWith then
  // returns an empty string.
  m->pickerNoteFor = "p";
  EXPECT_EQ(rawLineWith(m->view(), "could not add tdd"), "");
}

// A drawing holds the offset between 0 and the last full page, and the next
// key moves from there.
TEST_F(AgentsView, DrawingClampsTheScroll) {
  // The roster has far fewer rows than the panel, so the only full page starts at 0.
  m->scroll.at = 50;
  EXPECT_EQ(body()[1], " agent            state      working on            spent   budget");
  EXPECT_EQ(m->scroll.at, 0);
  m->tab = tui::agentSkillsTab;
  m->rowsFor = "b";
  // The body then has 64 rows: the blank row, the header, 60 skills, another blank row and the
  // closing note.
  for (int i = 0; i < 60; ++i) m->skills.push_back({fmt::format("skill-{}", i), "", false, false});
  resize(100, 24);
  m->scroll.at = 500;
  auto rows = body();
  // A body of 20 rows can start no later than 64 − 20 = 44.
  EXPECT_EQ(m->scroll.at, 64 - 20);
  // At the last page, the closing note is the bottom row.
  EXPECT_EQ(rows.back(), " a skill only this agent has is the point of having agents.");
}

}  // namespace
