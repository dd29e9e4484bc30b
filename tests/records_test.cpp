// Decoding answers into records: zero values for absent or null keys, and a
// wrong JSON type fails the whole answer.
#include <gtest/gtest.h>

#include "tui/orvane/decode.hpp"
#include "tui/orvane/records.hpp"

namespace {

using orvane::decode::decodeJSON;

// Every key of the answer lands in its field, some under other names (assigneeUserId as
// AssigneeUser, strategyType as Strategy); a null text becomes an empty string, and unknown keys,
// even nested ones, are skipped.
TEST(records, issueDecodesEveryFieldAndItsWorkspace) {
  auto issue = decodeJSON<orvane::Issue>(R"({
    "id":"i1","description":"d","identifier":"TSK-160","title":"t","status":"todo",
    "priority":"high","projectId":"p1","parentId":null,"assigneeAgentId":"a1",
    "assigneeUserId":"u1","updatedAt":"2026-01-02T03:04:05Z","unknown":{"x":[1]},
    "currentExecutionWorkspace":{"cwd":"/w","branchName":"b","baseRef":"main","strategyType":"git_worktree"}})");
  ASSERT_TRUE(issue.has_value()) << issue.error();
  EXPECT_EQ(issue->Identifier, "TSK-160");
  EXPECT_EQ(issue->ParentID, "");
  EXPECT_EQ(issue->AssigneeUser, "u1");
  EXPECT_EQ(issue->UpdatedAt, "2026-01-02T03:04:05Z");
  ASSERT_TRUE(issue->Workspace.has_value());
  EXPECT_EQ(issue->Workspace->CWD, "/w");
  EXPECT_EQ(issue->Workspace->Strategy, "git_worktree");

  // The workspace is optional: both a null value and a missing key leave it empty, where a text
  // field would become an empty string.
  for (const char* text : {R"({"id":"i1","currentExecutionWorkspace":null})", R"({"id":"i1"})"}) {
    auto bare = decodeJSON<orvane::Issue>(text);
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->Workspace.has_value()) << text;
  }
}

// Each lambda turns a decode into its error text, or "" on success, so one table can mix lists of
// issues, costs and dashboards.
TEST(records, wrongTypesFailTheWholeAnswer) {
  struct typeCase {
    const char* name;
    // A lambda that captures nothing converts to this plain function pointer, which is what lets
    // the lambdas below sit in the table.
    std::string (*decode)(const char*);
    const char* json;
  };
  auto issues = [](const char* j) {
    auto r = decodeJSON<std::vector<orvane::Issue>>(j);
    return r ? std::string() : r.error();
  };
  auto cost = [](const char* j) {
    auto r = decodeJSON<orvane::Cost>(j);
    return r ? std::string() : r.error();
  };
  auto dashboard = [](const char* j) {
    auto r = decodeJSON<orvane::Dashboard>(j);
    return r ? std::string() : r.error();
  };
  // One bad item anywhere fails the whole answer: the second issue's numeric id, 1.5 or "3" for an
  // integer, an object where a list belongs, a wrong type inside a nested list item, text that is
  // not JSON, and an answer cut short.
  const std::vector<typeCase> failing = {
      {"number as text", issues, R"([{"id":"a"},{"id":5}])"},
      {"object expected", issues, R"({"id":"a"})"},
      {"nested record wrong", issues, R"([{"currentExecutionWorkspace":"here"}])"},
      {"fraction for integer", cost, R"({"costCents":1.5})"},
      {"text for integer", cost, R"({"runCount":"3"})"},
      {"list item wrong", dashboard, R"({"runActivity":[{"total":true}]})"},
      {"not JSON at all", cost, "costCents=3"},
      {"cut answer", issues, R"([{"id":"a"},{"id":"b)"},
  };
  // A failure must come with a non-empty error text, since "" stands for success here.
  for (const auto& c : failing) EXPECT_NE(c.decode(c.json), "") << c.name;

  // Null in any field, an empty list, null for the whole list and a whole number for a fractional
  // field all decode without error.
  const std::vector<typeCase> passing = {
      {"nulls everywhere", issues,
       R"([{"id":null,"title":null,"currentExecutionWorkspace":null}])"},
      {"empty list", issues, "[]"},
      {"null list", issues, "null"},
      {"floats read integers too", dashboard, R"({"costs":{"monthUtilizationPercent":42}})"},
  };
  for (const auto& c : passing) EXPECT_EQ(c.decode(c.json), "") << c.name;
}

