// The records as the control plane's answers carry them. Empty optional
// texts travel as null, as the service sends them.
#pragma once

#include "standin/company.hpp"

namespace standin {

json issueJSON(const Task& task, const std::string& companyId);
json projectJSON(const Project& project, const std::string& companyId);
json commentJSON(const Comment& comment);
json activityJSON(const Activity& activity);
// A run as a task's run list shows it: keyed "runId".
json issueRunJSON(const Run& run);
// A run as the company's heartbeat runs show it: keyed "id", with the task.
json agentRunJSON(const Run& run, const std::string& taskKey);
// A run as the store keeps it, transcript and costs included: the seed's shape.
json runRecordJSON(const Run& run);
json skillJSON(const Skill& skill);
// The milliseconds between a run's start and its end; 0 while running.
std::int64_t runtimeMs(const Run& run);

}  // namespace standin
