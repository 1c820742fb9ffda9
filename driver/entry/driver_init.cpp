#include "entry/driver_globals.h"
#include "entry/entry.h"
#include "hal/hal_info.h"

extern "C" uint32_t ORVO_STDCALL DriverInit(uint32_t driverDataSegmented) {
    uint32_t flat = MapSLFix(driverDataSegmented);
    // An address that cannot be mapped leaves everything as it was: writing
    // the description through a null mapping would corrupt low memory.
    if (flat == 0) return 0;
    DriverGlobals.driverData = flat;
    FillHalInfo();
    return 1;
}
