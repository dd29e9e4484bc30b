#include "tui/orvane/agentrecord.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "tui/base/text.hpp"

namespace orvane {

namespace {

using nlohmann::json;

// The member `key` of `obj` when `obj` is an object that has it, else null.
const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A copy of the member `key` when it is an object, else an empty object.
json objectAt(const json& obj, std::string_view key) {
  const json* found = member(obj, key);
  return found && found->is_object() ? *found : json::object();
}

// A member found as text: a string as it stands, true or false as those
// words, a number in its shortest form; absent or null is empty. An object
// or a list shows as its JSON.
std::string asText(const json* v) {
  if (!v || v->is_null()) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return v->dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::optional<std::int64_t> budgetCents(std::string_view typed) {
  std::string_view digits = base::trimSpace(typed);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t cents = 0;
  auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cents);
  if (ec != std::errc{} || stop != digits.data() + digits.size()) return std::nullopt;
  return cents;
}

std::string settingValue(const json& record, std::string_view key) {
  if (key == "role" || key == "title") return asText(member(record, key));
  if (key == "model") return asText(member(objectAt(record, "adapterConfig"), "model"));
  if (key == "budget") {
    const json* cents = member(record, "budgetMonthlyCents");
    if (!cents || !cents->is_number()) return {};
    if (cents->is_number_integer()) return cents->dump();
    double whole = std::trunc(cents->get<double>());
    return whole == 0 ? "0" : fmt::format("{:.0f}", whole);
  }
  if (key == "heartbeat") {
    const json* runtime = member(record, "runtimeConfig");
    const json* beat = runtime ? member(*runtime, "heartbeat") : nullptr;
    return beat ? asText(member(*beat, "enabled")) : std::string();
  }
  return {};
}

std::expected<json, std::string> settingBody(const json& record, std::string_view field,
                                             const std::string& value) {
  if (field == "role" || field == "title") return json{{std::string(field), value}};
  if (field == "model") {
    // The whole adapter configuration goes back, so its other members stay.
    json adapter = objectAt(record, "adapterConfig");
    adapter["model"] = value;
    return json{{"adapterConfig", adapter}};
  }
  if (field == "budget") {
    auto cents = budgetCents(value);
    if (!cents) {
      return std::unexpected(
          fmt::format("a budget is a whole number of cents, not {}", base::quote(value)));
    }
    return json{{"budgetMonthlyCents", *cents}};
  }
  if (field == "heartbeat") {
    json runtime = objectAt(record, "runtimeConfig");
    json beat = objectAt(runtime, "heartbeat");
    const json* was = member(beat, "enabled");
    const bool old = was && was->is_boolean() && was->get<bool>();
    beat["enabled"] = value == "toggle" ? !old : value == "true";
    runtime["heartbeat"] = beat;
    return json{{"runtimeConfig", runtime}};
  }
  return std::unexpected(fmt::format("no setting {}", base::quote(field)));
}

}  // namespace orvane
