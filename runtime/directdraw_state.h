// What the runtime keeps between requests: the callbacks and capabilities the
// driver published, DirectDraw's own records, the surfaces and the counters.
// Shared by the runtime's source files; applications see only directdraw.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "hal/driver_data.h"
#include "runtime/directdraw.h"
#include "runtime/software_blit.h"
#include "standins/surface_records.h"

namespace orvo {

struct RuntimeSurface {
    SurfaceRecords records;
    Placement placement = Placement::Video;
    // Memory the runtime itself allocated for the image (a heap-0 block or
    // DirectDraw's own memory), released by the runtime; 0 when the driver
    // placed the image or the display driver owns it.
    uint32_t ownBlock = 0;
    bool driverCreated = false;  // the driver's CreateSurface handled it
};

// A blit request after the runtime's checks, in the runtime's terms.
struct BltPlan {
    RuntimeSurface* dst = nullptr;
    Rect dstRect;
    RuntimeSurface* src = nullptr;  // set only when the operation reads a source
    Rect srcRect;
    uint32_t flags = 0;  // DDBLT_COLORFILL or DDBLT_ROP, with the caller's key and wait flags
    uint32_t rop = 0;    // the ROP3 code with DDBLT_ROP
    BltFx fx;
};

inline bool RectInside(const Rect& r, const DDRAWI_DDRAWSURFACE_GBL& g) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= g.wWidth &&
           r.bottom <= g.wHeight;
}

inline DDRECT ToDdRect(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

struct DirectDraw::State {
    State(HostSystem& s, DriverModule& d) : system(s), driver(d) {}

    HostSystem& system;
    DriverModule& driver;
    bool initialized = false;
    bool driverEnabled = true;

    // Read from the HAL description once the driver is initialised.
    DDHAL_DDCALLBACKS callbacks{};
    DDHAL_DDSURFACECALLBACKS surfaceCallbacks{};
    uint32_t caps = 0;
    uint32_t ckeyCaps = 0;
    uint32_t fxCaps = 0;
    uint32_t rops[8] = {};
    uint32_t offscreenAlign = 1;

    // DirectDraw's own records: the object passed as lpDD, one parameter area
    // reused by every callback (they run one at a time), and what a creation
    // request points at.
    uint32_t object = 0;
    uint32_t params = 0;
    uint32_t surfaceDesc = 0;
    uint32_t surfaceList = 0;
    static constexpr uint32_t kParamBytes = 256;

    std::map<SurfaceId, RuntimeSurface> surfaces;
    SurfaceId nextId = 1;
    std::vector<SurfaceId> chain;  // the primary surface, then its back buffers
    RuntimeCounters counters;

    RuntimeSurface* Find(SurfaceId id) {
        auto it = surfaces.find(id);
        return it == surfaces.end() ? nullptr : &it->second;
    }
    DDRAWI_DDRAWSURFACE_GBL& Global(const RuntimeSurface& s) {
        return *system.At<DDRAWI_DDRAWSURFACE_GBL>(s.records.global);
    }
    // The surface's image where it lies now: the driver may move it.
    soft::Image ImageOf(const RuntimeSurface& s) {
        DDRAWI_DDRAWSURFACE_GBL& g = Global(s);
        return {system.At<uint8_t>(g.fpVidMem), g.lPitch};
    }
    uint32_t Bpp() { return system.Display().Record().halInfo.vmiData.ddpfDisplay.dwRGBBitCount; }

    // The code address of a callback whose slot the driver flagged, else 0.
    static uint32_t Published(uint32_t tableFlags, uint32_t flag, uint32_t slot) {
        return (tableFlags & flag) != 0 ? slot : 0;
    }
    uint32_t DdCallback(uint32_t flag, uint32_t slot) const {
        return driverEnabled ? Published(callbacks.dwFlags, flag, slot) : 0;
    }
    uint32_t SurfaceCallback(uint32_t flag, uint32_t slot) const {
        return driverEnabled ? Published(surfaceCallbacks.dwFlags, flag, slot) : 0;
    }

    // The parameter area, zeroed, as a record of type R.
    template <typename R>
    R& Params() {
        static_assert(sizeof(R) <= kParamBytes);
        std::memset(system.At<uint8_t>(params), 0, kParamBytes);
        return *system.At<R>(params);
    }
    uint32_t Call(uint32_t code) { return driver.Call(code, params); }
    uint32_t Refuse(uint32_t result) {
        ++counters.refused;
        return result;
    }

    // directdraw.cpp
    void ReadHalInfo();
    void CreatePrimaryChain();
    uint32_t CreateVideoSurface(uint32_t width, uint32_t height, RuntimeSurface* surface);
    uint32_t CreateSystemSurface(uint32_t width, uint32_t height, RuntimeSurface* surface);
    // True when the driver answered the creation, with its answer in result.
    bool DriverCreates(const RuntimeSurface& surface, uint32_t* result);
    // Releases a surface and its records. A driver error leaves the surface
    // in place unless force is set; handled tells whether the driver answered.
    uint32_t Release(SurfaceId id, bool force, bool* handled);
    // Asks the driver until its engine has finished drawing (when the driver
    // publishes no status query, there is nothing to ask and nothing to wait for).
    void WaitEngineIdle(const RuntimeSurface& s);

    // blt_routing.cpp
    uint32_t PlanBlt(SurfaceId dst, const Rect* dstRect, SurfaceId src, const Rect* srcRect,
                     uint32_t flags, const BltFx& fx, BltPlan* plan);
    bool DriverMayBlt(const BltPlan& plan) const;
    bool DriverBlt(const BltPlan& plan, uint32_t* result);
    void SoftwareBlt(const BltPlan& plan);

    // flip_lock.cpp
    void RotateChain();
};

}  // namespace orvo