// Single-line fields lose escape sequences and control bytes, with tab and newline turned into
// spaces: the title escape sequence is dropped whole and "\tb\nc" becomes " b c".
TEST(records, textsAreCleanedAsTheyAreRead) {
  auto issue = decodeJSON<orvane::Issue>(
      R"({"title":"a\u001b]2;PWNED\u0007\tb\nc","identifier":"T\u009b1\u007f",
          "description":"one\r\ntwo\u001b[2J\tend\n",
          "currentExecutionWorkspace":{"branchName":"b\u0000r"}})");
  ASSERT_TRUE(issue.has_value()) << issue.error();
  EXPECT_EQ(issue->Title, "a b c");
  // The C1 control and DEL are removed, leaving "T1".
  EXPECT_EQ(issue->Identifier, "T1");
  // Multi-line fields such as Description keep their newlines, turn "\r\n" into "\n", drop the
  // screen-clearing sequence and still turn the tab into a space.
  EXPECT_EQ(issue->Description, "one\ntwo end\n");
  // Cleaning reaches nested records too: the NUL inside the branch name is removed.
  EXPECT_EQ(issue->Workspace->Branch, "br");

  auto comments = decodeJSON<std::vector<orvane::Comment>>(
      R"([{"body":"first\nsecond\u0007","authorType":"a\ngent"},{"body":null}])");
  ASSERT_TRUE(comments.has_value()) << comments.error();
  // The comment body is a multi-line field, so its newline stays while the trailing bell is
  // dropped; the author type is single-line, so its newline becomes a space.
  EXPECT_EQ((*comments)[0].Body, "first\nsecond");
  EXPECT_EQ((*comments)[0].AuthorType, "a gent");
  // A null body becomes an empty string.
  EXPECT_EQ((*comments)[1].Body, "");

  auto ready = decodeJSON<orvane::CloseReadiness>(
      R"({"blockingReasons":["di\u001b[1mrty"],"warnings":["be\nhind"]})");
  ASSERT_TRUE(ready.has_value()) << ready.error();
  // Each item of a list of texts is cleaned on its own, as a single-line field.
  EXPECT_EQ(ready->BlockingReasons, std::vector<std::string>{"dirty"});
  EXPECT_EQ(ready->Warnings, std::vector<std::string>{"be hind"});

  // The text with lines keeps the type rule of every field.
  EXPECT_FALSE(decodeJSON<orvane::Issue>(R"({"description":5})").has_value());
  // A list in place of the body text fails, as the number in place of the description above does.
  EXPECT_FALSE(decodeJSON<orvane::Comment>(R"({"body":["x"]})").has_value());
}

