#include "runtime/software_blit.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace orvo::soft {
namespace {

template <typename T>
T* PixelAt(const Image& image, uint32_t x, uint32_t y) {
    return reinterpret_cast<T*>(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch) + x;
}

bool Intersect(const Area& a, const Area& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// The truth table as four minterm masks: every raster operation costs the same
// few logic operations per pixel, with no branch on which one it is.
template <typename T>
class Rop {
public:
    explicit Rop(uint32_t nibble)
        : sd_(Mask(nibble, 8)), sn_(Mask(nibble, 4)), ns_(Mask(nibble, 2)), nn_(Mask(nibble, 1)) {}
    T operator()(T s, T d) const {
        return static_cast<T>((sd_ & s & d) | (sn_ & s & ~d) | (ns_ & ~s & d) | (nn_ & ~s & ~d));
    }

private:
    static T Mask(uint32_t nibble, uint32_t bit) {
        return (nibble & bit) != 0 ? static_cast<T>(~T{0}) : T{0};
    }
    T sd_, sn_, ns_, nn_;
};

// Whether a pixel is drawn at all, for each key mode; keys are compared at
// the pixel's own size.
template <typename T>
struct NoKey {
    bool Draws(T, T) const { return true; }
};
template <typename T>
struct SourceKey {
    T key;
    bool Draws(T s, T) const { return s != key; }
};
template <typename T>
struct DestinationKey {
    T key;
    bool Draws(T, T d) const { return d == key; }
};
template <typename T>
struct BothKeys {
    T srcKey;
    T dstKey;
    bool Draws(T s, T d) const { return s != srcKey && d == dstKey; }
};

// Runs body with the blit's key predicate: the choice is made once per blit.
template <typename T, typename Body>
void WithKey(const Blit& b, const Body& body) {
    auto srcKey = static_cast<T>(b.srcKey);
    auto dstKey = static_cast<T>(b.dstKey);
    switch (b.key) {
        case KeyMode::None: body(NoKey<T>{}); break;
        case KeyMode::Source: body(SourceKey<T>{srcKey}); break;
        case KeyMode::Destination: body(DestinationKey<T>{dstKey}); break;
        case KeyMode::Both: body(BothKeys<T>{srcKey, dstKey}); break;
    }
}

template <typename T>
void FillRows(const Image& dst, const Area& a, T value) {
    for (uint32_t y = 0; y < a.height; ++y) std::fill_n(PixelAt<T>(dst, a.x, a.y + y), a.width, value);
}

template <typename T, typename Key>
void SolidRows(const Image& dst, const Area& a, T s, const Rop<T>& rop, const Key& key) {
    for (uint32_t y = 0; y < a.height; ++y) {
        T* d = PixelAt<T>(dst, a.x, a.y + y);
        for (uint32_t x = 0; x < a.width; ++x)
            if (key.Draws(s, d[x])) d[x] = rop(s, d[x]);
    }
}

// A plain unscaled copy. Within one image the rows are taken away from the
// overlap and memmove looks after the overlap inside a row.
void CopyRows(const Blit& b, size_t pixelBytes) {
    size_t rowBytes = b.dstArea.width * pixelBytes;
    bool bottomUp = b.src.pixels == b.dst.pixels && b.dstArea.y > b.srcArea.y;
    for (uint32_t i = 0; i < b.dstArea.height; ++i) {
        uint32_t row = bottomUp ? b.dstArea.height - 1 - i : i;
        std::memmove(PixelAt<uint8_t>(b.dst, b.dstArea.x * pixelBytes, b.dstArea.y + row),
                     PixelAt<uint8_t>(b.src, b.srcArea.x * pixelBytes, b.srcArea.y + row), rowBytes);
    }
}

// Source to destination through the raster operation and key. Scaled takes
// each destination pixel's source column from columns and its row by nearest
// pixel; unscaled walks both areas together.
template <typename T, bool Scaled, typename Key>
void TransferRows(const Image& dst, const Area& da, const Image& src, const Area& sa,
                  const uint32_t* columns, const Rop<T>& rop, const Key& key) {
    for (uint32_t y = 0; y < da.height; ++y) {
        uint32_t sy = sa.y + (Scaled ? static_cast<uint32_t>(uint64_t{y} * sa.height / da.height) : y);
        const T* s = PixelAt<T>(src, Scaled ? 0 : sa.x, sy);
        T* d = PixelAt<T>(dst, da.x, da.y + y);
        for (uint32_t x = 0; x < da.width; ++x) {
            T sp = Scaled ? s[columns[x]] : s[x];
            if (key.Draws(sp, d[x])) d[x] = rop(sp, d[x]);
        }
    }
}

template <typename T>
void ExecuteAt(const Blit& b) {
    Rop<T> rop(b.rop);
    if (!b.hasSource || !RopReadsSource(b.rop)) {
        auto s = static_cast<T>(b.solid);
        if (b.key == KeyMode::None && !RopReadsDestination(b.rop)) {
            FillRows(b.dst, b.dstArea, rop(s, T{0}));
        } else {
            WithKey<T>(b, [&](const auto& key) { SolidRows(b.dst, b.dstArea, s, rop, key); });
        }
        return;
    }

    bool scaled = b.srcArea.width != b.dstArea.width || b.srcArea.height != b.dstArea.height;
    if (!scaled && b.key == KeyMode::None && b.rop == 0xC) {
        CopyRows(b, sizeof(T));
        return;
    }

    // A source the blit itself overwrites is read from a copy taken first.
    Image src = b.src;
    Area sa = b.srcArea;
    std::vector<T> copy;
    if (b.src.pixels == b.dst.pixels && Intersect(sa, b.dstArea)) {
        copy.resize(size_t{sa.width} * sa.height);
        for (uint32_t y = 0; y < sa.height; ++y)
            std::memcpy(&copy[size_t{y} * sa.width], PixelAt<T>(b.src, sa.x, sa.y + y), sa.width * sizeof(T));
        src = {reinterpret_cast<uint8_t*>(copy.data()), static_cast<int32_t>(sa.width * sizeof(T))};
        sa.x = 0;
        sa.y = 0;
    }

    if (!scaled) {
        WithKey<T>(b, [&](const auto& key) {
            TransferRows<T, false>(b.dst, b.dstArea, src, sa, nullptr, rop, key);
        });
        return;
    }
    std::vector<uint32_t> columns(b.dstArea.width);
    for (uint32_t x = 0; x < b.dstArea.width; ++x)
        columns[x] = sa.x + static_cast<uint32_t>(uint64_t{x} * sa.width / b.dstArea.width);
    WithKey<T>(b, [&](const auto& key) {
        TransferRows<T, true>(b.dst, b.dstArea, src, sa, columns.data(), rop, key);
    });
}

}  // namespace

void Execute(const Blit& blit) {
    switch (blit.bpp) {
        case 8: ExecuteAt<uint8_t>(blit); break;
        case 16: ExecuteAt<uint16_t>(blit); break;
        case 32: ExecuteAt<uint32_t>(blit); break;
        default: break;
    }
}

}  // namespace orvo::soft
