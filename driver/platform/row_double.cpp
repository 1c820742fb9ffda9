// The 2x widening compiled for AVX-512, for AVX2 and for the baseline x86-64,
// the widest the processor has chosen when the program loads: each vector of
// source pixels becomes two of widened ones.
#include "row_double.h"

#include <cstddef>
#include <cstring>

// GCC names the levels of x86-64; another compiler builds the loop once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVO_EACH_VECTOR_UNIT __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define ORVO_EACH_VECTOR_UNIT
#endif

namespace {

template <typename T>
ORVO_EACH_VECTOR_UNIT void DoubleRowOf(
    const uint8_t* __restrict from, uint8_t* __restrict to, uint32_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        T pixel;
        std::memcpy(&pixel, from + i * sizeof(T), sizeof(T));
        std::memcpy(to + 2 * i * sizeof(T), &pixel, sizeof(T));
        std::memcpy(to + (2 * i + 1) * sizeof(T), &pixel, sizeof(T));
    }
}

}  // namespace

void DoubleRow(const uint8_t* from, uint8_t* to, uint32_t pixels, uint32_t pixelBytes) {
    switch (pixelBytes) {
        case 1: DoubleRowOf<uint8_t>(from, to, pixels); break;
        case 2: DoubleRowOf<uint16_t>(from, to, pixels); break;
        default: DoubleRowOf<uint32_t>(from, to, pixels); break;
    }
}
