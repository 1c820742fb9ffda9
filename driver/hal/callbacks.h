// The HAL callbacks the library publishes. Each takes the linear address of
// its DirectDraw parameter record and answers DDHAL_DRIVER_HANDLED (with the
// result in the record's ddRVal) or DDHAL_DRIVER_NOTHANDLED.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// DirectDraw callback table.
uint32_t ORVO_STDCALL CanCreateSurface(uint32_t record);
uint32_t ORVO_STDCALL CreateSurface(uint32_t record);
uint32_t ORVO_STDCALL WaitForVerticalBlank(uint32_t record);

// Surface callback table.
uint32_t ORVO_STDCALL DestroySurface(uint32_t record);
uint32_t ORVO_STDCALL Flip(uint32_t record);
uint32_t ORVO_STDCALL Lock(uint32_t record);
uint32_t ORVO_STDCALL Blt(uint32_t record);
uint32_t ORVO_STDCALL GetBltStatus(uint32_t record);
uint32_t ORVO_STDCALL GetFlipStatus(uint32_t record);
