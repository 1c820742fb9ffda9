#include "surface/scratch_line.h"

#include "entry/driver_globals.h"
#include "platform/platform.h"

namespace {
constexpr uint32_t kScratchSlack = 510;  // pixels the line holds beyond the display width
}  // namespace

// One row of the display width plus kScratchSlack pixels, sized for the mode
// in force and never resized.
// DirectDraw's heap takes the size of a block from the surface being created,
// so G carries the scratch line's request for the length of the call and gets
// its own fields back afterwards, whatever the heap answered.
uint32_t AllocScratchLine(uint32_t lpDD, DDRAWI_DDRAWSURFACE_GBL* g) {
    uint32_t savedVidMem = g->fpVidMem;
    uint32_t savedBlockSizeX = g->dwBlockSizeX;
    uint32_t savedBlockSizeY = g->dwBlockSizeY;

    DriverData& data = SharedRecord();
    uint32_t size = ((data.halInfo.vmiData.dwDisplayWidth + kScratchSlack) * DisplayBpp() + 7) >> 3;
    g->fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
    g->dwBlockSizeX = size;
    g->dwBlockSizeY = 1;
    DriverGlobals.scratchLine = DDHAL32_VidMemAlloc(lpDD, 0, size, 1);

    g->fpVidMem = savedVidMem;
    g->dwBlockSizeX = savedBlockSizeX;
    g->dwBlockSizeY = savedBlockSizeY;
    if (DriverGlobals.scratchLine == 0) return 0;
    DriverGlobals.scratchOffset = DriverGlobals.scratchLine - data.videoBase;
    DriverGlobals.scratchBytes = size;
    return 1;
}
