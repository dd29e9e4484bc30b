// The new task form in a real terminal (tmux) against the stand-in's demo
// company: a task written with a blocker and handed to an agent, a mistyped
// blocker corrected without a second task, the same form started with only
// the agent's key, which must write nothing, and the guidance read through
// at the smallest window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/proc.hpp"
#include "tui/orvane/builtin.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class NewTaskEndToEnd : public testsupport::endToEnd {
 protected:
  NewTaskEndToEnd() : endToEnd("newtask_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(testsupport::makeReadyProject(project, "session = \"demo\"\n"));

    serve(standin::demoCompany(std::chrono::system_clock::now()));
    seeded = server->store().snapshot().tasks.size();

    // The tmux server started by `open` inherits this environment.
    programEnvironment();
  }

  // The form on the demo project, 160 × 50 unless asked, once it shows.
  void open(int width = 160, int height = 50) {
    ASSERT_TRUE(terminal("newtask_e2e", width, height).started());
    ASSERT_TRUE(term->enter(harness("-screen new -project demo")));
    ASSERT_TRUE(term->waitForText("Author  ·  new task in Demo shop")) << screen();
    ASSERT_TRUE(term->waitForText("▸ Title (required)")) << screen();
  }

  // Types `text` into the focused field and waits until it shows.
  void typeInto(const std::string& text) {
    ASSERT_TRUE(term->type(text));
    ASSERT_TRUE(term->waitForText(text)) << screen();
  }

  // The stored task with `title`, once it exists.
  const standin::Task* storedTitled(const std::string& title) {
    snapshot = server->store().snapshot();
    for (const auto& t : snapshot.tasks)
      if (t.title == title) return &t;
    return nullptr;
  }

  // Reads the store again: pointers from `storedTitled` are stale afterwards.
  std::string idOf(const std::string& identifier) {
    const standin::Task* t = stored(identifier);
    return t ? t->id : std::string();
  }

  // The writes the stand-in saw that created a task.
  int creates() const {
    const std::string path = "/api/companies/" + server->store().companyId() + "/issues";
    int n = 0;
    for (const auto& w : server->stats().writes) n += w.method == "POST" && w.path == path;
    return n;
  }

  // esc leaves; with text in the form it first asks, and n keeps the form.
  void leaves(bool filled = false) {
    const std::string question = "discard this task? y/n";
    ASSERT_TRUE(term->keys({"Escape"}));
    if (filled) {
      ASSERT_TRUE(term->waitForText(question)) << screen();
      ASSERT_TRUE(term->keys({"n"}));
      ASSERT_TRUE(term->waitWithout(question)) << screen();
      EXPECT_NE(screen().find("new task in Demo shop"), std::string::npos) << screen();
      ASSERT_TRUE(term->keys({"Escape"}));
      ASSERT_TRUE(term->waitForText(question)) << screen();
      ASSERT_TRUE(term->keys({"y"}));
    }
    ASSERT_TRUE(term->waitWithout("new task in Demo shop")) << screen();
    ASSERT_TRUE(term->waitForShell()) << "the program has ended";
    EXPECT_EQ(term->flag("alternate_on"), "0");
  }

  std::size_t seeded = 0;
};

TEST_F(NewTaskEndToEnd, WritesATaskWithItsBlockerAndHandsItToTheAgent) {
  open();
  typeInto("Add a changelog");
  ASSERT_TRUE(term->keys({"Tab"}));
  ASSERT_TRUE(term->waitForText("details the agent needs: files, behaviour, limits")) << screen();
  typeInto("Create CHANGELOG.md at the root");
  // The preview shows the description as it grows.
  ASSERT_TRUE(term->keys({"Tab"}));
  typeInto("TSK-16");
  ASSERT_TRUE(term->waitForText("Must finish first: TSK-16")) << screen();
  ASSERT_TRUE(term->keys({"Tab", "Tab"}));
  ASSERT_TRUE(term->waitForText("yes, to hand it to the configured agent")) << screen();
  typeInto("yes");
  ASSERT_TRUE(term->keys({"Enter"}));

  ASSERT_TRUE(term->waitForText("handed to an agent which will start on its own")) << screen();
  const std::string blocker = idOf("TSK-16");
  ASSERT_FALSE(blocker.empty());
  const standin::Task* made = storedTitled("Add a changelog");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(snapshot.tasks.size(), seeded + 1);
  EXPECT_EQ(made->description, "Create CHANGELOG.md at the root\n\nMust finish first: TSK-16");
  EXPECT_EQ(made->blockedBy, std::vector<std::string>{blocker});
  EXPECT_EQ(made->assigneeAgentId, std::string(orvane::builderAgentID));
  EXPECT_EQ(made->projectId, snapshot.projects.front().id);
  const std::string line = "created " + made->identifier +
                           ", waiting on TSK-16, handed to an agent which will start on its own";
  auto s = screen();
  EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  // The form is empty again for the next task, the title focused.
  EXPECT_EQ(s.find("Add a changelog"), std::string::npos) << s;
  EXPECT_EQ(s.find("Must finish first: TSK-16"), std::string::npos) << s;
  EXPECT_NE(s.find("nothing written yet"), std::string::npos) << s;
  EXPECT_NE(s.find("▸ Title (required)"), std::string::npos) << s;

  leaves();
}

