#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "term/style.hpp"
#include "tui/screens/board.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/theme.hpp"

namespace {

// A board of `n` tasks spread over the five groups, some blocked, some held by
// a person, with a chosen task that has runs, a cost and a check command.
std::unique_ptr<tui::boardModel> bigBoard(int n) {
  static constexpr const char* statuses[] = {"todo", "in_progress", "in_review", "blocked",
                                             "done", "backlog",     "cancelled"};
  orvane::Project project;
  project.ID = "bench";
  project.Name = "Bench";
  // No request is ever made: the view reads only the model.
  auto board = std::make_unique<tui::boardModel>(
      orvane::Client("http://127.0.0.1:9", "company", "token"), project, "/nowhere");
  for (int i = 0; i < n; ++i) {
    tui::Row r;
    r.Issue.ID = fmt::format("00000000-0000-4000-8000-{:012}", i);
    r.Issue.Identifier = fmt::format("BEN-{}", i);
    r.Issue.Title = fmt::format("Bench task {} with a title long enough to be cut somewhere", i);
    r.Issue.Status = statuses[i % 7];
    r.Issue.Description = tui::buildDescription("Do it.", "make test", "");
    if (i % 11 == 0) r.Issue.AssigneeUser = "local-board";
    r.Group = std::string(tui::groupOf(r.Issue.Status));
    r.Who = i % 3 ? "Builder" : "—";
    if (i % 5 == 0) {
      orvane::BlockerInfo b;
      b.UnresolvedCount = i % 2;
      b.AllBlockersDone = i % 2 == 0;
      b.BlockingIdentities = {fmt::format("BEN-{} done", i + 1)};
      r.Blocker = b;
    }
    board->rows.push_back(std::move(r));
  }
  std::stable_sort(board->rows.begin(), board->rows.end(), [](const auto& a, const auto& b) {
    auto pos = [](const std::string& g) {
      return std::find(tui::groupOrder.begin(), tui::groupOrder.end(), g) - tui::groupOrder.begin();
    };
    return pos(a.Group) < pos(b.Group);
  });
  board->loading = false;
  board->readAt = std::chrono::system_clock::now();
  board->cursor = 3;
  board->detailID = board->rows[3].Issue.ID;
  board->runs = {orvane::Run{
      .Status = "succeeded", .Source = "assignment", .StartedAt = "2026-01-05T10:11:12Z"}};
  board->cost = orvane::Cost{.CostCents = 42, .OutputTokens = 1200, .RunCount = 2};
  board->update(term::WindowSizeMsg{200, 60});
  return board;
}

// The whole board view, as drawn after every message, at 200 × 60.
void BM_boardView_500(benchmark::State& state) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  tui::active = tui::mocha;
  auto board = bigBoard(500);
  for (auto _ : state) benchmark::DoNotOptimize(board->view());
}
BENCHMARK(BM_boardView_500)->Unit(benchmark::kMicrosecond);

}  // namespace
