#include "hal/callbacks.h"
#include "hal/ddraw_records.h"

// Not built yet: DirectDraw handles these requests itself.
uint32_t ORVO_STDCALL Flip(uint32_t) { return DDHAL_DRIVER_NOTHANDLED; }
uint32_t ORVO_STDCALL GetFlipStatus(uint32_t) { return DDHAL_DRIVER_NOTHANDLED; }
uint32_t ORVO_STDCALL GetBltStatus(uint32_t) { return DDHAL_DRIVER_NOTHANDLED; }