TEST_F(NewTaskEndToEnd, WithOnlyTheAgentsKeyNothingIsWritten) {
  ::unsetenv("ORVANE_BOARD_KEY");
  ::setenv("ORVANE_API_KEY", std::string(standin::demoAgentKey).c_str(), 1);
  open();
  typeInto("Never written");
  ASSERT_TRUE(term->keys({"Enter", "Enter", "Enter", "Enter"}));
  ASSERT_TRUE(term->waitForText("yes, to hand it to the configured agent")) << screen();
  typeInto("yes");
  ASSERT_TRUE(term->keys({"Enter"}));
  ASSERT_TRUE(
      term->waitForText("error: refusing to write with the agent key: set ORVANE_BOARD_KEY"))
      << screen();

  // The typed values stay; the control plane was never asked to write.
  EXPECT_NE(screen().find("Never written"), std::string::npos) << screen();
  EXPECT_EQ(storedTitled("Never written"), nullptr);
  EXPECT_EQ(snapshot.tasks.size(), seeded);
  auto byPath = server->stats().requestsByPath;
  EXPECT_EQ(byPath.count("/api/companies/" + server->store().companyId() + "/issues"), 0u);
  for (const auto& [path, count] : byPath)
    EXPECT_NE(path.rfind("/api/issues/", 0), 0u) << path << " asked " << count << " times";

  leaves(true);
}

TEST_F(NewTaskEndToEnd, ACorrectedBlockerUpdatesTheTaskAlreadyMade) {
  open();
  typeInto("Write the release notes");
  ASSERT_TRUE(term->keys({"Tab", "Tab"}));
  typeInto("TSK-999");
  ASSERT_TRUE(term->keys({"Tab", "Tab"}));
  ASSERT_TRUE(term->waitForText("yes, to hand it to the configured agent")) << screen();
  typeInto("yes");
  ASSERT_TRUE(term->keys({"Enter"}));
  ASSERT_TRUE(term->waitForText("no task matches \"TSK-999\"")) << screen();
  const standin::Task* made = storedTitled("Write the release notes");
  ASSERT_NE(made, nullptr);
  const std::string id = made->id, identifier = made->identifier;
  auto s = screen();
  EXPECT_NE(s.find("error: created " + identifier + ", but no task matches"), std::string::npos)
      << s;
  EXPECT_NE(s.find("enter updates " + identifier + ": it already exists"), std::string::npos) << s;
  EXPECT_NE(s.find("enter next/update " + identifier), std::string::npos) << s;

  // Back to the blocker, "999" out and "16" in, then enter to the end.
  ASSERT_TRUE(term->keys({"BTab", "BTab", "BSpace", "BSpace", "BSpace"}));
  ASSERT_TRUE(term->waitWithout("TSK-999 ")) << screen();
  ASSERT_TRUE(term->type("16"));
  ASSERT_TRUE(term->waitForText("Must finish first: TSK-16")) << screen();
  ASSERT_TRUE(term->keys({"Enter", "Enter", "Enter"}));
  const std::string line = "updated " + identifier +
                           ", waiting on TSK-16, handed to an agent which will start on its own";
  ASSERT_TRUE(term->waitForText(line)) << screen();

  EXPECT_EQ(creates(), 1);
  const std::string blocker = idOf("TSK-16");
  made = storedTitled("Write the release notes");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->id, id);
  EXPECT_EQ(snapshot.tasks.size(), seeded + 1);
  EXPECT_EQ(made->blockedBy, std::vector<std::string>{blocker});
  EXPECT_EQ(made->assigneeAgentId, std::string(orvane::builderAgentID));
  s = screen();
  EXPECT_EQ(s.find("it already exists"), std::string::npos) << s;
  EXPECT_NE(s.find("enter next/create"), std::string::npos) << s;

  // The form is empty again, so esc leaves without asking.
  leaves();
}

TEST_F(NewTaskEndToEnd, TheGuidanceTabScrollsAt80x24) {
  open(80, 24);
  typeInto("Keep me");
  ASSERT_TRUE(term->keys({"C-n"}));
  ASSERT_TRUE(term->waitForText("THE FIVE FIELDS")) << screen();
  EXPECT_EQ(screen().find("│  Assign to"), std::string::npos) << screen();
  // Letters here are not typed anywhere; ten lines down shows "Assign to",
  // and G the glossary's end.
  ASSERT_TRUE(term->type("xyz"));
  ASSERT_TRUE(term->keys({"j", "j", "j", "j", "j", "Down", "Down", "Down", "Down", "Down"}));
  ASSERT_TRUE(term->waitForText("│  Assign to")) << screen();
  ASSERT_TRUE(term->keys({"G"}));
  ASSERT_TRUE(term->waitForText("│  worktree")) << screen();
  ASSERT_TRUE(term->waitForText("overwrite each other because of it.")) << screen();

  // esc shows the form again, its title as typed.
  ASSERT_TRUE(term->keys({"Escape"}));
  ASSERT_TRUE(term->waitForText("▸ Title (required)")) << screen();
  auto s = screen();
  EXPECT_NE(s.find("Keep me "), std::string::npos) << s;
  EXPECT_EQ(s.find("xyz"), std::string::npos) << s;

  leaves(true);
}

}  // namespace
