/*
 * Holds one company in memory and serves every API read and write against it. Each public method
 * takes `mu_`, finds its task, agent or run by a linear scan, and answers with the JSON built by
 * the wire helpers or with an `ApiError` carrying 400 or 404. Writes check the whole body before
 * they change anything. Most also log a line through `record`, which relies on `newId` and the
 * injected clock. The private helpers take no lock, so they expect the caller to hold it already.
 */
#include "standin/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "standin/wire.hpp"

namespace standin {

namespace {

// The seven status words `knownStatus` accepts; tasks are created and patched only with one of
// these.
constexpr std::array<std::string_view, 7> statuses = {"backlog", "todo", "in_progress", "in_review",
                                                      "blocked", "done", "cancelled"};

// A 404 whose reason names the kind and the id as given, e.g. "no task TSK-4".
ApiError notFound(std::string_view what, std::string_view id) {
  return {404, fmt::format("no {} {}", what, id)};
}

ApiError badRequest(std::string message) {
  return {400, std::move(message)};
}

// Done and cancelled count as closed: blockers in these states stop counting as unresolved, and
// the dashboard leaves them out of its open tasks.
bool resolved(const std::string& status) {
  return status == "done" || status == "cancelled";
}

// A member that must be text (or null, meaning empty) when present.
Answer<std::optional<std::string>> optionalText(const json& body, std::string_view key) {
  // Three outcomes for the caller: nullopt when the key is absent, so the field is left alone; an
  // empty string for JSON null; the text itself otherwise. Any other JSON type, e.g. {"title": 5},
  // is a 400.
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_null()) return std::string();
  if (!it->is_string()) return std::unexpected(badRequest(fmt::format("\"{}\" must be text", key)));
  return it->get<std::string>();
}

// Newest first by creation time; of two made in the same millisecond the
// later one comes first.
template <class T>
void newestFirst(std::vector<const T*>& items) {
  // The vectors are filled in insertion order, so reversing first puts later items ahead. The
  // stable sort then keeps that order among equal `createdAt` values. Example: A and B share a
  // stamp and B was added after A, so B comes out first.
  std::reverse(items.begin(), items.end());
  std::stable_sort(items.begin(), items.end(),
                   [](const T* a, const T* b) { return a->createdAt > b->createdAt; });
}

}  // namespace

bool knownStatus(std::string_view status) {
  return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

Store::Store(Company company, Clock clock)
    : company_(std::move(company)),
      companyId_(company_.id),
      clock_(std::move(clock)),
      rng_(std::random_device{}()) {}

// Linear scan by id only. The pointer points into `company_.tasks`, so it is good only until that
// vector grows.
Task* Store::findTask(std::string_view id) {
  for (auto& t : company_.tasks)
    if (t.id == id) return &t;
  return nullptr;
}

// The id is tried first. A task with an empty identifier never matches on the second pass.
Task* Store::findTaskRef(std::string_view ref) {
  if (Task* t = findTask(ref)) return t;
  for (auto& t : company_.tasks)
    if (!t.identifier.empty() && t.identifier == ref) return &t;
  return nullptr;
}

// Agents are kept as raw JSON objects, so an agent with no "id" member compares as an empty
// string.
json* Store::findAgent(std::string_view id) {
  for (auto& a : company_.agents)
    if (a.value("id", "") == id) return &a;
  return nullptr;
}

// Builds a version 4 UUID from two 64-bit draws. Bits 12–15 of `hi` become the version nibble (the
// first digit of the third group). The top two bits of `lo` become binary 10 for the variant. The
// five groups print 8, 4, 4, 4 and 12 hex digits.
std::string Store::newId() {
  std::uint64_t hi = rng_(), lo = rng_();
  hi = (hi & ~0xF000ULL) | 0x4000ULL;                         // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 1
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF,
                     hi & 0xFFFF, lo >> 48, lo & 0xFFFFFFFFFFFFULL);
}

// Goes through the injected clock, so tests can pin every stamp the store writes.
std::string Store::now() {
  return rfc3339(clock_());
}

// Each activity entry gets its own id and is credited to "user".
void Store::record(const std::string& issueId, std::string action) {
  company_.activity.push_back({newId(), issueId, "user", std::move(action), now()});
}

// Falls back to the raw id when the agent is not found or has no "name".
std::string Store::agentName(const std::string& agentId) {
  if (auto* a = findAgent(agentId)) return a->value("name", agentId);
  return agentId;
}

