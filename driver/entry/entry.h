// The library's entry points: the loader's DllEntry and DirectDraw's DriverInit.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr uint32_t DLL_PROCESS_DETACH = 0;
constexpr uint32_t DLL_PROCESS_ATTACH = 1;
constexpr uint32_t DLL_THREAD_ATTACH = 2;
constexpr uint32_t DLL_THREAD_DETACH = 3;

extern "C" uint32_t ORVO_STDCALL DllEntry(uint32_t module, uint32_t reason, uint32_t reserved);
extern "C" uint32_t ORVO_STDCALL DriverInit(uint32_t driverDataSegmented);
