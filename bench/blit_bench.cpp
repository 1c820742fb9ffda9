// Full-screen blits through the whole Blt call until the engine is idle,
// each measured against memset or memcpy of the same destination bytes in the
// same run. The counter "vs_mem" is (memset or memcpy time) / (blit time):
// 1.0 means as fast as the C library moving the same bytes. An enlargement is
// also measured against the nearest-neighbour loop an application would
// write itself, from the same source into the same destination in the same
// run: "loop_vs_mem" is that loop against memcpy, "vs_loop" is (loop time) /
// (blit time), above 1.0 when the driver is the faster.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_system.h"

namespace orvo::bench {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

enum class Baseline { Memset, Memcpy };

uint32_t Width(const Rect& r) { return static_cast<uint32_t>(r.right - r.left); }
uint32_t Height(const Rect& r) { return static_cast<uint32_t>(r.bottom - r.top); }

// Nearest neighbour as an application writes it: each destination row that
// starts a new source row is widened pixel by pixel through a column table,
// and the rows after it that show the same source row are copies of it.
template <typename Pixel>
void PlainEnlarge(const uint8_t* source, int32_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                  uint8_t* target, int32_t targetPitch, uint32_t width, uint32_t height) {
    std::vector<uint32_t> column(width);
    for (uint32_t x = 0; x < width; ++x) column[x] = x * sourceWidth / width;
    const uint8_t* widened = nullptr;
    uint32_t widenedRow = sourceHeight;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = target + ptrdiff_t{y} * targetPitch;
        uint32_t sourceRow = y * sourceHeight / height;
        if (sourceRow == widenedRow) {
            std::memcpy(row, widened, size_t{width} * sizeof(Pixel));
            continue;
        }
        const uint8_t* from = source + ptrdiff_t{sourceRow} * sourcePitch;
        for (uint32_t x = 0; x < width; ++x) {
            Pixel p;
            std::memcpy(&p, from + size_t{column[x]} * sizeof(Pixel), sizeof p);
            std::memcpy(row + size_t{x} * sizeof(Pixel), &p, sizeof p);
        }
        widened = row;
        widenedRow = sourceRow;
    }
}

using PlainLoop = void (*)(const uint8_t*, int32_t, uint32_t, uint32_t, uint8_t*, int32_t, uint32_t, uint32_t);

PlainLoop PlainEnlargeFor(uint32_t bpp) {
    switch (bpp) {
        case 8: return PlainEnlarge<uint8_t>;
        case 16: return PlainEnlarge<uint16_t>;
        default: return PlainEnlarge<uint32_t>;
    }
}

struct BlitCase {
    uint32_t srcWidth, srcHeight;  // 0: no source (a fill)
    Rect dst;
    Rect src;
    uint32_t flags;
    bool sameSurface;
    bool keyed;
};

