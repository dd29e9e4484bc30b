/*
 * Converts store records into the JSON objects the control plane's answers carry. Empty optional
 * texts pass through nullable. A Run has three shapes: one for a task's run list, one for
 * heartbeat runs with a context snapshot, and the full stored record. runtimeMs derives a duration
 * from a run's two timestamps.
 */
#include "standin/wire.hpp"

namespace standin {

json issueJSON(const Task& t, const std::string& companyId) {
  return {{"id", t.id},
          {"companyId", companyId},
          {"identifier", t.identifier},
          {"title", t.title},
          {"description", t.description},
          {"status", t.status},
          {"priority", nullable(t.priority)},
          {"projectId", nullable(t.projectId)},
          {"parentId", nullable(t.parentId)},
          {"assigneeAgentId", nullable(t.assigneeAgentId)},
          {"assigneeUserId", nullable(t.assigneeUserId)},
          {"createdAt", t.createdAt},
          {"updatedAt", t.updatedAt},
          {"blockedByIssueIds", t.blockedBy},
          {"currentExecutionWorkspace", t.currentExecutionWorkspace}};
}

json projectJSON(const Project& p, const std::string& companyId) {
  return {{"id", p.id},
          {"companyId", companyId},
          {"name", p.name},
          {"urlKey", p.urlKey},
          {"status", p.status},
          {"issuePrefix", p.issuePrefix},
          {"executionWorkspacePolicy", p.executionWorkspacePolicy},
          {"workspaces", p.workspaces}};
}

json commentJSON(const Comment& m) {
  return {{"id", m.id},
          {"issueId", m.issueId},
          {"body", m.body},
          {"authorType", m.authorType},
          {"authorAgentId", nullable(m.authorAgentId)},
          {"authorUserId", nullable(m.authorUserId)},
          {"createdAt", m.createdAt}};
}

json activityJSON(const Activity& a) {
  return {{"id", a.id},
          {"issueId", a.issueId},
          {"actorType", a.actorType},
          {"action", a.action},
          {"createdAt", a.createdAt}};
}

json issueRunJSON(const Run& r) {
  // The Run has one start time, so createdAt serves as startedAt here and in agentRunJSON.
  return {{"runId", r.id},
          {"status", r.status},
          {"invocationSource", r.invocationSource},
          {"agentId", r.agentId},
          {"startedAt", r.createdAt},
          {"finishedAt", nullable(r.finishedAt)},
          {"errorCode", nullable(r.errorCode)}};
}

json agentRunJSON(const Run& r, const std::string& taskKey) {
  json snapshot = json::object();
  // An issue-bound run reports the caller's taskKey, not its own. A run with only its own taskKey
  // reports that taskKey. A run with neither gets an empty object.
  if (!r.issueId.empty()) snapshot = {{"issueId", r.issueId}, {"taskKey", taskKey}};
  if (r.issueId.empty() && !r.taskKey.empty()) snapshot = {{"taskKey", r.taskKey}};
  return {{"id", r.id},
          {"agentId", r.agentId},
          {"status", r.status},
          {"invocationSource", r.invocationSource},
          {"createdAt", r.createdAt},
          {"startedAt", r.createdAt},
          {"finishedAt", nullable(r.finishedAt)},
          {"errorCode", nullable(r.errorCode)},
          {"lastOutputAt", r.finishedAt.empty() ? r.createdAt : r.finishedAt},
          {"lastOutputBytes", static_cast<std::int64_t>(r.log.size())},
          {"contextSnapshot", snapshot}};
}

json runRecordJSON(const Run& r) {
  return {{"id", r.id},
          {"agentId", r.agentId},
          {"issueId", nullable(r.issueId)},
          {"taskKey", nullable(r.taskKey)},
          {"status", r.status},
          {"invocationSource", r.invocationSource},
          {"createdAt", r.createdAt},
          {"finishedAt", nullable(r.finishedAt)},
          {"errorCode", nullable(r.errorCode)},
          {"costCents", r.costCents},
          {"inputTokens", r.inputTokens},
          {"outputTokens", r.outputTokens},
          {"log", r.log}};
}

json skillJSON(const Skill& s) {
  return {{"key", s.key}, {"slug", s.slug}, {"name", s.name}, {"sourceType", s.sourceType}};
}

std::int64_t runtimeMs(const Run& r) {
  auto start = parseTime(r.createdAt);
  auto end = parseTime(r.finishedAt);
  // Yields 0 when either timestamp fails to parse or the end precedes the start, so callers never
  // see a negative duration.
  if (!start || !end || *end < *start) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(*end - *start).count();
}

}  // namespace standin
