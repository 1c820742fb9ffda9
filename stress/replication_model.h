// The driver's table-driven enlargement, modelled apart from the driver: a
// replication table says how many destination columns (or rows) each source
// column (or row) fills, built by a line-drawing walk whose last open run is
// dropped and whose shortfall is handed out again from entry 0 on. Counts are
// kept wide here, so a table the driver's 8-bit entries could not hold shows
// as a count above 255 instead of wrapping.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/directdraw.h"

namespace orvo::stress {

constexpr uint32_t kLargestTableCount = 255;

// Entry i is the number of the m destination positions source position i
// fills; 1 <= n <= m.
std::vector<uint32_t> ReplicationCounts(uint32_t n, uint32_t m);

// Whether both tables of an n-to-m enlargement hold every count in 8 bits.
bool TablesFit(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight);

// Pixels packed as DirectDraw::ReadPixels gives them.
struct PixelImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 1;
    std::vector<uint8_t> bytes;
};

// Draws srcRect of src into dstRect of dst as the table-driven enlargement
// does: each source column and row repeated as often as its table entry
// says. src is read as a whole before anything is drawn, so it may be dst.
void TableEnlarge(const PixelImage& src, const Rect& srcRect, PixelImage& dst, const Rect& dstRect);

}  // namespace orvo::stress
