/*
 * Finds the box around the pixels where two equally sized stored surfaces differ, and turns a
 * region of stored pixels or of an Image into a smaller picture by keeping every scale-th pixel of
 * every scale-th row. Differences gives a region that Grown widens inside the surface and ScaleFor
 * sizes. RegionImage then converts only the sampled rows through ScanOut with the palette, and
 * Union joins two regions.
 */
#include "report/image_region.h"

#include <algorithm>
#include <cstring>

namespace orvo::report {

std::optional<Region> Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width,
                                  uint32_t bpp, uint64_t* count, FirstDifference* first) {
    const size_t pixelBytes = bpp / 8, rowBytes = size_t{width} * pixelBytes;
    // The height comes from a's size alone, and b is read at the same offsets, so b must be at
    // least as long as a. Below 8 bpp, pixelBytes and rowBytes are 0, so height is 0 and no
    // difference is found.
    const uint32_t height = rowBytes == 0 ? 0 : static_cast<uint32_t>(a.size() / rowBytes);
    // Left and top start past any pixel so the first difference sets them through min; right and
    // bottom are exclusive. If only pixel (3,5) differs, the region is {3,5,1,1}.
    uint32_t left = width, top = height, right = 0, bottom = 0;
    uint64_t differing = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* ra = &a[y * rowBytes];
        const uint8_t* rb = &b[y * rowBytes];
        if (std::memcmp(ra, rb, rowBytes) == 0) continue;
        for (uint32_t x = 0; x < width; ++x) {
            if (std::memcmp(ra + x * pixelBytes, rb + x * pixelBytes, pixelBytes) == 0) continue;
            if (differing == 0 && first != nullptr) {
                *first = {x, y, 0, 0};
                for (size_t k = 0; k < pixelBytes; ++k) {
                    // The pixel's bytes are packed low byte first, so a 16-bit pixel stored as
                    // 0x34, 0x12 gives 0x1234.
                    first->a |= uint32_t{ra[x * pixelBytes + k]} << (8 * k);
                    first->b |= uint32_t{rb[x * pixelBytes + k]} << (8 * k);
                }
            }
            ++differing;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    if (count != nullptr) *count = differing;
    if (differing == 0) return std::nullopt;
    return Region{left, top, right - left, bottom - top};
}

Image RegionImage(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t bpp, const Region& region,
                  uint32_t scale, const sim::Palette& palette) {
    const size_t pixelBytes = bpp / 8, rowBytes = size_t{width} * pixelBytes;
    // The size rounds up, so the last partial step still gets a pixel: a region 10 wide at scale 4
    // samples columns 0, 4 and 8, giving 3.
    Image out((region.width + scale - 1) / scale, (region.height + scale - 1) / scale);
    // A one-row mode region.width pixels wide lets ScanOut convert a single line that starts at
    // any byte offset of the surface.
    sim::Board::DisplayMode row{region.width, 1, bpp, static_cast<uint32_t>(rowBytes)};
    for (uint32_t y = 0; y < out.height; ++y) {
        // Source row region.y + y*scale, column region.x. With width 320 at 8 bpp, region (10,20),
        // scale 2 and y 3, this is (20+6)*320+10 = 8330.
        size_t start = (region.y + size_t{y} * scale) * rowBytes + region.x * pixelBytes;
        Image line = sim::ScanOut(bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(start), row,
                                  palette);
        for (uint32_t x = 0; x < out.width; ++x) out.At(x, y) = line.At(x * scale, 0);
    }
    return out;
}

Region Union(const Region& a, const Region& b) {
    uint32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    // Right and bottom are exclusive edges, so the result spans both regions and any gap between
    // them.
    uint32_t right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

Region Grown(const Region& r, uint32_t margin, uint32_t width, uint32_t height) {
    // The margin is clamped at 0 and at the surface's size. For {1,5,4,4}, margin 2 and width 6,
    // left is 0 and right min(6,7) = 6, so the width is 6.
    uint32_t left = r.x > margin ? r.x - margin : 0;
    uint32_t top = r.y > margin ? r.y - margin : 0;
    uint32_t right = std::min(width, r.x + r.width + margin);
    uint32_t bottom = std::min(height, r.y + r.height + margin);
    return {left, top, right - left, bottom - top};
}

Image Cut(const Image& image, const Region& region, uint32_t scale) {
    Image out((region.width + scale - 1) / scale, (region.height + scale - 1) / scale);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) out.At(x, y) = image.At(region.x + x * scale, region.y + y * scale);
    return out;
}

uint32_t ScaleFor(const Region& region, uint32_t longest) {
    uint32_t side = std::max(region.width, region.height);
    // Rounds up, so the factor is large enough. A side of 1500 with longest 640 gives 3, which
    // makes 500, where 2 would leave 750. An empty region gives 1.
    return std::max<uint32_t>(1, (side + longest - 1) / longest);
}

}  // namespace orvo::report
