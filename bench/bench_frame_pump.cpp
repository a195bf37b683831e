// The cost of one frame of the frame pump with a pool of idle tasks (each yields every
// frame), in nanoseconds per frame and per task.
#include <benchmark/benchmark.h>

#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_coros.h"
#include "platform/Clock.h"
#include "runtime/Task.h"

namespace {

lk::Task<> idle() {
  for (;;) co_await lk::yield();
}

void BM_FramePump(benchmark::State& state) {
  lk::VirtualClock clock;
  lk::Clock* previous = lk::setClock(&clock);
  const auto tasks = state.range(0);
  for (int64_t i = 0; i < tasks; ++i) lk::go(idle);
  lk::gUpdate();  // every task past its start
  for (auto _ : state) lk::gUpdate();
  // Seconds per task and frame, shown in the same unit as the frame's time.
  if (tasks > 0)
    state.counters["per_task"] = benchmark::Counter(
        static_cast<double>(tasks),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  lk::gCoros_Reset();
  lk::setClock(previous);
}

BENCHMARK(BM_FramePump)->Arg(0)->Arg(100)->Arg(10'000)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
