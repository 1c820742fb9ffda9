// DirectDraw's records as the driver and its callers exchange them.
//
// Every pointer in these records is a 32-bit linear address, so the layout is
// the same in the i686 library and in the 64-bit host build. Bytes that
// DirectDraw owns and the driver never touches are kept as reserved arrays.
#pragma once

#include <cstddef>
#include <cstdint>

// Callback results.
constexpr uint32_t DDHAL_DRIVER_NOTHANDLED = 0;
// DirectDraw takes ddRVal only with this answer; the NOTHANDLED paths here (Flip on a current
// surface without DDSCAPS_VISIBLE, and WaitForVerticalBlank on an unknown dwFlags) leave ddRVal as
// they found it.
constexpr uint32_t DDHAL_DRIVER_HANDLED = 1;

// Result codes written to ddRVal.
constexpr uint32_t DD_OK = 0;
// Flip, Lock, GetFlipStatus and GetBltStatus write this while a pending flip has not yet counted a
// whole retrace or the engine may still draw; none of them waits for the condition to pass.
constexpr uint32_t DDERR_WASSTILLDRAWING = 0x8876021C;
constexpr uint32_t DDERR_INVALIDPIXELFORMAT = 0x88760091;
constexpr uint32_t DDERR_GENERIC = 0x80004005;
// Same value as DDERR_GENERIC, so either name matches a returned code.
constexpr uint32_t E_FAIL = DDERR_GENERIC;

// Surface capability bits (ddsCaps.dwCaps).
constexpr uint32_t DDSCAPS_FLIP = 0x0010;
// FillHalInfo publishes all six of these surface caps together in ddCaps.ddsCaps.
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x0040;
// Flip writes the display start only when the current surface has this bit; a visible surface
// without it still gets the pending-flip bookkeeping, and the display stays where it was.
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x0200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x0800;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;
// Flip answers NOTHANDLED when the current surface lacks this bit, but only after the target has
// already been moved out of its shadow.
constexpr uint32_t DDSCAPS_VISIBLE = 0x8000;

// Local surface flags.
constexpr uint32_t DDRAWISURF_HASPIXELFORMAT = 0x2000;

// fpVidMem value asking DirectDraw's heap for a block of dwBlockSizeX bytes.
constexpr uint32_t DDHAL_PLEASEALLOC_BLOCKSIZE = 2;

struct DDSCAPS {
    uint32_t dwCaps;
};

// Surface data that all local views of one surface share; Flip, Lock and GetBltStatus reach it
// only through a local's lpGbl.
struct DDRAWI_DDRAWSURFACE_GBL {
    uint32_t reserved0[2];
    uint32_t dwBlockSizeY;
    uint32_t dwBlockSizeX;
    uint32_t reserved16;
    uint32_t fpVidMem;  // linear address of the first pixel
    // Signed here, but Lock hands it to SurfaceAddress as unsigned; with base 0x1000, pitch 640,
    // 16 bits per pixel, x 10 and y 2 the address is 0x1000 + 1280 + 20 = 0x1514.
    int32_t lPitch;
    uint16_t wHeight;
    uint16_t wWidth;
    uint32_t reserved32;
    uint32_t dwReserved1;  // the driver's SurfacePrivate, or 0
};
// The assertions pin each field the driver reads or writes, so a layout that drifts in either
// build fails to compile instead of misreading DirectDraw's memory.
static_assert(sizeof(DDRAWI_DDRAWSURFACE_GBL) == 40);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_GBL, dwBlockSizeY) == 8);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_GBL, dwBlockSizeX) == 12);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_GBL, fpVidMem) == 20);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_GBL, lPitch) == 24);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_GBL, wHeight) == 28);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_GBL, wWidth) == 30);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_GBL, dwReserved1) == 36);

// The per-process view of a surface: Flip tests its ddsCaps, and each callback reaches the shared
// surface data through lpGbl.
struct DDRAWI_DDRAWSURFACE_LCL {
    uint32_t reserved0;
    uint32_t lpGbl;  // DDRAWI_DDRAWSURFACE_GBL
    uint32_t reserved8[5];
    uint32_t dwFlags;
    DDSCAPS ddsCaps;
};
static_assert(sizeof(DDRAWI_DDRAWSURFACE_LCL) == 36);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_LCL, lpGbl) == 4);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_LCL, dwFlags) == 28);
static_assert(offsetof(DDRAWI_DDRAWSURFACE_LCL, ddsCaps) == 32);

struct DDSURFACEDESC {
    uint32_t reserved0[26];
    DDSCAPS ddsCaps;
};
static_assert(sizeof(DDSURFACEDESC) == 108);
static_assert(offsetof(DDSURFACEDESC, ddsCaps) == 104);

// Signed edges; Lock reads only left and top and casts them to unsigned, so a negative edge wraps
// in SurfaceAddress's 32-bit arithmetic.
struct DDRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// --- Callback parameter records ---------------------------------------------

