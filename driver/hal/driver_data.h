// DriverData: the record the display driver shares with this library, with
// the DirectDraw HAL description and the three callback tables embedded in it.
// Byte offsets and widths are a format exchanged with the display driver.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Callback tables --------------------------------------------------------

constexpr uint32_t DDHAL_CB32_CREATESURFACE = 0x02;
// Each DDHAL_CB32 bit tells DirectDraw that the matching slot of DDHAL_DDCALLBACKS holds a
// callback; FillHalInfo sets all three and leaves the other slots zero.
constexpr uint32_t DDHAL_CB32_WAITFORVERTICALBLANK = 0x10;
constexpr uint32_t DDHAL_CB32_CANCREATESURFACE = 0x20;

// Slots are 32-bit code addresses; the reserved slots keep their place in the 40-byte layout and
// stay zero after FillHalInfo.
struct DDHAL_DDCALLBACKS {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t reserved8;
    uint32_t CreateSurface;
    uint32_t reserved16[2];
    uint32_t WaitForVerticalBlank;
    uint32_t CanCreateSurface;
    uint32_t reserved32[2];
};
static_assert(sizeof(DDHAL_DDCALLBACKS) == 40);
static_assert(offsetof(DDHAL_DDCALLBACKS, dwFlags) == 0x04);
static_assert(offsetof(DDHAL_DDCALLBACKS, CreateSurface) == 0x0C);
static_assert(offsetof(DDHAL_DDCALLBACKS, WaitForVerticalBlank) == 0x18);
static_assert(offsetof(DDHAL_DDCALLBACKS, CanCreateSurface) == 0x1C);

constexpr uint32_t DDHAL_SURFCB32_DESTROYSURFACE = 0x001;
// FillHalInfo sets all six bits, one for each surface slot it fills.
constexpr uint32_t DDHAL_SURFCB32_FLIP = 0x002;
constexpr uint32_t DDHAL_SURFCB32_LOCK = 0x008;
constexpr uint32_t DDHAL_SURFCB32_BLT = 0x020;
constexpr uint32_t DDHAL_SURFCB32_GETBLTSTATUS = 0x100;
constexpr uint32_t DDHAL_SURFCB32_GETFLIPSTATUS = 0x200;

// 64 bytes; reserved words sit between the named slots so each callback lands at the offset the
// assertions fix.
struct DDHAL_DDSURFACECALLBACKS {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t DestroySurface;
    uint32_t Flip;
    uint32_t reserved16;
    uint32_t Lock;
    uint32_t reserved24;
    uint32_t Blt;
    uint32_t reserved32[2];
    uint32_t GetBltStatus;
    uint32_t GetFlipStatus;
    uint32_t reserved48[4];
};
static_assert(sizeof(DDHAL_DDSURFACECALLBACKS) == 64);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, DestroySurface) == 0x08);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, Flip) == 0x0C);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, Lock) == 0x14);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, Blt) == 0x1C);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, GetBltStatus) == 0x28);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, GetFlipStatus) == 0x2C);

// Published with no callbacks: FillHalInfo sets only dwSize and a zero dwFlags.
struct DDHAL_DDPALETTECALLBACKS {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t reserved8[2];
};
static_assert(sizeof(DDHAL_DDPALETTECALLBACKS) == 16);

// --- HAL description --------------------------------------------------------

// The display's pixel format, as far as the library reads it.
struct DisplayPixelFormat {
    // Read through DisplayBpp, which Lock uses to turn an x coordinate into a byte offset.
    uint32_t dwRGBBitCount;
};

// Video-memory information, 80 bytes; the display driver owns what is unnamed.
struct VIDMEMINFO {
    uint32_t reserved0[2];
    uint32_t dwDisplayWidth;
    uint32_t reserved12[5];
    DisplayPixelFormat ddpfDisplay;
    uint32_t reserved36[4];
    // FillHalInfo sets these five alignments to 16 bytes each.
    uint32_t dwOffscreenAlign;
    uint32_t dwOverlayAlign;
    uint32_t dwTextureAlign;
    uint32_t dwZBufferAlign;
    uint32_t dwAlphaAlign;
    uint32_t reserved72[2];
};
static_assert(sizeof(VIDMEMINFO) == 80);

struct DDCORECAPS {
    uint32_t reserved0;
    uint32_t dwCaps;
    uint32_t reserved8;
    uint32_t dwCKeyCaps;
    uint32_t dwFXCaps;
    uint32_t reserved20[20];
    // Eight 32-bit words, one bit for each of the 256 ROP3 codes, copied word by word from
    // kRopSet.
    uint32_t dwRops[8];
    uint32_t ddsCaps;  // ddsCaps.dwCaps
};
static_assert(offsetof(DDCORECAPS, dwRops) == 0x64);

