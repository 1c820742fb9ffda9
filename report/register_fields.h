// A register access as a person reads it: the register by name and its value
// by its fields, as the engine decodes them (sim/engine.h): points and sizes
// as (x, y), the bits of COMMAND, the raster operation by name, the colour
// key pass of MODE_CONTROL.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board.h"

namespace orvo::report {

// "XY_DST = (12, 40)", "COMMAND = rectangle transfer, rop C SRCCOPY, solid source".
std::string DescribeAccess(const sim::RegisterAccess& access);

// A packed point or size (x << 16 | y) as "(x, y)".
std::string Point(uint32_t packed);

// The raster operation a rop nibble names ("SRCCOPY"), or its value in hex.
std::string RopNibbleName(uint32_t nibble);

}  // namespace orvo::report
