// Agents: the list, settings and actions, heartbeat runs, the dashboard,
// skills and execution workspaces.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tui/base/clean.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/decode.hpp"

namespace orvane {

namespace {

// Gives /api/agents/ plus the escaped id plus rest; rest is appended unescaped, so callers pass
// fixed suffixes such as "/pause".
std::string agentPath(std::string_view agentID, std::string_view rest = "") {
  return "/api/agents/" + pathEscape(agentID) + std::string(rest);
}

}  // namespace

// Lists the agents of the client's Company, with the company id escaped as a path segment.
Result<std::vector<Agent>> Client::Agents() const {
  return getJSON<std::vector<Agent>>("GET", "/api/companies/" + pathEscape(Company) + "/agents");
}

// Returns the agent's record undecoded, so a later update can send back members the typed structs
// do not hold.
Result<nlohmann::json> Client::AgentRaw(std::string_view agentID) const {
  std::string path = agentPath(agentID);
  auto answer = doRequest("GET", path);
  if (!answer) return std::unexpected(answer.error());
  // An empty answer counts as an empty record rather than as an error.
  if (answer->empty()) return nlohmann::json::object();
  nlohmann::json raw;
  // parse throws on malformed input; the catch turns that into an Error that names the path.
  try {
    raw = nlohmann::json::parse(*answer);
  } catch (const nlohmann::json::exception& e) {
    // The parser's message quotes the bytes it stopped at.
    return std::unexpected(
        Error{fmt::format("GET {} returned unreadable JSON: {}", path, serverText(e.what()))});
  }
  // A JSON null is treated like an empty answer; any other value that is not an object is refused,
  // with its type named.
  if (raw.is_null()) return nlohmann::json::object();
  if (!raw.is_object()) {
    return std::unexpected(Error{fmt::format(
        "GET {} returned unreadable JSON: expected an object, found {}", path, raw.type_name())});
  }
  return raw;
}

Result<void> Client::UpdateAgent(std::string_view agentID, const nlohmann::json& body) const {
  // The write is refused before any request is sent unless the client uses a user key.
  if (!UsingUserKey()) return std::unexpected(Error{writeRefusalText()});
  auto answer = doRequest("PATCH", agentPath(agentID), &body);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

// Sends an empty object as the body; unlike UpdateAgent, it does not check UsingUserKey first, and
// ResumeAgent follows the same pattern.
Result<void> Client::PauseAgent(std::string_view agentID) const {
  const nlohmann::json none = nlohmann::json::object();
  auto answer = doRequest("POST", agentPath(agentID, "/pause"), &none);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

Result<void> Client::ResumeAgent(std::string_view agentID) const {
  const nlohmann::json none = nlohmann::json::object();
  auto answer = doRequest("POST", agentPath(agentID, "/resume"), &none);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

// Asks for an on-demand wake that keeps the current session (forceFreshSession is false); the
// answer body is discarded.
Result<void> Client::WakeAgent(std::string_view agentID) const {
  nlohmann::json body = {
      {"source", "on_demand"}, {"triggerDetail", "manual"}, {"forceFreshSession", false}};
  auto answer = doRequest("POST", agentPath(agentID, "/wakeup"), &body);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

Result<std::vector<AgentRun>> Client::CompanyRuns() const {
  return getJSON<std::vector<AgentRun>>(
      "GET", "/api/companies/" + pathEscape(Company) + "/heartbeat-runs");
}

Result<Dashboard> Client::DashboardSummary() const {
  return getJSON<Dashboard>("GET", "/api/companies/" + pathEscape(Company) + "/dashboard");
}

Result<orvane::AgentSkills> Client::AgentSkills(std::string_view agentID) const {
  return getJSON<orvane::AgentSkills>("GET", agentPath(agentID, "/skills"));
}

Result<void> Client::SyncSkills(std::string_view agentID, std::string_view mode,
                                const std::vector<std::string>& keys) const {
  if (!UsingUserKey()) return std::unexpected(Error{writeRefusalText()});
  nlohmann::json body = {{"mode", mode}, {"desiredSkills", keys}};
  auto answer = doRequest("POST", agentPath(agentID, "/skills/sync"), &body);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

Result<std::vector<CompanySkill>> Client::CompanySkills() const {
  return getJSON<std::vector<CompanySkill>>("GET",
                                            "/api/companies/" + pathEscape(Company) + "/skills");
}

// Returns only the first imported skill's key; an answer that lists none is an error even though
// the request succeeded.
Result<std::string> Client::ImportSkill(std::string_view source) const {
  if (!UsingUserKey()) return std::unexpected(Error{writeRefusalText()});
  nlohmann::json body = {{"source", source}};
  auto answer = getJSON<decode::importResponse>(
      "POST", "/api/companies/" + pathEscape(Company) + "/skills/import", &body);
  if (!answer) return std::unexpected(answer.error());
  if (answer->Imported.empty()) return std::unexpected(Error{"import returned no skill"});
  return answer->Imported.front().Key;
}

Result<std::vector<ExecutionWorkspace>> Client::ExecutionWorkspaces() const {
  std::string path = "/api/companies/" + pathEscape(Company) + "/execution-workspaces";
  auto answer = doRequest("GET", path);
  if (!answer) return std::unexpected(answer.error());
  // An empty answer means there are no workspaces.
  if (answer->empty()) return std::vector<ExecutionWorkspace>{};
  // The service has answered a bare list and, in other versions, an object.
  auto list = decode::decodeJSON<std::vector<ExecutionWorkspace>>(*answer);
  if (list) return std::move(*list);
  auto wrapped = decode::decodeJSON<decode::workspacesResponse>(*answer);
  if (!wrapped) {
    return std::unexpected(
        Error{fmt::format("GET {} returned unreadable JSON: {}", path, wrapped.error())});
  }
  // Workspaces wins when it is non-empty; otherwise Data is returned, which may itself be empty.
  if (!wrapped->Workspaces.empty()) return std::move(wrapped->Workspaces);
  return std::move(wrapped->Data);
}

Result<CloseReadiness> Client::CloseReadinessFor(std::string_view id) const {
  return getJSON<CloseReadiness>(
      "GET", "/api/execution-workspaces/" + pathEscape(id) + "/close-readiness");
}

}  // namespace orvane
