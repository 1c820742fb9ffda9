#pragma once

#include <cstdint>

// The raster operations the library performs, as the eight words of the
// published ROP3 bit array.
constexpr uint32_t kRopSet[8] = {0x00020001, 0x00080000, 0x00200010, 0x00000040,
                                 0x00000100, 0x08000000, 0x00001000, 0x80004000};

// Writes the library's share of the HAL description into DriverData and resets
// the surface bookkeeping. Returns 1.
uint32_t FillHalInfo();
