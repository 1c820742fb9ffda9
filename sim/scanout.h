// The board's display side: what the monitor shows at this moment. The board
// scans the frame out from the display start it latched at the last retrace
// end, in the display mode's shape and pixel format:
//   8 bpp   an index into the board's palette (3-3-2 RGB unless set)
//   16 bpp  RGB 5-6-5
//   32 bpp  XRGB 8-8-8-8
// Pixels that would lie outside video memory show black; nothing outside it
// is ever read. Other pixel sizes show black.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "sim/board.h"
#include "sim/machine.h"
#include "sim/palette.h"

namespace orvo::sim {

// The frame that starts at byte offset `start` of video memory.
Image ScanOut(const uint8_t* video, uint32_t videoBytes, uint32_t start,
              const Board::DisplayMode& mode, const Palette& palette);

class Scanout {
public:
    explicit Scanout(Machine& machine) : machine_(machine) {}

    // The board's palette, which 8-bit pixels show through now.
    const Palette& GetPalette() const { return machine_.Orvo().DacPalette(); }

    // The frame being scanned out now. Takes no bus cycle and no time.
    Image Snapshot() const;

private:
    Machine& machine_;
};

}  // namespace orvo::sim
