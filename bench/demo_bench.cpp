// The built-in demo without writing any file: frames of simulated display
// rendered per second of host time.
#include <benchmark/benchmark.h>

#include "bench/bench_system.h"
#include "tools/orvo/demo.h"

namespace orvo::bench {
namespace {

void Demo(benchmark::State& state) {
    uint32_t frames = 0;
    for (auto _ : state) {
        BenchSystem s(DisplayMode{640, 480, 16, 1});
        demo::DemoOptions options;
        options.frames = static_cast<uint32_t>(state.range(0));
        if (demo::Run(s.dd, options, nullptr) != DD_OK) state.SkipWithError("the demo failed");
        frames += options.frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

BENCHMARK(Demo)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo::bench
