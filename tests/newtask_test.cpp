// The new task form as a model: keys in, focus and state out, and the
// creation command run against an in-process stand-in on the loopback
// address, whose store is read to see what was written.
#include "tui/screens/newtask.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/builtin.hpp"

namespace {

using testsupport::titledTask;

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::feedBack;
using testsupport::find;
using testsupport::key;
using testsupport::press;
using testsupport::quits;
using testsupport::run;
using testsupport::screenLines;

const std::string builder(orvane::builderAgentID);

// Text typed into the focused field, as the terminal delivers a typed run.
term::KeyMsg typed(std::string text) {
  return term::KeyMsg{std::move(text), term::KeyKind::Text};
}

term::KeyMsg pasted(std::string text, term::KeyKind kind = term::KeyKind::Text) {
  return term::KeyMsg{std::move(text), kind, true};
}

// The five fields in form order.
using fieldTexts = std::array<std::string, 5>;

class NewTask : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Company c;
    c.id = std::string(orvane::builtInCompanyID);
    c.userId = "u1";
    c.projects.push_back({"p1", "Demo shop", "demo", "in_progress", "TSK", nullptr});
    c.agents.push_back({{"id", builder}, {"name", "Builder"}, {"status", "idle"}});
    c.tasks = {titledTask("t1", "TSK-1"), titledTask("t2", "TSK-2")};
    stand = std::make_unique<testsupport::standinFixture>(std::move(c));
    auto projects = stand->client.Projects();
    ASSERT_TRUE(projects.has_value() && projects->size() == 1u);
    project = projects->front();
  }

  void TearDown() override {
    form.reset();
    stand.reset();
  }

  // The form as start-up builds it, 120 × 40.
  tui::newTaskModel& open(std::string agent = builder) {
    form = tui::newTaskForm(stand->client, project, std::move(agent));
    form->update(term::WindowSizeMsg{120, 40});
    return *form;
  }

  // Types each text into its field, moving on with tab, and ends on the
  // last field.
  static void fill(tui::newTaskModel& f, const fieldTexts& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i].empty()) f.update(typed(texts[i]));
      if (i + 1 < texts.size()) f.update(key("tab"));
    }
  }

  // Fills the form, presses enter on the last field and hands the form
  // whatever the creation command answers.
  const tui::createdMsg* submit(tui::newTaskModel& f, const fieldTexts& texts) {
    fill(f, texts);
    EXPECT_EQ(f.focus, tui::assignField);
    auto cmd = f.update(key("enter"));
    EXPECT_TRUE(f.busy);
    answers = feedBack(f, cmd);
    EXPECT_FALSE(f.busy);
    return find<tui::createdMsg>(answers);
  }

  std::vector<standin::Task> tasks() { return stand->server.store().snapshot().tasks; }

  // The stored task with `title`, or an empty one.
  standin::Task stored(const std::string& title) {
    for (auto& t : tasks())
      if (t.title == title) return t;
    return {};
  }

  // The requests that created a task, failed ones too.
  int creates() {
    const std::string path = "/api/companies/" + stand->server.store().companyId() + "/issues";
    int n = 0;
    for (const auto& w : stand->server.stats().writes) n += w.method == "POST" && w.path == path;
    return n;
  }

  std::vector<standin::Write> writes() { return stand->server.stats().writes; }

  std::vector<std::string> values(const tui::newTaskModel& f) {
    std::vector<std::string> out;
    for (const auto& input : f.inputs) out.push_back(input.value());
    return out;
  }

  // The index of the one focused input; -1 when none or several are.
  static int focusedInput(const tui::newTaskModel& f) {
    int at = -1, count = 0;
    for (int i = 0; i < static_cast<int>(f.inputs.size()); ++i) {
      if (f.inputs[static_cast<std::size_t>(i)].focused()) {
        at = i;
        ++count;
      }
    }
    return count == 1 ? at : -1;
  }

  std::unique_ptr<testsupport::standinFixture> stand;
  testsupport::scopedEnv boardKey{"ORVANE_BOARD_KEY", std::string(standin::demoBoardKey)};
  orvane::Project project;
  std::unique_ptr<tui::newTaskModel> form;
  std::vector<term::Msg> answers;
};

