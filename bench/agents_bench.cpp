#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "standin/transcript.hpp"
#include "term/style.hpp"
#include "tui/orvane/runlog.hpp"
#include "tui/screens/agents.hpp"
#include "tui/ui/theme.hpp"

namespace {

constexpr std::size_t logBytes = 8 * 1024 * 1024;

// An agents screen at 200 × 50 on the log tab of a run whose transcript is
// 8 MiB, reached as the operator reaches it: "enter" on the run in the runs
// tab, then the log as its load delivers it.
std::unique_ptr<tui::agentsModel> agentsOnLog() {
  // No request is ever made: the view reads only the model.
  auto agents = std::make_unique<tui::agentsModel>(
      orvane::Client("http://127.0.0.1:9", "company", "token"), "/nowhere");
  agents->update(term::WindowSizeMsg{200, 50});
  agents->agents = {orvane::Agent{.ID = "a1", .Name = "Builder", .Status = "running"}};
  agents->names = {{"a1", "Builder"}};
  agents->runs = {orvane::AgentRun{.ID = "2d3c0001-0000-4000-8000-000000000001",
                                   .AgentID = "a1",
                                   .Status = "succeeded",
                                   .Source = "assignment",
                                   .StartedAt = "2026-01-05T10:11:12Z",
                                   .FinishedAt = "2026-01-05T10:37:12Z"}};
  agents->tab = tui::agentRunsTab;
  (void)agents->update(term::KeyMsg{"enter"});  // the load it asks for is not run

  std::string text = standin::transcriptOfSize(std::chrono::system_clock::now(), logBytes);
  auto entries = orvane::decodeRunLog(text);
  agents->update(
      tui::runLogMsg{agents->runs.front().ID, std::move(text), std::move(entries), std::nullopt});
  return agents;
}

// One drawing of the log tab, as after every message while it shows.
void BM_agentsLogTab_8MiB(benchmark::State& state) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  tui::active = tui::mocha;
  auto agents = agentsOnLog();
  if (agents->tab != tui::agentLogTab || agents->logText.size() != logBytes) {
    state.SkipWithError("the model is not on the log tab holding the whole log");
    return;
  }
  benchmark::DoNotOptimize(agents->view());
  for (auto _ : state) benchmark::DoNotOptimize(agents->view());
  state.counters["entries"] = static_cast<double>(agents->logEntries.size());
}
BENCHMARK(BM_agentsLogTab_8MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
