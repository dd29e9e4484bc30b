#include "standin/seed.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "standin/transcript.hpp"
#include "tui/orvane/builtin.hpp"

namespace standin {

namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;

// Stable, readable ids: a kind in the first group, a number in the last.
std::string uuid(unsigned kind, std::size_t n) {
  // Eight hex digits of kind, a fixed middle, then twelve hex digits of n. Example: uuid(taskKind,
  // 9) gives "7a5c0001-0000-4000-8000-000000000009". The fixed "4" and "8" sit where a UUID keeps
  // its version and variant digits.
  return fmt::format("{:08x}-0000-4000-8000-{:012x}", kind, n);
}
// Each entity kind has its own first group, so ids of different kinds never collide even for equal
// numbers; the warehouse and bench tasks use further task kinds of their own.
constexpr unsigned projectKind = 0x9b1e0001, taskKind = 0x7a5c0001, agentKind = 0x4e6f0001,
                   runKind = 0x2d3c0001, commentKind = 0x6c0a0001, activityKind = 0x3f1b0001,
                   workspaceKind = 0x1ee70001;

const std::string demoProjectId = uuid(projectKind, 1);
const std::string reviewerId = uuid(agentKind, 2);
const std::string plannerId = uuid(agentKind, 3);
const std::string scribeId = uuid(agentKind, 4);

// Sections are appended only when given. Example: layout("X", "make ci") gives "X", a blank line,
// "Done when this command succeeds:", a blank line and the command indented four spaces.
std::string layout(std::string body, std::string check = "", std::string first = "") {
  if (!check.empty()) body += "\n\nDone when this command succeeds:\n\n    " + check;
  if (!first.empty()) body += "\n\nMust finish first: " + first;
  return body;
}

// The adapterConfig folder is demoFolder, one of the paths moveDemo rewrites in agent records.
json agentRecord(const std::string& id, const char* name, const char* role, const char* title,
                 const char* status, long budget, long spent, const char* model, bool heartbeat) {
  return {
      {"id", id},
      {"name", name},
      {"role", role},
      {"title", title},
      {"status", status},
      {"budgetMonthlyCents", budget},
      {"spentMonthlyCents", spent},
      {"adapterType", "pi_local"},
      {"adapterConfig", {{"model", model}, {"command", "pi"}, {"cwd", std::string(demoFolder)}}},
      {"runtimeConfig", {{"heartbeat", {{"enabled", heartbeat}, {"intervalSec", 900}}}}}};
}

// number becomes the task's id and its identifier TSK-number; blockers are task numbers; ageHours
// is how long ago the task was last updated, and it was created 48 hours before that.
struct TaskRow {
  int number;
  const char* status;
  const char* title;
  std::string description;
  std::string agent;  // assignee agent id
  // Assigned to the demo user instead of, or besides, an agent.
  bool person = false;
  std::vector<int> blockers;
  int ageHours = 24;
};

// Rows are listed in number order from 1 to 24; demoCompany relies on this when it finds a run's
// task at rows[task - 1].
std::vector<TaskRow> demoTasks() {
  const std::string builder(orvane::builderAgentID);
  return {
      {1,
       "done",
       "Lay out the repository",
       layout("Folders for api/, web/ and docs/ with a README."),
       builder,
       false,
       {},
       300},
      {2,
       "done",
       "Run the tests in CI",
       layout("A workflow that builds and runs every test on each push.", "make ci"),
       builder,
       false,
       {},
       280},
      {3,
       "done",
       "Define the product schema",
       layout("Products have a name, a price in cents and a stock count.", "make test-schema"),
       builder,
       false,
       {},
       250},
      {4,
       "done",
       "Seed the catalogue with sample products",
       layout("Twenty products across three categories, loaded by make seed.", "make seed"),
       scribeId,
       false,
       {3},
       200},
      {5,
       "done",
       "Serve the catalogue at GET /products",
       layout("List products with paging; 50 per page.", "make test-catalogue"),
       builder,
       false,
       {3},
       180},
      {6,
       "cancelled",
       "Put a GraphQL gateway in front of the API",
       layout("Dropped: the REST API is enough for the shop."),
       "",
       false,
       {},
       170},
      {7,
       "done",
       "Write the API guide",
       layout("docs/api.md with every endpoint and an example for each."),
       scribeId,
       false,
       {5},
       150},
      {8,
       "cancelled",
       "Cache product pages at the edge",
       layout("Not needed at this size."),
       "",
       false,
       {},
       140},
      {9,
       "in_progress",
       "Keep a cart per session",
       layout("Add, remove and list items; the cart survives a reload.", "make test-cart"),
       builder,
       false,
       {5},
       6},
      {10,
       "in_review",
       "Check out a cart",
       layout("Turn a cart into an order and reserve the stock.", "make test-checkout", "TSK-9"),
       builder,
       false,
       {9},
       3},
      {11,
       "in_review",
       "Show stock levels on product pages",
       layout("Out of stock products say so and cannot be added.", "make test-stock"),
       reviewerId,
       false,
       {5},
       10},
      {12,
       "in_progress",
       "Index products for search",
       layout("Full-text search over names and descriptions.", "make test-search"),
       plannerId,
       false,
       {},
       20},
      {13,
       "blocked",
       "Receive the payment provider's webhook",
       layout("Mark orders paid when the provider calls back; verify its signature.",
              "make test-webhook", "TSK-10"),
       builder,
       false,
       {10},
       30},
      {14,
       "blocked",
       "Send order confirmation emails",
       layout("One email per paid order, from a template.", "make test-email", "TSK-5"),
       scribeId,
       false,
       {3, 5},
       40},
      {15,
       "blocked",
       "Refund an order",
       layout("Refund in full or in part and restock the items.", "", "TSK-10"),
       "",
       false,
       {10, 2},
       35},
      {16,
       "todo",
       "Rate-limit the public API",
       layout("At most 60 requests a minute per client; answer 429 past it.", "make test-limits"),
       builder,
       false,
       {},
       12},
      {17,
       "todo",
       "Decide the refund policy",
       layout("How long after delivery may a customer ask for a refund?"),
       "",
       true,
       {},
       50},
      {18,
       "todo",
       "Show search results as you type",
       layout("Results under the search box after three letters.", "make test-web", "TSK-12"),
       "",
       false,
       {12},
       18},
      {19,
       "todo",
       "Add a health endpoint",
       layout("GET /health answers 200 with the build's version.",
              "curl -fsS localhost:8080/health"),
       reviewerId,
       false,
       {},
       8},
      {20,
       "backlog",
       "Support discount codes",
       layout("Percent or fixed amount, one per order."),
       "",
       false,
       {},
       90},
      {21,
       "backlog",
       "Export orders as CSV",
       layout("For the accountant, one row per item."),
       "",
       false,
       {},
       95},
      {22,
       "backlog",
       "Translate the shop into German",
       layout("All texts in web/i18n."),
       "",
       false,
       {},
       100},
      {23,
       "backlog",
       "Wish lists",
       layout("Signed-in customers keep a list for later."),
       "",
       false,
       {},
       110},
      {24,
       "todo",
       "Tidy the product admin page",
       layout("Group the fields and add inline validation.", "make test-admin"),
       "",
       true,
       {},
       5},
  };
}

// task is a TaskRow number; cents is the run's cost, and its token counts are derived from it.
struct RunRow {
  int task;
  std::string agent;
  const char* status;
  const char* source;
  int startedHoursAgo;
  int minutes;  // how long it ran; 0 while running
  long cents;
  const char* errorCode;
};

// Two fixed turns, then a third chosen by the run: failed gets the failing check, any other run
// with a duration gets the passing one, and a running run (minutes 0) stops after two.
std::vector<Turn> turnsFor(const TaskRow& t, const RunRow& r) {
  std::vector<Turn> turns = {
      {fmt::format("The task is {}. Let me read the code that it touches before changing it.",
                   t.title),
       fmt::format("Plan for \"{}\":\n1. read the current handlers\n2. write the failing test "
                   "first\n3. make it pass and run the check",
                   t.title),
       {"read", "read", "bash"}},
      {"The test fails the way I expected; now the change itself.",
       "I changed the handler and added the test.",
       {"edit", "edit", "bash"}},
  };
  if (std::string_view(r.status) == "failed")
    turns.push_back({"", "The check still fails: the fixture needs a database.", {"bash"}});
  else if (r.minutes > 0)
    turns.push_back({"", "The check passes. Committing and asking for a review.", {"bash"}});
  return turns;
}

}  // namespace

