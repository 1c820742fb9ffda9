// What the runtime keeps between requests: the callbacks and capabilities the
// driver published, DirectDraw's own records, the surfaces and the counters.
// Shared by the runtime's source files; applications see only directdraw.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hal/driver_data.h"
#include "runtime/ask_again.h"
#include "runtime/callback_observer.h"
#include "runtime/directdraw.h"
#include "runtime/software_blit.h"
#include "standins/surface_records.h"

namespace orvo {

struct RuntimeSurface {
    SurfaceRecords records;
    Placement placement = Placement::Video;
    // The size DirectDraw made the surface: its own copy, since the records
    // lie in memory the driver can write.
    uint32_t width = 0;
    uint32_t height = 0;
    // Memory the runtime itself allocated for the image (a heap-0 block or
    // DirectDraw's own memory), released by the runtime; 0 when the driver
    // placed the image, the display driver owns it, or the surface is lost.
    uint32_t ownBlock = 0;
    bool driverCreated = false;  // the driver's CreateSurface placed the image
    // A video-memory surface whose memory went with a mode change: its
    // records remain, Restore gives it memory again.
    bool lost = false;
    // The surface's own pixel format: the display's when it was given its
    // memory. A system-memory surface keeps it across mode changes.
    uint32_t bpp = 0;
    // The rest of the display mode it was made in: with bpp, the only mode
    // a lost surface can be restored in.
    uint32_t modeWidth = 0;
    uint32_t modeHeight = 0;
    // The application whose surface it is; null for the primary chain, which
    // every application on the display shares.
    DirectDraw::State* owner = nullptr;
};

// Where a request may go: the callback (0: none, the request goes to
// DirectDraw's software) and, without one, why not.
struct Route {
    Route(uint32_t callback = 0, const char* reason = nullptr)
        : code(callback), why(callback != 0 ? nullptr : reason != nullptr ? reason : kNoCallback) {}
    static constexpr const char* kNoCallback = "the driver publishes no callback for it (or is disabled)";
    uint32_t code;
    const char* why;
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

inline bool RectInside(const Rect& r, const RuntimeSurface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<uint32_t>(r.right) <= s.width && static_cast<uint32_t>(r.bottom) <= s.height;
}

inline DDRECT ToDdRect(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The HAL description as DirectDraw copies it after every DriverInit.
struct HalCopy {
    DDHAL_DDCALLBACKS callbacks{};
    DDHAL_DDSURFACECALLBACKS surfaceCallbacks{};
    uint32_t caps = 0;
    uint32_t ckeyCaps = 0;
    uint32_t fxCaps = 0;
    uint32_t rops[8] = {};
    uint32_t offscreenAlign = 1;
};

// DirectDraw's record of the display, one for every application on it: the
// HAL description, every application's surfaces and the primary chain they
// share, so that a mode change made by one reaches the surfaces of all.
struct DisplayShared {
    explicit DisplayShared(HostSystem& s) : system(s) {}

    HostSystem& system;
    bool initialized = false;
    HalCopy hal;
    std::map<SurfaceId, RuntimeSurface> surfaces;
    SurfaceId nextId = 1;
    // The primary surface, then its back buffers, made by CreatePrimary:
    // every application's, given back with the primary surface or with the
    // last application.
    std::vector<SurfaceId> chain;
    // In the order they came; the first owns the display.
    std::vector<DirectDraw::State*> applications;
    LifecycleCounters lifecycle;
    // Requests by route of every application that was ever on the display.
    RuntimeCounters requests;
};

struct DirectDraw::State {
    State(std::shared_ptr<DisplayShared> d, DriverModule& m)
        : display(std::move(d)), system(display->system), driver(m) {}

    std::shared_ptr<DisplayShared> display;
    HostSystem& system;
    DriverModule& driver;  // this application's process of the driver
    bool initialized = false;
    bool driverEnabled = true;

    // This application's DirectDraw object, passed as lpDD, one parameter
    // area reused by every callback (they run one at a time), and what a
    // creation request points at.
    uint32_t object = 0;
    uint32_t params = 0;
    uint32_t surfaceDesc = 0;
    uint32_t surfaceList = 0;
    static constexpr uint32_t kParamBytes = 256;

    RuntimeCounters counters;
    CallbackObserver* observer = nullptr;  // null: nobody watches, nothing extra is done
    // Why the last request went to DirectDraw's software (done or refused
    // there); null when the driver answered it or the runtime's own checks
    // refused it.
    const char* routeReason = nullptr;
    // The surfaces this application holds locked. A surface leaves it at
    // Unlock, when it is destroyed and when a mode change takes its memory.
    std::set<SurfaceId> locked;

    const HalCopy& Hal() const { return display->hal; }
    bool OwnsDisplay() const { return display->applications.front() == this; }

    // The surface if this application may name it: one of its own, or the
    // primary chain.
    RuntimeSurface* Find(SurfaceId id) {
        auto it = display->surfaces.find(id);
        if (it == display->surfaces.end()) return nullptr;
        return it->second.owner == this || it->second.owner == nullptr ? &it->second : nullptr;
    }
    DDRAWI_DDRAWSURFACE_GBL& Global(const RuntimeSurface& s) {
        return *system.At<DDRAWI_DDRAWSURFACE_GBL>(s.records.global);
    }
    // The surface's image where it lies now (the driver may move it between
    // video memory and its system-memory shadow), checked every time it is
    // read, since the driver can rewrite the record at any time: every row
    // must lie in memory the surface may use. Throws DriverFault otherwise.
    soft::Image ImageOf(const RuntimeSurface& s);
    // The address the driver's Lock handed out for area, once checked: the
    // whole area, rows a pitch apart, must lie in the surface's image.
    uint32_t LockedAddress(const RuntimeSurface& s, const Rect& area, uint32_t address);
    // The display driver's own record of the mode, not the copy in DriverData.
    uint32_t DisplayBpp() { return system.Display().Mode().bpp; }

    // The code address of a callback whose slot the driver flagged, else 0.
    static uint32_t Published(uint32_t tableFlags, uint32_t flag, uint32_t slot) {
        return (tableFlags & flag) != 0 ? slot : 0;
    }
    uint32_t DdCallback(uint32_t flag, uint32_t slot) const {
        return driverEnabled ? Published(Hal().callbacks.dwFlags, flag, slot) : 0;
    }
    uint32_t SurfaceCallback(uint32_t flag, uint32_t slot) const {
        return driverEnabled ? Published(Hal().surfaceCallbacks.dwFlags, flag, slot) : 0;
    }

    // The parameter area, zeroed, as a record of type R, made by this
    // application's DirectDraw object.
    template <typename R>
    R& Params() {
        static_assert(sizeof(R) <= kParamBytes);
        static_assert(offsetof(R, lpDD) == 0);
        std::memset(system.At<uint8_t>(params), 0, kParamBytes);
        R& record = *system.At<R>(params);
        record.lpDD = object;
        return record;
    }
    uint32_t Call(uint32_t code) {
        lastCall = code;
        return observer == nullptr ? driver.Call(code, params) : ObservedCall(code);
    }
    // DriverInit, seen by the observer as the callbacks are.
    uint32_t DriverInit(uint32_t segmented);
    uint32_t ObservedCall(uint32_t code);
    struct Slot {
        const char* name;  // as "Blt"
        uint32_t code;
        size_t result;  // where its record keeps the result
    };
    std::array<Slot, 9> Slots() const;
    // callback_arguments.cpp: a callback's parameter record, decoded, as the
    // driver was given it or (answered) as it left it; a surface record.
    std::string ArgumentsText(const char* name, bool answered);
    std::string SurfaceText(uint32_t local);
    // The slot a code address was published in.
    const char* CallbackName(uint32_t code) const;
    // The callback this application called last, which the driver's latest
    // writes to the records came from as far as the runtime can tell.
    uint32_t lastCall = 0;
    [[noreturn]] void Fault(const std::string& what) const;
    // Counts a request once, by who answered it, for this application and
    // for the display.
    void Count(uint64_t RuntimeCounters::*route) {
        ++(counters.*route);
        ++(display->requests.*route);
    }
    // The runtime's own checks refuse: no reason of a routing stands.
    uint32_t Refuse(uint32_t result) {
        routeReason = nullptr;
        Count(&RuntimeCounters::refused);
        return result;
    }

    // The way every request on surfaces goes: refused with DDERR_SURFACELOST
    // when a surface it names is lost, without reaching the driver; else
    // the driver is asked through the callback at code (0: none published,
    // or not one the request may go to), again while it answers still
    // drawing and the caller waits, and what it handled is passed to
    // `handled` once the named surfaces' images are checked; else
    // `otherwise` does it in software or refuses it. Each request is counted
    // once, by who answered it. Asking again is bounded (ask_again.h).
    template <typename R, typename Fill, typename Handled, typename Otherwise>
    uint32_t Request(std::initializer_list<const RuntimeSurface*> named, Route route, bool wait, Fill&& fill,
                     Handled&& handled, Otherwise&& otherwise) {
        routeReason = nullptr;
        for (const RuntimeSurface* s : named)
            if (s != nullptr && s->lost) return Refuse(DDERR_SURFACELOST);
        uint32_t code = route.code;
        routeReason = route.why;
        AskAgain poll(system.Board());
        while (code != 0) {
            R& data = Params<R>();
            fill(data);
            poll.Asking();
            if (Call(code) != DDHAL_DRIVER_HANDLED) {
                routeReason = "the driver answered DDHAL_DRIVER_NOTHANDLED";
                break;
            }
            if (data.ddRVal == DDERR_WASSTILLDRAWING && wait) {
                poll.StillDrawing(CallbackName(code));
                continue;
            }
            // An error the driver answered refuses the request; still
            // drawing is an answer of its own (to a status query, or to a
            // request that does not wait).
            bool refused = data.ddRVal != DD_OK && data.ddRVal != DDERR_WASSTILLDRAWING;
            Count(refused ? &RuntimeCounters::refused : &RuntimeCounters::driverHandled);
            if (refused) Count(&RuntimeCounters::driverRefused);
            // Whatever the callback wrote into the surfaces' records is
            // checked while it can still be named.
            for (const RuntimeSurface* s : named)
                if (s != nullptr) ImageOf(*s);
            handled(data);
            return data.ddRVal;
        }
        if (observer != nullptr && routeReason != nullptr) observer->RequestRouted(routeReason);
        uint32_t result = otherwise();
        Count(result == DD_OK ? &RuntimeCounters::fallback : &RuntimeCounters::refused);
        return result;
    }

    // directdraw.cpp
    void ReadHalInfo();
    // Why a display mode cannot be set by this application, or DD_OK.
    uint32_t ModeRefused(const DisplayMode& mode) const;
    // Every video-memory surface lost, the chain lost too or, with
    // releaseChain, given back; then the mode set and described anew.
    uint32_t ChangeMode(const DisplayMode& mode, bool releaseChain);
    // The records of a primary chain of so many surfaces; false (nothing
    // kept) when DirectDraw's record memory is exhausted.
    bool NewChainRecords(uint32_t surfaces, std::vector<SurfaceRecords>* records);
    // Gives back chain records that no chain took.
    void FreeChainRecords(std::vector<SurfaceRecords>* records);
    // The display's chain in the mode in force, in those records.
    uint32_t CreateChain(const std::vector<SurfaceRecords>& records);
    // Gives the chain's surfaces, primary first, their memory.
    uint32_t PlaceChain(const std::vector<RuntimeSurface*>& chain);
    void ReleaseChain();
    void LoseChain();
    uint32_t RestoreChain();
    // This application's DirectDraw object and parameter records; false
    // (nothing kept) when DirectDraw's record memory is exhausted.
    bool NewObjectRecords();
    void FreeObjectRecords();
    // A new surface of this application, placed in video or system memory.
    uint32_t NewSurface(uint32_t width, uint32_t height, Placement placement, SurfaceId* out);
    // Gives a video-memory surface's records an image: the driver's, or a
    // heap-0 block of the runtime's own.
    uint32_t PlaceInVideo(RuntimeSurface* surface);
    uint32_t PlaceInSystem(RuntimeSurface* surface, uint32_t width, uint32_t height);
    // True when the driver answered the creation, with its answer in result.
    bool DriverCreates(const RuntimeSurface& surface, uint32_t* result);
    // Gives back the surface's image: through the driver's DestroySurface
    // when the driver placed it or is serving requests (a driver error
    // leaves it in place unless force is set; handled tells whether the
    // driver answered), else to the heap it came from.
    uint32_t ReleaseImage(RuntimeSurface& surface, bool force, bool* handled);
    // The image and then the records.
    uint32_t Release(SurfaceId id, bool force, bool* handled);
    // Every video-memory surface of this application loses its image.
    void LoseVideoMemory();
    void LoseSurface(SurfaceId id, RuntimeSurface& surface);
    // A surface given memory again, cleared.
    void Restored(RuntimeSurface& surface);
    // No application holds the surface locked any more.
    void EndLocks(SurfaceId id);
    // Asks the driver until its engine has finished drawing (when the driver
    // publishes no status query, there is nothing to ask and nothing to wait for).
    void WaitEngineIdle(const RuntimeSurface& s);

    // blt_routing.cpp
    uint32_t PlanBlt(SurfaceId dst, const Rect* dstRect, SurfaceId src, const Rect* srcRect,
                     uint32_t flags, const BltFx& fx, BltPlan* plan);
    // The callback a planned blit may go to, or why none.
    Route BltCallback(const BltPlan& plan) const;
    uint32_t SoftwareBlt(const BltPlan& plan);

    // flip_lock.cpp
    void RotateChain();
};

}  // namespace orvo
