// Flip and the flip tracker. The memory on display when a flip is issued may
// still be scanned out until the retrace status has counted a whole retrace
// (3) since the flip cleared it.
#include "display/flip_tracker.h"
#include "display/retrace.h"
#include "entry/driver_globals.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"
#include "hw/engine_sync.h"
#include "hw/registers.h"
#include "surface/shadow.h"
#include "surface/surface_private.h"

namespace {

DDRAWI_DDRAWSURFACE_GBL& GlobalOf(const DDRAWI_DDRAWSURFACE_LCL& local) {
    return *Linear<DDRAWI_DDRAWSURFACE_GBL>(local.lpGbl);
}

}  // namespace

void SetDisplayStart(uint32_t address) {
    SetReg(RegisterBase(), DISPLAY_START, address - SharedRecord().videoBase);
}

uint32_t CheckFlipDone(uint32_t address) {
    if (DriverGlobals.flipPending == 0) return DD_OK;
    if (address != 0 && address != DriverGlobals.flipPendingAddress) return DD_OK;
    if (ReadRetraceStatus() < 3) return DDERR_WASSTILLDRAWING;
    DriverGlobals.flipPending = 0;
    DriverGlobals.retraceArmed = 1;
    ClearRetraceStatus();
    return DD_OK;
}

uint32_t ORVO_STDCALL Flip(uint32_t record) {
    auto& data = *Linear<DDHAL_FLIPDATA>(record);
    uint32_t result = CheckFlipDone(0);
    if (result != DD_OK) {
        data.ddRVal = result;
        return DDHAL_DRIVER_HANDLED;
    }
    if (DrawBusy() != 0) {
        data.ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }

    // The display scans video memory only.
    auto& current = *Linear<DDRAWI_DDRAWSURFACE_LCL>(data.lpSurfCurr);
    auto& target = GlobalOf(*Linear<DDRAWI_DDRAWSURFACE_LCL>(data.lpSurfTarg));
    if (target.dwReserved1 != 0) {
        auto* p = Linear<SurfacePrivate>(target.dwReserved1);
        if ((p->location & SURFACE_IN_SHADOW) != 0) MoveToVideo(p, &target);
    }

    if ((current.ddsCaps.dwCaps & DDSCAPS_VISIBLE) == 0) return DDHAL_DRIVER_NOTHANDLED;
    if ((current.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0) {
        // A new start written at the beginning of a retrace is latched at its end.
        uint32_t start = target.fpVidMem;
        WaitRetraceBegin();
        SetDisplayStart(start);
    }

    DriverGlobals.flipPendingAddress = GlobalOf(current).fpVidMem;
    DriverGlobals.flipPending = 1;
    DriverGlobals.retraceArmed = 1;
    ClearRetraceStatus();
    data.ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
