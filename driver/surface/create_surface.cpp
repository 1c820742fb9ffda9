// Off-screen plain surfaces in the display's pixel format, placed in video
// memory from DirectDraw's heap 0, each with a SurfacePrivate on dwReserved1.
// The scratch line is allocated with the first surface and released with the
// last one.
#include "entry/driver_globals.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"
#include "platform/platform.h"
#include "surface/scratch_line.h"
#include "surface/surface_private.h"

namespace {

void ReleaseScratchLine(uint32_t lpDD) {
    DDHAL32_VidMemFree(lpDD, 0, DriverGlobals.scratchLine);
    DriverGlobals.scratchLine = 0;
}

// Whether the block size, rows times pitch plus 15, fits in 32 bits: beyond
// that it would wrap round to a small block that the image overruns.
bool BlockSizeFits(uint32_t videoPitch, uint32_t rows) {
    return videoPitch == 0 || rows <= (0xFFFFFFFFu - 15) / videoPitch;
}

}  // namespace

uint32_t ORVO_STDCALL CanCreateSurface(uint32_t record) {
    auto& data = *Linear<DDHAL_CANCREATESURFACEDATA>(record);
    uint32_t caps = Linear<DDSURFACEDESC>(data.lpDDSurfaceDesc)->ddsCaps.dwCaps;
    if ((caps & DDSCAPS_OFFSCREENPLAIN) == 0 || data.bIsDifferentPixelFormat != 0) {
        return DDHAL_DRIVER_NOTHANDLED;
    }
    data.ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t ORVO_STDCALL CreateSurface(uint32_t record) {
    auto& data = *Linear<DDHAL_CREATESURFACEDATA>(record);
    if (data.dwSCnt > 1) return DDHAL_DRIVER_NOTHANDLED;

    auto& local = *Linear<DDRAWI_DDRAWSURFACE_LCL>(*Linear<uint32_t>(data.lplpSList));
    auto& g = *Linear<DDRAWI_DDRAWSURFACE_GBL>(local.lpGbl);
    uint32_t caps = Linear<DDSURFACEDESC>(data.lpDDSurfaceDesc)->ddsCaps.dwCaps;
    if ((caps & DDSCAPS_OFFSCREENPLAIN) == 0 || (local.dwFlags & DDRAWISURF_HASPIXELFORMAT) != 0) {
        return DDHAL_DRIVER_NOTHANDLED;
    }

    // Rows start on 16-byte boundaries; the block has room to round its
    // address up to one.
    uint32_t rowBytes = (g.wWidth * DisplayBpp() + 7) >> 3;
    uint32_t videoPitch = (rowBytes + 15) & ~15u;
    if (!BlockSizeFits(videoPitch, g.wHeight)) return DDHAL_DRIVER_NOTHANDLED;

    uint32_t privateAddress = GlobalAlloc(GMEM_DDESHARE, sizeof(SurfacePrivate));
    g.dwReserved1 = privateAddress;
    if (privateAddress == 0) return DDHAL_DRIVER_NOTHANDLED;
    auto& p = *Linear<SurfacePrivate>(privateAddress);
    p.createCaps = caps;
    p.createCapsCopy = caps;
    p.location = SURFACE_IN_VIDEO;

    if (DriverGlobals.scratchLine == 0 && AllocScratchLine(data.lpDD, &g) == 0) {
        GlobalFree(privateAddress);
        g.dwReserved1 = 0;
        return DDHAL_DRIVER_NOTHANDLED;
    }

    uint32_t blockSize = g.wHeight * videoPitch + 15;
    g.fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
    g.dwBlockSizeX = blockSize;
    g.dwBlockSizeY = 1;
    p.heapBlock = DDHAL32_VidMemAlloc(data.lpDD, 0, blockSize, 1);
    if (p.heapBlock == 0) {
        // The scratch line stays only while another surface needs it.
        if (DriverGlobals.surfaceCount == 0) ReleaseScratchLine(data.lpDD);
        GlobalFree(privateAddress);
        g.dwReserved1 = 0;
        return DDHAL_DRIVER_NOTHANDLED;
    }

    p.videoAddress = (p.heapBlock + 15) & ~15u;
    g.fpVidMem = p.videoAddress;
    // One row distance for every user of the surface: Lock and the blits step
    // by lPitch, and the shadow is laid out with the video pitch as well.
    g.lPitch = static_cast<int32_t>(videoPitch);
    p.videoOffset = p.videoAddress - SharedRecord().videoBase;
    p.videoPitch = videoPitch;
    p.shadow = 0;
    p.columnTable = 0;
    p.rowTable = 0;
    p.tableSrcWidth = 0;
    p.tableSrcHeight = 0;
    p.tableDstWidth = 0;
    p.tableDstHeight = 0;

    ++DriverGlobals.surfaceCount;
    data.ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t ORVO_STDCALL DestroySurface(uint32_t record) {
    auto& data = *Linear<DDHAL_DESTROYSURFACEDATA>(record);
    auto& local = *Linear<DDRAWI_DDRAWSURFACE_LCL>(data.lpDDSurface);
    auto& g = *Linear<DDRAWI_DDRAWSURFACE_GBL>(local.lpGbl);
    uint32_t privateAddress = g.dwReserved1;
    if (privateAddress == 0) return DDHAL_DRIVER_NOTHANDLED;
    auto& p = *Linear<SurfacePrivate>(privateAddress);

    if (DriverGlobals.scratchLine != 0 && DriverGlobals.surfaceCount <= 1) {
        ReleaseScratchLine(data.lpDD);
    }
    if (p.heapBlock != 0) {
        DDHAL32_VidMemFree(data.lpDD, 0, p.heapBlock);
        p.heapBlock = 0;
        p.videoAddress = 0;
    }
    if (p.shadow != 0) {
        GlobalFree(p.shadow);
        p.shadow = 0;
    }
    if (p.columnTable != 0) {
        GlobalFree(p.columnTable);
        p.columnTable = 0;
    }
    if (p.rowTable != 0) {
        GlobalFree(p.rowTable);
        p.rowTable = 0;
    }
    GlobalFree(privateAddress);
    g.dwReserved1 = 0;
    if (DriverGlobals.surfaceCount > 0) --DriverGlobals.surfaceCount;

    data.ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