TEST_F(NewTask, StartsEmptyWithTheTitleFocusedAndItsCursorBlinking) {
  form = tui::newTaskForm(stand->client, project, builder);
  auto& f = *form;
  EXPECT_EQ(f.agent, builder);
  EXPECT_EQ(f.proj.ID, "p1");
  EXPECT_EQ(f.focus, tui::titleField);
  EXPECT_EQ(focusedInput(f), tui::titleField);
  for (const auto& input : f.inputs) {
    EXPECT_EQ(input.value(), "");
    EXPECT_EQ(input.prompt, "");
    EXPECT_EQ(input.placeholder, "");
    EXPECT_EQ(input.charLimit, 1000);
    EXPECT_EQ(input.width, 0);  // no size yet
  }

  // Init starts the blink and loads nothing; the blink keeps going for the
  // focused field and stops for one that lost focus.
  auto first = run(f.init());
  auto* timer = find<term::TimerMsg>(first);
  ASSERT_NE(timer, nullptr);
  ASSERT_EQ(first.size(), 1u);
  term::Msg blink = timer->fire(std::chrono::system_clock::now());
  ASSERT_TRUE(blink.is<term::CursorBlinkMsg>());
  EXPECT_NE(find<term::TimerMsg>(run(f.update(blink))), nullptr);
  f.update(key("tab"));
  EXPECT_FALSE(f.update(blink));
  EXPECT_EQ(stand->server.stats().requests, 1);  // the fixture's own read of the projects
}

TEST_F(NewTask, EveryWindowSizeSetsTheFieldWidth) {
  auto& f = open();
  // From 120 columns the form's panel is narrower than the window: the field
  // stays inside it with its indent and cursor (69-cell panel at 120).
  const std::pair<int, int> cases[] = {{200, 70}, {140, 70}, {132, 68}, {120, 61},
                                       {119, 70}, {82, 70},  {81, 69},  {80, 68},
                                       {40, 28},  {32, 20},  {10, 20}};
  for (auto [width, shown] : cases) {
    f.update(term::WindowSizeMsg{width, 30});
    EXPECT_EQ(f.width, width);
    EXPECT_EQ(f.height, 30);
    for (const auto& input : f.inputs) EXPECT_EQ(input.width, shown) << width;
  }
}

TEST_F(NewTask, FocusMovesByTheKeysTable) {
  struct focusCase {
    int from;
    const char* key;
    int to;
  };
  const focusCase cases[] = {
      {0, "tab", 1},  {3, "tab", 4},       {4, "tab", 0},       {0, "down", 1},
      {4, "down", 0}, {1, "shift+tab", 0}, {0, "shift+tab", 4}, {2, "up", 1},
      {0, "up", 4},   {0, "enter", 1},     {2, "enter", 3},     {3, "enter", 4},
  };
  for (const auto& c : cases) {
    auto& f = open();
    for (int i = 0; i < c.from; ++i) f.update(key("tab"));
    ASSERT_EQ(f.focus, c.from);
    f.update(key(c.key));
    EXPECT_EQ(f.focus, c.to) << c.from << " " << c.key;
    // One field at a time has the cursor.
    EXPECT_EQ(focusedInput(f), c.to) << c.from << " " << c.key;
  }

  // Keys reach only the focused field; letters are text, never keys.
  auto& f = open();
  press(f, {"tab", "tab"});
  f.update(typed("TSK-1"));
  press(f, {"q", "?", "r", "j", "left", "backspace"});
  EXPECT_EQ(values(f), (std::vector<std::string>{"", "", "TSK-1q?j", "", ""}));
}

TEST_F(NewTask, PastedTextGoesToTheFocusedFieldAndNeverActsAsKeys) {
  auto& f = open();
  EXPECT_FALSE(quits(f.update(pasted("esc"))));
  EXPECT_FALSE(quits(f.update(pasted("ctrl+c", term::KeyKind::Control))));
  f.update(pasted("tab", term::KeyKind::Control));
  EXPECT_EQ(f.focus, tui::titleField);
  f.update(pasted(" two\nlines\r\nand\ta tab"));
  EXPECT_EQ(f.inputs[0].value(), "escctrl+ctab two lines and a tab");
  for (std::size_t i = 1; i < f.inputs.size(); ++i) EXPECT_EQ(f.inputs[i].value(), "");
}

