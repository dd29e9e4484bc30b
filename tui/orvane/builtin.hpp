// Values compiled into the program. The stand-in control plane's demo company
// uses the same ones, so the defaults work against it.
#pragma once

#include <string_view>

namespace orvane {

// The company used when ORVANE_COMPANY_ID is not set.
inline constexpr std::string_view builtInCompanyID = "6f1c2a7e-3b4d-4e8f-9a0b-1c2d3e4f5a6b";

// Where the control plane is looked for when ORVANE_API_URL is not set and
// nothing answers on the loopback address.
inline constexpr std::string_view loopbackURL = "http://127.0.0.1:3100";
inline constexpr std::string_view fallbackURL = "http://orvane.lan:3100";

// The agent named Builder: the default assignee of new tasks.
inline constexpr std::string_view builderAgentID = "8a3e5f21-7c4b-4d9e-b6a2-5e1f0c9d8b7a";

}  // namespace orvane
