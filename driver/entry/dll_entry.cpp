#include "entry/driver_globals.h"
#include "entry/entry.h"

extern "C" uint32_t ORVO_STDCALL DllEntry(uint32_t module, uint32_t reason, uint32_t) {
    DriverGlobals.moduleInstance = module;
    if (reason == DLL_PROCESS_ATTACH) {
        // Nothing here cares about threads; spare every thread start a call.
        DisableThreadLibraryCalls(module);
    }
    return 1;
}