// If several projects share the id, the last one with a prefix wins; "TSK" is used when none has
// one.
std::string Store::nextIdentifier(const std::string& projectId) {
  std::string prefix = "TSK";
  for (const auto& p : company_.projects)
    if (p.id == projectId && !p.issuePrefix.empty()) prefix = p.issuePrefix;
  std::string head = prefix + "-";
  // Every task whose identifier starts with the prefix counts, whichever project it belongs to.
  // Example: TSK-2, TSK-9 and TSK-x give TSK-10, and with none the answer is TSK-1. Leading zeros
  // parse, so TSK-007 counts as 7.
  long highest = 0;
  for (const auto& t : company_.tasks) {
    if (!t.identifier.starts_with(head)) continue;
    std::string_view digits(t.identifier);
    digits.remove_prefix(head.size());
    // Only a number of at most nine digits counts; reading a longer one would
    // overflow.
    bool ok = !digits.empty() && digits.size() < 10 &&
              std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (!ok) continue;
    long n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    highest = std::max(highest, n);
  }
  return fmt::format("{}{}", head, highest + 1);
}

// Every task, unfiltered, in insertion order.
json Store::issues() {
  std::lock_guard lock(mu_);
  json out = json::array();
  for (const auto& t : company_.tasks) out.push_back(issueJSON(t, companyId_));
  return out;
}

Answer<json> Store::issue(std::string_view id) {
  std::lock_guard lock(mu_);
  if (auto* t = findTaskRef(id)) return issueJSON(*t, companyId_);
  return std::unexpected(notFound("task", id));
}

// The body's type is checked before locking. Each listed key is copied only when present, and a
// null clears the field to empty.
Answer<json> Store::createIssue(const json& body) {
  if (!body.is_object()) return std::unexpected(badRequest("the body must be a JSON object"));
  std::lock_guard lock(mu_);
  // The id, identifier and timestamps are not in the list, so a body cannot set them; they are
  // assigned after every check passes.
  Task t;
  for (auto [key, field] : {std::pair{"title", &t.title},
                            {"description", &t.description},
                            {"projectId", &t.projectId},
                            {"status", &t.status},
                            {"priority", &t.priority},
                            {"parentId", &t.parentId},
                            {"assigneeAgentId", &t.assigneeAgentId},
                            {"assigneeUserId", &t.assigneeUserId}}) {
    auto v = optionalText(body, key);
    if (!v) return std::unexpected(v.error());
    if (*v) *field = **v;
  }
  if (t.title.empty()) return std::unexpected(badRequest("\"title\" must not be empty"));
  if (t.projectId.empty()) return std::unexpected(badRequest("\"projectId\" must not be empty"));
  if (std::none_of(company_.projects.begin(), company_.projects.end(),
                   [&](const Project& p) { return p.id == t.projectId; }))
    return std::unexpected(notFound("project", t.projectId));
  if (t.status.empty()) t.status = "todo";
  if (!knownStatus(t.status))
    return std::unexpected(badRequest(fmt::format("unknown status \"{}\"", t.status)));
  // Parent and assignee must be ids that exist; an empty string skips the lookup.
  if (!t.parentId.empty() && !findTask(t.parentId))
    return std::unexpected(notFound("task", t.parentId));
  if (!t.assigneeAgentId.empty() && !findAgent(t.assigneeAgentId))
    return std::unexpected(notFound("agent", t.assigneeAgentId));
  if (t.priority.empty()) t.priority = "medium";
  t.id = newId();
  // Computed before the push, so the new task does not count toward its own number.
  t.identifier = nextIdentifier(t.projectId);
  t.createdAt = t.updatedAt = now();
  // A copy goes into the store, and the local `t` is the one returned.
  company_.tasks.push_back(t);
  record(t.id, "created the task");
  return issueJSON(t, companyId_);
}

