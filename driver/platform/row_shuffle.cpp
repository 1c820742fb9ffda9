// The host's byte shuffle (SSSE3), chosen when the program runs: every 16
// bytes of a widened row are one unaligned load from the source row, one
// shuffle and one store.
#include "row_shuffle.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kVector = 16;

// Output bytes [to, to + 16) are the source bytes from + mask[j].
struct Chunk {
    __m128i mask;
    uint32_t from;
    uint32_t to;
};

std::vector<Chunk> plan;
std::vector<uint32_t> sourceByte;  // of every output byte, kept to spare an allocation per stretch

bool HasShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

}  // namespace

bool PlanRowShuffle(const uint8_t* counts, uint32_t pixels, uint32_t pixelBytes, uint32_t surplus) {
    plan.clear();
    uint32_t rowBytes = pixels * pixelBytes;
    if (!HasShuffle() || rowBytes < kVector) return false;
    sourceByte.clear();
    for (uint32_t i = 0; i < pixels; ++i) {
        uint32_t times = counts[i] + (i + 1 == pixels ? surplus : 0);
        for (uint32_t t = 0; t < times; ++t) {
            for (uint32_t b = 0; b < pixelBytes; ++b) sourceByte.push_back(i * pixelBytes + b);
        }
    }
    auto outBytes = static_cast<uint32_t>(sourceByte.size());
    if (outBytes < kVector) return false;
    // The last chunk ends at the row's end, overlapping the one before it;
    // no load reaches past the source row.
    for (uint32_t to = 0;; to += kVector) {
        to = std::min(to, outBytes - kVector);
        uint32_t from = std::min(sourceByte[to], rowBytes - kVector);
        if (sourceByte[to + kVector - 1] - from >= kVector) {
            plan.clear();
            return false;
        }
        alignas(kVector) uint8_t mask[kVector];
        for (uint32_t j = 0; j < kVector; ++j) mask[j] = static_cast<uint8_t>(sourceByte[to + j] - from);
        plan.push_back({_mm_load_si128(reinterpret_cast<const __m128i*>(mask)), from, to});
        if (to + kVector == outBytes) return true;
    }
}

__attribute__((target("ssse3"))) void ShuffleRow(const uint8_t* from, uint8_t* to) {
    for (const Chunk& c : plan) {
        __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c.from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c.to), _mm_shuffle_epi8(source, c.mask));
    }
}
