// Lock hands out the address of a surface's current image, in video memory or
// in its shadow. The library keeps no record of locks.
#include "display/flip_tracker.h"
#include "display/surface_address.h"
#include "entry/driver_globals.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"
#include "hw/engine_sync.h"

uint32_t SurfaceAddress(uint32_t base, uint32_t pitch, uint32_t bpp, uint32_t x, uint32_t y) {
    // Below 8 bits per pixel this is the byte that holds the pixel.
    return base + y * pitch + ((x * bpp) >> 3);
}

// Refused while a pending flip may still scan the surface out, or while the
// engine may still draw anywhere.
uint32_t ORVO_STDCALL Lock(uint32_t record) {
    auto& data = *Linear<DDHAL_LOCKDATA>(record);
    auto& local = *Linear<DDRAWI_DDRAWSURFACE_LCL>(data.lpDDSurface);
    auto& g = *Linear<DDRAWI_DDRAWSURFACE_GBL>(local.lpGbl);
    if (CheckFlipDone(g.fpVidMem) != DD_OK || DrawBusy() != 0) {
        data.ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }

    uint32_t x = 0;
    uint32_t y = 0;
    if (data.bHasRect != 0) {
        x = static_cast<uint32_t>(data.rArea.left);
        y = static_cast<uint32_t>(data.rArea.top);
    }
    data.lpSurfData = SurfaceAddress(g.fpVidMem, static_cast<uint32_t>(g.lPitch), DisplayBpp(), x, y);
    data.ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
