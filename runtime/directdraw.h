// The DirectDraw runtime as an application sees it: a display mode with its
// primary surface and back buffers, off-screen surfaces, blits, flips and
// locks. It calls the driver only through the callbacks the driver published,
// routes to it only what the published capabilities promise, and does in
// software what DirectDraw's software does of whatever the driver leaves
// unhandled, answering the rest as DirectDraw on Windows does.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hal/ddraw_records.h"
#include "runtime/callback_observer.h"
#include "runtime/driver_module.h"
#include "standins/display_driver.h"
#include "standins/host_system.h"

namespace orvo {

// Result codes of the runtime's own checks (the driver's codes are in
// hal/ddraw_records.h).
constexpr uint32_t DDERR_INVALIDRECT = 0x88760096;
constexpr uint32_t DDERR_INVALIDOBJECT = 0x88760082;
constexpr uint32_t DDERR_INVALIDPARAMS = 0x80070057;
constexpr uint32_t DDERR_OUTOFVIDEOMEMORY = 0x8876017C;
constexpr uint32_t DDERR_OUTOFMEMORY = 0x8007000E;
constexpr uint32_t DDERR_NOTFLIPPABLE = 0x88760246;
constexpr uint32_t DDERR_UNSUPPORTED = 0x80004001;
constexpr uint32_t DDERR_INVALIDMODE = 0x88760078;
constexpr uint32_t DDERR_NOTINITIALIZED = 0x800401F0;
constexpr uint32_t DDERR_SURFACELOST = 0x887601C2;
constexpr uint32_t DDERR_NOEXCLUSIVEMODE = 0x887600E1;
constexpr uint32_t DDERR_WRONGMODE = 0x8876024B;     // a lost surface restored in another display mode
constexpr uint32_t DDERR_NORASTEROPHW = 0x88760118;  // a raster operation neither the driver nor software does
constexpr uint32_t DDERR_SURFACEBUSY = 0x887601AE;   // the surface is locked already
constexpr uint32_t DDERR_NOTLOCKED = 0x88760248;     // Unlock of a surface that is not locked
constexpr uint32_t DDERR_PRIMARYSURFACEALREADYEXISTS = 0x88760234;

// Lock and Flip flags: keep asking while the surface is still being drawn.
constexpr uint32_t DDLOCK_WAIT = 0x1;
constexpr uint32_t DDFLIP_WAIT = 0x1;

using SurfaceId = uint32_t;  // 0 names no surface

enum class Placement { Video, System };

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;  // exclusive
    int32_t bottom = 0;
};

struct BltFx {
    uint32_t rop = SRCCOPY;  // with DDBLT_ROP
    uint32_t fillColor = 0;  // with DDBLT_COLORFILL
    uint32_t srcKey = 0;     // with DDBLT_KEYSRCOVERRIDE
    uint32_t dstKey = 0;     // with DDBLT_KEYDESTOVERRIDE
};

// The raster operations DirectDraw's own software performs; every other one
// only a driver that publishes it does (runtime/software_blit.h draws them
// all, as the reference drivers are compared with).
constexpr bool SoftwareDoes(uint32_t rop) { return rop == SRCCOPY || rop == BLACKNESS || rop == WHITENESS; }

struct SurfaceInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    uint32_t address = 0;  // linear address of the first pixel now
    Placement placement = Placement::Video;
    uint32_t caps = 0;
    uint32_t bpp = 0;   // bits per pixel of the surface's pixel format
    bool lost = false;  // its video memory went with a mode change
};

// What happened to the display and its surfaces over a run.
struct LifecycleCounters {
    uint64_t modeChanges = 0;   // modes set on a running display
    uint64_t halRefills = 0;    // DriverInit calls after the first
    uint64_t surfacesLost = 0;  // video-memory images given up for a mode change
    uint64_t restores = 0;      // lost surfaces given video memory again
};

struct RuntimeCounters {
    uint64_t driverHandled = 0;  // requests the driver answered handled
    uint64_t fallback = 0;       // requests done in software
    uint64_t refused = 0;        // requests rejected with an error
    uint64_t driverRefused = 0;  // of those, the ones the driver answered with its error
    uint64_t engineOperations = 0;
    uint64_t registerReads = 0;
    uint64_t registerWrites = 0;
    uint64_t framesScanned = 0;
    LifecycleCounters lifecycle;  // of the whole display, every application's
};

// Requests the driver answered, done or refused.
inline uint64_t Answered(const RuntimeCounters& c) { return c.driverHandled + c.driverRefused; }

// One application's DirectDraw. The first one made on a system owns the
// display: it initialises the driver, sets modes and flips. Others made from
// it share the display, its primary chain, video memory, DirectDraw's heaps
// and the driver, each with its own DirectDraw object, its own surfaces and
// its own process of the driver; their requests interleave one at a time.
class DirectDraw {
public:
    DirectDraw(HostSystem& system, DriverModule& driver);
    // Another application on first's display. driver is this application's
    // process of the same driver module (DriverModule::NewProcess).
    DirectDraw(DirectDraw& first, DriverModule& driver);
    ~DirectDraw();
    DirectDraw(const DirectDraw&) = delete;
    DirectDraw& operator=(const DirectDraw&) = delete;