Company demoCompany(Time now) {
  Company c;
  c.id = std::string(orvane::builtInCompanyID);
  c.userId = std::string(demoUserId);
  // Only a count is kept; no approval records exist.
  c.pendingApprovals = 1;

  // Only this project has a workspace policy and a workspace folder; the warehouse and bench
  // projects get null and an empty list.
  c.projects.push_back({demoProjectId,
                        "Demo shop",
                        "demo",
                        "in_progress",
                        "TSK",
                        {{"enabled", true},
                         {"defaultMode", "isolated_workspace"},
                         {"workspaceStrategy", {{"type", "git_worktree"}, {"baseRef", "main"}}}},
                        json::array({{{"sourceType", "local_path"},
                                      {"cwd", std::string(demoFolder)},
                                      {"defaultRef", "main"}}})});

  const std::string builder(orvane::builderAgentID);
  c.agents = {
      agentRecord(builder, "Builder", "engineer", "Software engineer", "running", 5000, 1840,
                  "claude-sonnet-4-5", true),
      agentRecord(reviewerId, "Reviewer", "qa", "Code reviewer", "idle", 3000, 920, "gpt-5-codex",
                  true),
      agentRecord(plannerId, "Planner", "pm", "Product planner", "paused", 2000, 2000,
                  "claude-opus-4-1", false),
      agentRecord(scribeId, "Scribe", "writer", "Technical writer", "idle", 1000, 120,
                  "claude-haiku-4-5", false),
  };
  // Scribe was made before agents had a runtime configuration.
  c.agents.back().erase("runtimeConfig");

  auto rows = demoTasks();
  for (const auto& r : rows) {
    Task t;
    t.id = uuid(taskKind, r.number);
    t.identifier = fmt::format("TSK-{}", r.number);
    t.title = r.title;
    t.description = r.description;
    t.status = r.status;
    // Every third task is high: TSK-3, TSK-6 and so on up to TSK-24; the rest are medium.
    t.priority = r.number % 3 == 0 ? "high" : "medium";
    t.projectId = demoProjectId;
    t.assigneeAgentId = r.agent;
    if (r.person) t.assigneeUserId = std::string(demoUserId);
    // Example: ageHours 6 gives updatedAt six hours ago and createdAt 54 hours ago.
    t.createdAt = rfc3339(now - hours(r.ageHours + 48));
    t.updatedAt = rfc3339(now - hours(r.ageHours));
    // Blockers are turned into ids with the same uuid call, so they name tasks built in this loop.
    for (int b : r.blockers) t.blockedBy.push_back(uuid(taskKind, b));
    // Only in_progress and in_review tasks carry a current workspace; these are the lines
    // worktreeList prints, with branch tsk-N under demoFolder/.orvane/wt.
    if (t.status == "in_progress" || t.status == "in_review") {
      t.currentExecutionWorkspace = {
          {"cwd", fmt::format("{}/.orvane/wt/tsk-{}", demoFolder, r.number)},
          {"branchName", fmt::format("tsk-{}", r.number)},
          {"baseRef", "main"},
          {"strategyType", "git_worktree"}};
    }
    c.tasks.push_back(std::move(t));
  }

  // Runs on the tasks that have been worked, newest last.
  std::vector<RunRow> runs = {
      {1, builder, "succeeded", "assignment", 290, 14, 42, ""},
      {2, builder, "succeeded", "assignment", 270, 22, 65, ""},
      {3, builder, "failed", "assignment", 245, 9, 28, "adapter_failed"},
      {3, builder, "succeeded", "on_demand", 240, 18, 51, ""},
      {4, scribeId, "succeeded", "assignment", 195, 7, 12, ""},
      {5, builder, "succeeded", "assignment", 175, 31, 88, ""},
      {7, scribeId, "succeeded", "timer", 145, 12, 19, ""},
      {11, reviewerId, "succeeded", "assignment", 12, 16, 47, ""},
      {12, plannerId, "timed_out", "timer", 22, 60, 120, "timeout"},
      {10, builder, "succeeded", "assignment", 5, 26, 74, ""},
      {9, builder, "running", "on_demand", 0, 0, 0, ""},
      // Tries on later tasks, so their spend is not all nothing; listed last so
      // the runs above keep their ids.
      {13, builder, "failed", "assignment", 33, 8, 31, "adapter_failed"},
      {14, scribeId, "succeeded", "assignment", 41, 11, 22, ""},
      {19, reviewerId, "failed", "on_demand", 9, 3, 6, "adapter_failed"},
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& r = runs[i];
    // Relies on rows being in number order; a task number outside 1 to 24 would index past the
    // rows.
    const auto& task = rows[static_cast<std::size_t>(r.task - 1)];
    Run run;
    // Run ids follow list position from 1, so inserting a row earlier in the list would change the
    // ids of the runs after it.
    run.id = uuid(runKind, i + 1);
    run.agentId = r.agent;
    run.issueId = uuid(taskKind, r.task);
    run.status = r.status;
    run.invocationSource = r.source;
    // A running run (minutes 0) is placed four minutes before its hour mark and gets no
    // finishedAt. Example: the run on TSK-9 started four minutes before now.
    Time start = now - hours(r.startedHoursAgo) - minutes(r.minutes == 0 ? 4 : 0);
    run.createdAt = rfc3339(start);
    if (r.minutes > 0) run.finishedAt = rfc3339(start + minutes(r.minutes));
    run.errorCode = r.errorCode;
    run.costCents = r.cents;
    // Tokens scale with cost: 42 cents gives 130200 input and 10080 output tokens.
    run.inputTokens = r.cents * 3100;
    run.outputTokens = r.cents * 240;
    std::string prompt =
        fmt::format("You are working on TSK-{}: {}.\n\n{}", r.task, task.title, task.description);
    run.log = transcript(start, prompt, turnsFor(task, r), r.minutes > 0);
    c.runs.push_back(std::move(run));
  }

  // A second project, whose one task Reviewer is running now, and a timer run
  // of Scribe's that names its task only by a key: runs outside the demo
  // project, shown when the agents screen shows the whole company's.
  {
    // Its own task kind keeps WH-1's id apart from the TSK and BEN task ids.
    constexpr unsigned warehouseTaskKind = 0x7a5c0003;
    const std::string warehouseId = uuid(projectKind, 3);
    c.projects.push_back(
        {warehouseId, "Warehouse", "warehouse", "in_progress", "WH", nullptr, json::array()});
    Task count;
    count.id = uuid(warehouseTaskKind, 1);
    count.identifier = "WH-1";
    count.title = "Count the stock in the back room";
    count.description = layout("Compare the shelves with the stock table and list the gaps.");
    count.status = "in_progress";
    count.priority = "medium";
    count.projectId = warehouseId;
    count.assigneeAgentId = reviewerId;
    count.createdAt = rfc3339(now - hours(30));
    count.updatedAt = rfc3339(now - hours(1));
    // First in the company's list, so the demo project's tasks stay its last.
    c.tasks.insert(c.tasks.begin(), count);

    Run counting;
    // The ids 0x100 and 0x101 lie past the numbered demo runs, so they never collide with them.
    counting.id = uuid(runKind, 0x100);
    counting.agentId = reviewerId;
    counting.issueId = count.id;
    counting.status = "running";
    counting.invocationSource = "assignment";
    Time start = now - minutes(25);
    counting.createdAt = rfc3339(start);
    counting.log =
        transcript(start, "You are working on WH-1: " + count.title + ".",
                   {{"The stock table first.", "Reading the stock table.", {"read"}}}, false);
    c.runs.push_back(std::move(counting));

    Run sweep;
    sweep.id = uuid(runKind, 0x101);
    sweep.agentId = scribeId;
    // The issueId stays empty, which makes this a run on no task, named only by its key.
    sweep.taskKey = "docs-sweep-weekly";
    sweep.status = "succeeded";
    sweep.invocationSource = "timer";
    start = now - hours(2);
    sweep.createdAt = rfc3339(start);
    sweep.finishedAt = rfc3339(start + minutes(3) + std::chrono::seconds(7));
    sweep.costCents = 9;
    sweep.log = transcript(start, "Sweep the docs for broken links.",
                           {{"", "No broken links this week.", {"bash"}}});
    c.runs.push_back(std::move(sweep));
  }

  // Conversations, including the verdicts the work screen lists.
  int commentNo = 0;
  // Ids follow call order. An empty agent makes the comment the user's: authorType "user", the
  // demo user as author, and no agent id.
  auto comment = [&](int task, const std::string& agent, std::string body, int hoursAgo) {
    Comment m{uuid(commentKind, ++commentNo),
              uuid(taskKind, task),
              std::move(body),
              agent.empty() ? "user" : "agent",
              agent,
              agent.empty() ? std::string(demoUserId) : "",
              rfc3339(now - hours(hoursAgo))};
    c.comments.push_back(std::move(m));
  };
  comment(5, builder, "Catalogue served with paging; `make test-catalogue` passes.", 170);
  comment(5, reviewerId,
          "## Review\n\nVerdict: approve\n- paging bounds are tested\n- no findings above low",
          168);
  comment(5, "", "## Merged\n\ntsk-5 merged into main at 4f2c9e1", 166);
  comment(10, builder, "Checkout reserves stock inside one transaction. Ready for review.", 4);
  comment(
      10, reviewerId,
      "## Review\n\nVerdict: changes requested\n- **high/correctness**: stock is released twice "
      "when payment fails\n- low: rename reserveAll",
      3);
  comment(10, "", "Good catch. Builder, please fix the double release first.", 2);
  comment(11, reviewerId, "## Review\n\nVerdict: approve\n- one low finding: a missing alt text",
          9);
  comment(13, builder, "Waiting for checkout (TSK-10) before the webhook can mark orders paid.",
          28);
  comment(14, scribeId, "The templates are ready; the blockers are done, so this can start.", 20);
  comment(17, plannerId, "Thirty days is the common choice. Your call.", 48);
  comment(3, builder, "## Merge refused\n\nthe branch is 3 commits behind main; rebase first", 244);
  comment(3, "", "## Merge undone\n\nreverted 91ab2c0: it broke the seed script", 243);

  int activityNo = 0;
  // The actor text is stored as actorType; ids follow call order like the comments.
  auto act = [&](int task, const char* actor, std::string action, int hoursAgo) {
    c.activity.push_back({uuid(activityKind, ++activityNo), uuid(taskKind, task), actor,
                          std::move(action), rfc3339(now - hours(hoursAgo))});
  };
  // One "created the task" entry per demo task, timed to match its createdAt.
  for (const auto& r : rows) act(r.number, "user", "created the task", r.ageHours + 48);
  act(9, "user", "assigned Builder", 30);
  act(9, "agent", "changed the status from todo to in_progress", 6);
  act(10, "agent", "changed the status from in_progress to in_review", 4);
  act(10, "agent", "commented", 4);
  act(10, "agent", "commented", 3);
  act(10, "user", "commented", 2);
  act(13, "system", "changed the status from todo to blocked", 30);
  act(14, "system", "changed the status from todo to blocked", 40);
  act(5, "system", "changed the status from in_review to done", 166);

  // Fields in order: key, slug, name, sourceType.
  c.skills = {
      {"orvane/tdd", "tdd", "Test-driven development", "bundled"},
      {"orvane/code-review", "code-review", "Code review", "bundled"},
      {"orvane/release-notes", "release-notes", "Release notes", "bundled"},
      {"github/gh-cli", "gh-cli", "GitHub command line", "github"},
  };
  // Desired skills by agent id; Planner has no entry.
  c.agentSkills[builder] = {"orvane/tdd", "github/gh-cli"};
  c.agentSkills[reviewerId] = {"orvane/code-review"};
  c.agentSkills[scribeId] = {"orvane/release-notes"};

  // The workspace id reuses the task number under its own kind. closeReadiness is "ready" only
  // with no reasons. dirty adds the data-loss warning and nonzero dirty counts, only task 12 is
  // behind its base, and lastUsedAt is task % 7 hours ago, so TSK-9 was used two hours ago.
  auto workspace = [&](int task, const char* status, const char* delivery, bool dirty, int ahead,
                       bool merged, std::vector<std::string> reasons) {
    std::string branch = fmt::format("tsk-{}", task);
    std::string cwd = std::string(demoFolder) + "/.orvane/wt/" + branch;
    Workspace w;
    w.record = {{"id", uuid(workspaceKind, static_cast<std::size_t>(task))},
                {"name", branch},
                {"projectId", demoProjectId},
                {"sourceIssueId", uuid(taskKind, task)},
                {"branchName", branch},
                {"baseRef", "main"},
                {"providerType", "git_worktree"},
                {"providerRef", cwd},
                {"mode", "isolated_workspace"},
                {"status", status},
                {"deliveryState", delivery},
                {"cwd", cwd},
                {"lastUsedAt", rfc3339(now - hours(task % 7))}};
    w.closeReadiness = {
        {"state", reasons.empty() ? "ready" : "blocked"},
        {"deliveryState", delivery},
        {"blockingReasons", reasons},
        {"warnings", dirty ? json::array({"uncommitted changes will be lost"}) : json::array()},
        {"git",
         {{"repoRoot", std::string(demoFolder)},
          {"workspacePath", cwd},
          {"branchName", branch},
          {"baseRef", "main"},
          {"hasDirtyTrackedFiles", dirty},
          {"hasUntrackedFiles", dirty},
          {"dirtyEntryCount", dirty ? 3 : 0},
          {"untrackedEntryCount", dirty ? 1 : 0},
          {"aheadCount", ahead},
          {"behindCount", task == 12 ? 2 : 0},
          {"isMergedIntoBase", merged},
          {"createdByRuntime", true}}}};
    c.workspaces.push_back(std::move(w));
  };
  workspace(9, "active", "in_progress", true, 2, false, {"the task is still in progress"});
  workspace(10, "active", "in_review", false, 5, false, {"the branch is not merged into main"});
  workspace(11, "active", "in_review", false, 3, false, {"the branch is not merged into main"});
  workspace(12, "idle", "in_progress", false, 1, false, {"the task is still in progress"});
  // The one delivered and merged workspace, with no blocking reasons, so its state is "ready".
  workspace(5, "idle", "delivered", false, 0, true, {});

  // Two weeks of earlier runs for the dashboard's chart.
  for (int back = 13; back >= 1; --back) {
    // The first ten characters of the UTC timestamp give the YYYY-MM-DD date. Days run from 13
    // back to 1, oldest first. Example: back 12 gives total 4 + 60 % 9 = 10 and 2 failed; back 3
    // gives 10 and 1 failed.
    std::string date = rfc3339(now - days(back)).substr(0, 10);
    std::int64_t total = 4 + (back * 5) % 9;
    std::int64_t failed = back % 4 == 0 ? 2 : back % 3 == 0 ? 1 : 0;
    c.runHistory.push_back({date, total, total - failed, failed});
  }
  return c;
}

