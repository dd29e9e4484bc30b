/*
 * Reads simdjson DOM elements into the records the client returns. Scalar readers take null as
 * "keep the zero value" and fail on any other wrong JSON type. Record readers open the object with
 * ORVANE_OPEN and then pull each member with field, stopping at the first error so that one bad
 * member fails the whole answer. Nested records, optionals and arrays recurse through the
 * overloads in the header, so decodeJSON only calls the top one. Every string passes through the
 * one-line or multi-line cleaner as it is read.
 */
#include "tui/orvane/decode.hpp"

#include "tui/base/clean.hpp"

namespace orvane::decode {

namespace {

// Opens `e` as an object; null leaves the record at its zero value, which
// the caller learns from `isNull`.
error_code object(element e, simdjson::dom::object& obj, bool& isNull) {
  // isNull is set first, so the caller can check it even when obj is left unopened.
  isNull = e.is_null();
  if (isNull) return simdjson::SUCCESS;
  // Anything that is neither null nor an object, such as a string or an array, fails here with
  // simdjson's type error.
  return e.get_object().get(obj);
}

}  // namespace

// Each record lists its JSON keys beside its fields, one line each, so the
// wire names can be checked against the records by reading one function.
#define ORVANE_OPEN(e)                             \
  simdjson::dom::object o;                         \
  bool isNull = false;                             \
  if (auto err = object(e, o, isNull)) return err; \
  if (isNull) return simdjson::SUCCESS;            \
  error_code err = simdjson::SUCCESS
// Uses the `o` and `err` that ORVANE_OPEN declares and the record parameter named `out`. It
// therefore works only after ORVANE_OPEN, in a function shaped like the ones below. err stays
// SUCCESS while every member reads, which is why each function ends with `return err`.
#define ORVANE_FIELD(key, member) \
  if ((err = field(o, key, out.member))) return err
// Wrapping the member in multiLineText makes overload resolution pick the multi-line reader
// instead of the one-line one.
#define ORVANE_LINES(key, member) \
  if ((err = field(o, key, multiLineText{out.member}))) return err

error_code value(element e, std::string& out) {
  // Null leaves `out` unchanged. A number or any other non-string value fails the answer rather
  // than being converted.
  if (e.is_null()) return simdjson::SUCCESS;
  std::string_view s;
  if (auto err = e.get_string().get(s)) return err;
  out = base::oneLine(s);
  return simdjson::SUCCESS;
}

// The wrapper is taken by value but writes through its reference to the record's member.
error_code value(element e, multiLineText text) {
  if (e.is_null()) return simdjson::SUCCESS;
  std::string_view s;
  if (auto err = e.get_string().get(s)) return err;
  text.out = base::multiLine(s);
  return simdjson::SUCCESS;
}

error_code value(element e, std::int64_t& out) {
  // A number with a fraction, or one too large for int64, fails the answer.
  if (e.is_null()) return simdjson::SUCCESS;
  return e.get_int64().get(out);
}

error_code value(element e, bool& out) {
  // Only true and false are accepted; 0 and 1 fail.
  if (e.is_null()) return simdjson::SUCCESS;
  return e.get_bool().get(out);
}

error_code value(element e, double& out) {
  // Integer JSON numbers are accepted here as well as decimals.
  if (e.is_null()) return simdjson::SUCCESS;
  return e.get_double().get(out);
}

error_code value(element e, IssueWorkspace& out) {
  // Keys are looked up by name, so their order in the answer does not matter; an absent key leaves
  // its member as it was.
  ORVANE_OPEN(e);
  ORVANE_FIELD("cwd", CWD);
  ORVANE_FIELD("branchName", Branch);
  ORVANE_FIELD("baseRef", BaseRef);
  ORVANE_FIELD("strategyType", Strategy);
  return err;
}

error_code value(element e, orvane::Issue& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("id", ID);
  // The description is the only Issue text that keeps its line breaks.
  ORVANE_LINES("description", Description);
  ORVANE_FIELD("identifier", Identifier);
  ORVANE_FIELD("title", Title);
  ORVANE_FIELD("status", Status);
  ORVANE_FIELD("priority", Priority);
  ORVANE_FIELD("projectId", ProjectID);
  ORVANE_FIELD("parentId", ParentID);
  ORVANE_FIELD("assigneeAgentId", AssigneeAgent);
  ORVANE_FIELD("assigneeUserId", AssigneeUser);
  ORVANE_FIELD("updatedAt", UpdatedAt);
  // The nested object goes through the reader for the member's type, so null or absence leaves the
  // workspace at its zero value.
  ORVANE_FIELD("currentExecutionWorkspace", Workspace);
  return err;
}

error_code value(element e, WorkspaceStrategy& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("type", Type);
  ORVANE_FIELD("baseRef", Base);
  return err;
}

error_code value(element e, WorkspacePolicy& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("enabled", Enabled);
  ORVANE_FIELD("defaultMode", DefaultMode);
  // The strategy is a nested object read by the WorkspaceStrategy reader above.
  ORVANE_FIELD("workspaceStrategy", Strategy);
  return err;
}

error_code value(element e, ProjectWorkspace& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("sourceType", SourceType);
  ORVANE_FIELD("cwd", Cwd);
  ORVANE_FIELD("defaultRef", DefaultRef);
  return err;
}

error_code value(element e, Project& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("id", ID);
  ORVANE_FIELD("name", Name);
  ORVANE_FIELD("urlKey", URLKey);
  ORVANE_FIELD("status", Status);
  ORVANE_FIELD("executionWorkspacePolicy", ExecutionWorkspacePolicy);
  // The answer must hold an array here; each element is read as a ProjectWorkspace, and one bad
  // element fails the whole Project.
  ORVANE_FIELD("workspaces", Workspaces);
  return err;
}

error_code value(element e, Comment& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("id", ID);
  // Comment bodies keep their line breaks; the author ids stay on one line.
  ORVANE_LINES("body", Body);
  ORVANE_FIELD("authorType", AuthorType);
  ORVANE_FIELD("authorAgentId", AuthorID);
  ORVANE_FIELD("authorUserId", AuthorUser);
  ORVANE_FIELD("createdAt", CreatedAt);
  return err;
}

error_code value(element e, orvane::Activity& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("id", ID);
  ORVANE_FIELD("actorType", ActorType);
  ORVANE_FIELD("action", Action);
  ORVANE_FIELD("createdAt", CreatedAt);
  return err;
}

error_code value(element e, Run& out) {
  ORVANE_OPEN(e);
  // Runs on an issue name their id "runId", not "id".
  ORVANE_FIELD("runId", ID);
  ORVANE_FIELD("status", Status);
  ORVANE_FIELD("invocationSource", Source);
  ORVANE_FIELD("agentId", AgentID);
  ORVANE_FIELD("startedAt", StartedAt);
  ORVANE_FIELD("finishedAt", FinishedAt);
  ORVANE_FIELD("errorCode", ErrorCode);
  return err;
}

error_code value(element e, Cost& out) {
  ORVANE_OPEN(e);
  // The reader chosen depends on each member's type, so a number of the wrong kind for its member
  // fails the answer.
  ORVANE_FIELD("costCents", CostCents);
  ORVANE_FIELD("inputTokens", InputTokens);
  ORVANE_FIELD("outputTokens", OutputTokens);
  ORVANE_FIELD("runCount", RunCount);
  ORVANE_FIELD("runtimeMs", RuntimeMs);
  return err;
}

error_code value(element e, BlockerReadiness& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("allBlockersDone", AllBlockersDone);
  ORVANE_FIELD("isDependencyReady", DependencyReady);
  ORVANE_FIELD("unresolvedBlockerCount", UnresolvedBlockerCount);
  return err;
}

error_code value(element e, BlockerItem& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("identifier", Identifier);
  ORVANE_FIELD("title", Title);
  ORVANE_FIELD("status", Status);
  return err;
}

error_code value(element e, blockerResponse& out) {
  // The diagnosis is read as one-line text, even when it is long.
  ORVANE_OPEN(e);
  ORVANE_FIELD("diagnosis", Diagnosis);
  ORVANE_FIELD("readiness", Readiness);
  ORVANE_FIELD("blockers", Blockers);
  return err;
}

error_code value(element e, Agent& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("id", ID);
  ORVANE_FIELD("name", Name);
  ORVANE_FIELD("status", Status);
  ORVANE_FIELD("budgetMonthlyCents", BudgetCents);
  ORVANE_FIELD("spentMonthlyCents", SpentCents);
  return err;
}

error_code value(element e, RunSnapshot& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("issueId", IssueID);
  ORVANE_FIELD("taskKey", TaskKey);
  return err;
}

error_code value(element e, AgentRun& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("id", ID);
  ORVANE_FIELD("agentId", AgentID);
  ORVANE_FIELD("status", Status);
  ORVANE_FIELD("invocationSource", Source);
  // The company-wide run list has no start key; its "createdAt" is what fills StartedAt.
  ORVANE_FIELD("createdAt", StartedAt);
  ORVANE_FIELD("finishedAt", FinishedAt);
  ORVANE_FIELD("errorCode", ErrorCode);
  ORVANE_FIELD("lastOutputAt", LastOutputAt);
  ORVANE_FIELD("lastOutputBytes", LastOutputBytes);
  // The snapshot is a nested object read by the RunSnapshot reader; only its issue id and task key
  // are kept.
  ORVANE_FIELD("contextSnapshot", Snapshot);
  return err;
}

error_code value(element e, DashboardAgents& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("active", Active);
  ORVANE_FIELD("running", Running);
  ORVANE_FIELD("paused", Paused);
  ORVANE_FIELD("error", Error);
  return err;
}

error_code value(element e, DashboardTasks& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("open", Open);
  ORVANE_FIELD("inProgress", InProgress);
  ORVANE_FIELD("blocked", Blocked);
  ORVANE_FIELD("done", Done);
  return err;
}

error_code value(element e, DashboardCosts& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("monthSpendCents", MonthSpendCents);
  ORVANE_FIELD("monthBudgetCents", MonthBudgetCents);
  ORVANE_FIELD("monthUtilizationPercent", MonthUtilizationPercent);
  return err;
}

error_code value(element e, DashboardBudgets& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("activeIncidents", ActiveIncidents);
  ORVANE_FIELD("pausedAgents", PausedAgents);
  ORVANE_FIELD("pausedProjects", PausedProjects);
  return err;
}

error_code value(element e, RunActivityDay& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("date", Date);
  ORVANE_FIELD("total", Total);
  ORVANE_FIELD("succeeded", Succeeded);
  ORVANE_FIELD("failed", Failed);
  return err;
}

error_code value(element e, Dashboard& out) {
  ORVANE_OPEN(e);
  // The four nested summaries each go through their own reader, and runActivity through the array
  // reader over RunActivityDay.
  ORVANE_FIELD("agents", Agents);
  ORVANE_FIELD("tasks", Tasks);
  ORVANE_FIELD("costs", Costs);
  ORVANE_FIELD("pendingApprovals", PendingApprovals);
  ORVANE_FIELD("budgets", Budgets);
  ORVANE_FIELD("runActivity", RunActivity);
  return err;
}

error_code value(element e, AgentSkillEntry& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("key", Key);
  ORVANE_FIELD("runtimeName", RuntimeName);
  ORVANE_FIELD("state", State);
  return err;
}

error_code value(element e, orvane::AgentSkills& out) {
  ORVANE_OPEN(e);
  // Both lists are read; an absent list leaves its member empty.
  ORVANE_FIELD("desiredSkills", DesiredSkills);
  ORVANE_FIELD("entries", Entries);
  return err;
}

error_code value(element e, CompanySkill& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("key", Key);
  ORVANE_FIELD("slug", Slug);
  ORVANE_FIELD("name", Name);
  ORVANE_FIELD("sourceType", SourceType);
  return err;
}

error_code value(element e, ExecutionWorkspace& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("id", ID);
  ORVANE_FIELD("name", Name);
  ORVANE_FIELD("projectId", ProjectID);
  ORVANE_FIELD("sourceIssueId", SourceIssueID);
  ORVANE_FIELD("branchName", BranchName);
  ORVANE_FIELD("baseRef", BaseRef);
  ORVANE_FIELD("providerType", ProviderType);
  ORVANE_FIELD("providerRef", ProviderRef);
  ORVANE_FIELD("mode", Mode);
  ORVANE_FIELD("status", Status);
  ORVANE_FIELD("deliveryState", DeliveryState);
  ORVANE_FIELD("cwd", Cwd);
  ORVANE_FIELD("lastUsedAt", LastUsedAt);
  return err;
}

error_code value(element e, CloseReadinessGit& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("repoRoot", RepoRoot);
  ORVANE_FIELD("workspacePath", WorkspacePath);
  ORVANE_FIELD("branchName", BranchName);
  ORVANE_FIELD("baseRef", BaseRef);
  ORVANE_FIELD("hasDirtyTrackedFiles", HasDirtyTrackedFiles);
  ORVANE_FIELD("hasUntrackedFiles", HasUntrackedFiles);
  ORVANE_FIELD("dirtyEntryCount", DirtyEntryCount);
  ORVANE_FIELD("untrackedEntryCount", UntrackedEntryCount);
  ORVANE_FIELD("aheadCount", AheadCount);
  ORVANE_FIELD("behindCount", BehindCount);
  ORVANE_FIELD("isMergedIntoBase", IsMergedIntoBase);
  ORVANE_FIELD("createdByRuntime", CreatedByRuntime);
  return err;
}

error_code value(element e, CloseReadiness& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("state", State);
  ORVANE_FIELD("deliveryState", DeliveryState);
  // Both lists are read element by element; any element of the wrong type fails the whole answer.
  ORVANE_FIELD("blockingReasons", BlockingReasons);
  ORVANE_FIELD("warnings", Warnings);
  // The git details are a nested object read by the CloseReadinessGit reader.
  ORVANE_FIELD("git", Git);
  return err;
}

error_code value(element e, importResponse& out) {
  ORVANE_OPEN(e);
  // Each imported skill is read with the CompanySkill reader.
  ORVANE_FIELD("imported", Imported);
  return err;
}

error_code value(element e, workspacesResponse& out) {
  ORVANE_OPEN(e);
  ORVANE_FIELD("workspaces", Workspaces);
  // Both keys are read, so an answer holding both fills both members.
  ORVANE_FIELD("data", Data);
  return err;
}

#undef ORVANE_LINES
#undef ORVANE_FIELD
#undef ORVANE_OPEN

}  // namespace orvane::decode