TEST_F(NewTask, ABlankTitleIsRefusedAndNothingIsSent) {
  auto& f = open();
  const auto before = stand->server.stats().requests;
  fill(f, {"   ", "a body", "TSK-1", "make test", "yes"});
  auto cmd = f.update(key("enter"));
  EXPECT_EQ(f.err, "a task needs a title");
  EXPECT_FALSE(f.busy);
  EXPECT_EQ(f.focus, tui::titleField);
  EXPECT_EQ(focusedInput(f), tui::titleField);
  // What comes back is the title's blink, not a request.
  auto msgs = run(cmd);
  EXPECT_EQ(find<tui::createdMsg>(msgs), nullptr);
  EXPECT_NE(find<term::TimerMsg>(msgs), nullptr);
  EXPECT_EQ(stand->server.stats().requests, before);
  EXPECT_EQ(tasks().size(), 2u);
  EXPECT_EQ(values(f), (std::vector<std::string>{"   ", "a body", "TSK-1", "make test", "yes"}));
}

TEST_F(NewTask, TheDescriptionSentIsBodyThenCommandThenBlocker) {
  struct descriptionCase {
    fieldTexts fields;
    std::string description;
    std::vector<std::string> blockedBy;
  };
  const descriptionCase cases[] = {
      {{"  Add a changelog  ", "  Write CHANGELOG.md.  ", " TSK-1 ", "  make test  ", ""},
       "Write CHANGELOG.md.\n\nDone when this command succeeds:\n\n    make test\n\n"
       "Must finish first: TSK-1",
       {"t1"}},
      {{"Only a title", "", "", "", ""}, "", {}},
      {{"Only a command", "", "", "ctest --test-dir build", ""},
       "\n\nDone when this command succeeds:\n\n    ctest --test-dir build",
       {}},
      // The blocker may be named by its id too; the paragraph keeps it as typed.
      {{"Blocked by id", "Body", "t2", "", ""}, "Body\n\nMust finish first: t2", {"t2"}},
  };
  for (const auto& c : cases) {
    auto& f = open();
    const auto* created = submit(f, c.fields);
    ASSERT_NE(created, nullptr) << c.fields[0];
    EXPECT_FALSE(created->err.has_value()) << *created->err;
    EXPECT_FALSE(created->assigned);
    const std::string title(base::trimSpace(c.fields[0]));
    auto t = stored(title);
    ASSERT_FALSE(t.id.empty()) << title;
    EXPECT_EQ(t.description, c.description) << title;
    EXPECT_EQ(t.blockedBy, c.blockedBy) << title;
    EXPECT_EQ(t.projectId, "p1");
    EXPECT_EQ(t.status, "todo");
    EXPECT_EQ(t.assigneeAgentId, "") << title;
    EXPECT_EQ(created->issue.ID, t.id);
    EXPECT_EQ(created->issue.Identifier, t.identifier);
  }
}

TEST_F(NewTask, AssignsForYesOrYInAnyLetterCaseOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"yes", true}, {"Y", true},   {"YES", true}, {"y", true},     {"  yEs ", true},
      {"ok", false}, {"no", false}, {"", false},   {"yess", false}, {"y e s", false}};
  int n = 0;
  for (auto [answer, assigns] : cases) {
    auto& f = open();
    const std::string title = "Task " + std::to_string(++n);
    const auto* created = submit(f, {title, "", "", "", answer});
    ASSERT_NE(created, nullptr) << answer;
    EXPECT_FALSE(f.err.has_value()) << answer << ": " << *f.err;
    EXPECT_EQ(created->assigned, assigns) << answer;
    auto t = stored(title);
    EXPECT_EQ(t.assigneeAgentId, assigns ? builder : "") << answer;
    const std::string line = "created " + t.identifier;
    EXPECT_EQ(f.result, assigns ? line + ", handed to an agent which will start on its own" : line)
        << answer;
  }
}

TEST_F(NewTask, ABlockerMatchingNoTaskLeavesTheTaskCreatedButNotAssigned) {
  const std::pair<const char*, const char*> cases[] = {
      {"TSK-404", R"("TSK-404")"},
      // %q: quotes and backslashes escaped.
      {R"(TSK "4" \ 2)", R"("TSK \"4\" \\ 2")"},
  };
  int n = 0;
  for (auto [blocker, quoted] : cases) {
    auto& f = open();
    const std::string title = "Waits " + std::to_string(++n);
    const auto* created = submit(f, {title, "body", blocker, "", "yes"});
    ASSERT_NE(created, nullptr);
    auto t = stored(title);
    ASSERT_FALSE(t.id.empty());
    EXPECT_EQ(f.err, "created " + t.identifier + ", but no task matches " + quoted);
    EXPECT_EQ(t.assigneeAgentId, "");
    EXPECT_TRUE(t.blockedBy.empty());
    EXPECT_EQ(t.description, std::string("body\n\nMust finish first: ") + blocker);
    // The typed values stay for the operator to correct; no result line.
    EXPECT_EQ(values(f), (std::vector<std::string>{title, "body", blocker, "", "yes"}));
    EXPECT_EQ(f.result, "");
    EXPECT_EQ(f.focus, tui::assignField);
  }
}