std::expected<Company, std::string> loadSeedFile(const std::string& path) {
  // The whole file is read in binary mode; every error names the path.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read seed file {}", path));
  std::stringstream text;
  text << in.rdbuf();
  // Parsing with exceptions off yields a discarded value for bad text instead of throwing.
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) return std::unexpected(fmt::format("{} is not valid JSON", path));
  auto company = companyFromJSON(doc);
  if (!company) return std::unexpected(fmt::format("{}: {}", path, company.error()));
  return company;
}

void addBenchProject(Company& c, std::size_t tasks, std::size_t logBytes, Time now) {
  // Project number 2 sits between the demo project (1) and the warehouse (3), so the three project
  // ids stay apart.
  const std::string projectId = uuid(projectKind, 2);
  c.projects.push_back({projectId, "Bench", "bench", "in_progress", "BEN", nullptr, json::array()});
  static constexpr const char* statuses[] = {"todo", "in_progress", "in_review", "blocked",
                                             "done", "backlog",     "done",      "cancelled"};
  const std::string builder(orvane::builderAgentID);
  constexpr unsigned benchTaskKind = 0x7a5c0002;
  for (std::size_t i = 1; i <= tasks; ++i) {
    Task t;
    t.id = uuid(benchTaskKind, i);
    t.identifier = fmt::format("BEN-{}", i);
    t.title = fmt::format("Bench task {}", i);
    t.description =
        layout(fmt::format("Generated task {} of {}.", i, tasks), fmt::format("make check-{}", i));
    t.status = statuses[i % std::size(statuses)];
    t.priority = "medium";
    t.projectId = projectId;
    // Every third task goes to Builder; the others have no assignee.
    if (i % 3 == 0) t.assigneeAgentId = builder;
    // Task i is i minutes old, so higher numbers are older.
    t.createdAt = t.updatedAt = rfc3339(now - minutes(static_cast<long>(i)));
    // Each task after the first waits on the one before it, and every fifth
    // also on one further back, so diagnoses have one or two blockers.
    if (i > 1) t.blockedBy.push_back(uuid(benchTaskKind, i - 1));
    // Example: BEN-10 waits on BEN-9 and BEN-5; BEN-5 itself waits only on BEN-4, since the second
    // blocker starts past five.
    if (i > 5 && i % 5 == 0) t.blockedBy.push_back(uuid(benchTaskKind, i - 5));
    c.tasks.push_back(std::move(t));
  }
  if (logBytes > 0) {
    Run run;
    run.id = uuid(runKind, 0xbe0c);
    run.agentId = builder;
    // With no bench tasks the log run is on no task, and its taskKey stays empty too.
    run.issueId = tasks > 0 ? uuid(benchTaskKind, 1) : "";
    run.status = "succeeded";
    run.invocationSource = "on_demand";
    run.createdAt = rfc3339(now - hours(1));
    run.finishedAt = rfc3339(now - minutes(5));
    run.log = transcriptOfSize(now - hours(1), logBytes);
    c.runs.push_back(std::move(run));
  }
}

