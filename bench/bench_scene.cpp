// Building large trees of data that come from outside: a layout's siblings and a catalogue's
// fields. Each is measured at n and 4n in the same run; the fitted complexity (and the time
// per element at both sizes) shows whether the cost grows linearly or worse.
#include <benchmark/benchmark.h>

#include <string>

#include "catalog/CatalogueParser.h"
#include "platform/engine/Node.h"

namespace {

// Siblings added in assorted z-orders, then the drawing order read once.
void BM_AddSiblings(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    auto root = lk::engine::Node::create();
    for (int64_t i = 0; i < n; ++i)
      root->addChild(lk::engine::Node::create(), static_cast<int>((i * 7919) % 13) - 6);
    benchmark::DoNotOptimize(root->getChildren().front());
  }
  state.SetComplexityN(n);
  state.counters["per_child"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddSiblings)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

void BM_ParseFields(benchmark::State& state) {
  const auto n = state.range(0);
  std::string text = "catalogue m \"t\"\nmessage A 1\n";
  for (int64_t i = 0; i < n; ++i) text += "  f" + std::to_string(i) + " Int32\n";
  text += "count types=1 messages=1 fields=" + std::to_string(n) + "\n";
  for (auto _ : state) {
    auto p = lk::CatalogueParser::Parse(text, "bench.cat", nullptr);
    if (!p.ok()) state.SkipWithError(p.error.c_str());
    benchmark::DoNotOptimize(p.catalogue);
  }
  state.SetComplexityN(n);
  state.counters["per_field"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseFields)
    ->Arg(50'000)
    ->Arg(200'000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
