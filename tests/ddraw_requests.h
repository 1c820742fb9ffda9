// Requests made of the driver the way DirectDraw makes them: parameter records
// in DirectDraw's record memory, callbacks reached through the published
// tables. Also a log of the driver's allocations and releases, and a compact
// view of the register trace in which a wait reads as one access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "driver_fixture.h"
#include "hal/ddraw_records.h"
#include "platform/host_binding.h"
#include "standins/surface_records.h"
#include "surface/surface_private.h"

namespace orvo::test {

// A value DirectDraw left in a field the driver must not write.
constexpr uint32_t kUntouched = 0x5EED5EED;

// One allocation or release the driver asked the platform for.
struct SeamCall {
    enum Kind { GlobalAlloc, GlobalFree, VidMemAlloc, VidMemFree };
    Kind kind;
    uint32_t value;  // the size asked for, or the address released
    bool operator==(const SeamCall&) const = default;
};

inline void PrintTo(const SeamCall& call, std::ostream* os) {
    static const char* const kNames[] = {"GlobalAlloc", "GlobalFree", "VidMemAlloc", "VidMemFree"};
    *os << kNames[call.kind] << "(0x" << std::hex << call.value << std::dec << ")";
}

// Sits between the driver and the host system while it lives: passes every
// call on and logs the allocations and releases, together with what a watched
// surface's global record holds at each video-memory allocation.
class SeamLog : public host::Platform {
public:
    struct BlockRequest {
        uint32_t fpVidMem;
        uint32_t blockSizeX;
        uint32_t blockSizeY;
        bool operator==(const BlockRequest&) const = default;
    };

    SeamLog(HostSystem& system, DriverModule& driver, uint32_t watchedGlobal = 0)
        : system_(system), watched_(watchedGlobal), route_(system, driver, *this) {}

    std::vector<SeamCall> calls;
    std::vector<BlockRequest> seenAtVidMemAlloc;

    uint8_t* Arena() override { return system_.Arena(); }
    uint32_t ReadRegister(uint32_t address) override { return system_.ReadRegister(address); }
    void WriteRegister(uint32_t address, uint32_t value) override {
        system_.WriteRegister(address, value);
    }
    uint32_t MapSLFix(uint32_t segmented) override { return system_.MapSLFix(segmented); }
    uint32_t DisableThreadLibraryCalls(uint32_t module) override {
        return system_.DisableThreadLibraryCalls(module);
    }
    uint32_t GlobalAlloc(uint32_t flags, uint32_t bytes) override {
        calls.push_back({SeamCall::GlobalAlloc, bytes});
        return system_.GlobalAlloc(flags, bytes);
    }
    uint32_t GlobalFree(uint32_t block) override {
        calls.push_back({SeamCall::GlobalFree, block});
        return system_.GlobalFree(block);
    }
    uint32_t VidMemAlloc(uint32_t lpDD, uint32_t heap, uint32_t width, uint32_t height) override {
        EXPECT_EQ(heap, 0u);
        EXPECT_EQ(height, 1u);
        calls.push_back({SeamCall::VidMemAlloc, width});
        if (watched_ != 0) {
            auto* g = system_.At<DDRAWI_DDRAWSURFACE_GBL>(watched_);
            seenAtVidMemAlloc.push_back({g->fpVidMem, g->dwBlockSizeX, g->dwBlockSizeY});
        }
        return system_.VidMemAlloc(lpDD, heap, width, height);
    }
    void VidMemFree(uint32_t lpDD, uint32_t heap, uint32_t block) override {
        EXPECT_EQ(heap, 0u);
        calls.push_back({SeamCall::VidMemFree, block});
        system_.VidMemFree(lpDD, heap, block);
    }

private:
    HostSystem& system_;
    uint32_t watched_;
    ImportRoute route_;
};

// The register trace with every run of reads of one register folded into its
// last read: a poll shows as the value that ended it.
inline std::vector<sim::RegisterAccess> Steps(const std::vector<sim::RegisterAccess>& trace) {
    std::vector<sim::RegisterAccess> steps;
    for (const sim::RegisterAccess& access : trace) {
        if (!access.write && !steps.empty() && !steps.back().write &&
            steps.back().offset == access.offset) {
            steps.back().value = access.value;
        } else {
            steps.push_back(access);
        }
    }
    return steps;
}
inline sim::RegisterAccess Read(uint32_t offset, uint32_t value) { return {offset, value, false}; }
inline sim::RegisterAccess Write(uint32_t offset, uint32_t value) { return {offset, value, true}; }

class RequestFixture : public DriverFixture {
protected:
    using DriverFixture::DriverFixture;