TEST_F(NewTask, RefusedWritesAreReportedWithWhatAlreadyExists) {
  struct refusalCase {
    const char* name;
    std::string agent;
    std::vector<standin::Fault> faults;
    bool withoutBoardKey;
    std::string errStart;  // after "created " and the identifier when the task exists
    bool created;
    std::vector<std::string> blockedBy;
  };
  const refusalCase cases[] = {
      {"unknown agent",
       "no-such-agent",
       {},
       false,
       ", but the assignment was refused: ",
       true,
       {"t1"}},
      {"blocker refused",
       builder,
       {{"/api/issues/*", standin::FaultKind::status500}},
       false,
       ", but the blocker was refused: ",
       true,
       {}},
      {"create refused",
       builder,
       {{"/api/companies/*/issues", standin::FaultKind::status500}},
       false,
       "POST /api/companies/",
       false,
       {}},
      {"the agent key", builder, {}, true, "refusing to write with the agent key", false, {}},
  };
  for (const auto& c : cases) {
    auto& f = open(c.agent);
    stand->server.setFaults(c.faults);
    std::optional<testsupport::scopedEnv> noKey;
    if (c.withoutBoardKey) noKey.emplace("ORVANE_BOARD_KEY", std::nullopt);
    const auto before = stand->server.stats().requests;
    const std::string title = std::string("Refused: ") + c.name;
    const auto* created = submit(f, {title, "", "TSK-1", "", "YES"});
    stand->server.setFaults({});
    ASSERT_NE(created, nullptr) << c.name;
    ASSERT_TRUE(f.err.has_value()) << c.name;
    auto t = stored(title);
    EXPECT_EQ(!t.id.empty(), c.created) << c.name;
    if (c.created) {
      EXPECT_THAT(*f.err, StartsWith("created " + t.identifier + c.errStart)) << c.name;
      EXPECT_EQ(created->issue.Identifier, t.identifier) << c.name;
      EXPECT_EQ(t.blockedBy, c.blockedBy) << c.name;
      EXPECT_EQ(t.assigneeAgentId, "") << c.name;
    } else {
      EXPECT_THAT(*f.err, StartsWith(c.errStart)) << c.name;
      if (!c.withoutBoardKey) {
        EXPECT_THAT(*f.err, HasSubstr("returned 500")) << c.name;
      }
      EXPECT_EQ(created->issue.ID, "") << c.name;
    }
    EXPECT_FALSE(created->assigned) << c.name;
    EXPECT_EQ(f.result, "") << c.name;
    EXPECT_EQ(f.inputs[0].value(), title) << c.name;
    if (c.withoutBoardKey) {
      EXPECT_EQ(*f.err, "refusing to write with the agent key: set ORVANE_BOARD_KEY");
      EXPECT_EQ(stand->server.stats().requests, before) << "nothing is sent without the key";
    }
  }
  // The server's words arrive in the error: the agent it does not know.
  auto& f = open("no-such-agent");
  submit(f, {"Once more", "", "", "", "y"});
  ASSERT_TRUE(f.err.has_value());
  EXPECT_THAT(*f.err, HasSubstr("returned 404: "));
  EXPECT_THAT(*f.err, HasSubstr("no agent no-such-agent"));
}