// Accepts a task id or an identifier in the path, like the other per-task reads.
Answer<json> Store::patchIssue(std::string_view id, const json& body) {
  if (!body.is_object()) return std::unexpected(badRequest("the body must be a JSON object"));
  std::lock_guard lock(mu_);
  Task* task = findTaskRef(id);
  if (!task) return std::unexpected(notFound("task", id));

  // Check every member before changing anything, so a refused write leaves
  // the task as it was.
  std::optional<std::string> status, comment, agent, user, title, description, priority;
  for (auto [key, slot] : {std::pair{"status", &status},
                           {"comment", &comment},
                           {"assigneeAgentId", &agent},
                           {"assigneeUserId", &user},
                           {"title", &title},
                           {"description", &description},
                           {"priority", &priority}}) {
    auto v = optionalText(body, key);
    if (!v) return std::unexpected(v.error());
    *slot = *v;
  }
  if (status && !knownStatus(*status))
    return std::unexpected(badRequest(fmt::format("unknown status \"{}\"", *status)));
  if (title && title->empty()) return std::unexpected(badRequest("\"title\" must not be empty"));
  // An empty agent means unassign, so no lookup is needed.
  if (agent && !agent->empty() && !findAgent(*agent))
    return std::unexpected(notFound("agent", *agent));
  std::optional<std::vector<std::string>> blockedBy;
  // Here null is treated like absence, not like an empty list. Blockers must be given by id, not
  // identifier. Repeats are dropped and first order is kept, e.g. [a, b, a] stores [a, b]. Only
  // the task itself is refused as its own blocker.
  if (auto it = body.find("blockedByIssueIds"); it != body.end() && !it->is_null()) {
    if (!it->is_array())
      return std::unexpected(badRequest("\"blockedByIssueIds\" must be a list of task ids"));
    blockedBy.emplace();
    for (const auto& v : *it) {
      if (!v.is_string())
        return std::unexpected(badRequest("\"blockedByIssueIds\" must be a list of task ids"));
      auto blocker = v.get<std::string>();
      if (blocker == task->id) return std::unexpected(badRequest("a task cannot block itself"));
      if (!findTask(blocker)) return std::unexpected(notFound("task", blocker));
      if (std::find(blockedBy->begin(), blockedBy->end(), blocker) == blockedBy->end())
        blockedBy->push_back(blocker);
    }
  }

  // `task` stays valid through the steps below, because they append only to activity and comments,
  // never to tasks.
  std::string issueId = task->id;
  // A status change is logged only when the word actually differs.
  if (status && *status != task->status) {
    record(issueId, fmt::format("changed the status from {} to {}", task->status, *status));
    task->status = *status;
  }
  // Each assignee key that is present logs an entry, even if it repeats the current one. When both
  // keys are given non-empty, the user step runs last and clears the agent, so the person ends up
  // assigned.
  if (agent) {
    task->assigneeAgentId = *agent;
    if (!agent->empty()) task->assigneeUserId.clear();
    record(issueId, agent->empty() ? "unassigned the task" : "assigned " + agentName(*agent));
  }
  if (user) {
    task->assigneeUserId = *user;
    if (!user->empty()) task->assigneeAgentId.clear();
    record(issueId, user->empty() ? "unassigned the task" : "assigned a person");
  }
  if (blockedBy) {
    task->blockedBy = *blockedBy;
    std::vector<std::string> names;
    // Cannot be null: every id was checked above under the same lock.
    for (const auto& b : *blockedBy) names.push_back(findTask(b)->identifier);
    record(issueId, names.empty() ? "cleared the blockers"
                                  : fmt::format("set blockers {}", fmt::join(names, ", ")));
  }
  // Title, description and priority changes are applied without an activity entry.
  if (title) task->title = *title;
  if (description) task->description = *description;
  if (priority) task->priority = *priority;
  // Stamped on every accepted patch, even one whose body is {}.
  task->updatedAt = now();
  // A null or empty comment adds nothing. A kept comment shares the new `updatedAt` stamp.
  if (comment && !comment->empty()) {
    company_.comments.push_back(
        {newId(), issueId, *comment, "user", "", company_.userId, task->updatedAt});
    record(issueId, "commented");
  }
  return issueJSON(*task, companyId_);
}

