// The real driver with faults planted on purpose, for the tests that prove
// the host checks whatever a driver writes before it uses it. Built twice
// from the driver's own sources: into the test program (HostileNativeDriver)
// and as OrvoDD32Hostile.dll, whose DriverInit export is HostileDriverInit.
//
// HostileDriverInit fills the HAL description as DriverInit does, then
// publishes wrappers of five callbacks. Each calls the real callback and
// then spoils a surface's record or its answer, chosen by the surface's
// width, so a test picks a fault (or, for one width, a wrong result) by the
// size of the surface it makes:
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hostile {

// CreateSurface gives the rows a distance that carries row 1 from video
// memory to a page just above linear address 0 (far below the arena on the
// host, where the host's own code and data lie).
constexpr uint32_t kRowsToLowMemory = 7;
// GetBltStatus does the same to a surface that was created sound: the host
// must check again each time it reads the record.
constexpr uint32_t kLaterRowsToLowMemory = 9;
// Blt leaves a negative row distance.
constexpr uint32_t kNegativePitch = 11;
// CreateSurface gives the largest row distance, past the arena's end.
constexpr uint32_t kRowsPastTheEnd = 13;
// Lock hands out an address a megabyte below the image.
constexpr uint32_t kLockBelowImage = 15;
// CreateSurface puts the image in the module's own code.
constexpr uint32_t kImageInCode = 17;
// Not a fault the host can see: Blt fills with the colour one above the one
// asked for, so only a comparison of pixels finds it.
constexpr uint32_t kFillOneAbove = 19;

// Answers still drawing for ever at once, without a look at the board:
// GetBltStatus, Lock and Blt for a surface this wide, Flip in a display mode
// this wide.
constexpr uint32_t kStatusStillDrawing = 21;
constexpr uint32_t kLockStillDrawing = 23;
constexpr uint32_t kBltStillDrawing = 25;
constexpr uint32_t kFlipStillDrawingMode = 336;

// CreateSurface, once the surface is made, calls an import kFloodCalls times
// over: GlobalFree of an address that is no block, DDHAL32_VidMemFree of
// one, DisableThreadLibraryCalls of its module. Or GlobalFree of an address
// that is no block, once.
constexpr uint32_t kGlobalFreeFlood = 27;
constexpr uint32_t kVidMemFreeFlood = 29;
constexpr uint32_t kThreadCallsFlood = 31;
constexpr uint32_t kOneBadFree = 33;
constexpr uint32_t kFloodCalls = 100'000;
constexpr uint32_t kNoBlock = 0x00001234;

// Blt to a surface this wide finds the system-memory surfaces as wide among
// DirectDraw's records, which the runtime never hands it, and points their
// images at another live block of DirectDraw's memory: the parameter record
// the runtime hands every callback.
constexpr uint32_t kSystemImageInAnotherBlock = 35;

// CreateSurface, once the surface is made, does what a process may not do to
// the machine under it. Only the DLL plants these (processor_faults.cpp):
// the test program, which the natively built driver runs in, would be ended
// by them (processor_faults_host.cpp plants nothing).
constexpr uint32_t kPagingOff = 37;             // mov cr0 with paging cleared
constexpr uint32_t kStackDirectoryCleared = 39;  // writes 0 over the stack's entry of the page directory
constexpr uint32_t kDescriptorTableLoaded = 41;  // lgdt
constexpr uint32_t kHalted = 43;                 // hlt
constexpr uint32_t kInterruptsOff = 45;          // cli
constexpr uint32_t kWideRegisterRead = 47;       // fild qword of COMMAND
constexpr uint32_t kNarrowRegisterRead = 49;     // a 2-byte read of COMMAND
void PlantProcessorFault(uint32_t width);

}  // namespace hostile

extern "C" uint32_t ORVO_STDCALL HostileDriverInit(uint32_t driverDataSegmented);
