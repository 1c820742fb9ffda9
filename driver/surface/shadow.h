// A surface's image can live in its video-memory block or in a system-memory
// shadow; fpVidMem follows the image.
#pragma once

#include <cstdint>

#include "hal/ddraw_records.h"
#include "surface/surface_private.h"

uint32_t AllocShadow(uint32_t bpp, SurfacePrivate* p, DDRAWI_DDRAWSURFACE_GBL* g);
// Copies the image into the shadow (allocating it first). 0 when it cannot be allocated.
uint32_t MoveToShadow(uint32_t bpp, SurfacePrivate* p, DDRAWI_DDRAWSURFACE_GBL* g);
// Copies the shadow back into video memory. Always 1.
uint32_t MoveToVideo(SurfacePrivate* p, DDRAWI_DDRAWSURFACE_GBL* g);