json Store::blockersOf(const Task& task) {
  json list = json::array();
  long unresolved = 0;
  bool allDone = true;
  for (const auto& id : task.blockedBy) {
    const Task* b = findTask(id);
    if (!b) continue;
    list.push_back(
        {{"id", b->id}, {"identifier", b->identifier}, {"title", b->title}, {"status", b->status}});
    if (!resolved(b->status)) ++unresolved;
    if (b->status != "done") allDone = false;
  }
  std::string diagnosis = "no blockers";
  if (unresolved > 0)
    diagnosis = fmt::format("waiting on {} blocker{}", unresolved, unresolved == 1 ? "" : "s");
  else if (!list.empty() && allDone)
    diagnosis = "every blocker is done";
  else if (!list.empty())
    diagnosis = "no blocker is open";
  return {{"issueId", task.id},
          {"diagnosis", diagnosis},
          {"readiness",
           {{"allBlockersDone", allDone},
            {"isDependencyReady", unresolved == 0},
            {"unresolvedBlockerCount", unresolved}}},
          {"blockers", list}};
}

Answer<json> Store::blockers(std::string_view id) {
  std::lock_guard lock(mu_);
  if (auto* t = findTaskRef(id)) return blockersOf(*t);
  return std::unexpected(notFound("task", id));
}

// The ordering is newest first. `oldestFirst` reverses that whole list, so comments with the same
// stamp come back in insertion order.
Answer<json> Store::comments(std::string_view id, bool oldestFirst) {
  std::lock_guard lock(mu_);
  const Task* task = findTaskRef(id);
  if (!task) return std::unexpected(notFound("task", id));
  std::vector<const Comment*> found;
  for (const auto& c : company_.comments)
    if (c.issueId == task->id) found.push_back(&c);
  newestFirst(found);
  if (oldestFirst) std::reverse(found.begin(), found.end());
  json out = json::array();
  for (const auto* c : found) out.push_back(commentJSON(*c));
  return out;
}

// The body is checked before locking. A null "body" reads as empty and is refused.
Answer<json> Store::postComment(std::string_view id, const json& body) {
  if (!body.is_object()) return std::unexpected(badRequest("the body must be a JSON object"));
  auto text = optionalText(body, "body");
  if (!text) return std::unexpected(text.error());
  if (!*text || (*text)->empty()) return std::unexpected(badRequest("\"body\" must not be empty"));
  std::lock_guard lock(mu_);
  Task* task = findTaskRef(id);
  if (!task) return std::unexpected(notFound("task", id));
  // Filed under the task's id even when the path named it by identifier.
  Comment c{newId(), task->id, **text, "user", "", company_.userId, now()};
  company_.comments.push_back(c);
  record(task->id, "commented");
  return commentJSON(c);
}

// The task's runs, newest first.
Answer<json> Store::issueRuns(std::string_view id) {
  std::lock_guard lock(mu_);
  const Task* task = findTaskRef(id);
  if (!task) return std::unexpected(notFound("task", id));
  std::vector<const Run*> found;
  for (const auto& r : company_.runs)
    if (r.issueId == task->id) found.push_back(&r);
  newestFirst(found);
  json out = json::array();
  for (const auto* r : found) out.push_back(issueRunJSON(*r));
  return out;
}

// The task's activity entries, newest first, as written by `record`.
Answer<json> Store::issueActivity(std::string_view id) {
  std::lock_guard lock(mu_);
  const Task* task = findTaskRef(id);
  if (!task) return std::unexpected(notFound("task", id));
  std::vector<const Activity*> found;
  for (const auto& a : company_.activity)
    if (a.issueId == task->id) found.push_back(&a);
  newestFirst(found);
  json out = json::array();
  for (const auto* a : found) out.push_back(activityJSON(*a));
  return out;
}

// Sums every run tied to the task. "issueId" echoes the path as given, which may be the identifier
// rather than the id.
Answer<json> Store::costSummary(std::string_view id) {
  std::lock_guard lock(mu_);
  const Task* task = findTaskRef(id);
  if (!task) return std::unexpected(notFound("task", id));
  std::int64_t cents = 0, in = 0, out = 0, count = 0, ms = 0;
  for (const auto& r : company_.runs) {
    if (r.issueId != task->id) continue;
    cents += r.costCents;
    in += r.inputTokens;
    out += r.outputTokens;
    ms += runtimeMs(r);
    ++count;
  }
  return json{{"issueId", std::string(id)}, {"costCents", cents}, {"inputTokens", in},
              {"outputTokens", out},        {"runCount", count},  {"runtimeMs", ms}};
}

json Store::projects() {
  std::lock_guard lock(mu_);
  json out = json::array();
  for (const auto& p : company_.projects) out.push_back(projectJSON(p, companyId_));
  return out;
}

// A copy of the raw agent objects, exactly as stored.
json Store::agents() {
  std::lock_guard lock(mu_);
  return company_.agents;
}

