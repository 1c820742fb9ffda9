// The board's colour table for 8-bit modes: what each pixel index shows.
#pragma once

#include <array>
#include <cstdint>

#include "image/image.h"

namespace orvo::sim {

using Palette = std::array<Rgb8, 256>;

// A field of `bits` bits spread over 0-255, rounded to the nearest.
inline uint8_t ExpandBits(uint32_t value, uint32_t bits) {
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// Index bits rrrgggbb, each field spread over the full 0-255 range: the table
// a mode is set with.
Palette DefaultPalette();

}  // namespace orvo::sim
