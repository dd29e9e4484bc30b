// Tasks, projects and comments.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tui/base/clean.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/decode.hpp"

namespace orvane {

namespace {

// Only the task ID goes through pathEscape; `rest` is appended as written, so it may carry a query
// string. For example, ID "TSK-160" with rest "/runs" gives "/api/issues/" plus the escaped ID
// plus "/runs".
std::string issuePath(std::string_view issueID, std::string_view rest = "") {
  return "/api/issues/" + pathEscape(issueID) + std::string(rest);
}

}  // namespace

// Lists every task of the client's Company in one GET with no request body.
Result<std::vector<orvane::Issue>> Client::Issues() const {
  return getJSON<std::vector<orvane::Issue>>("GET",
                                             "/api/companies/" + pathEscape(Company) + "/issues");
}

Result<orvane::Issue> Client::Issue(std::string_view issueID) const {
  return getJSON<orvane::Issue>("GET", issuePath(issueID));
}

Result<orvane::Issue> Client::CreateTask(const NewTask& task) const {
  // Each write method starts with this check, so a client without the user key returns the refusal
  // text and sends no request.
  if (!UsingUserKey()) return std::unexpected(Error{writeRefusalText()});
  nlohmann::json body = {{"title", task.Title},
                         {"description", task.Description},
                         {"projectId", task.ProjectID},
                         {"status", "todo"}};
  return getJSON<orvane::Issue>("POST", "/api/companies/" + pathEscape(Company) + "/issues", &body);
}

Result<orvane::Issue> Client::SetBlockers(std::string_view issueID,
                                          const std::vector<std::string>& blockerIDs) const {
  if (!UsingUserKey()) return std::unexpected(Error{writeRefusalText()});
  // The whole blocker list goes as one array in a single PATCH, in the caller's order.
  nlohmann::json body = {{"blockedByIssueIds", blockerIDs}};
  return getJSON<orvane::Issue>("PATCH", issuePath(issueID), &body);
}

Result<orvane::Issue> Client::Assign(std::string_view issueID, std::string_view agentID) const {
  if (!UsingUserKey()) return std::unexpected(Error{writeRefusalText()});
  nlohmann::json body = {{"assigneeAgentId", agentID}};
  return getJSON<orvane::Issue>("PATCH", issuePath(issueID), &body);
}

Result<orvane::Issue> Client::SetStatus(std::string_view issueID, std::string_view status,
                                        std::string_view comment) const {
  if (!UsingUserKey()) return std::unexpected(Error{writeRefusalText()});
  nlohmann::json body = {{"status", status}};
  // The "comment" key is added only when the comment is non-empty, so an empty comment sends the
  // status alone.
  if (!comment.empty()) body["comment"] = comment;
  return getJSON<orvane::Issue>("PATCH", issuePath(issueID), &body);
}

Result<BlockerInfo> Client::Blockers(std::string_view issueID) const {
  auto answer = getJSON<blockerResponse>("GET", issuePath(issueID, "/diagnostics/blockers"));
  if (!answer) return std::unexpected(answer.error());
  BlockerInfo info;
  // Cleaned like every text of a record, whoever asked.
  info.IssueID = base::oneLine(issueID);
  info.UnresolvedCount = answer->Readiness.UnresolvedBlockerCount;
  info.AllBlockersDone = answer->Readiness.AllBlockersDone;
  info.DependencyReady = answer->Readiness.DependencyReady;
  // The diagnosis is moved rather than copied, because `answer` is local and is not read again.
  info.Diagnosis = std::move(answer->Diagnosis);
  for (const BlockerItem& b : answer->Blockers) {
    // Each blocker becomes "identifier status", for example "TSK-12 in_progress", in the order of
    // the answer.
    info.BlockingIdentities.push_back(b.Identifier + " " + b.Status);
  }
  return info;
}

Result<std::vector<Comment>> Client::Comments(std::string_view issueID) const {
  // The "?order=asc" query is part of `rest`, so issuePath never escapes it.
  return getJSON<std::vector<Comment>>("GET", issuePath(issueID, "/comments?order=asc"));
}

Result<Comment> Client::PostComment(std::string_view issueID, std::string_view body) const {
  if (!UsingUserKey()) return std::unexpected(Error{writeRefusalText()});
  nlohmann::json sent = {{"body", body}};
  return getJSON<Comment>("POST", issuePath(issueID, "/comments"), &sent);
}

Result<std::vector<Run>> Client::Runs(std::string_view issueID) const {
  return getJSON<std::vector<Run>>("GET", issuePath(issueID, "/runs"));
}

Result<std::vector<orvane::Activity>> Client::Activity(std::string_view issueID) const {
  return getJSON<std::vector<orvane::Activity>>("GET", issuePath(issueID, "/activity"));
}

Result<Cost> Client::CostSummary(std::string_view issueID) const {
  return getJSON<Cost>("GET", issuePath(issueID, "/cost-summary"));
}

Result<std::vector<Project>> Client::Projects() const {
  return getJSON<std::vector<Project>>("GET",
                                       "/api/companies/" + pathEscape(Company) + "/projects");
}

Result<Project> Client::ResolveProject(std::string_view ref) const {
  // An empty ref is rejected before any request is made, so it can never match a project whose ID
  // or urlKey is empty.
  if (ref.empty()) {
    return std::unexpected(Error{"no project given: use -project <id or urlKey>"});
  }
  // Each call fetches the full project list again; nothing is cached.
  auto projects = Projects();
  if (!projects) return std::unexpected(projects.error());
  for (Project& p : *projects) {
    // The first project whose ID or urlKey equals `ref` exactly wins, and it is moved out of the
    // local list.
    if (p.ID == ref || p.URLKey == ref) return std::move(p);
  }
  return std::unexpected(Error{fmt::format("no project matches {}", base::quote(ref))});
}

}  // namespace orvane
