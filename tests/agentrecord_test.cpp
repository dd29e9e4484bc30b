// The agent's raw record: where each setting is read from, and the update
// body that changes one.
#include "tui/orvane/agentrecord.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Each setting name maps to one place in the record; a missing, null or wrongly typed value reads
// as the empty string.
TEST(AgentSettingValues, ReadFromTheRawRecord) {
  const json record = {
      {"role", "qa"},
      {"title", nullptr},
      {"budgetMonthlyCents", -12.9},
      {"adapterConfig", {{"model", 4.5}, {"command", "pi"}}},
      {"runtimeConfig", {{"heartbeat", {{"enabled", true}}}}},
  };
  EXPECT_EQ(orvane::settingValue(record, "role"), "qa");
  EXPECT_EQ(orvane::settingValue(record, "title"), "");
  // A numeric budget is cut toward zero, so -12.9 reads "-12" and 0.5 reads "0"; a budget held as
  // text reads empty.
  EXPECT_EQ(orvane::settingValue(record, "budget"), "-12");
  // The model comes from adapterConfig, and a number there is printed as is, so 4.5 reads "4.5".
  EXPECT_EQ(orvane::settingValue(record, "model"), "4.5");
  // The heartbeat reads runtimeConfig.heartbeat.enabled, so a heartbeat that is a bare false reads
  // empty.
  EXPECT_EQ(orvane::settingValue(record, "heartbeat"), "true");
  EXPECT_EQ(orvane::settingValue(record, "other"), "");
  EXPECT_EQ(orvane::settingValue(json{{"budgetMonthlyCents", 0.5}}, "budget"), "0");
  EXPECT_EQ(orvane::settingValue(json{{"budgetMonthlyCents", "12"}}, "budget"), "");
  EXPECT_EQ(orvane::settingValue(json{{"adapterConfig", "pi"}}, "model"), "");
  EXPECT_EQ(orvane::settingValue(json{{"runtimeConfig", {{"heartbeat", false}}}}, "heartbeat"), "");
  EXPECT_EQ(orvane::settingValue(json(), "role"), "");

  // A heartbeat set from text: "true" turns it on, anything else off.
  EXPECT_EQ(orvane::settingBody(record, "heartbeat", "true")->dump(),
            R"({"runtimeConfig":{"heartbeat":{"enabled":true}}})");
  EXPECT_EQ(orvane::settingBody(record, "heartbeat", "yes")->dump(),
            R"({"runtimeConfig":{"heartbeat":{"enabled":false}}})");
  // A runtimeConfig that is not an object, 3 here, gives way to a fresh nested object, and
  // "toggle" then yields enabled true.
  EXPECT_EQ(orvane::settingBody(json{{"runtimeConfig", 3}}, "heartbeat", "toggle")->dump(),
            R"({"runtimeConfig":{"heartbeat":{"enabled":true}}})");
}

}  // namespace
