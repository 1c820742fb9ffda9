// The built-in demo without writing any file: frames of simulated display
// rendered per second of host time, on the native driver (Demo) and on the
// shipped DLL under the CPU emulator (DemoDll).
#include <benchmark/benchmark.h>

#include "bench/bench_system.h"
#include "tools/orvo/demo.h"

namespace orvo::bench {
namespace {

void RunDemo(benchmark::State& state, BenchDriver driver) {
    if (driver == BenchDriver::Dll && emu::BuiltDllPath().empty()) {
        state.SkipWithError("this configuration builds no DLL");
        return;
    }
    uint32_t frames = 0;
    for (auto _ : state) {
        BenchSystem s(DisplayMode{640, 480, 16, 1}, driver);
        demo::DemoOptions options;
        options.frames = static_cast<uint32_t>(state.range(0));
        if (demo::Run(s.dd, options, nullptr) != DD_OK) state.SkipWithError("the demo failed");
        frames += options.frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void Demo(benchmark::State& state) { RunDemo(state, BenchDriver::Native); }
void DemoDll(benchmark::State& state) { RunDemo(state, BenchDriver::Dll); }

BENCHMARK(Demo)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoDll)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo::bench
