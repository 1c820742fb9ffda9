// The system-memory shadow of a surface. It is laid out with the surface's
// video pitch, so the image has one row distance (the surface's lPitch)
// wherever it lives. A move copies each row's pixel bytes and leaves the
// bytes between rows alone.
#include "surface/shadow.h"

#include "entry/driver_globals.h"
#include "hw/engine_sync.h"
#include "hw/host_window.h"
#include "hw/processor_copy.h"
#include "hw/registers.h"
#include "platform/platform.h"

namespace {

// The pixel bytes of one row, never more than the pitch, so that a copy stays
// inside both blocks whatever the display mode has become since creation.
uint32_t PixelBytes(uint32_t bpp, const SurfacePrivate* p, const DDRAWI_DDRAWSURFACE_GBL* g) {
    uint32_t rowBytes = (g->wWidth * bpp + 7) >> 3;
    return rowBytes < p->videoPitch ? rowBytes : p->videoPitch;
}

// The engine is idle before the processor touches the image, so the copy
// neither reads pixels still being drawn nor is drawn over afterwards.
void MoveImage(HostDirection direction, uint32_t source, uint32_t sourcePitch, uint32_t destination,
               uint32_t destinationPitch, RowSplit split, uint32_t rows) {
    WaitDrawIdle(RegisterBase());
    HostWindowState saved = HostWindowOpen(direction);
    CopyRows(source, static_cast<int32_t>(sourcePitch), destination,
             static_cast<int32_t>(destinationPitch), split, rows);
    HostWindowClose(saved);
}

}  // namespace

// The shadow's rows are videoPitch apart, so its size needs no pixel size.
uint32_t AllocShadow(uint32_t /*bpp*/, SurfacePrivate* p, DDRAWI_DDRAWSURFACE_GBL* g) {
    p->shadow = GlobalAlloc(GMEM_DDESHARE, g->wHeight * p->videoPitch);
    if (p->shadow == 0) return 0;
    p->shadowPitch = p->videoPitch;
    return 1;
}

uint32_t MoveToShadow(uint32_t bpp, SurfacePrivate* p, DDRAWI_DDRAWSURFACE_GBL* g) {
    if (p->shadow == 0 && AllocShadow(bpp, p, g) == 0) return 0;
    RowSplit split = SplitRow(p->videoAddress, PixelBytes(bpp, p, g));
    MoveImage(HostRead, p->videoAddress, p->videoPitch, p->shadow, p->shadowPitch, split,
              g->wHeight);
    p->location = (p->location & ~SURFACE_IN_VIDEO) | SURFACE_IN_SHADOW;
    g->fpVidMem = p->shadow;
    return 1;
}

uint32_t MoveToVideo(SurfacePrivate* p, DDRAWI_DDRAWSURFACE_GBL* g) {
    RowSplit split = SplitRow(p->videoAddress, PixelBytes(DisplayBpp(), p, g));
    MoveImage(HostWrite, p->shadow, p->shadowPitch, p->videoAddress, p->videoPitch, split,
              g->wHeight);
    p->location = (p->location & ~SURFACE_IN_SHADOW) | SURFACE_IN_VIDEO;
    g->fpVidMem = p->videoAddress;
    return 1;
}
