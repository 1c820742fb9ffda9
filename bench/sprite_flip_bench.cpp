// The flipping animation as a program draws it: sprite_flip.exe under the
// CPU emulator, on the native driver (SpriteFlip) and on the shipped DLL
// (SpriteFlipDll), drawing a run of frames (a fill, colour-keyed sprites, a
// stretch, a flip each) and checking the first and the last.
// "frames_per_second" is frames drawn per second of host time, the program's
// start and end included; "vs_mem" is the time memcpy takes to move a
// frame's bytes (320 x 240 at 16 bits per pixel) in the same run, divided by
// the time the program takes for a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_system.h"
#include "ddraw/ddraw_module.h"
#include "winapi/process.h"

namespace orvo::bench {
namespace {

constexpr size_t kFrameBytes = 320 * 240 * 2;

void RunSpriteFlip(benchmark::State& state, BenchDriver kind) {
    if (*ORVO_PROGRAMS_DIR == '\0') return state.SkipWithError("this configuration builds no programs");
    if (kind == BenchDriver::Dll && emu::BuiltDllPath().empty())
        return state.SkipWithError("this configuration builds no DLL");
    const auto frames = static_cast<uint64_t>(state.range(0));
    std::vector<uint8_t> from(kFrameBytes, 0x5A), to(kFrameBytes);
    double programTime = 0, baselineTime = 0;
    for (auto _ : state) {
        HostSystem system;
        std::unique_ptr<DriverModule> driver =
            kind == BenchDriver::Dll
                ? std::unique_ptr<DriverModule>(std::make_unique<emu::EmulatedDriver>(system, emu::BuiltDllPath()))
                : std::make_unique<NativeDriver>(system);
        DirectDraw dd(system, *driver);
        if (dd.Initialize() != DD_OK) return state.SkipWithError("the driver did not initialise");
        winapi::ProcessOptions options;
        options.program = std::string(ORVO_PROGRAMS_DIR) + "/sprite_flip.exe";
        options.arguments = {std::to_string(frames), std::to_string(frames)};  // checks the first and the last
        options.system = &system;
        options.directDraw = &dd;
        options.modules.Add(ddraw::DirectDrawModule());
        options.output = [](int, std::string_view) {};
        options.debugOutput = [](std::string_view) {};
        winapi::Process process(std::move(options));
        auto t0 = Clock::now();
        const uint32_t status = process.Run();
        auto t1 = Clock::now();
        if (status != 0) return state.SkipWithError("the program failed");
        for (uint64_t f = 0; f < frames; ++f) {
            from[f % kFrameBytes] = static_cast<uint8_t>(f);
            std::memcpy(to.data(), from.data(), kFrameBytes);
            benchmark::ClobberMemory();
        }
        auto t2 = Clock::now();
        programTime += Seconds(t1 - t0);
        baselineTime += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    const double drawn = static_cast<double>(frames * state.iterations());
    state.counters["frames_per_second"] = drawn / programTime;
    state.counters["vs_mem"] = baselineTime / programTime;
}

void SpriteFlip(benchmark::State& state) { RunSpriteFlip(state, BenchDriver::Native); }
void SpriteFlipDll(benchmark::State& state) { RunSpriteFlip(state, BenchDriver::Dll); }

BENCHMARK(SpriteFlip)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SpriteFlipDll)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo::bench
