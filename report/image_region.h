// Pixels compared and cut out for the report: where two images of one
// surface differ, a rectangle of one, made smaller when it is large.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/image.h"
#include "report/run_record.h"
#include "sim/scanout.h"

namespace orvo::report {

// The first pixel, in row order, where two surfaces' pixels differ, with
// the raw value each holds there.
struct FirstDifference {
    uint32_t x = 0, y = 0;
    uint32_t a = 0, b = 0;
};

// The bounds of the pixels where a and b, a surface's pixels as stored (rows
// of width pixels of bpp bits, no padding, one size), differ, and how many
// differ and the first; none when they are equal. Equal rows are passed
// over whole.
std::optional<Region> Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width,
                                  uint32_t bpp, uint64_t* count = nullptr, FirstDifference* first = nullptr);

// The region of a surface's stored pixels as the display would show them,
// every scale-th pixel of every scale-th row: only those are converted.
Image RegionImage(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t bpp, const Region& region,
                  uint32_t scale, const sim::Palette& palette);

// The smallest region holding both.
Region Union(const Region& a, const Region& b);

// The region grown by margin on every side, inside width x height.
Region Grown(const Region& r, uint32_t margin, uint32_t width, uint32_t height);

// The region of the image, every scale-th pixel of every scale-th row.
Image Cut(const Image& image, const Region& region, uint32_t scale);

// The smallest whole factor that brings the region's longer side to at most
// longest pixels.
uint32_t ScaleFor(const Region& region, uint32_t longest);

}  // namespace orvo::report
