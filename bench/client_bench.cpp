// Decoding speed of the two largest answers the program reads: a run log at
// the 8 MiB cap and a company's task list.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tui/orvane/decode.hpp"
#include "tui/orvane/runlog.hpp"

namespace {

// Mostly text deltas, with a tool call, a message and turn events between.
std::string runLog8MiB() {
  const std::size_t target = 8 * 1024 * 1024;
  std::string log;
  log.reserve(target + 4096);
  auto line = [&](int i, const nlohmann::json& event) {
    nlohmann::json env = {{"ts", "2026-03-04T10:" + std::to_string(10 + i / 60 % 50) + ":" +
                                     std::to_string(10 + i % 50) + ".123Z"},
                          {"stream", "stdout"},
                          {"chunk", event.dump()}};
    log += env.dump();
    log += '\n';
  };
  for (int i = 0; log.size() < target; ++i) {
    switch (i % 40) {
      case 0:
        line(i, {{"type", "turn_start"}});
        break;
      case 1:
        line(i,
             {{"type", "message_start"},
              {"message",
               {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", "Planning"}}}}}}});
        break;
      case 20:
        line(i, {{"type", "tool_call"}, {"name", "bash"}, {"args", {{"cmd", "make -j2 test"}}}});
        break;
      case 39:
        line(i, {{"type", "turn_end"}});
        break;
      default:
        line(i, {{"type", "message_update"},
                 {"assistantMessageEvent",
                  {{"type", "text_delta"},
                   {"delta", i % 7 == 0 ? "the build passes.\n" : "checking the next file "}}}});
    }
  }
  log.resize(target);
  return log;
}

void BM_decodeRunLog_8MiB(benchmark::State& state) {
  const std::string log = runLog8MiB();
  for (auto _ : state) {
    auto entries = orvane::decodeRunLog(log);
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_decodeRunLog_8MiB)->Unit(benchmark::kMillisecond);

void BM_decodeIssues_1000(benchmark::State& state) {
  nlohmann::json issues = nlohmann::json::array();
  std::string description;
  while (description.size() < 2000) description += "Make the board show blockers. ";
  for (int i = 0; i < 1000; ++i) {
    issues.push_back(
        {{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000 + i)},
         {"identifier", "TSK-" + std::to_string(i)},
         {"title", "Task number " + std::to_string(i)},
         {"description", description},
         {"status", i % 3 == 0 ? "done" : "todo"},
         {"priority", "medium"},
         {"projectId", "p1"},
         {"parentId", nullptr},
         {"assigneeAgentId", "a1"},
         {"assigneeUserId", nullptr},
         {"updatedAt", "2026-03-04T10:11:12.000Z"},
         {"currentExecutionWorkspace",
          i % 2 ? nlohmann::json(nullptr) : nlohmann::json({{"cwd", "/w"}, {"branchName", "b"}})}});
  }
  const std::string text = issues.dump();
  for (auto _ : state) {
    auto decoded = orvane::decode::decodeJSON<std::vector<orvane::Issue>>(text);
    if (!decoded || decoded->size() != 1000) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_decodeIssues_1000)->Unit(benchmark::kMillisecond);

}  // namespace
