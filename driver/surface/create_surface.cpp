#include "hal/callbacks.h"
#include "hal/ddraw_records.h"

// Not built yet: DirectDraw handles these requests itself.
uint32_t ORVO_STDCALL CanCreateSurface(uint32_t) { return DDHAL_DRIVER_NOTHANDLED; }
uint32_t ORVO_STDCALL CreateSurface(uint32_t) { return DDHAL_DRIVER_NOTHANDLED; }
uint32_t ORVO_STDCALL DestroySurface(uint32_t) { return DDHAL_DRIVER_NOTHANDLED; }
