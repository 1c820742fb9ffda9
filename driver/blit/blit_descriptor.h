// One blit, restated by the dispatcher in the library's own terms and handed
// by address to exactly one executor. It lives on the dispatcher's stack for
// the length of the Blt call. A field not set on a request's path holds no
// defined value, and no executor on that path reads it.
#pragma once

#include <cstdint>

#include "surface/surface_private.h"

// How the dispatcher classified the request (the mode field). The values that
// occur are 0, 0x4, 0x5, 0x6, 0xD and 0xE.
enum : uint16_t {
    BLIT_INTEGER_STRETCH = 0x1,  // enlarges by a whole factor in both dimensions
    BLIT_TABLE_STRETCH = 0x2,    // enlarges through the replication tables
    BLIT_HOST_SOURCE = 0x4,      // the processor reads the source from its shadow
    BLIT_TALL = 0x8,             // vFactor is above 8
};

// keyMode values.
enum : uint16_t {
    KEY_SOURCE = 0,
    KEY_DESTINATION = 1,
};

struct BlitDescriptor {
    uint32_t bpp;  // the display mode's, shared by every surface

    uint32_t srcAddress;  // linear: video memory or the shadow
    uint32_t srcOffset;   // srcAddress - videoBase, for the engine
    int32_t srcPitch;
    uint16_t srcWidth;
    uint16_t srcHeight;
    uint16_t srcX;
    uint16_t srcY;
    SurfacePrivate* srcPrivate;  // null for a surface the library did not create

    uint32_t dstAddress;
    uint32_t dstOffset;
    int32_t dstPitch;
    uint16_t dstWidth;
    uint16_t dstHeight;
    uint16_t dstX;
    uint16_t dstY;
    SurfacePrivate* dstPrivate;

    uint32_t fillColor;  // raw pixel value
    uint32_t rop;        // as requested
    uint16_t ropCode;    // the COMMAND raster-operation nibble in bits 8-11
    uint32_t keyColor;   // raw pixel value
    uint16_t keyMode;
    uint16_t mode;
    uint32_t hFactor;  // whole part of dstWidth / srcWidth
    uint32_t vFactor;  // whole part of dstHeight / srcHeight
};
