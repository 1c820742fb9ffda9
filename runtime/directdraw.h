// The DirectDraw runtime as an application sees it: a display mode with its
// primary surface and back buffers, off-screen surfaces, blits, flips and
// locks. It calls the driver only through the callbacks the driver published,
// routes to it only what the published capabilities promise, and does in
// software whatever the driver leaves unhandled.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hal/ddraw_records.h"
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
constexpr uint32_t DDERR_NOTFLIPPABLE = 0x887600A0;
constexpr uint32_t DDERR_UNSUPPORTED = 0x80004001;
constexpr uint32_t DDERR_INVALIDMODE = 0x88760078;
constexpr uint32_t DDERR_NOTINITIALIZED = 0x800401F0;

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

struct SurfaceInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    uint32_t address = 0;  // linear address of the first pixel now
    Placement placement = Placement::Video;
    uint32_t caps = 0;
};

struct RuntimeCounters {
    uint64_t driverHandled = 0;  // requests the driver answered handled
    uint64_t fallback = 0;       // requests done in software
    uint64_t refused = 0;        // requests rejected with an error
    uint64_t engineOperations = 0;
    uint64_t registerReads = 0;
    uint64_t registerWrites = 0;
    uint64_t framesScanned = 0;
};

class DirectDraw {
public:
    DirectDraw(HostSystem& system, DriverModule& driver);
    ~DirectDraw();
    DirectDraw(const DirectDraw&) = delete;
    DirectDraw& operator=(const DirectDraw&) = delete;

    // Loads and initialises the driver (DllEntry, DriverInit) once.
    uint32_t Initialize(bool colorKeyAvailable = true);
    // Sets the mode and creates the primary surface ("primary") and its back
    // buffers. Destroys every surface of the previous mode.
    uint32_t SetDisplayMode(const DisplayMode& mode);
    SurfaceId Primary() const;
    SurfaceId BackBuffer(uint32_t index) const;  // 1-based, as back1, back2...

    uint32_t CreateSurface(uint32_t width, uint32_t height, Placement placement, SurfaceId* out);
    uint32_t Destroy(SurfaceId surface);

    // dstRect/srcRect null: the whole surface. flags are DDBLT_* values.
    uint32_t Blt(SurfaceId dst, const Rect* dstRect, SurfaceId src, const Rect* srcRect,
                 uint32_t flags, const BltFx& fx = {});
    // Flips the primary chain: the first back buffer is displayed next.
    uint32_t Flip(uint32_t flags = 0);
    uint32_t Lock(SurfaceId surface, const Rect* rect, uint32_t flags, uint32_t* address);
    uint32_t Unlock(SurfaceId surface);
    uint32_t GetBltStatus(SurfaceId surface, uint32_t flags);
    uint32_t GetFlipStatus(SurfaceId surface, uint32_t flags);
    uint32_t WaitForVerticalBlank(uint32_t flags);
    // Whether the display is in its vertical blank now, without waiting.
    uint32_t GetVerticalBlankStatus(bool* inBlank);

    bool Exists(SurfaceId surface) const;
    SurfaceInfo Describe(SurfaceId surface) const;
    // Copies the surface's pixels out, rows of width × bytes per pixel, no
    // padding, after the engine has finished drawing.
    // An unknown surface reads as no pixels.
    std::vector<uint8_t> ReadPixels(SurfaceId surface);
    // The same layout in; DDERR_INVALIDPARAMS when the size does not match.
    uint32_t WritePixels(SurfaceId surface, const std::vector<uint8_t>& pixels);

    // With the driver disabled every request is done in software: the
    // reference the driver's results are compared with.
    void SetDriverEnabled(bool enabled);
    RuntimeCounters Counters() const;
    const DisplayMode& Mode() const;
    HostSystem& System() { return system_; }

private:
    HostSystem& system_;
    DriverModule& driver_;
    // Surfaces, their records, the published capabilities and the counters.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvo
