/*
 * Converts a frame's bytes in video memory into an image, row by row, using the mode's pitch and
 * pixel format. Scanout gathers the board's current start, mode and palette and passes them here.
 * Each row is cut off where video memory ends, so pixels past it keep whatever the new image
 * holds.
 */
#include "sim/scanout.h"

#include <algorithm>

namespace orvo::sim {
namespace {

Rgb8 FromRgb565(const uint8_t* p) {
    uint32_t v = p[0] | (uint32_t{p[1]} << 8);
    return {ExpandBits(v >> 11, 5), ExpandBits((v >> 5) & 0x3F, 6), ExpandBits(v & 0x1F, 5)};
}

Rgb8 FromXrgb8888(const uint8_t* p) { return {p[2], p[1], p[0]}; }

}  // namespace

Image ScanOut(const uint8_t* video, uint32_t videoBytes, uint32_t start,
              const Board::DisplayMode& mode, const Palette& palette) {
    Image image(mode.width, mode.height);
    uint32_t bytesPerPixel = mode.bpp / 8;
    // Checked after the image is sized, so an unsupported depth still returns a frame of the
    // mode's size.
    if (mode.bpp != 8 && mode.bpp != 16 && mode.bpp != 32) return image;
    if (mode.width == 0) return image;

    for (uint32_t y = 0; y < mode.height; ++y) {
        // Only the pixels that lie wholly inside video memory are read.
        uint64_t row = uint64_t{start} + uint64_t{y} * mode.pitch;
        // 64-bit sums keep a late start plus a large pitch from wrapping. With videoBytes
        // 0x400000, row 0x3FFFF0 and 2 bytes per pixel, room is 8, so a 640-wide row shows 8
        // pixels.
        uint64_t room = row < videoBytes ? (videoBytes - row) / bytesPerPixel : 0;
        uint32_t visible = static_cast<uint32_t>(std::min<uint64_t>(room, mode.width));
        // With nothing visible the row offset is dropped, so no pointer is formed past the buffer.
        const uint8_t* p = video + (visible > 0 ? row : 0);
        Rgb8* out = &image.At(0, y);
        switch (mode.bpp) {
            case 8:
                for (uint32_t x = 0; x < visible; ++x) out[x] = palette[p[x]];
                break;
            case 16:
                for (uint32_t x = 0; x < visible; ++x) out[x] = FromRgb565(p + 2 * x);
                break;
            default:
                for (uint32_t x = 0; x < visible; ++x) out[x] = FromXrgb8888(p + 4 * x);
                break;
        }
    }
    return image;
}

Image Scanout::Snapshot() const {
    Board& board = machine_.Orvo();
    return ScanOut(machine_.Memory().Host(machine_.VideoBase()), machine_.VideoBytes(),
                   board.ScanoutStart(), board.Mode(), board.DacPalette());
}

}  // namespace orvo::sim