// A failure after creation leaves the task made; correcting the cause and
// pressing enter again must finish that task, never make a second one.
TEST_F(NewTask, AFailureAfterCreationIsFinishedOnTheSameTask) {
  using fix = std::function<void(tui::newTaskModel&, standin::Server&)>;
  const fix clearFaults = [](tui::newTaskModel&, standin::Server& s) { s.setFaults({}); };
  const fix knownAgent = [](tui::newTaskModel& f, standin::Server&) { f.agent = builder; };
  const nlohmann::json assign = {{"assigneeAgentId", builder}};
  const nlohmann::json blockT1 = {{"blockedByIssueIds", {"t1"}}};
  const standin::Fault patchRefused{"/api/issues/*", standin::FaultKind::status500};
  const std::string handed = ", handed to an agent which will start on its own";
  struct partialCase {
    const char* name;
    std::string agent;
    fieldTexts fields;
    std::vector<standin::Fault> faults;
    std::string errAfter;  // after "created " and the identifier
    fix correct;
    std::vector<nlohmann::json> redone;  // the writes the retry sends to the task, in order
    std::vector<std::string> blockedBy;
    std::string tail;  // after "updated " and the identifier
  };
  const partialCase cases[] = {
      {"blocker not found",
       builder,
       {"", "body", "TSK-999", "", "yes"},
       {},
       ", but no task matches \"TSK-999\"",
       [](tui::newTaskModel& f, standin::Server&) {
         f.inputs[tui::blockerField].setValue("TSK-1");
       },
       {blockT1, assign},
       {"t1"},
       ", waiting on TSK-1" + handed},
      {"blocker refused",
       builder,
       {"", "", "TSK-1", "", "yes"},
       {patchRefused},
       ", but the blocker was refused: ",
       clearFaults,
       {blockT1, assign},
       {"t1"},
       ", waiting on TSK-1" + handed},
      {"assignment refused",
       builder,
       {"", "", "", "", "yes"},
       {patchRefused},
       ", but the assignment was refused: ",
       clearFaults,
       {assign},
       {},
       handed},
      // The blocker was set before the assignment failed: only the
      // assignment is sent again.
      {"assignment refused after the blocker was set",
       "no-such-agent",
       {"", "", "TSK-1", "", "yes"},
       {},
       ", but the assignment was refused: ",
       knownAgent,
       {assign},
       {"t1"},
       ", waiting on TSK-1" + handed},
      {"blocker changed after it was set",
       "no-such-agent",
       {"", "", "TSK-1", "", "yes"},
       {},
       ", but the assignment was refused: ",
       [](tui::newTaskModel& f, standin::Server&) {
         f.agent = builder;
         f.inputs[tui::blockerField].setValue("TSK-2");
       },
       {{{"blockedByIssueIds", {"t2"}}}, assign},
       {"t2"},
       ", waiting on TSK-2" + handed},
      {"blocker emptied after it was not found",
       builder,
       {"", "", "TSK-999", "", "yes"},
       {},
       ", but no task matches \"TSK-999\"",
       [](tui::newTaskModel& f, standin::Server&) { f.inputs[tui::blockerField].setValue(""); },
       {assign},
       {},
       handed},
      {"blocker corrected, nothing to assign",
       builder,
       {"", "", "TSK-999", "", ""},
       {},
       ", but no task matches \"TSK-999\"",
       [](tui::newTaskModel& f, standin::Server&) { f.inputs[tui::blockerField].setValue("t1"); },
       {blockT1},
       {"t1"},
       ", waiting on t1"},
  };
  for (const auto& c : cases) {
    auto& f = open(c.agent);
    stand->server.setFaults(c.faults);
    const int createdBefore = creates();
    fieldTexts fields = c.fields;
    fields[0] = std::string("Partly: ") + c.name;
    const auto* created = submit(f, fields);
    ASSERT_NE(created, nullptr) << c.name;
    const auto t = stored(fields[0]);
    ASSERT_FALSE(t.id.empty()) << c.name;
    const std::string& made = t.identifier;
    ASSERT_TRUE(f.err.has_value()) << c.name;
    EXPECT_THAT(*f.err, StartsWith("created " + made + c.errAfter)) << c.name;
    ASSERT_TRUE(f.unfinished.has_value()) << c.name;
    EXPECT_EQ(f.unfinished->id, t.id) << c.name;
    EXPECT_EQ(f.unfinished->identifier, made) << c.name;
    EXPECT_EQ(values(f), std::vector<std::string>(fields.begin(), fields.end())) << c.name;
    // The form says enter will update the task made, not create one.
    const auto lines = screenLines(f);
    EXPECT_NE(testsupport::lineIndex(lines, "enter updates " + made + ": it already exists"),
              lines.size())
        << c.name;
    EXPECT_THAT(lines.back(), HasSubstr("enter next/update " + made)) << c.name;

    c.correct(f, stand->server);
    const std::size_t writesBefore = writes().size();
    ASSERT_EQ(f.focus, tui::assignField) << c.name;
    feedBack(f, f.update(key("enter")));

    EXPECT_EQ(creates(), createdBefore + 1) << c.name << ": one task, never a second";
    auto after = writes();
    ASSERT_EQ(after.size() - writesBefore, c.redone.size()) << c.name;
    for (std::size_t i = 0; i < c.redone.size(); ++i) {
      const auto& w = after[writesBefore + i];
      EXPECT_EQ(w.method, "PATCH") << c.name;
      EXPECT_EQ(w.path, "/api/issues/" + t.id) << c.name << ": the same task";
      EXPECT_EQ(nlohmann::json::parse(w.body), c.redone[i]) << c.name;
    }
    const auto finished = stored(fields[0]);
    EXPECT_EQ(finished.blockedBy, c.blockedBy) << c.name;
    EXPECT_EQ(finished.assigneeAgentId, fields[4].empty() ? "" : builder) << c.name;
    EXPECT_FALSE(f.err.has_value()) << c.name << ": " << *f.err;
    EXPECT_EQ(f.result, "updated " + made + c.tail) << c.name;
    EXPECT_EQ(values(f), (std::vector<std::string>{"", "", "", "", ""})) << c.name;
    EXPECT_FALSE(f.unfinished.has_value()) << c.name;
  }
}

