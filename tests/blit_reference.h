// A deliberately naive model of what a blit does to pixels, to hold the
// runtime and its software fallback against: one pixel at a time, the source
// read from a picture taken before the blit, raster operations evaluated bit
// by bit from the ROP3 truth table.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/directdraw.h"

namespace orvo::test {

// Pixels packed as ReadPixels gives them: rows of width pixels, no padding,
// each pixel little-endian.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bpp = 8;
    std::vector<uint8_t> bytes;

    uint32_t PixelBytes() const { return bpp / 8; }
    uint32_t Get(uint32_t x, uint32_t y) const {
        uint32_t v = 0;
        for (uint32_t b = 0; b < PixelBytes(); ++b) v |= uint32_t{bytes[(y * width + x) * PixelBytes() + b]} << (8 * b);
        return v;
    }
    void Set(uint32_t x, uint32_t y, uint32_t v) {
        for (uint32_t b = 0; b < PixelBytes(); ++b)
            bytes[(y * width + x) * PixelBytes() + b] = static_cast<uint8_t>(v >> (8 * b));
    }
};

inline uint32_t PixelMask(uint32_t bpp) { return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }

// Random pixels, about half of them one of the given values (colour keys
// must be hit often to be tested).
inline Picture RandomPicture(uint32_t width, uint32_t height, uint32_t bpp, uint32_t seed,
                             std::vector<uint32_t> frequent = {}) {
    Picture p{width, height, bpp, std::vector<uint8_t>(size_t{width} * height * (bpp / 8))};
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = random();
            if (!frequent.empty() && (v & 1) != 0) v = frequent[(v >> 1) % frequent.size()];
            p.Set(x, y, v & PixelMask(bpp));
        }
    return p;
}

// Bit b of the result is the truth table's entry for (pattern 1, S bit, D bit).
inline uint32_t ReferenceRop(uint32_t rop3, uint32_t s, uint32_t d, uint32_t bpp) {
    uint32_t index = (rop3 >> 16) & 0xFF;
    uint32_t out = 0;
    for (uint32_t b = 0; b < bpp; ++b) {
        uint32_t entry = 4 | (((s >> b) & 1) << 1) | ((d >> b) & 1);
        out |= ((index >> entry) & 1) << b;
    }
    return out;
}

struct ReferenceBlit {
    Rect dst;
    const Picture* src = nullptr;  // null: every source pixel is solid
    Rect srcRect;
    uint32_t solid = 0;
    uint32_t rop3 = SRCCOPY;
    bool srcKeyed = false;
    bool dstKeyed = false;
    uint32_t srcKey = 0;
    uint32_t dstKey = 0;
};

// Destination pixel (x, y) of the rectangle takes source pixel
// (x * srcWidth / dstWidth, y * srcHeight / dstHeight) of the source rectangle.
inline void ApplyReference(Picture& dst, const ReferenceBlit& r) {
    uint32_t mask = PixelMask(dst.bpp);
    auto w = static_cast<uint32_t>(r.dst.right - r.dst.left);
    auto h = static_cast<uint32_t>(r.dst.bottom - r.dst.top);
    auto sw = static_cast<uint32_t>(r.srcRect.right - r.srcRect.left);
    auto sh = static_cast<uint32_t>(r.srcRect.bottom - r.srcRect.top);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t s = r.src != nullptr ? r.src->Get(r.srcRect.left + x * sw / w, r.srcRect.top + y * sh / h)
                                          : r.solid & mask;
            uint32_t d = dst.Get(r.dst.left + x, r.dst.top + y);
            if (r.srcKeyed && s == (r.srcKey & mask)) continue;
            if (r.dstKeyed && d != (r.dstKey & mask)) continue;
            dst.Set(r.dst.left + x, r.dst.top + y, ReferenceRop(r.rop3, s, d, dst.bpp));
        }
}

}  // namespace orvo::test
