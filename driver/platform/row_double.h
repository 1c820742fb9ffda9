// Part of the platform seam, the host's only: a row widened 2x by the widest
// vector unit the processor has. The DLL's processor has none, and its build
// widens in 32-bit words instead (blit/stretch.cpp), so it never calls this.
#pragma once

#include <cstdint>

// Stores each of `pixels` pixels of pixelBytes (1, 2 or 4) bytes from `from`
// twice in a row at `to`; the two rows must not overlap.
void DoubleRow(const uint8_t* from, uint8_t* to, uint32_t pixels, uint32_t pixelBytes);