void RunBlit(benchmark::State& state, const BlitCase& c, Baseline baseline) {
    uint32_t bpp = static_cast<uint32_t>(state.range(0));
    BenchSystem s(DisplayMode{kWidth, kHeight, bpp, 0});
    SurfaceId dst = 0, src = 0;
    s.dd.CreateSurface(kWidth, kHeight, Placement::Video, &dst);
    if (c.srcWidth != 0 && !c.sameSurface) s.dd.CreateSurface(c.srcWidth, c.srcHeight, Placement::Video, &src);
    if (c.sameSurface) src = dst;

    BltFx fx;
    fx.fillColor = 0x5A5A5A5A;
    if (src != 0) {
        std::mt19937 random(1);
        SurfaceInfo info = s.dd.Describe(src);
        std::vector<uint8_t> pixels(size_t{info.width} * info.height * (bpp / 8));
        for (auto& b : pixels) b = static_cast<uint8_t>(random());
        if (c.keyed) {
            // About half the pixels carry the key, at random: no branch
            // predictor can guess which.
            fx.srcKey = 0;
            for (size_t p = 0; p < pixels.size(); p += bpp / 8)
                if (random() & 1) std::memset(&pixels[p], 0, bpp / 8);
        }
        s.dd.WritePixels(src, pixels);
    }

    SurfaceInfo d = s.dd.Describe(dst);
    size_t rowBytes = size_t{kWidth} * (bpp / 8);
    std::vector<uint8_t> source(rowBytes * kHeight, 0x33);
    uint8_t* target = s.system.Machine().Memory().Host(d.address);
    bool enlarges = src != 0 && (Width(c.src) != Width(c.dst) || Height(c.src) != Height(c.dst));
    PlainLoop plain = PlainEnlargeFor(bpp);
    double blitTime = 0, baselineTime = 0, loopTime = 0;
    const sim::Board& board = s.system.Board();
    uint64_t accessesBefore = board.RegisterReads() + board.RegisterWrites();
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint32_t result = s.dd.Blt(dst, &c.dst, src, src != 0 ? &c.src : nullptr, c.flags | DDBLT_WAIT, fx);
        s.WaitIdle(dst);
        auto t1 = Clock::now();
        if (result != DD_OK) state.SkipWithError("the blit failed");
        for (uint32_t y = 0; y < kHeight; ++y) {
            if (baseline == Baseline::Memset)
                std::memset(target + size_t{y} * d.pitch, 0x5A, rowBytes);
            else
                std::memcpy(target + size_t{y} * d.pitch, source.data() + y * rowBytes, rowBytes);
        }
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        blitTime += Seconds(t1 - t0);
        baselineTime += Seconds(t2 - t1);
        if (enlarges) {
            // The source's pixels wherever the driver keeps them now.
            SurfaceInfo from = s.dd.Describe(src);
            auto t3 = Clock::now();
            plain(s.system.Machine().Memory().Host(from.address) + ptrdiff_t{c.src.top} * from.pitch +
                      ptrdiff_t{c.src.left} * (bpp / 8),
                  from.pitch, Width(c.src), Height(c.src), target, d.pitch, kWidth, kHeight);
            benchmark::ClobberMemory();
            loopTime += Seconds(Clock::now() - t3);
        }
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rowBytes * kHeight));
    state.counters["vs_mem"] = baselineTime / blitTime;
    if (enlarges) {
        state.counters["loop_vs_mem"] = baselineTime / loopTime;
        state.counters["vs_loop"] = loopTime / blitTime;
    }
    // Register reads and writes per blit, the waits' polls included.
    state.counters["bus"] = static_cast<double>(board.RegisterReads() + board.RegisterWrites() - accessesBefore) /
                            static_cast<double>(state.iterations());
    RuntimeCounters counters = s.dd.Counters();
    state.counters["driver"] = static_cast<double>(counters.driverHandled);
    state.counters["software"] = static_cast<double>(counters.fallback);
}

const Rect kFull{0, 0, kWidth, kHeight};

void Fill(benchmark::State& state) {
    RunBlit(state, {0, 0, kFull, {}, DDBLT_COLORFILL, false, false}, Baseline::Memset);
}
void Copy(benchmark::State& state) {
    RunBlit(state, {kWidth, kHeight, kFull, kFull, DDBLT_ROP, false, false}, Baseline::Memcpy);
}
void OverlappingCopy(benchmark::State& state) {
    RunBlit(state, {kWidth, kHeight, Rect{1, 1, kWidth, kHeight}, Rect{0, 0, kWidth - 1, kHeight - 1}, DDBLT_ROP,
                    true, false},
            Baseline::Memcpy);
}
void Enlarge2x(benchmark::State& state) {
    RunBlit(state, {kWidth / 2, kHeight / 2, kFull, Rect{0, 0, kWidth / 2, kHeight / 2}, DDBLT_ROP, false, false},
            Baseline::Memcpy);
}
void Enlarge1_5x(benchmark::State& state) {
    RunBlit(state, {427, 320, kFull, Rect{0, 0, 427, 320}, DDBLT_ROP, false, false}, Baseline::Memcpy);
}
void SourceKeyedCopy(benchmark::State& state) {
    RunBlit(state, {kWidth, kHeight, kFull, kFull, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, false, true},
            Baseline::Memcpy);
}

#define ORVO_DEPTHS ->Arg(8)->Arg(16)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond)
BENCHMARK(Fill) ORVO_DEPTHS;
BENCHMARK(Copy) ORVO_DEPTHS;
BENCHMARK(OverlappingCopy) ORVO_DEPTHS;
BENCHMARK(Enlarge2x) ORVO_DEPTHS;
BENCHMARK(Enlarge1_5x) ORVO_DEPTHS;
BENCHMARK(SourceKeyedCopy) ORVO_DEPTHS;

}  // namespace
}  // namespace orvo::bench
