/*
 * Fills the HAL description and its three callback tables inside the shared DriverData record,
 * then resets the library's surface bookkeeping. Each block is zeroed before its fields are set,
 * so slots and reserved words the library does not name end up zero. Table addresses reach
 * DirectDraw as linear addresses computed from offsets in the record. It must run after
 * DriverGlobals.driverData is set, since SharedRecord reads it at every use.
 */
#include "entry/driver_globals.h"
#include "hal/ddraw_records.h"
#include "hal/callbacks.h"
#include "hal/hal_info.h"

namespace {

// Byte-wise so the i686 build needs no run-time library for it.
void Zero(void* record, uint32_t bytes) {
    auto* p = static_cast<volatile uint8_t*>(record);
    for (uint32_t i = 0; i < bytes; ++i) p[i] = 0;
}

// The linear address of a field inside DriverData.
uint32_t AddressOf(const void* field) {
    auto offset = static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&SharedRecord());
    return DriverGlobals.driverData + static_cast<uint32_t>(offset);
}

}  // namespace

// Always returns 1, and may run again: each call rewrites the whole description rather than
// patching the previous one.
uint32_t FillHalInfo() {
    DriverData& data = SharedRecord();

    DDHAL_DDCALLBACKS& dd = data.ddCallbacks;
    Zero(&dd, sizeof dd);
    dd.dwSize = sizeof dd;
    dd.WaitForVerticalBlank = CodeAddress(WaitForVerticalBlank);
    dd.CanCreateSurface = CodeAddress(CanCreateSurface);
    dd.CreateSurface = CodeAddress(CreateSurface);
    dd.dwFlags = DDHAL_CB32_CREATESURFACE | DDHAL_CB32_WAITFORVERTICALBLANK |
                 DDHAL_CB32_CANCREATESURFACE;

    DDHAL_DDSURFACECALLBACKS& surface = data.surfaceCallbacks;
    Zero(&surface, sizeof surface);
    surface.dwSize = sizeof surface;
    surface.Blt = CodeAddress(Blt);
    surface.Flip = CodeAddress(Flip);
    surface.GetBltStatus = CodeAddress(GetBltStatus);
    surface.GetFlipStatus = CodeAddress(GetFlipStatus);
    surface.Lock = CodeAddress(Lock);
    surface.DestroySurface = CodeAddress(DestroySurface);
    surface.dwFlags = DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK |
                      DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_GETBLTSTATUS |
                      DDHAL_SURFCB32_GETFLIPSTATUS;

    DDHAL_DDPALETTECALLBACKS& palette = data.paletteCallbacks;
    Zero(&palette, sizeof palette);
    palette.dwSize = sizeof palette;
    palette.dwFlags = 0;

    DDHALINFO& hal = data.halInfo;
    Zero(&hal, sizeof hal);
    hal.dwSize = sizeof hal;
    hal.lpDDCallbacks = AddressOf(&dd);
    hal.lpDDSurfaceCallbacks = AddressOf(&surface);
    hal.lpDDPaletteCallbacks = AddressOf(&palette);
    hal.hInstance = DriverGlobals.moduleInstance;
    hal.lpPDevice = data.physicalDevice;

    // GDI and the blit caps are published for every mode; colour keying depends on what the
    // display driver reported.
    hal.ddCaps.dwCaps = DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_GDI | DDCAPS_BLTCOLORFILL;
    hal.ddCaps.ddsCaps = DDSCAPS_FLIP | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE |
                         DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_VISIBLE;
    hal.ddCaps.dwFXCaps = DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHXN | DDFXCAPS_BLTSTRETCHY |
                          DDFXCAPS_BLTSTRETCHYN;
    hal.ddCaps.dwCKeyCaps = 0;
    if (data.colorKeyAvailable != 0) {
        hal.ddCaps.dwCaps |= DDCAPS_COLORKEY | DDCAPS_COLORKEYHWASSIST;
        hal.ddCaps.dwCKeyCaps |= DDCKEYCAPS_DESTBLT | DDCKEYCAPS_SRCBLT;
    }
    for (uint32_t i = 0; i < 8; ++i) hal.ddCaps.dwRops[i] = kRopSet[i];
    hal.dwModeIndex = DDUNSUPPORTEDMODE;
    hal.vmiData.dwOffscreenAlign = 16;
    hal.vmiData.dwOverlayAlign = 16;
    hal.vmiData.dwTextureAlign = 16;
    hal.vmiData.dwAlphaAlign = 16;
    hal.vmiData.dwZBufferAlign = 16;

    // The scratch line is forgotten, not released: a new description starts
    // the surface bookkeeping afresh.
    DriverGlobals.surfaceCount = 0;
    DriverGlobals.scratchLine = 0;
    DriverGlobals.scratchOffset = 0;
    DriverGlobals.scratchBytes = 0;
    return 1;
}