    // The display's owner loads and initialises the driver (DllEntry,
    // DriverInit) once; another application loads it into its own process
    // and uses the HAL description the owner's DriverInit filled.
    uint32_t Initialize(bool colorKeyAvailable = true);
    // The owner only. Sets the display mode as DirectDraw's SetDisplayMode
    // does: on a running display every video-memory surface of every
    // application becomes lost first (the driver gives back its memory), the
    // primary surface and its back buffers too, and DriverInit fills the HAL
    // description again for the new mode; system-memory surfaces keep their
    // pixels and their pixel format. Back buffers are no part of a mode:
    // CreatePrimary makes them.
    uint32_t SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp);
    // The primary surface, alone or with back buffers as a flipping chain,
    // as CreateSurface makes it for DDSCAPS_PRIMARYSURFACE: one at a time on
    // a display (DDERR_PRIMARYSURFACEALREADYEXISTS), every application's;
    // with back buffers only the owner's (DDERR_NOEXCLUSIVEMODE). The back
    // buffers lie in the display's memory right after the primary surface
    // while nothing else lies in heap 0, else in heap 0 like any surface.
    // Destroy(primary) gives the whole chain back; a mode change leaves it
    // lost, and Restore of any of its surfaces restores all in its own mode.
    uint32_t CreatePrimary(uint32_t backBuffers, SurfaceId* out);
    // What a program that owns the display does to change modes, and what
    // scenes' `mode` does: the chain it had given back, the mode set, and a
    // new chain with mode.backBuffers back buffers made. The chain's records
    // are taken before anything changes, so that running out of them changes
    // nothing.
    uint32_t SetModeAndChain(const DisplayMode& mode);
    // The display's chain: the primary surface and its back buffers, lost or
    // not; 0 when none is made.
    SurfaceId Primary() const;
    SurfaceId BackBuffer(uint32_t index) const;  // 1-based, as back1, back2...

    uint32_t CreateSurface(uint32_t width, uint32_t height, Placement placement, SurfaceId* out);
    // A surface of this application; the primary surface gives back its
    // whole chain, a back buffer alone is DDERR_INVALIDPARAMS.
    uint32_t Destroy(SurfaceId surface);
    // Gives a lost surface video memory again, its pixels 0; DD_OK for a
    // surface that is not lost. Only in the display mode the surface was
    // made in (DDERR_WRONGMODE otherwise, and it stays lost).
    uint32_t Restore(SurfaceId surface);

    // dstRect/srcRect null: the whole surface. flags are DDBLT_* values.
    uint32_t Blt(SurfaceId dst, const Rect* dstRect, SurfaceId src, const Rect* srcRect,
                 uint32_t flags, const BltFx& fx = {});
    // Flips the primary chain: the first back buffer is displayed next.
    // Refused with DDERR_SURFACEBUSY while this application holds a surface
    // of the chain locked, as Blt is for a surface it reads or draws into.
    uint32_t Flip(uint32_t flags = 0);
    // A rectangle may be empty; one inverted, negative or past the surface
    // is DDERR_INVALIDPARAMS. A surface stays locked by this application
    // until Unlock (DDERR_SURFACEBUSY meanwhile), until it is destroyed, or
    // until a mode change takes its memory; the primary chain is locked by
    // each application for itself.
    uint32_t Lock(SurfaceId surface, const Rect* rect, uint32_t flags, uint32_t* address);
    uint32_t Unlock(SurfaceId surface);
    uint32_t GetBltStatus(SurfaceId surface, uint32_t flags);
    uint32_t GetFlipStatus(SurfaceId surface, uint32_t flags);
    uint32_t WaitForVerticalBlank(uint32_t flags);
    // Whether the display is in its vertical blank now, without waiting.
    uint32_t GetVerticalBlankStatus(bool* inBlank);

    bool Exists(SurfaceId surface) const;
    SurfaceInfo Describe(SurfaceId surface) const;
    // Copies the surface's pixels out, rows of width × bytes per pixel (of
    // its own format), no padding, after the engine has finished drawing.
    // An unknown or lost surface reads as no pixels.
    std::vector<uint8_t> ReadPixels(SurfaceId surface);
    // The same layout in; DDERR_INVALIDPARAMS when the size does not match,
    // DDERR_SURFACELOST when the surface has no memory.
    uint32_t WritePixels(SurfaceId surface, const std::vector<uint8_t>& pixels);

    // Why the last request of this application went to DirectDraw's
    // software, done or refused there ("the driver's caps lack
    // DDCAPS_BLTSTRETCH"); null when the driver answered it or the runtime's
    // own checks refused it.
    const char* LastRouteReason() const;
    // With the driver disabled every request is done in software, or refused
    // where the software refuses it (raster operations: SoftwareDoes): the
    // reference the driver's results are compared with.
    void SetDriverEnabled(bool enabled);
    // Every call this application's DirectDraw makes into the driver, or
    // null for none.
    void Observe(CallbackObserver* observer);
    // This application's requests by route, and the board's and the
    // display's counts.
    RuntimeCounters Counters() const;
    // The same with the requests of every application the display has had.
    RuntimeCounters DisplayCounters() const;
    const DisplayMode& Mode() const;
    HostSystem& System() { return system_; }
    // This application's process of the driver.
    DriverModule& Driver() { return driver_; }

    // Surfaces, their records, the published capabilities and the counters.
    struct State;

private:
    HostSystem& system_;
    DriverModule& driver_;
    std::unique_ptr<State> state_;
};

}  // namespace orvo
