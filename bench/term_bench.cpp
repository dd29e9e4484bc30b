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

// One cell changed in a full frame: a cursor that blinks at the end of a
// line, drawn in reverse video, then not.
void BM_rendererOneCell_200x60(benchmark::State& state) {
  std::string base = screen(-1, 0);
  base.resize(base.rfind('\n') + 1);  // the last row holds the input
  std::string on = base + "> new task title\x1b[7m \x1b[0m";
  std::string off = base + "> new task title ";
  term::Renderer renderer;
  renderer.frame(on, 200, 60);
  bool flip = false;
  for (auto _ : state) {
    std::string bytes = renderer.frame(flip ? on : off, 200, 60);
    benchmark::DoNotOptimize(bytes);
    flip = !flip;
  }
}
BENCHMARK(BM_rendererOneCell_200x60);

}  // namespace