struct DDHALINFO {
    uint32_t dwSize;
    // This and the next two fields are linear addresses of the tables embedded later in
    // DriverData, computed by AddressOf.
    uint32_t lpDDCallbacks;
    uint32_t lpDDSurfaceCallbacks;
    uint32_t lpDDPaletteCallbacks;
    VIDMEMINFO vmiData;
    DDCORECAPS ddCaps;
    uint32_t reserved232[11];
    // Set to DDUNSUPPORTEDMODE by FillHalInfo.
    uint32_t dwModeIndex;
    uint32_t reserved280[4];
    uint32_t lpPDevice;
    // The module instance DllEntry stored, so DllEntry must have run before DriverInit fills the
    // description.
    uint32_t hInstance;
};
static_assert(sizeof(DDHALINFO) == 304);
static_assert(offsetof(DDHALINFO, vmiData) == 0x010);
static_assert(offsetof(DDHALINFO, vmiData.dwDisplayWidth) == 0x018);
static_assert(offsetof(DDHALINFO, vmiData.ddpfDisplay.dwRGBBitCount) == 0x030);
static_assert(offsetof(DDHALINFO, vmiData.dwOffscreenAlign) == 0x044);
static_assert(offsetof(DDHALINFO, vmiData.dwOverlayAlign) == 0x048);
static_assert(offsetof(DDHALINFO, vmiData.dwTextureAlign) == 0x04C);
static_assert(offsetof(DDHALINFO, vmiData.dwZBufferAlign) == 0x050);
static_assert(offsetof(DDHALINFO, vmiData.dwAlphaAlign) == 0x054);
static_assert(offsetof(DDHALINFO, ddCaps) == 0x060);
static_assert(offsetof(DDHALINFO, ddCaps.dwCaps) == 0x064);
static_assert(offsetof(DDHALINFO, ddCaps.dwCKeyCaps) == 0x06C);
static_assert(offsetof(DDHALINFO, ddCaps.dwFXCaps) == 0x070);
static_assert(offsetof(DDHALINFO, ddCaps.dwRops) == 0x0C4);
static_assert(offsetof(DDHALINFO, ddCaps.ddsCaps) == 0x0E4);
static_assert(offsetof(DDHALINFO, dwModeIndex) == 0x114);
static_assert(offsetof(DDHALINFO, lpPDevice) == 0x128);
static_assert(offsetof(DDHALINFO, hInstance) == 0x12C);

// Capability words published in the HAL description.
constexpr uint32_t DDCAPS_BLT = 0x00000040;
// FillHalInfo always publishes BLT, BLTSTRETCH, GDI and BLTCOLORFILL; the two colour-key bits are
// added only when DriverData.colorKeyAvailable is nonzero.
constexpr uint32_t DDCAPS_BLTSTRETCH = 0x00000200;
constexpr uint32_t DDCAPS_GDI = 0x00000400;
constexpr uint32_t DDCAPS_COLORKEY = 0x00400000;
constexpr uint32_t DDCAPS_COLORKEYHWASSIST = 0x01000000;
constexpr uint32_t DDCAPS_BLTCOLORFILL = 0x04000000;
// Both colour-key blit bits go with the colour-key caps above; without colorKeyAvailable
// dwCKeyCaps stays 0.
constexpr uint32_t DDCKEYCAPS_DESTBLT = 0x00000001;
constexpr uint32_t DDCKEYCAPS_SRCBLT = 0x00000200;
// All four stretch bits are published together.
constexpr uint32_t DDFXCAPS_BLTSTRETCHX = 0x00004000;
constexpr uint32_t DDFXCAPS_BLTSTRETCHXN = 0x00008000;
constexpr uint32_t DDFXCAPS_BLTSTRETCHY = 0x00010000;
constexpr uint32_t DDFXCAPS_BLTSTRETCHYN = 0x00020000;
// All bits set; written to dwModeIndex.
constexpr uint32_t DDUNSUPPORTEDMODE = 0xFFFFFFFF;

// --- The shared record ------------------------------------------------------

struct DriverData {
    // Copied into halInfo.lpPDevice.
    uint32_t physicalDevice;
    uint32_t displayDriver4[6];
    // SetDisplayStart subtracts it from a surface's fpVidMem, so the register gets an offset: a
    // surface at videoBase + 0x96000 sets a start of 0x96000.
    uint32_t videoBase;  // linear address of the first byte of video memory
    // Display-driver bytes from 0x20 up to 0x474, where halInfo begins.
    uint8_t displayDriver32[0x474 - 0x20];
    // 304 bytes, so it ends at 0x474 + 0x130 = 0x5A4, where ddCallbacks begins; the three tables
    // follow back to back (40, 64 and 16 bytes) up to 0x61C.
    DDHALINFO halInfo;
    DDHAL_DDCALLBACKS ddCallbacks;
    DDHAL_DDSURFACECALLBACKS surfaceCallbacks;
    DDHAL_DDPALETTECALLBACKS paletteCallbacks;
    // Display-driver bytes from 0x61C up to registerBase at 0x634.
    uint8_t displayDriver61C[0x634 - 0x61C];
    uint32_t registerBase;  // linear address of the accelerator's registers
    // Nonzero adds the colour-key caps; read afresh at each FillHalInfo call.
    uint32_t colorKeyAvailable;
};
// The whole record is 0x63C bytes; the assertions fix each offset the library touches.
static_assert(sizeof(DriverData) == 0x63C);
static_assert(offsetof(DriverData, physicalDevice) == 0x000);
static_assert(offsetof(DriverData, videoBase) == 0x01C);
static_assert(offsetof(DriverData, halInfo) == 0x474);
static_assert(offsetof(DriverData, halInfo.vmiData.dwDisplayWidth) == 0x48C);
static_assert(offsetof(DriverData, halInfo.vmiData.ddpfDisplay.dwRGBBitCount) == 0x4A4);
static_assert(offsetof(DriverData, ddCallbacks) == 0x5A4);
static_assert(offsetof(DriverData, surfaceCallbacks) == 0x5CC);
static_assert(offsetof(DriverData, paletteCallbacks) == 0x60C);
static_assert(offsetof(DriverData, registerBase) == 0x634);
static_assert(offsetof(DriverData, colorKeyAvailable) == 0x638);
