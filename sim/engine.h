// The drawing engine's operation: the set-up registers as they stood when
// XY_DST was written. The board latches them at the start, so the registers
// may be rewritten (and handed back) while the engine is still drawing.
#pragma once

#include <cstdint>

namespace orvo::sim {

struct EngineOp {
    uint32_t command;
    uint32_t modeControl;
    uint32_t srcOrigin;
    uint32_t dstOrigin;
    uint32_t keyOrigin;
    uint32_t keyColor;
    uint32_t keyControl;
    uint32_t srcPitch;
    uint32_t dstPitch;
    uint32_t foreColor;
    uint32_t clipTopLeft;
    uint32_t clipBottomRight;
    uint32_t xySrc;
    uint32_t xyDst;
    uint32_t xySize;
    uint32_t xyDir;
    uint32_t xyZoom;
};

// Video memory as the engine sees it, and the pixel size the display driver's
// mode setting gave the board.
struct VideoMemory {
    uint8_t* bytes;
    uint32_t size;
    uint32_t bpp;
};

// Pixels the operation touches: what its busy time is measured by.
uint64_t EngineWork(const EngineOp& op);

// Draws the operation into video memory. Never touches a byte outside it,
// whatever the registers hold.
void ExecuteEngineOp(const EngineOp& op, const VideoMemory& video);

}  // namespace orvo::sim
