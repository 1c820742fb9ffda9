// DirectDraw's COM layer against the runtime it stands on, on the native
// driver: the same small colour fill asked of the runtime directly
// (RuntimeFill) and through an interface pointer in a program's memory, its
// effects record read from there (ComFill). The ratio is what the layer costs
// a call: finding the object, reading and checking what the program passed.
#include <benchmark/benchmark.h>

#include "bench/bench_system.h"
#include "ddraw/guest_records.h"
#include "ddraw/program.h"
#include "tests/plain_guest.h"

namespace orvo::bench {
namespace {

namespace g = ddraw::guest;
constexpr DisplayMode kMode{320, 240, 16, 0};
constexpr uint32_t kSide = 16;

void RuntimeFill(benchmark::State& state) {
    BenchSystem s(kMode);
    SurfaceId surface = 0;
    if (s.dd.CreateSurface(kSide, kSide, Placement::Video, &surface) != DD_OK) return state.SkipWithError("no surface");
    BltFx fx;
    fx.fillColor = 0x1234;
    for (auto _ : state)
        if (s.dd.Blt(surface, nullptr, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, fx) != DD_OK)
            return state.SkipWithError("the fill was refused");
}

void ComFill(benchmark::State& state) {
    BenchSystem s(kMode);
    test::PlainGuest guest(s.system);
    ddraw::Program program(guest, s.dd);
    auto put = [&](const auto& value) {
        uint32_t block = guest.Allocate(sizeof value);
        guest.Write(block, &value, sizeof value);
        return block;
    };
    uint32_t out = put(uint32_t{0});
    program.Call(ddraw::ExportEntry(ddraw::Export::DirectDrawCreate), {0, out, 0});
    uint32_t dd = guest.U32(out);
    program.Call(ddraw::MethodEntry(ddraw::Interface::IDirectDraw, 20), {dd, 1, g::DDSCL_NORMAL});
    g::DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = g::DDSD_CAPS | g::DDSD_WIDTH | g::DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = g::DDSCAPS_OFFSCREENPLAIN | g::DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = desc.dwHeight = kSide;
    if (program.Call(ddraw::MethodEntry(ddraw::Interface::IDirectDraw, 6), {dd, put(desc), out, 0}) != DD_OK)
        return state.SkipWithError("no surface");
    uint32_t surface = guest.U32(out);
    g::DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x1234;
    const std::vector<uint32_t> args = {surface, 0, 0, 0, g::DDBLT_COLORFILL | g::DDBLT_WAIT, put(fx)};
    const uint32_t blt = ddraw::MethodEntry(ddraw::Interface::IDirectDrawSurface, 5);
    for (auto _ : state)
        if (program.Call(blt, args) != DD_OK) return state.SkipWithError("the fill was refused");
}

}  // namespace

BENCHMARK(RuntimeFill);
BENCHMARK(ComFill);

}  // namespace orvo::bench
