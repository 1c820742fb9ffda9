// The drawing engine's operation: the set-up registers as they stood when
// XY_DST was written. The board latches them at the start, so the registers
// may be rewritten (and handed back) while the engine is still drawing.
//
// How the engine decodes them:
//
// COMMAND
//    31     23 22 21  17 16 15 12 11  8 7        0
//   +---------+--+------+--+-----+-----+----------+
//   |         |SL|      |SS|     | rop | operation|
//   +---------+--+------+--+-----+-----+----------+
//   operation  1 = rectangle transfer; any other value draws nothing.
//   rop        nibble N, a truth table over source S and destination D,
//              bit by bit: N&8 -> S&D, N&4 -> S&~D, N&2 -> ~S&D, N&1 -> ~S&~D.
//              A nibble that ignores S reads no source at all.
//   SS         solid source: S is the low bits of FORE_COLOR.
//   SL         stretch line: the one source row at XY_SRC is drawn on the
//              number of consecutive rows XY_ZOOM gives.
//
// XY_SIZE (width << 16 | height), XY_SRC and XY_DST (x << 16 | y) are in
// pixels; a pixel (x, y) of a surface lies at ORIGIN + y * PITCH + x * bytes
// per pixel, PITCH taken as a signed 32-bit value. Rows and columns are
// walked as plain integers from the start points: a walk that runs past 0 or
// 0xFFFF does not wrap, and such destination pixels lie outside any clip.
//
// XY_DIR   bit 1: each row is walked right to left, the start points naming
//          the rightmost column; bit 0: rows are walked bottom to top, the
//          start points naming the bottom row. Pixels are read and written
//          in walk order, so a copy within one surface walked away from its
//          overlap comes out as if through a temporary buffer.
// XY_ZOOM  with COMMAND bit 22: bit 16 set and bits 0-3 = n draws the source
//          row on n rows (0 to 8; a larger n draws 8); bit 16 clear is an
//          ordinary transfer of XY_SIZE rows. Ignored without bit 22.
//
// CLIP_TOP_LEFT, CLIP_BOTTOM_RIGHT: inclusive destination rectangle, in the
// coordinates of XY_DST. Every destination write is clipped to it, and every
// pixel whose destination, source or key bytes do not lie wholly inside
// video memory is skipped.
//
// The colour key. MODE_CONTROL bits 1-4 and 8-14 select the key function,
// bits 21-22 the key load; bits the patterns below do not name are ignored:
//   key load   bits 1, 3 and 22 clear, bits 8-14 = 0001000b (bit 11 alone),
//              bit 21 set: the pass that arms the comparator. It draws
//              nothing and costs no drawing time.
//   keyed draw bits 1, 4 and 8-14 clear, bit 3 set: every pixel is tested
//              against the key. Bit 2 set compares the source pixel, and a
//              matching pixel leaves its destination as it is; bit 2 clear
//              compares the key pixel, read from the key plane, and a
//              matching pixel takes its source pixel. A pixel that does not
//              match is drawn by the raster operation.
//   anything else: no key; the transfer draws normally.
// KEY_COLOR   the key, its low bits the pixel's size.
// KEY_CONTROL bits 0-3: the bytes of a pixel the comparison looks at (bit i
//             for byte i; a pixel has 1, 2 or 4). With none, every pixel matches.
// KEY_ORIGIN  byte offset of the key plane, addressed with DST_PITCH and the
//             destination's coordinates (the destination itself when it
//             equals DST_ORIGIN).
// So a source-keyed copy is a key load followed by a keyed draw with bit 2
// set and rop 0xC; a destination-keyed copy the same with bit 2 clear,
// KEY_ORIGIN = DST_ORIGIN and rop 0xA.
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

// Pixels the operation draws, before clipping: what its busy time is
// measured by. Width x n for a stretch line; 0 for a key load.
uint64_t EngineWork(const EngineOp& op);

// The colour-key pass MODE_CONTROL selects, as decoded above.
enum class KeyPass { None, Load, OnSource, OnKeyPlane };
KeyPass KeyPassOf(uint32_t modeControl);

// Draws the operation into video memory at 8, 16 or 32 bits per pixel (any
// other depth draws nothing). Never touches a byte outside video memory,
// whatever the registers hold.
void ExecuteEngineOp(const EngineOp& op, const VideoMemory& video);

// ExecuteEngineOp's two ways: the shortcut it tries first, for the start a
// stretch makes per source row (a forward plain-copy stretch line that lies
// wholly inside the clip and video memory and does not overlap its source
// row), which returns false having drawn nothing when the operation is not
// one of those; and the general way, which draws any operation. Each draws
// what the other would.
bool ExecuteStretchLineCopy(const EngineOp& op, const VideoMemory& video);
void ExecuteGeneralEngineOp(const EngineOp& op, const VideoMemory& video);

// The shortcut in two steps, for a board that keeps the set-up between the
// starts a stretch makes: what every register but XY_DST and XY_ZOOM decides
// (and the pixel size), worked out once; then each start with its own
// XY_DST and XY_ZOOM. Prepared from op, ExecuteStretchLineCopy(setup,
// op.xyDst, op.xyZoom, video) is ExecuteStretchLineCopy(op, video).
struct StretchLineSetup {
    bool copies = false;  // a forward plain-copy stretch line the pixel size is drawn at
    int pixelShift = 0;   // log2 of the bytes of a pixel
    int64_t width = 0;
    int64_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    int64_t dstOrigin = 0, dstPitch = 0;
    int64_t srcRow = 0;  // byte offset of the source row's column 0
    int64_t srcX = 0;
};
StretchLineSetup PrepareStretchLineCopy(const EngineOp& op, const VideoMemory& video);
bool ExecuteStretchLineCopy(const StretchLineSetup& setup, uint32_t xyDst, uint32_t xyZoom,
                            const VideoMemory& video);

}  // namespace orvo::sim