// Keys and field names differ here: a run's ID is read from runId, so an item with only "id" keeps
// an empty ID, and invocationSource fills Source.
TEST(records, keysThatDifferFromFieldNames) {
  auto runs = decodeJSON<std::vector<orvane::Run>>(
      R"([{"runId":"r1","invocationSource":"timer","finishedAt":null},{"id":"r2"}])");
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ((*runs)[0].ID, "r1");
  EXPECT_EQ((*runs)[0].Source, "timer");
  EXPECT_EQ((*runs)[1].ID, "");

  auto agentRuns = decodeJSON<std::vector<orvane::AgentRun>>(
      R"([{"id":"h1","createdAt":"2026-01-01T10:00:00Z","lastOutputBytes":123,
           "contextSnapshot":{"issueId":"i1","taskKey":"TSK-1"}},
          {"id":"h2","startedAt":"2026-01-01T10:00:00Z","contextSnapshot":null}])");
  ASSERT_TRUE(agentRuns.has_value());
  // StartedAt is read from createdAt, so the second item, which has only startedAt, keeps it
  // empty.
  EXPECT_EQ((*agentRuns)[0].StartedAt, "2026-01-01T10:00:00Z");
  EXPECT_EQ((*agentRuns)[0].LastOutputBytes, 123);
  EXPECT_EQ((*agentRuns)[0].Snapshot.TaskKey, "TSK-1");
  EXPECT_EQ((*agentRuns)[1].StartedAt, "");
  // Snapshot is a plain member, not an optional: a null contextSnapshot leaves its fields empty.
  EXPECT_EQ((*agentRuns)[1].Snapshot.IssueID, "");

  auto agents = decodeJSON<std::vector<orvane::Agent>>(
      R"([{"id":"a1","name":"Builder","budgetMonthlyCents":5000,"spentMonthlyCents":1200}])");
  ASSERT_TRUE(agents.has_value());
  EXPECT_EQ((*agents)[0].BudgetCents, 5000);
  EXPECT_EQ((*agents)[0].SpentCents, 1200);

  auto comment = decodeJSON<orvane::Comment>(R"({"authorAgentId":"a1","createdAt":"t"})");
  ASSERT_TRUE(comment.has_value());
  EXPECT_EQ(comment->AuthorID, "a1");
  EXPECT_EQ(comment->CreatedAt, "t");
}

// The project's policy is optional and present only when its key is given, its strategy's baseRef
// lands in Base, and workspaces decode as a list.
TEST(records, projectPolicyAndNestedFigures) {
  auto projects = decodeJSON<std::vector<orvane::Project>>(
      R"([{"id":"p1","urlKey":"core","executionWorkspacePolicy":{"enabled":true,"defaultMode":"isolated",
           "workspaceStrategy":{"type":"git_worktree","baseRef":"main"}},
           "workspaces":[{"sourceType":"local_path","cwd":"/src","defaultRef":"main"}]},
          {"id":"p2"}])");
  ASSERT_TRUE(projects.has_value());
  const auto& p = (*projects)[0];
  ASSERT_TRUE(p.ExecutionWorkspacePolicy.has_value());
  EXPECT_TRUE(p.ExecutionWorkspacePolicy->Enabled);
  EXPECT_EQ(p.ExecutionWorkspacePolicy->Strategy.Base, "main");
  ASSERT_EQ(p.Workspaces.size(), 1u);
  EXPECT_EQ(p.Workspaces[0].Cwd, "/src");
  EXPECT_FALSE((*projects)[1].ExecutionWorkspacePolicy.has_value());

  auto d = decodeJSON<orvane::Dashboard>(
      R"({"agents":{"active":3,"error":1},"tasks":{"inProgress":4},"pendingApprovals":2,
          "costs":{"monthSpendCents":150,"monthBudgetCents":1000,"monthUtilizationPercent":15.5},
          "budgets":{"pausedProjects":1},"runActivity":[{"date":"2026-01-01","total":5,"failed":1}]})");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->Agents.Active, 3);
  EXPECT_EQ(d->Tasks.InProgress, 4);
  // The utilization is fractional, so it is compared as a double.
  EXPECT_DOUBLE_EQ(d->Costs.MonthUtilizationPercent, 15.5);
  EXPECT_EQ(d->Budgets.PausedProjects, 1);
  ASSERT_EQ(d->RunActivity.size(), 1u);
  EXPECT_EQ(d->RunActivity[0].Failed, 1);

  auto ready = decodeJSON<orvane::CloseReadiness>(
      R"({"state":"blocked","blockingReasons":["dirty"],"warnings":null,
          "git":{"hasDirtyTrackedFiles":true,"aheadCount":2,"isMergedIntoBase":false}})");
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->BlockingReasons, std::vector<std::string>{"dirty"});
  // A null list decodes as an empty list.
  EXPECT_TRUE(ready->Warnings.empty());
  EXPECT_TRUE(ready->Git.HasDirtyTrackedFiles);
  EXPECT_EQ(ready->Git.AheadCount, 2);

  auto skills = decodeJSON<orvane::AgentSkills>(
      R"({"desiredSkills":["a","b"],"entries":[{"key":"a","runtimeName":"A","state":"installed"}]})");
  ASSERT_TRUE(skills.has_value());
  EXPECT_EQ(skills->DesiredSkills.size(), 2u);
  EXPECT_EQ(skills->Entries[0].State, "installed");
}