// The task made stays remembered through retries that fail again, and is
// forgotten once the form is empty, by a success or by hand; only then does
// enter create again.
TEST_F(NewTask, TheMadeTaskIsRememberedUntilTheFormIsEmpty) {
  auto& f = open();
  submit(f, {"Kept", "", "TSK-999", "", ""});
  ASSERT_TRUE(f.unfinished.has_value());
  EXPECT_EQ(f.unfinished->identifier, "TSK-3");
  EXPECT_EQ(creates(), 1);

  // A retry that fails again names the same task. The title was sent with
  // it, so an emptied one does not stop the retry.
  f.inputs[tui::titleField].setValue("");
  f.inputs[tui::blockerField].setValue("TSK-998");
  feedBack(f, f.update(key("enter")));
  EXPECT_EQ(f.err, "created TSK-3, but no task matches \"TSK-998\"");
  ASSERT_TRUE(f.unfinished.has_value());
  EXPECT_EQ(f.unfinished->identifier, "TSK-3");
  EXPECT_EQ(creates(), 1);

  // Emptying the last filled field by hand forgets it; white space is typed
  // text and keeps it.
  press(f, {"shift+tab"});
  f.update(typed(" "));
  press(f, {"shift+tab", "ctrl+u"});
  EXPECT_TRUE(f.unfinished.has_value()) << "the command field still holds a space";
  press(f, {"tab", "backspace"});
  EXPECT_EQ(values(f), (std::vector<std::string>{"", "", "", "", ""}));
  EXPECT_FALSE(f.unfinished.has_value());
  EXPECT_THAT(screenLines(f).back(), HasSubstr("enter next/create"));
  press(f, {"tab", "tab"});
  ASSERT_EQ(f.focus, tui::titleField);
  submit(f, {"Fresh", "", "", "", ""});
  EXPECT_EQ(f.result, "created TSK-4");
  EXPECT_EQ(creates(), 2);

  // A success forgets it too: the task after an update is a new one.
  submit(f, {"Another", "", "TSK-999", "", ""});
  ASSERT_TRUE(f.unfinished.has_value());
  f.inputs[tui::blockerField].setValue("TSK-1");
  feedBack(f, f.update(key("enter")));
  EXPECT_EQ(f.result, "updated TSK-5, waiting on TSK-1");
  EXPECT_FALSE(f.unfinished.has_value());
  ASSERT_EQ(f.focus, tui::titleField);
  submit(f, {"After", "", "", "", ""});
  EXPECT_EQ(f.result, "created TSK-6");
  EXPECT_EQ(creates(), 4);
  EXPECT_EQ(tasks().size(), 6u);
}

