// The board's own display driver, as far as the DirectDraw library sees it:
// it owns DriverData, maps the board, sets display modes and completes the
// HAL description after DriverInit.
#pragma once

#include <cstdint>
#include <vector>

#include "hal/driver_data.h"
#include "sim/machine.h"
#include "standins/kernel.h"

namespace orvo {

struct DisplayMode {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t bpp = 16;
    // The buffers after the primary surface kept for back buffers: set with
    // the mode or later (ReserveBackBuffers); for a mode change as a program
    // makes it (DirectDraw::SetModeAndChain), the back buffers of its chain.
    uint32_t backBuffers = 0;
};

// The host aperture as the display driver keeps it for its own use.
struct HostApertureSetting {
    uint32_t config = 0x0C000005;
    uint32_t offsetA = 0x00100000;
    uint32_t offsetB = 0x00200000;
    uint32_t mask = 0x00FFFFFF;
};

class DisplayDriver {
public:
    DisplayDriver(sim::Machine& machine, Kernel& kernel);

    // Places DriverData in system memory, fills the fields the library reads
    // and leaves the engine usable. Returns the record's 16:16 address.
    uint32_t Enable(bool colorKeyAvailable = true);
    // Whether the board can show the mode: 8, 16 or 32 bits per pixel, and
    // the primary surface and back buffers within video memory.
    bool Accepts(const DisplayMode& mode) const;
    // Programs the board for a mode: scan-out shape, primary surface and back
    // buffers at the start of video memory. Throws for a mode it does not
    // accept.
    void SetMode(const DisplayMode& mode);
    // Keeps `count` buffers after the primary surface for back buffers, in
    // place of those kept before, without touching the board: false,
    // changing nothing, when they do not fit in video memory. Whoever lays
    // heap 0 lays it past them (FreeVideoStart).
    bool ReserveBackBuffers(uint32_t count);
    // The video memory a mode's primary surface and back buffers take.
    static uint64_t ModeBytes(const DisplayMode& mode);
    static uint32_t ModePitch(const DisplayMode& mode) { return ((mode.width * mode.bpp / 8) + 15) & ~15u; }
    // Sets palette entries from `first` on, in an 8-bit mode (a mode set
    // starts from the default 3-3-2 table); false, changing nothing, in
    // another mode or past the 256th entry.
    bool SetPalette(uint32_t first, const std::vector<Rgb8>& colors);
    // After DriverInit: the mode-dependent fields the library leaves zero.
    void CompleteHalInfo();

    uint32_t DriverDataAddress() const { return driverData_; }
    uint32_t SegmentedAddress() const { return segmented_; }
    DriverData& Record() const;
    const DisplayMode& Mode() const { return mode_; }
    uint32_t Pitch() const { return pitch_; }
    // Buffer 0 is the primary surface, 1.. the back buffers.
    uint32_t BufferAddress(uint32_t index) const;
    // The part of video memory the display driver leaves to DirectDraw's heap.
    uint32_t FreeVideoStart() const;
    uint32_t FreeVideoEnd() const { return machine_.VideoBase() + machine_.VideoBytes(); }

    static constexpr uint32_t kPhysicalDevice = 0x4F52564F;
    static constexpr uint32_t kRecordBytes = 0x800;

private:
    sim::Machine& machine_;
    Kernel& kernel_;
    uint32_t driverData_ = 0;
    uint32_t segmented_ = 0;
    DisplayMode mode_;
    uint32_t pitch_ = 0;
};

}  // namespace orvo