Answer<json> Store::agent(std::string_view id) {
  std::lock_guard lock(mu_);
  if (auto* a = findAgent(id)) return *a;
  return std::unexpected(notFound("agent", id));
}

// Only known keys have their types checked. Any other key is stored with whatever value it
// carries, while id and companyId are refused. Example: {"budgetMonthlyCents": -5} is a 400.
Answer<json> Store::patchAgent(std::string_view id, const json& body) {
  if (!body.is_object()) return std::unexpected(badRequest("the body must be a JSON object"));
  for (const auto& [key, value] : body.items()) {
    bool wrong = false;
    if (key == "id" || key == "companyId")
      return std::unexpected(badRequest(fmt::format("\"{}\" cannot change", key)));
    if (key == "name" || key == "role" || key == "title" || key == "status")
      wrong = !value.is_string();
    else if (key == "budgetMonthlyCents" || key == "spentMonthlyCents")
      wrong = !value.is_number_integer() || value.get<std::int64_t>() < 0;
    else if (key == "adapterConfig" || key == "runtimeConfig")
      wrong = !value.is_object();
    if (wrong) return std::unexpected(badRequest(fmt::format("\"{}\" has the wrong type", key)));
  }
  std::lock_guard lock(mu_);
  json* a = findAgent(id);
  if (!a) return std::unexpected(notFound("agent", id));
  // The merge is shallow: each top-level key is replaced whole, so a partial adapterConfig
  // overwrites the stored object.
  for (const auto& [key, value] : body.items()) (*a)[key] = value;
  (*a)["updatedAt"] = now();
  return *a;
}

// The status word is stored without any check against a list.
Answer<json> Store::setAgentStatus(std::string_view id, std::string_view status) {
  std::lock_guard lock(mu_);
  json* a = findAgent(id);
  if (!a) return std::unexpected(notFound("agent", id));
  (*a)["status"] = std::string(status);
  (*a)["updatedAt"] = now();
  return *a;
}

// "source" and "triggerDetail" must be text or null. "forceFreshSession", if present, must be a
// boolean.
Answer<json> Store::wakeAgent(std::string_view id, const json& body) {
  if (!body.is_object()) return std::unexpected(badRequest("the body must be a JSON object"));
  auto source = optionalText(body, "source");
  if (!source) return std::unexpected(source.error());
  auto detail = optionalText(body, "triggerDetail");
  if (!detail) return std::unexpected(detail.error());
  if (auto it = body.find("forceFreshSession"); it != body.end() && !it->is_boolean())
    return std::unexpected(badRequest("\"forceFreshSession\" must be true or false"));
  std::lock_guard lock(mu_);
  json* a = findAgent(id);
  if (!a) return std::unexpected(notFound("agent", id));
  // The run takes up the agent's task in hand, else its next one.
  const Task* task = nullptr;
  for (const char* wanted : {"in_progress", "todo"}) {
    for (const auto& t : company_.tasks)
      if (!task && t.assigneeAgentId == id && t.status == wanted) task = &t;
  }
  Run run;
  run.id = newId();
  run.agentId = std::string(id);
  run.issueId = task ? task->id : "";
  run.status = "running";
  // An absent, null or empty source becomes "on_demand".
  run.invocationSource = *source && !(*source)->empty() ? **source : "on_demand";
  run.createdAt = now();
  std::string prompt = task ? fmt::format("Work on {}: {}", task->identifier, task->title)
                            : std::string("Check for work assigned to you.");
  json start = {
      {"type", "message_start"},
      {"message", {{"role", "user"}, {"content", {{{"type", "text"}, {"text", prompt}}}}}}};
  // The log is newline-delimited JSON. Each line wraps one event, serialized as text, in "chunk",
  // and all three lines carry the run's creation stamp.
  for (const json& event : {json{{"type", "session"}}, json{{"type", "agent_start"}}, start}) {
    json line = {{"ts", run.createdAt}, {"stream", "stdout"}, {"chunk", event.dump()}};
    run.log += line.dump() + "\n";
  }
  company_.runs.push_back(run);
  (*a)["status"] = "running";
  return agentRunJSON(run, task ? task->identifier : "");
}

// Every run in the company, newest first. The identifier is empty when the run has no task or its
// task no longer exists.
json Store::companyRuns() {
  std::lock_guard lock(mu_);
  std::vector<const Run*> found;
  for (const auto& r : company_.runs) found.push_back(&r);
  newestFirst(found);
  json out = json::array();
  for (const auto* r : found) {
    const Task* t = findTask(r->issueId);
    out.push_back(agentRunJSON(*r, t ? t->identifier : ""));
  }
  return out;
}

// The log text exactly as stored, found by run id.
Answer<std::string> Store::runLog(std::string_view id) {
  std::lock_guard lock(mu_);
  for (const auto& r : company_.runs)
    if (r.id == id) return r.log;
  return std::unexpected(notFound("run", id));
}

// Agents idle, running or active all count as active. An incident is an agent with a positive
// budget whose spend has reached it.
json Store::dashboard() {
  std::lock_guard lock(mu_);
  std::int64_t active = 0, running = 0, paused = 0, errored = 0, spend = 0, budget = 0,
               incidents = 0;
  for (const auto& a : company_.agents) {
    std::string status = a.value("status", "");
    running += status == "running";
    paused += status == "paused";
    errored += status == "error";
    active += status == "idle" || status == "running" || status == "active";
    std::int64_t b = a.value("budgetMonthlyCents", std::int64_t{0});
    std::int64_t s = a.value("spentMonthlyCents", std::int64_t{0});
    spend += s;
    budget += b;
    incidents += b > 0 && s >= b;
  }
  std::int64_t open = 0, inProgress = 0, blocked = 0, done = 0;
  for (const auto& t : company_.tasks) {
    open += !resolved(t.status);
    inProgress += t.status == "in_progress";
    blocked += t.status == "blocked";
    done += t.status == "done";
  }
  std::int64_t pausedProjects =
      std::count_if(company_.projects.begin(), company_.projects.end(),
                    [](const Project& p) { return p.status == "paused"; });
  // Percent rounded to two places. Example: spend 1234 of budget 5000 gives round(2468.0)/100 =
  // 24.68. A zero budget gives 0.
  double utilization = budget > 0 ? std::round(spend * 10000.0 / budget) / 100.0 : 0.0;

  // The last fourteen days, oldest first: the history counted before start
  // plus the runs held now.
  json days = json::array();
  // Floored to a whole day since the clock's epoch. The date is the first ten characters of the
  // RFC 3339 text, e.g. "2024-…-…" style YYYY-MM-DD.
  auto today = std::chrono::floor<std::chrono::days>(clock_());
  for (int back = 13; back >= 0; --back) {
    std::string date = rfc3339(today - std::chrono::days{back}).substr(0, 10);
    RunDay day{date};
    for (const auto& h : company_.runHistory) {
      if (h.date != date) continue;
      day.total += h.total;
      day.succeeded += h.succeeded;
      day.failed += h.failed;
    }
    // Runs are matched by the date prefix of `createdAt`. Timed-out runs count as failed, and any
    // other unfinished status adds only to the total.
    for (const auto& r : company_.runs) {
      if (!r.createdAt.starts_with(date)) continue;
      ++day.total;
      day.succeeded += r.status == "succeeded";
      day.failed += r.status == "failed" || r.status == "timed_out";
    }
    days.push_back({{"date", day.date},
                    {"total", day.total},
                    {"succeeded", day.succeeded},
                    {"failed", day.failed}});
  }
  return {
      {"companyId", companyId_},
      {"agents",
       {{"active", active}, {"running", running}, {"paused", paused}, {"error", errored}}},
      {"tasks", {{"open", open}, {"inProgress", inProgress}, {"blocked", blocked}, {"done", done}}},
      {"costs",
       {{"monthSpendCents", spend},
        {"monthBudgetCents", budget},
        {"monthUtilizationPercent", utilization}}},
      {"pendingApprovals", company_.pendingApprovals},
      {"budgets",
       {{"activeIncidents", incidents},
        {"pausedAgents", paused},
        {"pausedProjects", pausedProjects}}},
      {"runActivity", days}};
}

