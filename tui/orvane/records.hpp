// The control plane's records as they travel in JSON. Field names follow the
// service's vocabulary; the JSON key of each field is noted beside it. Times
// stay RFC 3339 text as sent, money is whole cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// ---- Tasks, projects and comments ----

// Where a task is being worked on ("currentExecutionWorkspace").
struct IssueWorkspace {
  std::string CWD;       // "cwd"
  std::string Branch;    // "branchName"
  std::string BaseRef;   // "baseRef"
  std::string Strategy;  // "strategyType"
};

// One task.
struct Issue {
  std::string ID;                           // "id"
  std::string Description;                  // "description"
  std::string Identifier;                   // "identifier", e.g. TSK-160
  std::string Title;                        // "title"
  std::string Status;                       // "status"
  std::string Priority;                     // "priority"
  std::string ProjectID;                    // "projectId"
  std::string ParentID;                     // "parentId"
  std::string AssigneeAgent;                // "assigneeAgentId"
  std::string AssigneeUser;                 // "assigneeUserId"
  std::string UpdatedAt;                    // "updatedAt"
  std::optional<IssueWorkspace> Workspace;  // "currentExecutionWorkspace"
};

// The input of CreateTask; never read from JSON.
struct NewTask {
  std::string Title;
  std::string Description;
  std::string ProjectID;
};

struct WorkspaceStrategy {
  std::string Type;  // "type"
  std::string Base;  // "baseRef"
};

struct WorkspacePolicy {
  bool Enabled = false;        // "enabled"
  std::string DefaultMode;     // "defaultMode"
  WorkspaceStrategy Strategy;  // "workspaceStrategy"
};

struct ProjectWorkspace {
  std::string SourceType;  // "sourceType"
  std::string Cwd;         // "cwd"
  std::string DefaultRef;  // "defaultRef"
};

struct Project {
  std::string ID;                                           // "id"
  std::string Name;                                         // "name"
  std::string URLKey;                                       // "urlKey"
  std::string Status;                                       // "status"
  std::optional<WorkspacePolicy> ExecutionWorkspacePolicy;  // "executionWorkspacePolicy"
  std::vector<ProjectWorkspace> Workspaces;                 // "workspaces"
};

struct Comment {
  std::string ID;          // "id"
  std::string Body;        // "body"
  std::string AuthorType;  // "authorType"
  std::string AuthorID;    // "authorAgentId"
  std::string AuthorUser;  // "authorUserId"
  std::string CreatedAt;   // "createdAt"
};

// One line of a task's activity log.
struct Activity {
  std::string ID;         // "id"
  std::string ActorType;  // "actorType"
  std::string Action;     // "action"
  std::string CreatedAt;  // "createdAt"
};

// One run of an agent on a task.
struct Run {
  std::string ID;          // "runId" (not "id")
  std::string Status;      // "status"
  std::string Source;      // "invocationSource"
  std::string AgentID;     // "agentId"
  std::string StartedAt;   // "startedAt"
  std::string FinishedAt;  // "finishedAt", empty while running
  std::string ErrorCode;   // "errorCode"
};

// The spend on one task.
struct Cost {
  std::int64_t CostCents = 0;     // "costCents"
  std::int64_t InputTokens = 0;   // "inputTokens"
  std::int64_t OutputTokens = 0;  // "outputTokens"
  std::int64_t RunCount = 0;      // "runCount"
  std::int64_t RuntimeMs = 0;     // "runtimeMs"
};

// The wire shape of the blocker diagnosis.
struct BlockerReadiness {
  bool AllBlockersDone = false;             // "allBlockersDone"
  bool DependencyReady = false;             // "isDependencyReady"
  std::int64_t UnresolvedBlockerCount = 0;  // "unresolvedBlockerCount"
};

struct BlockerItem {
  std::string Identifier;  // "identifier"
  std::string Title;       // "title"
  std::string Status;      // "status"
};

struct blockerResponse {
  std::string Diagnosis;              // "diagnosis"
  BlockerReadiness Readiness;         // "readiness"
  std::vector<BlockerItem> Blockers;  // "blockers"
};

// What the program keeps of a blocker diagnosis; built by Client::Blockers.
struct BlockerInfo {
  std::string IssueID;
  std::int64_t UnresolvedCount = 0;
  bool AllBlockersDone = false;
  bool DependencyReady = false;
  std::string Diagnosis;
  std::vector<std::string> BlockingIdentities;  // "TSK-12 in_progress", in answer order
};

// ---- Agents, runs, dashboard, skills and workspaces ----

struct Agent {
  std::string ID;                // "id"
  std::string Name;              // "name"
  std::string Status;            // "status"
  std::int64_t BudgetCents = 0;  // "budgetMonthlyCents"
  std::int64_t SpentCents = 0;   // "spentMonthlyCents"
};

// The task a heartbeat run worked on ("contextSnapshot").
struct RunSnapshot {
  std::string IssueID;  // "issueId"
  std::string TaskKey;  // "taskKey"
};

// One heartbeat run of an agent in the company.
struct AgentRun {
  std::string ID;                    // "id"
  std::string AgentID;               // "agentId"
  std::string Status;                // "status"
  std::string Source;                // "invocationSource"
  std::string StartedAt;             // "createdAt" (not "startedAt")
  std::string FinishedAt;            // "finishedAt"
  std::string ErrorCode;             // "errorCode"
  std::string LastOutputAt;          // "lastOutputAt"
  std::int64_t LastOutputBytes = 0;  // "lastOutputBytes"
  RunSnapshot Snapshot;              // "contextSnapshot"
};

struct DashboardAgents {
  std::int64_t Active = 0;   // "active"
  std::int64_t Running = 0;  // "running"
  std::int64_t Paused = 0;   // "paused"
  std::int64_t Error = 0;    // "error"
};

struct DashboardTasks {
  std::int64_t Open = 0;        // "open"
  std::int64_t InProgress = 0;  // "inProgress"
  std::int64_t Blocked = 0;     // "blocked"
  std::int64_t Done = 0;        // "done"
};

struct DashboardCosts {
  std::int64_t MonthSpendCents = 0;      // "monthSpendCents"
  std::int64_t MonthBudgetCents = 0;     // "monthBudgetCents"
  double MonthUtilizationPercent = 0.0;  // "monthUtilizationPercent"
};

struct DashboardBudgets {
  std::int64_t ActiveIncidents = 0;  // "activeIncidents"
  std::int64_t PausedAgents = 0;     // "pausedAgents"
  std::int64_t PausedProjects = 0;   // "pausedProjects"
};

struct RunActivityDay {
  std::string Date;            // "date"
  std::int64_t Total = 0;      // "total"
  std::int64_t Succeeded = 0;  // "succeeded"
  std::int64_t Failed = 0;     // "failed"
};

// The company's figures.
struct Dashboard {
  DashboardAgents Agents;                   // "agents"
  DashboardTasks Tasks;                     // "tasks"
  DashboardCosts Costs;                     // "costs"
  std::int64_t PendingApprovals = 0;        // "pendingApprovals"
  DashboardBudgets Budgets;                 // "budgets"
  std::vector<RunActivityDay> RunActivity;  // "runActivity"
};

struct AgentSkillEntry {
  std::string Key;          // "key"
  std::string RuntimeName;  // "runtimeName"
  std::string State;        // "state"
};

// The skills of one agent.
struct AgentSkills {
  std::vector<std::string> DesiredSkills;  // "desiredSkills"
  std::vector<AgentSkillEntry> Entries;    // "entries"
};

// One skill in the company library.
struct CompanySkill {
  std::string Key;         // "key"
  std::string Slug;        // "slug"
  std::string Name;        // "name"
  std::string SourceType;  // "sourceType"
};

// One worktree the control plane made for a task.
struct ExecutionWorkspace {
  std::string ID;             // "id"
  std::string Name;           // "name"
  std::string ProjectID;      // "projectId"
  std::string SourceIssueID;  // "sourceIssueId"
  std::string BranchName;     // "branchName"
  std::string BaseRef;        // "baseRef"
  std::string ProviderType;   // "providerType"
  std::string ProviderRef;    // "providerRef"
  std::string Mode;           // "mode"
  std::string Status;         // "status"
  std::string DeliveryState;  // "deliveryState"
  std::string Cwd;            // "cwd"
  std::string LastUsedAt;     // "lastUsedAt"
};

struct CloseReadinessGit {
  std::string RepoRoot;                  // "repoRoot"
  std::string WorkspacePath;             // "workspacePath"
  std::string BranchName;                // "branchName"
  std::string BaseRef;                   // "baseRef"
  bool HasDirtyTrackedFiles = false;     // "hasDirtyTrackedFiles"
  bool HasUntrackedFiles = false;        // "hasUntrackedFiles"
  std::int64_t DirtyEntryCount = 0;      // "dirtyEntryCount"
  std::int64_t UntrackedEntryCount = 0;  // "untrackedEntryCount"
  std::int64_t AheadCount = 0;           // "aheadCount"
  std::int64_t BehindCount = 0;          // "behindCount"
  bool IsMergedIntoBase = false;         // "isMergedIntoBase"
  bool CreatedByRuntime = false;         // "createdByRuntime"
};

// Whether a workspace can be closed.
struct CloseReadiness {
  std::string State;                         // "state"
  std::string DeliveryState;                 // "deliveryState"
  std::vector<std::string> BlockingReasons;  // "blockingReasons"
  std::vector<std::string> Warnings;         // "warnings"
  CloseReadinessGit Git;                     // "git"
};

}  // namespace orvane