TEST_F(NewTask, EscOnAFilledFormAsksBeforeThrowingItAway) {
  // One field holding anything is enough, white space too.
  const std::pair<int, const char*> filled[] = {{tui::titleField, "Add"},
                                                {tui::bodyField, "x"},
                                                {tui::blockerField, " "},
                                                {tui::commandField, "make"},
                                                {tui::assignField, "yes"}};
  for (auto [field, text] : filled) {
    auto& f = open();
    f.inputs[static_cast<std::size_t>(field)].setValue(text);
    const auto before = values(f);
    EXPECT_FALSE(quits(f.update(key("esc")))) << field;
    EXPECT_TRUE(f.askDiscard) << field;
    EXPECT_THAT(screenLines(f).back(), StartsWith("discard this task? y/n")) << field;

    // While asked, other keys and pastes wait for the answer.
    for (const term::KeyMsg& k : {key("x"), key("enter"), key("tab"), key("ctrl+n"),
                                  key("backspace"), key("pgdown"), typed("yes"), pasted("y")}) {
      EXPECT_FALSE(quits(f.update(k))) << field << " " << k.key;
    }
    EXPECT_TRUE(f.askDiscard) << field;
    EXPECT_EQ(values(f), before) << field;
    EXPECT_EQ(f.focus, tui::titleField) << field;
    EXPECT_EQ(f.tab, tui::formTab) << field;

    // n and esc keep the form and close the question; y leaves.
    for (const char* keep : {"n", "esc"}) {
      EXPECT_FALSE(quits(f.update(key(keep)))) << field << " " << keep;
      EXPECT_FALSE(f.askDiscard) << field << " " << keep;
      EXPECT_EQ(values(f), before) << field << " " << keep;
      EXPECT_THAT(screenLines(f).back(), StartsWith("tab field")) << field << " " << keep;
      f.update(key("esc"));
      ASSERT_TRUE(f.askDiscard) << field;
    }
    EXPECT_TRUE(quits(f.update(key("y")))) << field;
  }

  // An empty form, and ctrl+c at any time, leave at once.
  EXPECT_TRUE(quits(open().update(key("esc"))));
  auto& f = open();
  f.update(typed("Half a title"));
  EXPECT_TRUE(quits(f.update(key("ctrl+c"))));
  f.update(key("esc"));
  ASSERT_TRUE(f.askDiscard);
  EXPECT_FALSE(quits(f.update(pasted("ctrl+c", term::KeyKind::Control))));
  EXPECT_TRUE(quits(f.update(key("ctrl+c"))));

  // On the narrow layout's other tabs the first esc only shows the form.
  f.askDiscard = false;
  f.update(term::WindowSizeMsg{80, 24});
  press(f, {"ctrl+n"});
  EXPECT_FALSE(quits(f.update(key("esc"))));
  EXPECT_EQ(f.tab, tui::formTab);
  EXPECT_FALSE(f.askDiscard);
  EXPECT_FALSE(quits(f.update(key("esc"))));
  EXPECT_TRUE(f.askDiscard);
}

// The narrow layout's guidance and preview tabs hide the fields: keys there
// scroll or do nothing, and never edit or send what cannot be seen.
TEST_F(NewTask, TheNarrowReadingTabsLeaveTheHiddenFieldsAlone) {
  auto& f = open();
  f.update(term::WindowSizeMsg{80, 24});
  fill(f, {"A title", "a body", "TSK-1", "", "yes"});
  const auto before = values(f);
  const auto requests = stand->server.stats().requests;
  for (int tab : {tui::guidanceTab, tui::previewTab}) {
    press(f, {"ctrl+n"});
    ASSERT_EQ(f.tab, tab);
    for (const term::KeyMsg& k :
         {typed("hello"), key("x"), key("q"), key("?"), key(" "), key("j"), key("k"), key("G"),
          key("backspace"), key("delete"), key("ctrl+u"), key("ctrl+w"), key("left"), key("enter"),
          key("tab"), key("shift+tab"), key("pgdown"), pasted("pasted text"),
          pasted("enter", term::KeyKind::Control)}) {
      EXPECT_FALSE(quits(f.update(k))) << tab << " " << k.key;
    }
    EXPECT_EQ(values(f), before) << tab;
    EXPECT_EQ(f.focus, tui::assignField) << tab;
    EXPECT_EQ(f.tab, tab);
    EXPECT_FALSE(f.busy) << tab << ": enter sent nothing";
  }
  EXPECT_EQ(stand->server.stats().requests, requests);
  // Back on the form the keys type again.
  press(f, {"ctrl+n"});
  ASSERT_EQ(f.tab, tui::formTab);
  press(f, {"!"});
  EXPECT_EQ(f.inputs[tui::assignField].value(), "yes!");
}

