#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "term/renderer.hpp"

namespace {

// A 200 × 60 screen of coloured lines, as a busy board draws it.
std::string screen(int changedRow, int generation) {
  std::string view;
  for (int row = 0; row < 60; ++row) {
    if (row) view += '\n';
    std::string text = fmt::format("{:3} task ORV-{:04} in progress  agent-{} ", row, row * 7,
                                   row == changedRow ? generation : 0);
    while (text.size() < 190) text += "· detail ";
    view +=
        fmt::format("\x1b[38;2;200;180;{}m{}\x1b[0m \x1b[1m{:>8}\x1b[0m", row * 4, text, "12m3s");
  }
  return view;
}

// One changed line in a full frame: the cost of a typical redraw.
void BM_rendererFrame_200x60(benchmark::State& state) {
  std::string a = screen(30, 1);
  std::string b = screen(30, 2);
  term::Renderer renderer;
  renderer.frame(a, 200, 60);
  bool flip = false;
  for (auto _ : state) {
    std::string bytes = renderer.frame(flip ? a : b, 200, 60);
    benchmark::DoNotOptimize(bytes);
    flip = !flip;
  }
}
BENCHMARK(BM_rendererFrame_200x60);

}  // namespace