struct DDHAL_WAITFORVERTICALBLANKDATA {
    uint32_t lpDD;
    // WaitForVerticalBlank switches on the whole value, so a combination of flags, or
    // DDWAITVB_BLOCKBEGINEVENT, is answered NOTHANDLED.
    uint32_t dwFlags;
    // Written only for DDWAITVB_I_TESTVB: 0 right after a clear, otherwise the RETRACE_BEGUN bit
    // as masked from the status, so any nonzero value means a retrace has begun since the last
    // clear.
    uint32_t bIsInVB;
    uint32_t hEvent;
    uint32_t ddRVal;
    uint32_t reserved20;
};
static_assert(offsetof(DDHAL_WAITFORVERTICALBLANKDATA, dwFlags) == 4);
static_assert(offsetof(DDHAL_WAITFORVERTICALBLANKDATA, bIsInVB) == 8);
static_assert(offsetof(DDHAL_WAITFORVERTICALBLANKDATA, ddRVal) == 16);

constexpr uint32_t DDWAITVB_BLOCKBEGIN = 1;
constexpr uint32_t DDWAITVB_BLOCKBEGINEVENT = 2;
constexpr uint32_t DDWAITVB_BLOCKEND = 4;
constexpr uint32_t DDWAITVB_I_TESTVB = 0x80000006;

struct DDHAL_FLIPDATA {
    uint32_t lpDD;
    uint32_t lpSurfCurr;  // DDRAWI_DDRAWSURFACE_LCL on display
    uint32_t lpSurfTarg;  // DDRAWI_DDRAWSURFACE_LCL to display
    uint32_t dwFlags;
    uint32_t ddRVal;
    uint32_t reserved20;
};
static_assert(offsetof(DDHAL_FLIPDATA, lpSurfCurr) == 4);
static_assert(offsetof(DDHAL_FLIPDATA, lpSurfTarg) == 8);
static_assert(offsetof(DDHAL_FLIPDATA, ddRVal) == 16);

struct DDHAL_GETFLIPSTATUSDATA {
    uint32_t lpDD;
    uint32_t lpDDSurface;
    uint32_t dwFlags;
    uint32_t ddRVal;
    uint32_t reserved16;
};
static_assert(offsetof(DDHAL_GETFLIPSTATUSDATA, dwFlags) == 8);
static_assert(offsetof(DDHAL_GETFLIPSTATUSDATA, ddRVal) == 12);

// GetFlipStatus compares dwFlags with DDGFS_CANFLIP exactly: with it the engine must also be idle;
// with any other value, DDGFS_ISFLIPDONE included, only the flip tracker is asked.
constexpr uint32_t DDGFS_CANFLIP = 1;
constexpr uint32_t DDGFS_ISFLIPDONE = 2;

struct DDHAL_GETBLTSTATUSDATA {
    uint32_t lpDD;
    uint32_t lpDDSurface;  // DDRAWI_DDRAWSURFACE_LCL
    uint32_t dwFlags;
    uint32_t ddRVal;
    uint32_t reserved16;
};
static_assert(offsetof(DDHAL_GETBLTSTATUSDATA, lpDDSurface) == 4);
static_assert(offsetof(DDHAL_GETBLTSTATUSDATA, dwFlags) == 8);
static_assert(offsetof(DDHAL_GETBLTSTATUSDATA, ddRVal) == 12);

// GetBltStatus treats every dwFlags other than DDGBS_CANBLT as the done query; only the CANBLT
// case reads lpDDSurface, to test its fpVidMem against the pending flip.
constexpr uint32_t DDGBS_CANBLT = 1;
constexpr uint32_t DDGBS_ISBLTDONE = 2;

struct DDHAL_LOCKDATA {
    uint32_t lpDD;
    uint32_t lpDDSurface;  // DDRAWI_DDRAWSURFACE_LCL
    // Zero means the lock starts at the first pixel; otherwise Lock takes left and top from rArea
    // and ignores right and bottom.
    uint32_t bHasRect;
    DDRECT rArea;
    // Output: linear address of the byte holding the top-left pixel of the locked area.
    uint32_t lpSurfData;
    uint32_t ddRVal;
    uint32_t reserved36;
    uint32_t dwFlags;
};
static_assert(offsetof(DDHAL_LOCKDATA, lpDDSurface) == 4);
static_assert(offsetof(DDHAL_LOCKDATA, bHasRect) == 8);
static_assert(offsetof(DDHAL_LOCKDATA, rArea) == 12);
static_assert(offsetof(DDHAL_LOCKDATA, rArea) + offsetof(DDRECT, top) == 16);
static_assert(offsetof(DDHAL_LOCKDATA, lpSurfData) == 28);
static_assert(offsetof(DDHAL_LOCKDATA, ddRVal) == 32);

