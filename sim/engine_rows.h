// The engine's row loops, one template per kind of row, instantiated for each
// pixel type T (uint8_t, uint16_t, uint32_t) and walk direction kStep (+1 or
// -1). Each takes pointers to the first pixel of the row in walk order and a
// pixel count that the caller has already clipped to video memory.
//
// Pixels are little-endian and may be unaligned (an origin is any byte
// offset), so every access goes through memcpy, which compiles to a plain
// load or store.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

// The general row loop is compiled once more for each wider vector unit (GCC
// on x86-64), and the widest the processor has is chosen when the program
// loads: a keyed copy is bound by how many pixels one instruction handles.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVO_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define ORVO_WIDE_VECTORS
#endif

namespace orvo::sim::engine {

template <typename T>
inline T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// What the key is compared with, when there is a key.
enum class KeyTest {
    None,
    Source,       // the source pixel; a match leaves the destination alone
    Destination,  // the destination pixel itself; a match takes the source
    Plane,        // the key plane's pixel; a match takes the source
};

// What a transfer needs per pixel: the raster-operation nibble as four masks,
// one per minterm, each all ones or zero, so that combining S and D is the
// same few instructions for every nibble; the solid source; the key.
template <typename T>
struct PixelRule {
    T sAndD, sAndNotD, notSAndD, notSAndNotD;
    T fore;     // the solid source, or the value of a fill
    T key;      // key colour, already masked by keyMask
    T keyMask;  // the bytes the key comparison looks at
};

// The rop nibble when a loop is compiled for one, or kAnyRop when the loop
// reads it from the rule at run time.
constexpr int kAnyRop = -1;

// Selects bit by bit: first by D between the minterms, then by S.
template <int kRop = kAnyRop, typename T>
inline T Combine(const PixelRule<T>& r, T s, T d) {
    if constexpr (kRop == 0xC) {
        return s;
    } else if constexpr (kRop == 0xA) {
        return d;
    } else {
        T withS = T(r.sAndNotD ^ ((r.sAndD ^ r.sAndNotD) & d));
        T withoutS = T(r.notSAndNotD ^ ((r.notSAndD ^ r.notSAndNotD) & d));
        return T(withoutS ^ ((withS ^ withoutS) & s));
    }
}

template <typename T>
using RowFn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* key, size_t n,
                       const PixelRule<T>& rule);

// The general row: every pixel read, combined and, under a key, chosen by a
// mask rather than a branch so the loop vectorises.
template <typename T, int kStep, bool kSolid, KeyTest kKey, int kRop = kAnyRop>
ORVO_WIDE_VECTORS void TransferRow(uint8_t* dst, const uint8_t* src, const uint8_t* key, size_t n,
                                   const PixelRule<T>& rule) {
    const PixelRule<T> r = rule;  // a local copy cannot alias the pixels
    constexpr ptrdiff_t kStride = kStep * ptrdiff_t{sizeof(T)};
    for (ptrdiff_t i = 0; i < ptrdiff_t(n); ++i) {
        ptrdiff_t at = i * kStride;
        T s;
        if constexpr (kSolid) {
            s = r.fore;
        } else {
            s = Load<T>(src + at);
        }
        T d = Load<T>(dst + at);
        T out = Combine<kRop>(r, s, d);
        if constexpr (kKey != KeyTest::None) {
            T k;
            if constexpr (kKey == KeyTest::Source) {
                k = s;
            } else if constexpr (kKey == KeyTest::Destination) {
                k = d;
            } else {
                k = Load<T>(key + at);
            }
            T match = T(T(0) - T((k & r.keyMask) == r.key));
            T taken = kKey == KeyTest::Source ? d : s;
            out = T((taken & match) | (out & T(~match)));
        }
        Store<T>(dst + at, out);
    }
}

// Stores `words` copies of a 32-bit word from a 4-byte-aligned p. For long
// runs the processor's string store, which is what memset itself uses there
// (it writes whole cache lines without reading them first); for short ones
// the C library's 32-bit fill, quicker to start.
inline void FillWords(uint8_t* p, size_t words, uint32_t word) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (words >= 512) {
        asm volatile("rep stosl" : "+D"(p), "+c"(words) : "a"(word) : "memory");
        return;
    }
#endif
    if constexpr (sizeof(wchar_t) == 4) {
        std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(word), words);
    } else {
        for (size_t i = 0; i < words; ++i) std::memcpy(p + 4 * i, &word, 4);
    }
}

// Bytes repeating the pattern of value (period sizeof(T)), the pattern
// starting at p: memset when every byte is the same, otherwise 32-bit words
// on the aligned middle, the pattern rotated to the alignment.
template <typename T>
void FillPattern(uint8_t* p, size_t bytes, T value) {
    constexpr T kByteRepeat = T(T(~T(0)) / 0xFF);  // 0x01, 0x0101 or 0x01010101
    if (value == T(uint8_t(value) * kByteRepeat)) {
        std::memset(p, uint8_t(value), bytes);
        return;
    }
    uint8_t pattern[8];  // two periods of 4 bytes: any 4 in a row start the pattern somewhere
    for (size_t i = 0; i < sizeof pattern; i += sizeof(T))
        std::memcpy(pattern + i, &value, sizeof(T));
    size_t head = std::min(bytes, size_t(-reinterpret_cast<uintptr_t>(p) & 3));
    size_t words = (bytes - head) / 4;
    for (size_t i = 0; i < head; ++i) p[i] = pattern[i];
    uint32_t word;
    std::memcpy(&word, pattern + head, 4);
    FillWords(p + head, words, word);
    for (size_t i = head + 4 * words; i < bytes; ++i) p[i] = pattern[i % 4];
}

// A row of one value (rule.fore). The order does not matter, so it is
// written upward in memory.
template <typename T, int kStep>
void FillRow(uint8_t* dst, const uint8_t*, const uint8_t*, size_t n, const PixelRule<T>& rule) {
    uint8_t* low = kStep > 0 ? dst : dst - (n - 1) * sizeof(T);
    FillPattern<T>(low, n * sizeof(T), rule.fore);
}

// A plain source copy. memmove gives the walk's own result whenever the walk
// reads no pixel it has already written: the rows do not overlap, or the
// walk runs away from the overlap. Otherwise the engine's walk order decides.
template <typename T, int kStep>
void MoveRow(uint8_t* dst, const uint8_t* src, const uint8_t* key, size_t n,
             const PixelRule<T>& rule) {
    size_t bytes = n * sizeof(T);
    uint8_t* dstLow = kStep > 0 ? dst : dst - (bytes - sizeof(T));
    const uint8_t* srcLow = kStep > 0 ? src : src - (bytes - sizeof(T));
    bool overlap = dstLow < srcLow + bytes && srcLow < dstLow + bytes;
    bool walksAway = kStep > 0 ? dstLow <= srcLow : dstLow >= srcLow;
    if (!overlap || walksAway) {
        std::memmove(dstLow, srcLow, bytes);
    } else {
        TransferRow<T, kStep, false, KeyTest::None>(dst, src, key, n, rule);
    }
}

}  // namespace orvo::sim::engine