// `operator[]` inserts an empty list for an agent with no entry, so this writes to the map and
// needs the lock. A key with no matching skill reports "missing" and uses the key as its runtime
// name.
json Store::skillsOf(const std::string& agentId) {
  json desired = json::array();
  json entries = json::array();
  for (const auto& key : company_.agentSkills[agentId]) {
    desired.push_back(key);
    auto it = std::find_if(company_.skills.begin(), company_.skills.end(),
                           [&](const Skill& s) { return s.key == key; });
    entries.push_back({{"key", key},
                       {"runtimeName", it != company_.skills.end() ? it->slug : key},
                       {"state", it != company_.skills.end() ? "configured" : "missing"}});
  }
  return {{"agentId", agentId}, {"desiredSkills", desired}, {"entries", entries}};
}

Answer<json> Store::agentSkills(std::string_view id) {
  std::lock_guard lock(mu_);
  if (!findAgent(id)) return std::unexpected(notFound("agent", id));
  return skillsOf(std::string(id));
}

// Mode is required, and a null mode reads as empty and is refused. Remove drops every copy and
// ignores keys not held. Add returns 404 on an unknown skill, but keys earlier in the list have
// already been added by then.
Answer<json> Store::syncSkills(std::string_view id, const json& body) {
  if (!body.is_object()) return std::unexpected(badRequest("the body must be a JSON object"));
  auto mode = optionalText(body, "mode");
  if (!mode) return std::unexpected(mode.error());
  if (!*mode || (**mode != "add" && **mode != "remove"))
    return std::unexpected(badRequest("\"mode\" must be \"add\" or \"remove\""));
  auto it = body.find("desiredSkills");
  if (it == body.end() || !it->is_array())
    return std::unexpected(badRequest("\"desiredSkills\" must be a list of skill keys"));
  std::vector<std::string> keys;
  for (const auto& v : *it) {
    if (!v.is_string())
      return std::unexpected(badRequest("\"desiredSkills\" must be a list of skill keys"));
    keys.push_back(v.get<std::string>());
  }
  std::lock_guard lock(mu_);
  if (!findAgent(id)) return std::unexpected(notFound("agent", id));
  auto& desired = company_.agentSkills[std::string(id)];
  for (const auto& key : keys) {
    bool held = std::find(desired.begin(), desired.end(), key) != desired.end();
    if (**mode == "remove") {
      std::erase(desired, key);
    } else if (!held) {
      if (std::none_of(company_.skills.begin(), company_.skills.end(),
                       [&](const Skill& s) { return s.key == key; }))
        return std::unexpected(notFound("skill", key));
      desired.push_back(key);
    }
  }
  return skillsOf(std::string(id));
}

json Store::companySkills() {
  std::lock_guard lock(mu_);
  json out = json::array();
  for (const auto& s : company_.skills) out.push_back(skillJSON(s));
  return out;
}

// Takes the last path segment after trimming trailing slashes: "skills/review/" gives "review",
// and text with no slash is used whole. "/" keeps its slash and yields an empty slug, which is
// refused.
Answer<json> Store::importSkill(const json& body) {
  if (!body.is_object()) return std::unexpected(badRequest("the body must be a JSON object"));
  auto source = optionalText(body, "source");
  if (!source) return std::unexpected(source.error());
  std::string path = source->value_or("");
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string slug = path.substr(path.find_last_of('/') + 1);
  if (slug.empty() || slug == "." || slug == "..")
    return std::unexpected(badRequest("\"source\" must name a skill folder"));
  std::lock_guard lock(mu_);
  // A slug already present returns the existing skill and adds nothing.
  for (const auto& s : company_.skills)
    if (s.slug == slug) return json{{"imported", {skillJSON(s)}}, {"warnings", json::array()}};
  Skill skill{"local/" + slug, slug, slug, "local_path"};
  company_.skills.push_back(skill);
  return json{{"imported", {skillJSON(skill)}}, {"warnings", json::array()}};
}

// The seeded workspace records, unchanged.
json Store::executionWorkspaces() {
  std::lock_guard lock(mu_);
  json out = json::array();
  for (const auto& w : company_.workspaces) out.push_back(w.record);
  return out;
}

// Returns the readiness answer seeded with the workspace, found by its record's "id".
Answer<json> Store::closeReadiness(std::string_view id) {
  std::lock_guard lock(mu_);
  for (const auto& w : company_.workspaces)
    if (w.record.value("id", "") == id) return w.closeReadiness;
  return std::unexpected(notFound("execution workspace", id));
}

// Copied under the lock, so the snapshot reflects one consistent moment.
Company Store::snapshot() {
  std::lock_guard lock(mu_);
  return company_;
}

}  // namespace standin
