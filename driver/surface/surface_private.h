// The library's record per surface it created, hung on the surface's
// dwReserved1. It owns the surface's video-memory block, its system-memory
// shadow and its two replication tables.
#pragma once

#include <cstddef>
#include <cstdint>

// location bits: exactly one is set from creation to destruction.
constexpr uint32_t SURFACE_IN_VIDEO = 0x1;   // image at videoAddress, fpVidMem == videoAddress
constexpr uint32_t SURFACE_IN_SHADOW = 0x2;  // image in the shadow, fpVidMem == shadow

struct SurfacePrivate {
    uint32_t createCaps;      // ddsCaps.dwCaps of the creation request
    uint32_t createCapsCopy;  // the same again
    uint32_t location;
    uint32_t heapBlock;     // the block as DDHAL32_VidMemAlloc returned it
    uint32_t videoAddress;  // heapBlock rounded up to 16
    uint32_t videoOffset;   // videoAddress - videoBase
    uint32_t videoPitch;    // a multiple of 16
    uint32_t shadow;        // system-memory copy, or 0
    uint32_t shadowPitch;
    uint32_t columnTable;  // horizontal replication table, or 0
    uint32_t rowTable;     // vertical replication table, or 0
    uint16_t tableSrcWidth;
    uint16_t tableSrcHeight;
    uint16_t tableDstWidth;
    uint16_t tableDstHeight;
};
static_assert(sizeof(SurfacePrivate) == 52);
static_assert(offsetof(SurfacePrivate, location) == 8);
static_assert(offsetof(SurfacePrivate, columnTable) == 36);
static_assert(offsetof(SurfacePrivate, tableSrcWidth) == 44);
