#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "standin/transcript.hpp"
#include "term/style.hpp"
#include "tui/orvane/runlog.hpp"
#include "tui/screens/work.hpp"
#include "tui/ui/theme.hpp"

namespace {

constexpr std::size_t logBytes = 8 * 1024 * 1024;

// A work screen at 200 × 50 on the log tab of a run whose transcript is
// 8 MiB of line-delimited JSON, reached the way an operator reaches it:
// "enter" on the run, then the log as the run-log load delivers it.
std::unique_ptr<tui::workModel> workOnLog() {
  // No request is ever made: the view reads only the model.
  auto work = std::make_unique<tui::workModel>(
      orvane::Client("http://127.0.0.1:9", "company", "token"), "/nowhere", "TSK-1");
  work->update(term::WindowSizeMsg{200, 50});
  work->task.ID = "00000000-0000-4000-8000-000000000001";
  work->task.Identifier = "TSK-1";
  work->task.Title = "Bound the request body";
  work->runs = {orvane::Run{.ID = "2d3c0001-0000-4000-8000-000000000001",
                            .Status = "succeeded",
                            .Source = "assignment",
                            .StartedAt = "2026-01-05T10:11:12Z",
                            .FinishedAt = "2026-01-05T10:37:12Z"}};
  work->readAt = std::chrono::system_clock::now();
  (void)work->update(term::KeyMsg{"enter"});  // the load it asks for is not run

  std::string text = standin::transcriptOfSize(std::chrono::system_clock::now(), logBytes);
  auto entries = orvane::decodeRunLog(text);
  work->update(
      tui::runLogMsg{work->runs.front().ID, std::move(text), std::move(entries), std::nullopt});
  return work;
}

// One drawing of the log tab, as after every message while it shows.
void BM_workLogTab_8MiB(benchmark::State& state) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  tui::active = tui::mocha;
  auto work = workOnLog();
  if (work->tab != tui::logTab || work->logText.size() != logBytes) {
    state.SkipWithError("the model is not on the log tab holding the whole log");
    return;
  }
  benchmark::DoNotOptimize(work->view());
  for (auto _ : state) benchmark::DoNotOptimize(work->view());
  state.counters["entries"] = static_cast<double>(work->logEntries.size());
}
BENCHMARK(BM_workLogTab_8MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