    void SetUp() override {
        DriverFixture::SetUp();
        lpDD = system.NewRecord(64);
    }

    // The record as the callback left it, and what the callback returned.
    template <typename T>
    struct Answer {
        uint32_t result;
        T record;
    };
    template <typename T>
    Answer<T> Request(uint32_t callback, const T& request) {
        uint32_t address = system.NewRecord(sizeof(T));
        *At<T>(address) = request;
        uint32_t result = Call(callback, address);
        return {result, *At<T>(address)};
    }

    const DDHAL_DDCALLBACKS& DdCallbacks() { return Data().ddCallbacks; }
    const DDHAL_DDSURFACECALLBACKS& SurfaceCallbacks() { return Data().surfaceCallbacks; }

    SurfaceRecords NewSurface(uint16_t width, uint16_t height,
                              uint32_t caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY,
                              uint32_t localFlags = 0) {
        SurfaceShape shape;
        shape.caps = caps;
        shape.width = width;
        shape.height = height;
        shape.localFlags = localFlags;
        return NewSurfaceRecords(system, shape);
    }

    // CreateSurface for the surface, asking with descCaps, as one list of count.
    Answer<DDHAL_CREATESURFACEDATA> CreateRequest(const SurfaceRecords& surface, uint32_t descCaps,
                                                  uint32_t count = 1) {
        uint32_t list = system.NewRecord(8);
        At<uint32_t>(list)[0] = surface.local;
        At<uint32_t>(list)[1] = surface.local;
        DDHAL_CREATESURFACEDATA request{};
        request.lpDD = lpDD;
        request.lpDDSurfaceDesc = NewSurfaceDesc(system, descCaps);
        request.lplpSList = list;
        request.dwSCnt = count;
        request.ddRVal = kUntouched;
        return Request(DdCallbacks().CreateSurface, request);
    }
    Answer<DDHAL_DESTROYSURFACEDATA> DestroyRequest(const SurfaceRecords& surface) {
        DDHAL_DESTROYSURFACEDATA request{};
        request.lpDD = lpDD;
        request.lpDDSurface = surface.local;
        request.ddRVal = kUntouched;
        return Request(SurfaceCallbacks().DestroySurface, request);
    }

    // An off-screen surface the driver has placed in video memory.
    SurfaceRecords Created(uint16_t width, uint16_t height) {
        SurfaceRecords surface = NewSurface(width, height);
        auto answer = CreateRequest(surface, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, DD_OK);
        return surface;
    }
    void Destroy(const SurfaceRecords& surface) {
        EXPECT_EQ(DestroyRequest(surface).result, DDHAL_DRIVER_HANDLED);
    }

    DDRAWI_DDRAWSURFACE_GBL& Global(const SurfaceRecords& surface) {
        return *At<DDRAWI_DDRAWSURFACE_GBL>(surface.global);
    }
    DDRAWI_DDRAWSURFACE_LCL& Local(const SurfaceRecords& surface) {
        return *At<DDRAWI_DDRAWSURFACE_LCL>(surface.local);
    }
    SurfacePrivate& Private(const SurfaceRecords& surface) {
        return *At<SurfacePrivate>(Global(surface).dwReserved1);
    }

    FirstFitHeap& SystemHeap() { return system.Kernel32().SystemHeap(); }
    FirstFitHeap& VideoHeap() { return system.VideoHeap(); }

    uint32_t lpDD = 0;
};

}  // namespace orvo::test
