// libFuzzer target for the control plane's records. The first byte picks
// which answer the rest is read as, the way the client reads it. A record
// that decodes must hold only clean texts (one-line fields on one line,
// descriptions and comment bodies keeping "\n") in valid UTF-8, and the
// record written back as JSON must decode to the same record again.
// fuzz_test replays the inputs kept in tests/fuzz/records/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fuzz/rules.hpp"
#include "tui/orvane/decode.hpp"

namespace recordsfuzz {

using namespace orvane;
using orvane::decode::importResponse;
using orvane::decode::workspacesResponse;

// A field the decoder reads with its line breaks kept.
struct lines {
  // Holds a reference to the record's own string, so a visitor that receives a lines value by copy
  // still reads the field in place; the distinct type is what lets each visitor choose the
  // multi-line rule or overload for it.
  std::string& text;
};

// Every field of each record with its JSON key, as records.hpp gives them.
template <class V>
void fieldsOf(IssueWorkspace& r, V& v) {
  // Each fieldsOf passes every key and member to the visitor in turn. The same list drives both
  // the text check and the JSON writer, so a member left out here is neither checked nor written
  // back, and the round trip never compares it.
  v("cwd", r.CWD);
  v("branchName", r.Branch);
  v("baseRef", r.BaseRef);
  v("strategyType", r.Strategy);
}
template <class V>
void fieldsOf(orvane::Issue& r, V& v) {
  v("id", r.ID);
  // Wrapped in lines, so textChecker applies the rule that keeps "\n" and jsonWriter takes its
  // lines overload; the other string fields go through the one-line rule.
  v("description", lines{r.Description});
  v("identifier", r.Identifier);
  v("title", r.Title);
  v("status", r.Status);
  v("priority", r.Priority);
  v("projectId", r.ProjectID);
  v("parentId", r.ParentID);
  v("assigneeAgentId", r.AssigneeAgent);
  v("assigneeUserId", r.AssigneeUser);
  v("updatedAt", r.UpdatedAt);
  v("currentExecutionWorkspace", r.Workspace);
}
template <class V>
void fieldsOf(WorkspaceStrategy& r, V& v) {
  v("type", r.Type);
  v("baseRef", r.Base);
}
template <class V>
void fieldsOf(WorkspacePolicy& r, V& v) {
  v("enabled", r.Enabled);
  v("defaultMode", r.DefaultMode);
  v("workspaceStrategy", r.Strategy);
}
template <class V>
void fieldsOf(ProjectWorkspace& r, V& v) {
  v("sourceType", r.SourceType);
  v("cwd", r.Cwd);
  v("defaultRef", r.DefaultRef);
}
template <class V>
void fieldsOf(Project& r, V& v) {
  v("id", r.ID);
  v("name", r.Name);
  v("urlKey", r.URLKey);
  v("status", r.Status);
  v("executionWorkspacePolicy", r.ExecutionWorkspacePolicy);
  v("workspaces", r.Workspaces);
}
template <class V>
void fieldsOf(Comment& r, V& v) {
  v("id", r.ID);
  v("body", lines{r.Body});
  v("authorType", r.AuthorType);
  v("authorAgentId", r.AuthorID);
  v("authorUserId", r.AuthorUser);
  v("createdAt", r.CreatedAt);
}
template <class V>
void fieldsOf(orvane::Activity& r, V& v) {
  v("id", r.ID);
  v("actorType", r.ActorType);
  v("action", r.Action);
  v("createdAt", r.CreatedAt);
}
template <class V>
void fieldsOf(Run& r, V& v) {
  // The JSON key and the member name differ here, as in several other records; the writer emits
  // the key given here, so the second decode fills the same member.
  v("runId", r.ID);
  v("status", r.Status);
  v("invocationSource", r.Source);
  v("agentId", r.AgentID);
  v("startedAt", r.StartedAt);
  v("finishedAt", r.FinishedAt);
  v("errorCode", r.ErrorCode);
}
template <class V>
void fieldsOf(Cost& r, V& v) {
  v("costCents", r.CostCents);
  v("inputTokens", r.InputTokens);
  v("outputTokens", r.OutputTokens);
  v("runCount", r.RunCount);
  v("runtimeMs", r.RuntimeMs);
}
template <class V>
void fieldsOf(BlockerReadiness& r, V& v) {
  v("allBlockersDone", r.AllBlockersDone);
  v("isDependencyReady", r.DependencyReady);
  v("unresolvedBlockerCount", r.UnresolvedBlockerCount);
}
template <class V>
void fieldsOf(BlockerItem& r, V& v) {
  v("identifier", r.Identifier);
  v("title", r.Title);
  v("status", r.Status);
}
template <class V>
void fieldsOf(blockerResponse& r, V& v) {
  v("diagnosis", r.Diagnosis);
  v("readiness", r.Readiness);
  v("blockers", r.Blockers);
}
template <class V>
void fieldsOf(Agent& r, V& v) {
  v("id", r.ID);
  v("name", r.Name);
  v("status", r.Status);
  v("budgetMonthlyCents", r.BudgetCents);
  v("spentMonthlyCents", r.SpentCents);
}
template <class V>
void fieldsOf(RunSnapshot& r, V& v) {
  v("issueId", r.IssueID);
  v("taskKey", r.TaskKey);
}
template <class V>
void fieldsOf(AgentRun& r, V& v) {
  v("id", r.ID);
  v("agentId", r.AgentID);
  v("status", r.Status);
  v("invocationSource", r.Source);
  // The key "createdAt" fills StartedAt; written back under the same key, it lands in StartedAt
  // again.
  v("createdAt", r.StartedAt);
  v("finishedAt", r.FinishedAt);
  v("errorCode", r.ErrorCode);
  v("lastOutputAt", r.LastOutputAt);
  v("lastOutputBytes", r.LastOutputBytes);
  v("contextSnapshot", r.Snapshot);
}
template <class V>
void fieldsOf(DashboardAgents& r, V& v) {
  v("active", r.Active);
  v("running", r.Running);
  v("paused", r.Paused);
  v("error", r.Error);
}
template <class V>
void fieldsOf(DashboardTasks& r, V& v) {
  v("open", r.Open);
  v("inProgress", r.InProgress);
  v("blocked", r.Blocked);
  v("done", r.Done);
}
template <class V>
void fieldsOf(DashboardCosts& r, V& v) {
  v("monthSpendCents", r.MonthSpendCents);
  v("monthBudgetCents", r.MonthBudgetCents);
  v("monthUtilizationPercent", r.MonthUtilizationPercent);
}
template <class V>
void fieldsOf(DashboardBudgets& r, V& v) {
  v("activeIncidents", r.ActiveIncidents);
  v("pausedAgents", r.PausedAgents);
  v("pausedProjects", r.PausedProjects);
}
template <class V>
void fieldsOf(RunActivityDay& r, V& v) {
  v("date", r.Date);
  v("total", r.Total);
  v("succeeded", r.Succeeded);
  v("failed", r.Failed);
}
template <class V>
void fieldsOf(Dashboard& r, V& v) {
  v("agents", r.Agents);
  v("tasks", r.Tasks);
  v("costs", r.Costs);
  v("pendingApprovals", r.PendingApprovals);
  v("budgets", r.Budgets);
  v("runActivity", r.RunActivity);
}
template <class V>
void fieldsOf(AgentSkillEntry& r, V& v) {
  v("key", r.Key);
  v("runtimeName", r.RuntimeName);
  v("state", r.State);
}
template <class V>
void fieldsOf(orvane::AgentSkills& r, V& v) {
  v("desiredSkills", r.DesiredSkills);
  v("entries", r.Entries);
}
template <class V>
void fieldsOf(CompanySkill& r, V& v) {
  v("key", r.Key);
  v("slug", r.Slug);
  v("name", r.Name);
  v("sourceType", r.SourceType);
}
template <class V>
void fieldsOf(importResponse& r, V& v) {
  v("imported", r.Imported);
}
template <class V>
void fieldsOf(ExecutionWorkspace& r, V& v) {
  v("id", r.ID);
  v("name", r.Name);
  v("projectId", r.ProjectID);
  v("sourceIssueId", r.SourceIssueID);
  v("branchName", r.BranchName);
  v("baseRef", r.BaseRef);
  v("providerType", r.ProviderType);
  v("providerRef", r.ProviderRef);
  v("mode", r.Mode);
  v("status", r.Status);
  v("deliveryState", r.DeliveryState);
  v("cwd", r.Cwd);
  v("lastUsedAt", r.LastUsedAt);
}
template <class V>
void fieldsOf(workspacesResponse& r, V& v) {
  v("workspaces", r.Workspaces);
  // Both keys are visited, so a written-back answer carries "workspaces" and "data" together, each
  // null or a list.
  v("data", r.Data);
}
template <class V>
void fieldsOf(CloseReadinessGit& r, V& v) {
  v("repoRoot", r.RepoRoot);
  v("workspacePath", r.WorkspacePath);
  v("branchName", r.BranchName);
  v("baseRef", r.BaseRef);
  v("hasDirtyTrackedFiles", r.HasDirtyTrackedFiles);
  v("hasUntrackedFiles", r.HasUntrackedFiles);
  v("dirtyEntryCount", r.DirtyEntryCount);
  v("untrackedEntryCount", r.UntrackedEntryCount);
  v("aheadCount", r.AheadCount);
  v("behindCount", r.BehindCount);
  v("isMergedIntoBase", r.IsMergedIntoBase);
  v("createdByRuntime", r.CreatedByRuntime);
}
template <class V>
void fieldsOf(CloseReadiness& r, V& v) {
  v("state", r.State);
  v("deliveryState", r.DeliveryState);
  v("blockingReasons", r.BlockingReasons);
  v("warnings", r.Warnings);
  v("git", r.Git);
}

// Walks a record and keeps the first text that breaks a rule.
struct textChecker {
  // The dotted location of the record being walked, e.g. "Issue" while visiting the fields of the
  // top-level record, and "Issue.currentExecutionWorkspace" inside the nested one.
  std::string path;
  // Stays empty until the first broken rule; after that, text() stops calling textProblem, so only
  // the first fault is reported.
  std::string problem;

