// The layout of an agent's raw record as the control plane sends it: where
// each setting sits, and the update body that changes one. Kept as JSON, not
// decoded, so a save sends back the members this program does not know.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane {

// The budget as typed: ASCII digits alone, blanks around them allowed; none
// for anything else ("12.5", "12,50", "1e3", "-1", "+7", "") and for a
// number out of range.
std::optional<std::int64_t> budgetCents(std::string_view typed);

// The update body that sets `field` to `value` on an agent whose raw record
// is `record`, or the refusal to show.
std::expected<nlohmann::json, std::string> settingBody(const nlohmann::json& record,
                                                       std::string_view field,
                                                       const std::string& value);

// One setting's value in a raw record as text; empty when there is none.
std::string settingValue(const nlohmann::json& record, std::string_view key);

}  // namespace orvane
