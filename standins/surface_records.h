// DirectDraw's records for one surface, built in its record memory the way
// DirectDraw hands them to the driver.
#pragma once

#include <cstdint>

#include "hal/ddraw_records.h"
#include "standins/host_system.h"

namespace orvo {

struct SurfaceRecords {
    uint32_t local = 0;   // DDRAWI_DDRAWSURFACE_LCL
    uint32_t global = 0;  // DDRAWI_DDRAWSURFACE_GBL
};

struct SurfaceShape {
    uint32_t caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t pitch = 0;      // DirectDraw's lPitch
    uint32_t fpVidMem = 0;  // where the image is, if DirectDraw placed it
    uint32_t localFlags = 0;
};

// Throws when DirectDraw's record memory is exhausted.
SurfaceRecords NewSurfaceRecords(HostSystem& system, const SurfaceShape& shape);
// Both records or neither: false when the record memory is exhausted.
bool TryNewSurfaceRecords(HostSystem& system, const SurfaceShape& shape, SurfaceRecords* out);
void FreeSurfaceRecords(HostSystem& system, const SurfaceRecords& records);
// Writes the shape into records already made, as a new surface's.
void ShapeSurfaceRecords(HostSystem& system, const SurfaceRecords& records, const SurfaceShape& shape);

// A surface description asking for the given caps.
uint32_t NewSurfaceDesc(HostSystem& system, uint32_t caps);

}  // namespace orvo
