// The real driver with one data bug planted where the example scenes never
// go: a blit with a destination colour key draws against a key one off (its
// lowest bit flipped). The scenes pass on it, --compare and all; only the
// coverage of their run shows the path they leave unreached. Built only as
// OrvoDD32Unreached.dll, for the tests of `orvo --coverage`.
#include "entry/driver_globals.h"
#include "entry/entry.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"

namespace {

// A function of its own, so that coverage lists it (and link-time
// optimisation keeps it one).
[[gnu::noinline]] void SkewDestinationKey(DDHAL_BLTDATA& data) {
    data.bltFX.ddckDestColorkey.dwColorSpaceLowValue ^= 1;
}

uint32_t ORVO_STDCALL SkewedKeyBlt(uint32_t record) {
    auto& data = *Linear<DDHAL_BLTDATA>(record);
    if ((data.dwFlags & DDBLT_KEYDESTOVERRIDE) != 0) SkewDestinationKey(data);
    return Blt(record);
}

}  // namespace

extern "C" uint32_t ORVO_STDCALL UnreachedDriverInit(uint32_t driverDataSegmented) {
    uint32_t result = DriverInit(driverDataSegmented);
    if (result == 1) SharedRecord().surfaceCallbacks.Blt = CodeAddress(SkewedKeyBlt);
    return result;
}
