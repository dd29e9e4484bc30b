// The company held in memory behind one lock: every read and write the API
// offers, answering with the JSON the control plane sends or a refusal.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "standin/company.hpp"

namespace standin {

// Why a request was refused: the HTTP status and a short reason.
struct ApiError {
  int status = 400;
  std::string message;
};

template <class T>
using Answer = std::expected<T, ApiError>;

using Clock = std::function<Time()>;

class Store {
 public:
  explicit Store(
      Company company, Clock clock = [] { return std::chrono::system_clock::now(); });

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Fixed at construction, so callers may read it without the lock.
  const std::string& companyId() const { return companyId_; }

  // Tasks, projects and comments.
  json issues();
  Answer<json> issue(std::string_view id);
  Answer<json> createIssue(const json& body);
  Answer<json> patchIssue(std::string_view id, const json& body);
  Answer<json> blockers(std::string_view id);
  Answer<json> comments(std::string_view id, bool oldestFirst);
  Answer<json> postComment(std::string_view id, const json& body);
  Answer<json> issueRuns(std::string_view id);
  Answer<json> issueActivity(std::string_view id);
  Answer<json> costSummary(std::string_view id);
  json projects();

  // Agents.
  json agents();
  Answer<json> agent(std::string_view id);
  Answer<json> patchAgent(std::string_view id, const json& body);
  Answer<json> setAgentStatus(std::string_view id, std::string_view status);
  Answer<json> wakeAgent(std::string_view id, const json& body);

  // Runs, dashboard, skills and workspaces.
  json companyRuns();
  Answer<std::string> runLog(std::string_view id);
  json dashboard();
  Answer<json> agentSkills(std::string_view id);
  Answer<json> syncSkills(std::string_view id, const json& body);
  json companySkills();
  Answer<json> importSkill(const json& body);
  json executionWorkspaces();
  Answer<json> closeReadiness(std::string_view id);

  // A copy of everything, in the seed file shape.
  Company snapshot();

 private:
  Task* findTask(std::string_view id);
  // A task named in a request's path: by id, or by identifier as the
  // control plane also accepts.
  Task* findTaskRef(std::string_view ref);
  json* findAgent(std::string_view id);
  std::string newId();
  std::string now();
  void record(const std::string& issueId, std::string action);
  json blockersOf(const Task& task);
  json skillsOf(const std::string& agentId);
  std::string nextIdentifier(const std::string& projectId);
  std::string agentName(const std::string& agentId);

  std::mutex mu_;
  Company company_;
  const std::string companyId_;
  Clock clock_;
  std::mt19937_64 rng_;
};

// True for the seven status words the control plane knows.
bool knownStatus(std::string_view status);

}  // namespace standin