namespace {

// Every text in `value` that starts with `from` starts with `to` instead.
void reroot(json& value, std::string_view from, const std::string& to) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    // The prefix must be the whole text or be followed by '/': with from "/a/demo", "/a/demo/x"
    // becomes to + "/x" while "/a/demo2" stays as it is.
    if (s == from || s.starts_with(std::string(from) + "/")) value = to + s.substr(from.size());
    return;
  }
  if (value.is_structured()) {
    // Iterating an object visits its values, so keys are never rewritten.
    for (auto& item : value) reroot(item, from, to);
  }
}

}  // namespace

void moveDemo(Company& company, const std::string& folder) {
  // Only these five places are rewritten; run logs, task descriptions and comments keep the old
  // folder.
  for (auto& p : company.projects) reroot(p.workspaces, demoFolder, folder);
  for (auto& a : company.agents) reroot(a, demoFolder, folder);
  for (auto& t : company.tasks) reroot(t.currentExecutionWorkspace, demoFolder, folder);
  for (auto& w : company.workspaces) {
    reroot(w.record, demoFolder, folder);
    reroot(w.closeReadiness, demoFolder, folder);
  }
}

std::string worktreeList(const Company& company) {
  std::string out;
  // One line per task whose workspace object has both a branch and a folder: "branch folder
  // status". Example: "tsk-9 <folder>/.orvane/wt/tsk-9 in_progress".
  for (const auto& t : company.tasks) {
    const json& ws = t.currentExecutionWorkspace;
    if (!ws.is_object()) continue;
    const std::string branch = ws.value("branchName", "");
    const std::string cwd = ws.value("cwd", "");
    if (!branch.empty() && !cwd.empty()) out += branch + " " + cwd + " " + t.status + "\n";
  }
  return out;
}

}  // namespace standin
