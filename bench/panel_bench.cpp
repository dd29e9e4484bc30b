/*
 * Times one render of a full-screen focused panel at 200 × 60, with a four-tab strip and 58 styled
 * body rows, after fixing true colour and the mocha theme so every run styles text the same way.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "term/style.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace {

// A full-screen focused panel with a tab strip and a body of coloured lines,
// as the board draws it every frame.
void BM_panelRender_200x60(benchmark::State& state) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  tui::active = tui::mocha;
  // These point into the active theme, so they must be taken after it is set to mocha, or the rows
  // would carry another theme's colours.
  const std::string* colours[] = {&tui::active.Text,    &tui::active.Muted,   &tui::active.Info,
                                  &tui::active.Success, &tui::active.Warning, &tui::active.Error};
  std::vector<std::string> body;
  // Colour cycles over six entries and the pill over two statuses: row 7 gets 7 % 6 = 1, Muted,
  // and 7 % 2 = 1, "in_progress".
  for (int i = 0; i < 58; ++i) {
    auto row = term::Style{.fg = *colours[i % 6]}.render(fmt::format("TSK-{:<4} ", i)) +
               tui::statusPill(i % 2 ? "in_progress" : "done") + " " +
               tui::paletteMutedStyle().render(
                   fmt::format("a task title that says what to do, line {}", i));
    body.push_back(std::move(row));
  }
  tui::panel p{.title = "Board",
               .tabs = {"tasks", "runs", "needs you", "log"},
               .active = 1,
               .focused = true,
               .width = 200,
               .height = 60};
  // Only the render is timed; the body and panel are built once above.
  for (auto _ : state) benchmark::DoNotOptimize(tui::render(p, body));
}
BENCHMARK(BM_panelRender_200x60);

}  // namespace
