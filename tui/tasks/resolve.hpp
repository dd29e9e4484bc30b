// A task named the way an operator names one: its id or its identifier.
#pragma once

#include <string>

#include "tui/orvane/client.hpp"

namespace tui {

// A task id is tried directly; anything else, or an id the control plane
// does not answer for, is looked up by identifier or id in the whole list.
// Errors: "no task given: …" for an empty reference, the list's own failure,
// or "no task matches "REF"".
orvane::Result<orvane::Issue> resolveIssue(const orvane::Client& client, const std::string& ref);

}  // namespace tui
