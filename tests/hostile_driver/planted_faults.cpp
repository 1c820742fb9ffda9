/*
 * Wraps five of the driver's HAL callbacks so that, after or instead of the real callback, a
 * surface's global record or the request's answer is spoiled, chosen by the surface's width.
 * HostileDriverInit runs DriverInit first and swaps in the wrappers only when that succeeds, so
 * each wrapper can still reach the real callback. Records are reached through Linear from the
 * linear addresses the runtime passes.
 */
#include "planted_faults.h"

#include "entry/driver_globals.h"
#include "entry/entry.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"

namespace {

using namespace hostile;

// Follows the local record's lpGbl to the global record, whose wWidth picks the fault and whose
// lPitch and fpVidMem are the fields spoiled.
DDRAWI_DDRAWSURFACE_GBL& GlobalOf(uint32_t local) {
    return *Linear<DDRAWI_DDRAWSURFACE_GBL>(Linear<DDRAWI_DDRAWSURFACE_LCL>(local)->lpGbl);
}

// A distance that takes row 1 from the image to linear address 0x1E000.
int32_t ToLowMemory(const DDRAWI_DDRAWSURFACE_GBL& g) { return static_cast<int32_t>(0x1E000u - g.fpVidMem); }

// The imports, called as often as a driver may.
void Flood(uint32_t width, uint32_t lpDD) {
    // Only the three flood widths make calls, kFloodCalls each; for any other width the loop calls
    // nothing.
    for (uint32_t i = 0; i < kFloodCalls; ++i) {
        if (width == kGlobalFreeFlood) GlobalFree(kNoBlock);
        if (width == kVidMemFreeFlood) DDHAL32_VidMemFree(lpDD, 0, kNoBlock);
        if (width == kThreadCallsFlood) DisableThreadLibraryCalls(DriverGlobals.moduleInstance);
    }
}

uint32_t ORVO_STDCALL SpoilingCreateSurface(uint32_t record) {
    uint32_t answer = CreateSurface(record);
    auto& data = *Linear<DDHAL_CREATESURFACEDATA>(record);
    DDRAWI_DDRAWSURFACE_GBL& g = GlobalOf(*Linear<uint32_t>(data.lplpSList));
    // Spoils only a handled, DD_OK creation; a failed one comes back exactly as the real callback
    // left it.
    if (answer != DDHAL_DRIVER_HANDLED || data.ddRVal != DD_OK) return answer;
    Flood(g.wWidth, data.lpDD);
    PlantProcessorFault(g.wWidth);
    if (g.wWidth == kOneBadFree) GlobalFree(kNoBlock);
    // Row 1 lies at fpVidMem + lPitch, so this pitch lands it on 0x1E000; the unsigned subtraction
    // wraps to a negative pitch when the image lies above that address.
    if (g.wWidth == kRowsToLowMemory) g.lPitch = ToLowMemory(g);
    if (g.wWidth == kRowsPastTheEnd) g.lPitch = 0x7FFFFFFF;
    if (g.wWidth == kImageInCode) g.fpVidMem = DriverGlobals.moduleInstance + 0x1000;
    return answer;
}

// DirectDraw's records lie after its object's; a surface's global record is
// recognised by its width and an image in DirectDraw's memory.
void MoveSystemImages(uint32_t object, uint32_t to) {
    constexpr uint32_t kLook = 0x10000;
    // The top byte of the object's address is taken as the region of DirectDraw's memory an image
    // must share.
    const uint32_t memory = object & 0xFF000000u;
    // Treats each 4-byte step in the 64 KB after the object as a possible global record.
    for (uint32_t at = object; at < object + kLook; at += 4) {
        auto& g = *Linear<DDRAWI_DDRAWSURFACE_GBL>(at);
        if (g.wWidth == kSystemImageInAnotherBlock && (g.fpVidMem & 0xFF000000u) == memory && g.fpVidMem != 0)
            g.fpVidMem = to;
    }
}

// The callback's answer replaced by still drawing, handled.
uint32_t StillDrawing(uint32_t* ddRVal) {
    *ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t ORVO_STDCALL SpoilingGetBltStatus(uint32_t record) {
    auto& data = *Linear<DDHAL_GETBLTSTATUSDATA>(record);
    DDRAWI_DDRAWSURFACE_GBL& g = GlobalOf(data.lpDDSurface);
    // Answers before the real callback, so the board is never asked.
    if (g.wWidth == kStatusStillDrawing) return StillDrawing(&data.ddRVal);
    uint32_t answer = GetBltStatus(record);
    // Spoiled after the real answer, so the surface stayed sound until this call.
    if (g.wWidth == kLaterRowsToLowMemory) g.lPitch = ToLowMemory(g);
    return answer;
}

uint32_t ORVO_STDCALL SpoilingBlt(uint32_t record) {
    auto& data = *Linear<DDHAL_BLTDATA>(record);
    DDRAWI_DDRAWSURFACE_GBL& g = GlobalOf(data.lpDDDestSurface);
    if (g.wWidth == kBltStillDrawing) return StillDrawing(&data.ddRVal);
    // Raised before the real Blt reads it, and only for colour fills.
    if (g.wWidth == kFillOneAbove && (data.dwFlags & DDBLT_COLORFILL) != 0) ++data.bltFX.dwFillColor;
    uint32_t answer = Blt(record);
    if (g.wWidth == kNegativePitch) g.lPitch = -0x10001000;
    // The new image address is this very callback's parameter record.
    if (g.wWidth == kSystemImageInAnotherBlock) MoveSystemImages(data.lpDD, record);
    return answer;
}

uint32_t ORVO_STDCALL SpoilingLock(uint32_t record) {
    auto& data = *Linear<DDHAL_LOCKDATA>(record);
    if (GlobalOf(data.lpDDSurface).wWidth == kLockStillDrawing) return StillDrawing(&data.ddRVal);
    uint32_t answer = Lock(record);
    // Moved after the real Lock wrote the address.
    if (GlobalOf(data.lpDDSurface).wWidth == kLockBelowImage) data.lpSurfData -= 0x100000;
    return answer;
}

uint32_t ORVO_STDCALL SpoilingFlip(uint32_t record) {
    auto& data = *Linear<DDHAL_FLIPDATA>(record);
    if (GlobalOf(data.lpSurfCurr).wWidth == kFlipStillDrawingMode) return StillDrawing(&data.ddRVal);
    return Flip(record);
}

}  // namespace

extern "C" uint32_t ORVO_STDCALL HostileDriverInit(uint32_t driverDataSegmented) {
    uint32_t result = DriverInit(driverDataSegmented);
    // A failed init is returned as is, with the real callbacks left published.
    if (result != 1) return result;
    DriverData& data = SharedRecord();
    data.ddCallbacks.CreateSurface = CodeAddress(SpoilingCreateSurface);
    data.surfaceCallbacks.GetBltStatus = CodeAddress(SpoilingGetBltStatus);
    data.surfaceCallbacks.Blt = CodeAddress(SpoilingBlt);
    data.surfaceCallbacks.Lock = CodeAddress(SpoilingLock);
    data.surfaceCallbacks.Flip = CodeAddress(SpoilingFlip);
    return result;
}
