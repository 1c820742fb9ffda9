// The library's whole static state. It lives in a shared data section, so
// every process that has the library loaded sees one instance: a second
// process finds the surfaces, the scratch line and the flip tracking the
// first one left. A new HAL description (DriverInit again, as after a mode
// change) zeroes the surface bookkeeping and forgets the scratch line
// without releasing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hal/driver_data.h"
#include "platform/platform.h"

struct DriverGlobalState {
    uint32_t surfaceCount;        // surfaces holding a SurfacePrivate
    uint32_t scratchLine;         // stretch row buffer in video memory, or 0
    uint32_t scratchOffset;       // scratchLine - videoBase
    uint32_t flipPendingAddress;  // fpVidMem that was on display at the last flip
    uint32_t flipPending;         // a flip has not been seen complete yet
    uint32_t retraceArmed;        // the retrace status has been cleared since load
    uint32_t driverData;          // linear address of DriverData
    uint32_t moduleInstance;      // this module's instance handle
    // The scratch line's size in bytes, fixed by the display mode in force
    // when it was allocated: a later, wider or deeper mode must not widen
    // rows past it.
    uint32_t scratchBytes;
};
static_assert(sizeof(DriverGlobalState) == 36);
static_assert(offsetof(DriverGlobalState, moduleInstance) == 28);

extern DriverGlobalState DriverGlobals;

// The display driver's shared record, reached afresh at every use.
inline DriverData& SharedRecord() { return *Linear<DriverData>(DriverGlobals.driverData); }

// Bits per pixel of the display mode in force.
inline uint32_t DisplayBpp() {
    return SharedRecord().halInfo.vmiData.ddpfDisplay.dwRGBBitCount;
}