struct DDHAL_CANCREATESURFACEDATA {
    uint32_t lpDD;
    uint32_t lpDDSurfaceDesc;  // DDSURFACEDESC
    uint32_t bIsDifferentPixelFormat;
    uint32_t ddRVal;
    uint32_t reserved16;
};
static_assert(offsetof(DDHAL_CANCREATESURFACEDATA, lpDDSurfaceDesc) == 4);
static_assert(offsetof(DDHAL_CANCREATESURFACEDATA, bIsDifferentPixelFormat) == 8);
static_assert(offsetof(DDHAL_CANCREATESURFACEDATA, ddRVal) == 12);

struct DDHAL_CREATESURFACEDATA {
    uint32_t lpDD;
    uint32_t lpDDSurfaceDesc;  // DDSURFACEDESC
    uint32_t lplpSList;        // array of DDRAWI_DDRAWSURFACE_LCL addresses
    uint32_t dwSCnt;
    uint32_t ddRVal;
    uint32_t reserved20;
};
static_assert(offsetof(DDHAL_CREATESURFACEDATA, lpDD) == 0);
static_assert(offsetof(DDHAL_CREATESURFACEDATA, lpDDSurfaceDesc) == 4);
static_assert(offsetof(DDHAL_CREATESURFACEDATA, lplpSList) == 8);
static_assert(offsetof(DDHAL_CREATESURFACEDATA, dwSCnt) == 12);
static_assert(offsetof(DDHAL_CREATESURFACEDATA, ddRVal) == 16);

struct DDHAL_DESTROYSURFACEDATA {
    uint32_t lpDD;
    uint32_t lpDDSurface;  // DDRAWI_DDRAWSURFACE_LCL
    uint32_t ddRVal;
    uint32_t reserved12;
};
static_assert(offsetof(DDHAL_DESTROYSURFACEDATA, lpDD) == 0);
static_assert(offsetof(DDHAL_DESTROYSURFACEDATA, lpDDSurface) == 4);
static_assert(offsetof(DDHAL_DESTROYSURFACEDATA, ddRVal) == 8);

// Blt request flags.
constexpr uint32_t DDBLT_ASYNC = 0x200;
constexpr uint32_t DDBLT_COLORFILL = 0x400;
constexpr uint32_t DDBLT_KEYDESTOVERRIDE = 0x4000;
constexpr uint32_t DDBLT_KEYSRCOVERRIDE = 0x10000;
constexpr uint32_t DDBLT_ROP = 0x20000;
constexpr uint32_t DDBLT_WAIT = 0x1000000;

struct DDCOLORKEY {
    uint32_t dwColorSpaceLowValue;
    uint32_t dwColorSpaceHighValue;
};

// The part of the blit effects record that the driver reads, from dwSize on.
struct DDBLTFX {
    uint32_t dwSize;
    uint32_t reserved4;
    uint32_t dwROP;
    // Pads bytes 12 to 80 of the record, which puts dwFillColor at 52 + 80 = 132 within
    // DDHAL_BLTDATA, as asserted below.
    uint32_t reserved12[17];
    uint32_t dwFillColor;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
static_assert(sizeof(DDBLTFX) == 100);

struct DDHAL_BLTDATA {
    uint32_t lpDD;
    uint32_t lpDDDestSurface;  // DDRAWI_DDRAWSURFACE_LCL
    DDRECT rDest;
    uint32_t lpDDSrcSurface;  // DDRAWI_DDRAWSURFACE_LCL
    DDRECT rSrc;
    uint32_t dwFlags;
    uint32_t dwROPFlags;
    DDBLTFX bltFX;
    uint32_t ddRVal;
    uint32_t reserved156;
};
static_assert(offsetof(DDHAL_BLTDATA, lpDDDestSurface) == 4);
static_assert(offsetof(DDHAL_BLTDATA, rDest) == 8);
static_assert(offsetof(DDHAL_BLTDATA, lpDDSrcSurface) == 24);
static_assert(offsetof(DDHAL_BLTDATA, rSrc) == 28);
static_assert(offsetof(DDHAL_BLTDATA, dwFlags) == 44);
static_assert(offsetof(DDHAL_BLTDATA, bltFX) + offsetof(DDBLTFX, dwROP) == 60);
static_assert(offsetof(DDHAL_BLTDATA, bltFX) + offsetof(DDBLTFX, dwFillColor) == 132);
static_assert(offsetof(DDHAL_BLTDATA, bltFX) + offsetof(DDBLTFX, ddckDestColorkey) == 136);
static_assert(offsetof(DDHAL_BLTDATA, bltFX) + offsetof(DDBLTFX, ddckSrcColorkey) == 144);
static_assert(offsetof(DDHAL_BLTDATA, ddRVal) == 152);

// Raster operations the driver knows (ROP3 codes).
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t NOTSRCERASE = 0x001100A6;
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t SRCERASE = 0x00440328;
constexpr uint32_t DSTINVERT = 0x00550009;
constexpr uint32_t SRCINVERT = 0x00660046;
constexpr uint32_t SRCAND = 0x008800C6;
constexpr uint32_t MERGEPAINT = 0x00BB0226;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCPAINT = 0x00EE0086;
constexpr uint32_t WHITENESS = 0x00FF0062;
