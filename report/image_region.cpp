#include "report/image_region.h"

#include <algorithm>

namespace orvo::report {

std::optional<Region> Differences(const Image& a, const Image& b, uint64_t* count) {
    uint32_t left = a.width, top = a.height, right = 0, bottom = 0;
    uint64_t differing = 0;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            if (a.At(x, y) == b.At(x, y)) continue;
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

Region Union(const Region& a, const Region& b) {
    uint32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    uint32_t right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

Region Grown(const Region& r, uint32_t margin, uint32_t width, uint32_t height) {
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
    return std::max<uint32_t>(1, (side + longest - 1) / longest);
}

}  // namespace orvo::report
