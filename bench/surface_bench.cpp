// Creating many small video-memory surfaces through the whole CreateSurface
// call, then destroying them: the time per surface should not grow with how
// many are alive. The counter "vs_map" is the time of inserting as many keys
// into a std::map in the same run divided by the surfaces' time.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "bench/bench_system.h"

namespace orvo::bench {
namespace {

void CreateManySurfaces(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    double surfaceSeconds = 0, mapSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchSystem s(DisplayMode{320, 240, 8, 0});
        std::vector<SurfaceId> ids(count);
        state.ResumeTiming();
        Clock::time_point start = Clock::now();
        for (SurfaceId& id : ids) s.dd.CreateSurface(8, 8, Placement::Video, &id);
        surfaceSeconds += Seconds(Clock::now() - start);
        state.PauseTiming();
        for (SurfaceId id : ids) s.dd.Destroy(id);
        start = Clock::now();
        std::map<uint32_t, uint32_t> keys;
        for (uint32_t i = 0; i < count; ++i) keys.emplace(i * 2654435761u, i);
        benchmark::DoNotOptimize(keys);
        mapSeconds += Seconds(Clock::now() - start);
        state.ResumeTiming();
    }
    state.counters["us_per_surface"] = surfaceSeconds / static_cast<double>(state.iterations()) / count * 1e6;
    state.counters["vs_map"] = mapSeconds / surfaceSeconds;
}
BENCHMARK(CreateManySurfaces)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo::bench
