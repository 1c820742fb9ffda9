// The real driver with one small data bug planted, as a maintainer's build
// might carry one: a colour fill wider than kWidestSound pixels leaves its
// last column undrawn (the width worked out one short). Nothing the host
// could check is wrong, no register is misused and every answer is right:
// only a comparison of pixels with a sound build finds it. Built only as
// OrvoDD32Planted.dll, for the tests of `orvo --against`.
#include "entry/driver_globals.h"
#include "entry/entry.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"

namespace {

constexpr int32_t kWidestSound = 16;

uint32_t ORVO_STDCALL ShortFillBlt(uint32_t record) {
    auto& data = *Linear<DDHAL_BLTDATA>(record);
    if ((data.dwFlags & DDBLT_COLORFILL) != 0 && data.rDest.right - data.rDest.left > kWidestSound)
        --data.rDest.right;
    return Blt(record);
}

}  // namespace

extern "C" uint32_t ORVO_STDCALL PlantedDriverInit(uint32_t driverDataSegmented) {
    uint32_t result = DriverInit(driverDataSegmented);
    if (result == 1) SharedRecord().surfaceCallbacks.Blt = CodeAddress(ShortFillBlt);
    return result;
}