TEST_F(NewTask, EnterWhileASubmissionRunsDoesNothingAndTheFieldsStayEditable) {
  auto& f = open();
  f.err = "an earlier failure";
  fill(f, {"Only once", "", "", "", ""});
  auto cmd = f.update(key("enter"));
  EXPECT_TRUE(f.busy);
  EXPECT_FALSE(f.err.has_value());
  EXPECT_FALSE(f.update(key("enter")));
  EXPECT_FALSE(f.update(key("enter")));
  EXPECT_TRUE(f.busy);

  // Typing and moving go on meanwhile.
  f.update(typed(" more"));
  EXPECT_EQ(f.inputs[4].value(), " more");
  press(f, {"tab"});
  EXPECT_EQ(f.focus, tui::titleField);

  // The creation captured the fields as they were at enter.
  feedBack(f, cmd);
  EXPECT_FALSE(f.busy);
  int made = 0;
  for (const auto& t : tasks()) made += t.title == "Only once" ? 1 : 0;
  EXPECT_EQ(made, 1);
  EXPECT_EQ(stored("Only once").assigneeAgentId, "");
}

TEST_F(NewTask, ASuccessResetsTheFormAndKeepsItsLineUntilTheNext) {
  auto& f = open();
  press(f, {"ctrl+n", "ctrl+n"});
  ASSERT_EQ(f.tab, tui::previewTab);
  const auto* created = submit(f, {"First", "body", "TSK-2", "make test", "y"});
  ASSERT_NE(created, nullptr);
  const std::string first = stored("First").identifier;
  EXPECT_EQ(first, "TSK-3");
  EXPECT_EQ(f.result,
            "created TSK-3, waiting on TSK-2, handed to an agent which will start on its own");
  EXPECT_EQ(values(f), (std::vector<std::string>{"", "", "", "", ""}));
  EXPECT_EQ(f.focus, tui::titleField);
  EXPECT_EQ(focusedInput(f), tui::titleField);
  EXPECT_EQ(f.tab, tui::formTab);
  EXPECT_FALSE(f.err.has_value());

  // A failure keeps the last success's line beside its error.
  submit(f, {"Second", "", "TSK-99", "", ""});
  EXPECT_EQ(f.result,
            "created TSK-3, waiting on TSK-2, handed to an agent which will start on "
            "its own");
  EXPECT_EQ(f.err, "created TSK-4, but no task matches \"TSK-99\"");
  auto lines = screenLines(f);
  EXPECT_THAT(lines[3], HasSubstr(" created TSK-3, waiting on TSK-2"));

  // The next success replaces it, and clears the error. It finishes TSK-4,
  // the task already made: a changed title makes no second one.
  EXPECT_EQ(values(f), (std::vector<std::string>{"Second", "", "TSK-99", "", ""}));
  f.inputs[0].setValue("Third");
  f.inputs[2].setValue("");
  ASSERT_EQ(f.focus, tui::assignField);
  feedBack(f, f.update(key("enter")));
  EXPECT_EQ(f.result, "updated TSK-4");
  EXPECT_FALSE(f.err.has_value());
  EXPECT_EQ(stored("Third").id, "");
  EXPECT_EQ(tasks().size(), 4u);
}

TEST_F(NewTask, TabKeysEscapeAndQuitting) {
  auto& f = open();
  struct tabCase {
    const char* key;
    int tab;
  };
  const tabCase steps[] = {{"ctrl+n", 1}, {"ctrl+n", 2}, {"ctrl+n", 0}, {"ctrl+p", 2},
                           {"ctrl+p", 1}, {"ctrl+p", 0}, {"ctrl+p", 2}};
  for (const auto& s : steps) {
    EXPECT_FALSE(quits(f.update(key(s.key)))) << s.key;
    EXPECT_EQ(f.tab, s.tab) << s.key;
  }

  // In the wide layout the tab shows nothing, and the first esc only puts it
  // back, giving the field its cursor again.
  f.update(term::WindowSizeMsg{120, 40});
  press(f, {"tab", "tab"});
  f.tab = tui::formTab;
  press(f, {"ctrl+n"});
  auto cmd = f.update(key("esc"));
  EXPECT_FALSE(quits(cmd));
  EXPECT_EQ(f.tab, tui::formTab);
  EXPECT_EQ(focusedInput(f), tui::blockerField);
  EXPECT_TRUE(quits(f.update(key("esc"))));

  // ctrl+c leaves from any tab; a busy form too.
  for (int tab = 0; tab < 3; ++tab) {
    f.tab = tab;
    f.busy = tab == 2;
    EXPECT_TRUE(quits(f.update(key("ctrl+c")))) << tab;
  }
}

}  // namespace
