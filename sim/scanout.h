// The board's display side: what the monitor shows at this moment. The board
// scans the frame out from the display start it latched at the last retrace
// end, in the display mode's shape and pixel format:
//   8 bpp   an index into a 256-entry palette (3-3-2 RGB unless set)
//   16 bpp  RGB 5-6-5
//   32 bpp  XRGB 8-8-8-8
// Pixels that would lie outside video memory show black; nothing outside it
// is ever read. Other pixel sizes show black.
#pragma once

#include <array>
#include <cstdint>

#include "image/image.h"
#include "sim/board.h"
#include "sim/machine.h"

namespace orvo::sim {

using Palette = std::array<Rgb8, 256>;

// Index bits rrrgggbb, each field spread over the full 0-255 range.
Palette DefaultPalette();

// The frame that starts at byte offset `start` of video memory.
Image ScanOut(const uint8_t* video, uint32_t videoBytes, uint32_t start,
              const Board::DisplayMode& mode, const Palette& palette);

class Scanout {
public:
    explicit Scanout(Machine& machine) : machine_(machine), palette_(DefaultPalette()) {}

    const Palette& GetPalette() const { return palette_; }
    void SetPalette(const Palette& palette) { palette_ = palette; }
    void SetPaletteEntry(uint8_t index, Rgb8 colour) { palette_[index] = colour; }

    // The frame being scanned out now. Takes no bus cycle and no time.
    Image Snapshot() const;

private:
    Machine& machine_;
    Palette palette_;
};

}  // namespace orvo::sim