// One odd string (a JavaScript server's string cut inside an emoji, bytes
// that are not UTF-8) reads as U+FFFD instead of failing the whole answer.
TEST(records, oddStringsReadAsReplacementCharacters) {
  // Each case is one issue answer with the title and description it must yield.
  struct oddCase {
    const char* name;
    std::string json;  // one issue
    std::string title, description;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const std::vector<oddCase> cases = {
      {"lone high surrogate", R"({"title":"cut \ud83d"})", "cut " + fffd, ""},
      {"lone low surrogate", R"({"title":"\ude00 end"})", fffd + " end", ""},
      {"reversed pair", R"({"title":"\ude00\ud83d"})", fffd + fffd, ""},
      {"high followed by another escape", R"({"title":"\uD83D\u0041"})", fffd + "A", ""},
      {"a valid pair stays the emoji beside a lone one", R"({"title":"\ud83d\ude00 \ud83d"})",
       "\xf0\x9f\x98\x80 " + fffd, ""},
      {"an escaped backslash is not an escape", R"({"title":"\\ud83d","description":"\ud83d"})",
       "\\ud83d", fffd},
      {"invalid UTF-8 in a title", "{\"title\":\"caf\xe9 au lait\"}", "caf" + fffd + " au lait",
       ""},
      {"invalid UTF-8 in a description", "{\"description\":\"line\xff\\nnext \xc3\"}", "",
       "line" + fffd + "\nnext " + fffd},
      {"a surrogate encoded as bytes", "{\"title\":\"\xed\xa0\xbd!\"}", fffd + fffd + fffd + "!",
       ""},
  };
  // Each case is checked alone and again as the second item of a list, to show one odd string
  // neither fails the answer nor disturbs the record before it.
  for (const auto& c : cases) {
    auto one = decodeJSON<orvane::Issue>(c.json);
    ASSERT_TRUE(one.has_value()) << c.name << ": " << one.error();
    EXPECT_EQ(one->Title, c.title) << c.name;
    EXPECT_EQ(one->Description, c.description) << c.name;
    // In a list, the other records are read as they are.
    auto list = decodeJSON<std::vector<orvane::Issue>>("[{\"id\":\"a\"}," + c.json + "]");
    ASSERT_TRUE(list.has_value()) << c.name << ": " << list.error();
    ASSERT_EQ(list->size(), 2u) << c.name;
    EXPECT_EQ((*list)[0].ID, "a") << c.name;
    EXPECT_EQ((*list)[1].Title, c.title) << c.name;
  }

  // Every other fault still fails the answer, odd strings or not.
  const std::vector<std::pair<const char*, std::string>> failing = {
      {"wrong type beside a lone surrogate", R"([{"title":"\ud83d","identifier":5}])"},
      {"cut answer with invalid UTF-8", "[{\"title\":\"caf\xe9\"},{\"id\":\"b"},
      {"cut inside a surrogate escape", R"([{"title":"\ud83)"},
      {"invalid UTF-8 outside a string", "[{\"title\":\"a\"}\xff]"},
      {"an unknown escape beside a lone surrogate", R"([{"title":"\ud83d \x"}])"},
  };
  // These answers also hold lone surrogates or invalid UTF-8, yet a wrong type, a cut answer, a
  // cut escape, a bad byte outside any string or an unknown escape still fails the whole list.
  for (const auto& [name, json] : failing) {
    EXPECT_FALSE(decodeJSON<std::vector<orvane::Issue>>(json).has_value()) << name;
  }
}

}  // namespace
