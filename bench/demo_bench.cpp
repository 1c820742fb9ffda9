// The built-in demo without writing any file: frames of simulated display
// rendered per second of host time, on the native driver (Demo), on the
// shipped DLL under the CPU emulator (DemoDll), and on the DLL reporting
// every block it runs for --coverage (DemoDllCoverage).
#include <benchmark/benchmark.h>

#include "bench/bench_system.h"
#include "tools/orvo/demo.h"

namespace orvo::bench {
namespace {

void RunDemo(benchmark::State& state, BenchDriver driver, bool coverage = false) {
    if (driver == BenchDriver::Dll && emu::BuiltDllPath().empty()) {
        state.SkipWithError("this configuration builds no DLL");
        return;
    }
    uint32_t frames = 0;
    emu::BlockCoverage blocks(coverage ? emu::PeImage::Read(emu::BuiltDllPath()).ImageBytes() : 0);
    for (auto _ : state) {
        BenchSystem s(DisplayMode{640, 480, 16, 1}, driver, coverage ? &blocks : nullptr);
        demo::DemoOptions options;
        options.frames = static_cast<uint32_t>(state.range(0));
        if (demo::Run(s.dd, options, nullptr) != DD_OK) state.SkipWithError("the demo failed");
        frames += options.frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void Demo(benchmark::State& state) { RunDemo(state, BenchDriver::Native); }
void DemoDll(benchmark::State& state) { RunDemo(state, BenchDriver::Dll); }
void DemoDllCoverage(benchmark::State& state) { RunDemo(state, BenchDriver::Dll, true); }

BENCHMARK(Demo)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoDll)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoDllCoverage)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo::bench
