// DirectDraw's questions whether a flip or a blit may be issued now or has
// finished. Neither ever waits.
#include "display/flip_tracker.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"
#include "hw/engine_sync.h"
#include "platform/platform.h"

// The answer concerns the last flip, whatever surface the record names.
uint32_t ORVO_STDCALL GetFlipStatus(uint32_t record) {
    auto& data = *Linear<DDHAL_GETFLIPSTATUSDATA>(record);
    data.ddRVal = CheckFlipDone(0);
    if (data.ddRVal == DD_OK && data.dwFlags == DDGFS_CANFLIP && DrawBusy() != 0) {
        data.ddRVal = DDERR_WASSTILLDRAWING;
    }
    return DDHAL_DRIVER_HANDLED;
}

// A blit may be issued once the set-up registers are free and no pending flip
// holds the surface; a blit is done once the engine is idle.
uint32_t ORVO_STDCALL GetBltStatus(uint32_t record) {
    auto& data = *Linear<DDHAL_GETBLTSTATUSDATA>(record);
    if (data.dwFlags == DDGBS_CANBLT) {
        auto& local = *Linear<DDRAWI_DDRAWSURFACE_LCL>(data.lpDDSurface);
        data.ddRVal = CheckFlipDone(Linear<DDRAWI_DDRAWSURFACE_GBL>(local.lpGbl)->fpVidMem);
        if (data.ddRVal == DD_OK && SetupBusy() != 0) data.ddRVal = DDERR_WASSTILLDRAWING;
    } else {
        data.ddRVal = DrawBusy() != 0 ? DDERR_WASSTILLDRAWING : DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}
