// The host's byte shuffles, chosen when the program runs: every 64 bytes of a
// widened row are one unaligned load from the source row, one shuffle across
// the whole vector (AVX-512 VBMI) and one store; without that, every 16 bytes
// (SSSE3). A plan stays while the rows it was made for stay the same.
#include "row_shuffle.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace {

// Output bytes [to, to + width) are the source bytes from + mask[j]. The
// mask is aligned to its width, so that the shuffle reads it in place.
template <uint32_t kWidth>
struct Chunk {
    alignas(kWidth) uint8_t mask[kWidth];
    uint32_t from;
    uint32_t to;
};

// What the plan was made for, and whether one could be.
struct PlanKey {
    std::vector<uint8_t> counts;
    uint32_t pixelBytes = 0;
    uint32_t surplus = 0;
    uint32_t widest = 0;
};

PlanKey planned;
bool plannedAny = false;
std::vector<Chunk<16>> narrow;
std::vector<Chunk<64>> wide;
std::vector<uint32_t> sourceByte;  // of every output byte, kept to spare an allocation per plan

bool HasShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool HasWideShuffle() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

// Chunks of kWidth output bytes, each from kWidth source bytes; the last ends
// at the row's end, overlapping the one before it, and no load reaches past
// the source row. False, with no chunks, where that cannot be done.
template <uint32_t kWidth>
bool PlanChunks(uint32_t rowBytes, std::vector<Chunk<kWidth>>* chunks) {
    chunks->clear();
    auto outBytes = static_cast<uint32_t>(sourceByte.size());
    if (rowBytes < kWidth || outBytes < kWidth) return false;
    for (uint32_t to = 0;; to += kWidth) {
        to = std::min(to, outBytes - kWidth);
        uint32_t from = std::min(sourceByte[to], rowBytes - kWidth);
        if (sourceByte[to + kWidth - 1] - from >= kWidth) {
            chunks->clear();
            return false;
        }
        Chunk<kWidth> chunk;
        for (uint32_t j = 0; j < kWidth; ++j) chunk.mask[j] = static_cast<uint8_t>(sourceByte[to + j] - from);
        chunk.from = from;
        chunk.to = to;
        chunks->push_back(chunk);
        if (to + kWidth == outBytes) return true;
    }
}

bool Plan(uint32_t pixels, uint32_t pixelBytes, uint32_t widest) {
    const std::vector<uint8_t>& counts = planned.counts;
    sourceByte.clear();
    for (uint32_t i = 0; i < pixels; ++i) {
        uint32_t times = counts[i] + (i + 1 == pixels ? planned.surplus : 0);
        for (uint32_t t = 0; t < times; ++t) {
            for (uint32_t b = 0; b < pixelBytes; ++b) sourceByte.push_back(i * pixelBytes + b);
        }
    }
    uint32_t rowBytes = pixels * pixelBytes;
    if (widest >= 64 && HasWideShuffle() && PlanChunks(rowBytes, &wide)) return true;
    return HasShuffle() && PlanChunks(rowBytes, &narrow);
}

}  // namespace

bool PlanRowShuffleWithin(uint32_t widest, const uint8_t* counts, uint32_t pixels, uint32_t pixelBytes,
                          uint32_t surplus) {
    if (widest == planned.widest && pixelBytes == planned.pixelBytes && surplus == planned.surplus &&
        pixels == planned.counts.size() && std::equal(counts, counts + pixels, planned.counts.begin())) {
        return plannedAny;
    }
    planned.counts.assign(counts, counts + pixels);
    planned.pixelBytes = pixelBytes;
    planned.surplus = surplus;
    planned.widest = widest;
    wide.clear();
    narrow.clear();
    plannedAny = Plan(pixels, pixelBytes, widest);
    return plannedAny;
}

bool PlanRowShuffle(const uint8_t* counts, uint32_t pixels, uint32_t pixelBytes, uint32_t surplus) {
    return PlanRowShuffleWithin(64, counts, pixels, pixelBytes, surplus);
}

namespace {

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ShuffleWide(const uint8_t* from, uint8_t* to) {
    for (const Chunk<64>& c : wide) {
        __m512i source = _mm512_loadu_si512(from + c.from);
        __m512i mask = _mm512_load_si512(c.mask);
        // The zero-masking form with every lane kept: the plain one trips
        // GCC 12's uninitialized-value warning inside the intrinsic.
        _mm512_storeu_si512(to + c.to, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, mask, source));
    }
}

__attribute__((target("ssse3"))) void ShuffleNarrow(const uint8_t* from, uint8_t* to) {
    for (const Chunk<16>& c : narrow) {
        __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c.from));
        __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(c.mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c.to), _mm_shuffle_epi8(source, mask));
    }
}

}  // namespace

void ShuffleRow(const uint8_t* from, uint8_t* to) {
    if (!wide.empty()) {
        ShuffleWide(from, to);
    } else {
        ShuffleNarrow(from, to);
    }
}