  std::string inside(std::string_view key) const {
    // With path "Issue" and key "title" this gives "Issue.title"; an empty path yields the key
    // alone, which is how the top-level name becomes the root.
    return path.empty() ? std::string(key) : path + "." + std::string(key);
  }
  void text(std::string_view key, const std::string& s, fuzzrules::textRule rule) {
    if (problem.empty()) problem = fuzzrules::textProblem(inside(key), s, rule);
  }
  void operator()(std::string_view key, std::string& s) { text(key, s, fuzzrules::oneLine); }
  void operator()(std::string_view key, lines l) { text(key, l.text, fuzzrules::lines); }
  // Numbers and booleans hold no text, so they have nothing to check.
  void operator()(std::string_view, std::int64_t&) {}
  void operator()(std::string_view, bool&) {}
  void operator()(std::string_view, double&) {}
  template <class T>
  void operator()(std::string_view key, std::optional<T>& o) {
    // An absent optional is skipped; a present one is checked under the same key, as if it were
    // not optional.
    if (o) (*this)(key, *o);
  }
  template <class T>
  void operator()(std::string_view key, std::vector<T>& items) {
    // The index joins the key, so element 2 of "Issues" is walked as "Issues[2]" and its fields
    // report as "Issues[2].title".
    for (std::size_t i = 0; i < items.size(); ++i) {
      (*this)(std::string(key) + "[" + std::to_string(i) + "]", items[i]);
    }
  }
  template <class R>
  void operator()(std::string_view key, R& record) {
    // The catch-all for nested records: the path is saved, extended by the key for the record's
    // fields, then restored, so the following sibling fields are named under the parent again.
    std::string outer = path;
    path = inside(key);
    fieldsOf(record, *this);
    path = std::move(outer);
  }
};

// Writes a record back as the JSON it came from; every field present.
struct jsonWriter {
  // One writer per record; each visited key becomes a member of this object.
  nlohmann::json out = nlohmann::json::object();

