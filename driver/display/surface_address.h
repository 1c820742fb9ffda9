#pragma once

#include <cstdint>

// base + y * pitch + (x * bpp) / 8, in wrapping 32-bit arithmetic.
uint32_t SurfaceAddress(uint32_t base, uint32_t pitch, uint32_t bpp, uint32_t x, uint32_t y);
