// The stand-in's company as plain records: everything the control plane keeps,
// and the JSON shape in which a seed file holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

using nlohmann::json;
using Time = std::chrono::system_clock::time_point;

// Times travel as RFC 3339 text in UTC with milliseconds.
std::string rfc3339(Time t);
// Reads what rfc3339 writes (fraction optional, "Z" only); nullopt otherwise.
std::optional<Time> parseTime(std::string_view text);

struct Project {
  std::string id;
  std::string name;
  std::string urlKey;
  std::string status;
  std::string issuePrefix;        // identifiers of its tasks: prefix, "-", number
  json executionWorkspacePolicy;  // null or an object, sent as it stands
  json workspaces = json::array();
};

struct Task {
  std::string id;
  std::string identifier;
  std::string title;
  std::string description;
  std::string status;
  std::string priority;
  std::string projectId;
  std::string parentId;
  std::string assigneeAgentId;
  std::string assigneeUserId;
  std::string createdAt;
  std::string updatedAt;
  std::vector<std::string> blockedBy;  // ids of the tasks that must finish first
  json currentExecutionWorkspace;      // null or an object
};

struct Comment {
  std::string id;
  std::string issueId;
  std::string body;
  std::string authorType;  // "user" or "agent"
  std::string authorAgentId;
  std::string authorUserId;
  std::string createdAt;
};

struct Activity {
  std::string id;
  std::string issueId;
  std::string actorType;  // "user", "agent" or "system"
  std::string action;
  std::string createdAt;
};

struct Run {
  std::string id;
  std::string agentId;
  std::string issueId;  // empty for a run on no task
  std::string status;
  std::string invocationSource;
  std::string createdAt;
  std::string finishedAt;
  std::string errorCode;
  std::int64_t costCents = 0;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::string log;      // the raw transcript, line-delimited JSON
  std::string taskKey;  // what a run on no task id names its task by; empty for none
};

struct Skill {
  std::string key;
  std::string slug;
  std::string name;
  std::string sourceType;
};

struct Workspace {
  json record;          // the ExecutionWorkspace as it travels; "id" names it
  json closeReadiness;  // the CloseReadiness answer for it
};

// Runs counted per day before the stand-in started, so the dashboard has a
// history without thousands of seeded runs.
struct RunDay {
  std::string date;  // YYYY-MM-DD
  std::int64_t total = 0;
  std::int64_t succeeded = 0;
  std::int64_t failed = 0;
};

struct Company {
  std::string id;
  std::string userId;  // the operator, author of the board key's writes
  std::vector<Project> projects;
  std::vector<Task> tasks;
  std::vector<json> agents;  // raw agent records: "id", "name", "status", budgets and settings
  std::map<std::string, std::vector<std::string>> agentSkills;  // agent id -> desired keys
  std::vector<Comment> comments;
  std::vector<Activity> activity;
  std::vector<Run> runs;
  std::vector<Skill> skills;
  std::vector<Workspace> workspaces;
  std::vector<RunDay> runHistory;
  std::int64_t pendingApprovals = 0;
};

// The seed file shape. Reading checks every type and names the first fault.
// An empty text as JSON null, as the control plane sends absent ids.
json nullable(const std::string& s);

json companyToJSON(const Company& company);
std::expected<Company, std::string> companyFromJSON(const json& doc);

}  // namespace standin