  static nlohmann::json of(std::string& s) { return s; }
  static nlohmann::json of(std::int64_t n) { return n; }
  static nlohmann::json of(bool b) { return b; }
  static nlohmann::json of(double d) { return d; }
  template <class T>
  static nlohmann::json of(std::optional<T>& o) {
    // An absent optional becomes JSON null rather than a missing key, which is what keeps every
    // field present in the output.
    return o ? of(*o) : nlohmann::json();
  }
  template <class T>
  static nlohmann::json of(std::vector<T>& items) {
    // An empty vector is written as [], not null, so its decoding can differ from that of an
    // absent list.
    nlohmann::json list = nlohmann::json::array();
    for (T& item : items) list.push_back(of(item));
    return list;
  }
  template <class R>
  static nlohmann::json of(R& record) {
    // A nested record gets a fresh writer, so its keys go into their own object instead of the
    // parent's.
    jsonWriter w;
    fieldsOf(record, w);
    return std::move(w.out);
  }

  // A lines value is a temporary and cannot bind to the T& template below, so this overload writes
  // its text as a plain JSON string.
  void operator()(std::string_view key, lines l) { out[std::string(key)] = l.text; }
  template <class T>
  void operator()(std::string_view key, T& member) {
    out[std::string(key)] = of(member);
  }
};

template <class T>
std::string dumped(T& record) {
  // Compact dump with non-ASCII bytes left as is; the replace handler turns invalid UTF-8 into
  // U+FFFD instead of throwing.
  return jsonWriter::of(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The first rule a decoded answer breaks, or empty.
template <class T>
std::string problemWith(T& record, std::string_view name) {
  // The walk starts with an empty path, so `name` becomes the root of every reported location.
  textChecker texts;
  texts(name, record);
  return texts.problem;
}

template <class T>
std::string checkAs(std::string_view name, std::string_view json) {
  // A decode failure is not a fault: only records the decoder accepts are held to the rules below.
  auto decoded = decode::decodeJSON<T>(json);
  if (!decoded) return {};  // refusing an answer is always allowed
  // Texts are checked before writing, so only records whose texts pass are written back.
  if (auto problem = problemWith(*decoded, name); !problem.empty()) return problem;
  // The second dump is compared with the first, not with the input, because the input may omit
  // keys, order them differently or be spaced differently; comparing dumps also needs no equality
  // on the records.
  std::string written = dumped(*decoded);
  auto again = decode::decodeJSON<T>(written);
  if (!again) return fmt::format("{} written back does not decode: {}", name, again.error());
  if (std::string rewritten = dumped(*again); rewritten != written) {
    return fmt::format("{} decodes differently once written back: {} then {}", name, written,
                       rewritten);
  }
  return {};
}

using checker = std::string (*)(std::string_view, std::string_view);

// Pairs a check function with the name it reports under, which is also the root of each field path
// in its messages.
struct answerKind {
  const char* name;
  checker check;
};

// The answers the client reads, as the client reads them.
inline constexpr answerKind kinds[] = {
    {"Issue", checkAs<orvane::Issue>},
    {"Issues", checkAs<std::vector<orvane::Issue>>},
    {"Project", checkAs<Project>},
    {"Projects", checkAs<std::vector<Project>>},
    {"Comment", checkAs<Comment>},
    {"Comments", checkAs<std::vector<Comment>>},
    {"Runs", checkAs<std::vector<Run>>},
    {"Activity", checkAs<std::vector<orvane::Activity>>},
    {"Cost", checkAs<Cost>},
    {"Blockers", checkAs<blockerResponse>},
    {"Agents", checkAs<std::vector<Agent>>},
    {"CompanyRuns", checkAs<std::vector<AgentRun>>},
    {"Dashboard", checkAs<Dashboard>},
    {"AgentSkills", checkAs<orvane::AgentSkills>},
    {"CompanySkills", checkAs<std::vector<CompanySkill>>},
    {"ImportSkill", checkAs<importResponse>},
    {"ExecutionWorkspaces", checkAs<std::vector<ExecutionWorkspace>>},
    {"ExecutionWorkspacesObject", checkAs<workspacesResponse>},
    {"CloseReadiness", checkAs<CloseReadiness>},
};

inline std::string check(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte, so it passes.
  if (size == 0) return {};
  // The first byte picks a kind modulo the table's 19 entries, e.g. byte 20 gives 20 % 19 = 1,
  // "Issues". Appending a kind changes the modulus, so kept inputs whose first byte is 19 or more
  // would select other kinds.
  const answerKind& kind = kinds[data[0] % std::size(kinds)];
  // Everything after the selector byte is the answer; a one-byte input gives an empty view.
  return kind.check(kind.name, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
}

}  // namespace recordsfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Returns 0 for every input that passes; a broken rule aborts instead, which libFuzzer reports as
// a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = recordsfuzz::check(data, size); !problem.empty()) {
    // The message goes to stderr before abort, so the crash log names the field and the rule it
    // broke.
    std::fprintf(stderr, "records fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
