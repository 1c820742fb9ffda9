// Where a surface's pixels are, as the host may touch them. The records lie
// in memory the driver can write at any time, so the image's address and
// row distance are checked at every use against the memory the surface may
// lie in; its size is the runtime's own copy.
#include <cinttypes>
#include <cstdio>

#include "runtime/directdraw_state.h"
#include "runtime/driver_fault.h"

namespace orvo {
namespace {

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

// The bytes from a surface's first pixel to the end of its last row.
uint64_t ImageBytes(const RuntimeSurface& s, uint32_t pitch) {
    return uint64_t{pitch} * (s.height - 1) + uint64_t{s.width} * (s.bpp / 8);
}

}  // namespace

void DirectDraw::State::Fault(const std::string& what) const {
    throw DriverFault(what + " (the driver's last callback: " + CallbackName(lastCall) + ")");
}

soft::Image DirectDraw::State::ImageOf(const RuntimeSurface& s) {
    const DDRAWI_DDRAWSURFACE_GBL& g = Global(s);
    uint32_t address = g.fpVidMem;
    int32_t pitch = g.lPitch;
    uint64_t rowBytes = uint64_t{s.width} * (s.bpp / 8);
    // Named only when something is wrong: this runs on every request.
    auto surface = [&s] { return "the " + std::to_string(s.width) + " x " + std::to_string(s.height) + " surface"; };

    // System-memory surfaces are DirectDraw's own: they stay in the block it
    // gave them, not any other of its blocks (another surface's pixels, its
    // own records). A video-memory image lies in video memory, or in one
    // block of the kernel's global memory when the driver keeps it in a
    // shadow.
    auto inside = [&](uint64_t bytes) {
        if (s.placement == Placement::System)
            return address >= s.ownBlock && address - s.ownBlock + bytes <= system.RecordHeap().BlockSize(s.ownBlock);
        uint64_t video = system.Machine().VideoBase();
        return (address >= video && address - video + bytes <= system.Machine().VideoBytes()) ||
               system.Kernel32().SystemHeap().Holds(address, bytes);
    };
    const char* memory = s.placement == Placement::System ? "its block of DirectDraw's memory"
                                                          : "video memory or a block of global memory";
    if (!inside(1)) Fault(surface() + "'s fpVidMem " + Hex(address) + " lies outside " + memory);
    if (pitch < 0 || static_cast<uint64_t>(pitch) < rowBytes)
        Fault(surface() + "'s lPitch " + std::to_string(pitch) + " is less than its row of " +
              std::to_string(rowBytes) + " bytes");
    uint64_t extent = ImageBytes(s, static_cast<uint32_t>(pitch));
    if (!inside(extent))
        Fault(surface() + "'s lPitch " + std::to_string(pitch) + " takes its rows from fpVidMem " + Hex(address) +
              " to " + Hex(address + extent) + ", outside " + memory);
    return {system.At<uint8_t>(address), pitch};
}

uint32_t DirectDraw::State::LockedAddress(const RuntimeSurface& s, const Rect& area, uint32_t address) {
    soft::Image image = ImageOf(s);
    uint32_t first = static_cast<uint32_t>(image.pixels - system.At<uint8_t>(0));
    uint32_t pixelBytes = s.bpp / 8;
    uint64_t imageBytes = ImageBytes(s, static_cast<uint32_t>(image.pitch));
    // An empty rectangle locks too, anywhere up to the corner after the last
    // row: nothing can be reached through it.
    uint32_t rows = static_cast<uint32_t>(area.bottom - area.top), columns = static_cast<uint32_t>(area.right - area.left);
    uint64_t pitch = static_cast<uint32_t>(image.pitch);
    bool empty = rows == 0 || columns == 0;
    uint64_t areaBytes = empty ? 0 : pitch * (rows - 1) + uint64_t{columns} * pixelBytes;
    uint64_t limit = empty ? pitch * s.height + uint64_t{s.width} * pixelBytes : imageBytes;
    if (address < first || address - first + areaBytes > limit)
        Fault("Lock's lpSurfData " + Hex(address) + " puts the locked rectangle outside the surface's image at " +
              Hex(first) + " to " + Hex(first + imageBytes));
    return address;
}

}  // namespace orvo
