// Reading the control plane's answers into records with simdjson. One helper
// per field kind: an absent or null key leaves the zero value, a value of the
// wrong JSON type fails the whole answer. Texts are cleaned as they are read
// (escape sequences and control characters dropped), so no screen ever gets
// a byte that could act on the terminal.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <simdjson.h>

#include "tui/orvane/client.hpp"
#include "tui/orvane/jsontext.hpp"
#include "tui/orvane/records.hpp"

namespace orvane::decode {

using simdjson::error_code;
using simdjson::dom::element;

// Cleaned to one line: tabs and line breaks become spaces.
error_code value(element e, std::string& out);

// A text with lines (a task's description, a comment's body): line breaks
// stay as "\n", tabs become spaces.
struct multiLineText {
  std::string& out;
};
error_code value(element e, multiLineText text);

error_code value(element e, std::int64_t& out);
error_code value(element e, bool& out);
error_code value(element e, double& out);

error_code value(element e, IssueWorkspace& out);
error_code value(element e, orvane::Issue& out);
error_code value(element e, WorkspaceStrategy& out);
error_code value(element e, WorkspacePolicy& out);
error_code value(element e, ProjectWorkspace& out);
error_code value(element e, Project& out);
error_code value(element e, Comment& out);
error_code value(element e, orvane::Activity& out);
error_code value(element e, Run& out);
error_code value(element e, Cost& out);
error_code value(element e, BlockerReadiness& out);
error_code value(element e, BlockerItem& out);
error_code value(element e, blockerResponse& out);
error_code value(element e, Agent& out);
error_code value(element e, RunSnapshot& out);
error_code value(element e, AgentRun& out);
error_code value(element e, DashboardAgents& out);
error_code value(element e, DashboardTasks& out);
error_code value(element e, DashboardCosts& out);
error_code value(element e, DashboardBudgets& out);
error_code value(element e, RunActivityDay& out);
error_code value(element e, Dashboard& out);
error_code value(element e, AgentSkillEntry& out);
error_code value(element e, orvane::AgentSkills& out);
error_code value(element e, CompanySkill& out);
error_code value(element e, ExecutionWorkspace& out);
error_code value(element e, CloseReadinessGit& out);
error_code value(element e, CloseReadiness& out);

// The answer of ImportSkill.
struct importResponse {
  std::vector<CompanySkill> Imported;  // "imported"
};
error_code value(element e, importResponse& out);

// The object shape of the execution-workspaces answer.
struct workspacesResponse {
  std::vector<ExecutionWorkspace> Workspaces;  // "workspaces"
  std::vector<ExecutionWorkspace> Data;        // "data"
};
error_code value(element e, workspacesResponse& out);

template <class T>
error_code value(element e, std::optional<T>& out) {
  if (e.is_null()) return simdjson::SUCCESS;
  T item{};
  if (auto err = value(e, item)) return err;
  out = std::move(item);
  return simdjson::SUCCESS;
}

template <class T>
error_code value(element e, std::vector<T>& out) {
  if (e.is_null()) return simdjson::SUCCESS;
  simdjson::dom::array items;
  if (auto err = e.get_array().get(items)) return err;
  out.clear();
  out.reserve(items.size());
  for (element item : items) {
    T decoded{};
    if (auto err = value(item, decoded)) return err;
    out.push_back(std::move(decoded));
  }
  return simdjson::SUCCESS;
}

// The member `key` of an object into `out`; absent leaves `out` as it is.
// `out` is a record's member, or a wrapper such as multiLineText around one.
template <class T>
error_code field(simdjson::dom::object obj, std::string_view key, T&& out) {
  element member;
  auto err = obj.at_key(key).get(member);
  if (err == simdjson::NO_SUCH_FIELD) return simdjson::SUCCESS;
  if (err) return err;
  return value(member, out);
}

// Parses `text` and reads it as a T. Invalid UTF-8 and lone surrogates in
// strings read as U+FFFD; every other fault fails the answer.
template <class T>
std::expected<T, std::string> decodeJSON(std::string_view text) {
  simdjson::dom::parser parser;
  element root;
  if (auto err = jsontext::parse(parser, text).get(root)) {
    return std::unexpected(std::string(simdjson::error_message(err)));
  }
  T out{};
  if (auto err = value(root, out)) {
    return std::unexpected(std::string(simdjson::error_message(err)));
  }
  return out;
}

}  // namespace orvane::decode

namespace orvane {

template <class T>
Result<T> Client::getJSON(std::string_view method, std::string_view path,
                          const nlohmann::json* body) const {
  auto answer = doRequest(method, path, body);
  if (!answer) return std::unexpected(answer.error());
  if (answer->empty()) return T{};
  auto decoded = decode::decodeJSON<T>(*answer);
  if (!decoded) {
    return std::unexpected(
        Error{fmt::format("{} {} returned unreadable JSON: {}", method, path, decoded.error())});
  }
  return std::move(*decoded);
}

}  // namespace orvane
