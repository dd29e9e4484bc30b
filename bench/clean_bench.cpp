// Cleaning speed: every text of every answer passes base::oneLine or
// base::multiLine, from a run log at the 8 MiB cap to the short fields of a
// task list, and nearly all of them are clean already.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tui/base/clean.hpp"

namespace {

constexpr std::size_t eightMiB = 8 * 1024 * 1024;

// `lines` repeated up to 8 MiB, cut at a character's start.
std::string repeatedTo8MiB(const std::vector<std::string>& lines) {
  std::string text;
  text.reserve(eightMiB + 256);
  for (std::size_t i = 0; text.size() < eightMiB; ++i) text += lines[i % lines.size()];
  while (text.size() > eightMiB) text.pop_back();
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xc0) text.pop_back();
  return text;
}

// Build and test output: ASCII lines.
const std::string& asciiLog() {
  static const std::string text = repeatedTo8MiB({
      "[ 12%] Building CXX object CMakeFiles/orvane.dir/tui/base/clean.cpp.o\n",
      "checking the next file before the build passes\n",
      "ok   github.com/shop/cart  0.412s  coverage: 81.2% of statements\n",
      "src/cart.ts(14,7): warning: 'total' is declared but never read.\n",
  });
  return text;
}

// An agent's prose: typographic punctuation, box drawing, a little CJK and
// emoji; all of it shares lead bytes with what cleaning drops (0xC2, 0xE2).
const std::string& proseLog() {
  static const std::string text = repeatedTo8MiB({
      "The cart’s total — after tax · before shipping — is “right” now…\n",
      "├── src/cart.ts   → 14 lines changed ✓\n",
      "└── README.md     © 2026, 20 °C, price 5 €\n",
      "注意: 日本語のテキストも正しく表示されます 🎉\n",
  });
  return text;
}

// The short fields of one task list answer: ids, names, times, status words
// and titles.
const std::vector<std::string>& fields() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
      out.push_back("3f2a9c1e-5b7d-4e8f-9a0b-" + std::to_string(100000000000 + i));
      out.push_back("TSK-" + std::to_string(i));
      out.push_back("in_progress");
      out.push_back("high");
      out.push_back("2026-03-04T10:12:13.123Z");
      out.push_back(i % 3 == 0 ? "Café checkout — fix the total" : "Fix the checkout total");
    }
    return out;
  }();
  return all;
}

void BM_multiLine_asciiLog_8MiB(benchmark::State& state) {
  const std::string& text = asciiLog();
  for (auto _ : state) {
    std::string out = base::multiLine(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_multiLine_asciiLog_8MiB)->Unit(benchmark::kMicrosecond);

void BM_multiLine_proseLog_8MiB(benchmark::State& state) {
  const std::string& text = proseLog();
  for (auto _ : state) {
    std::string out = base::multiLine(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_multiLine_proseLog_8MiB)->Unit(benchmark::kMicrosecond);

void BM_oneLine_fields_6000(benchmark::State& state) {
  const std::vector<std::string>& all = fields();
  for (auto _ : state) {
    for (const std::string& f : all) {
      std::string out = base::oneLine(f);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_oneLine_fields_6000)->Unit(benchmark::kMicrosecond);

}  // namespace
