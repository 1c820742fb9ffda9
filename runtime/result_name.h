// The names of DirectDraw's results, for messages.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

// "DDERR_INVALIDRECT" and the like; a value without a name in hexadecimal.
std::string ResultName(uint32_t result);

}  // namespace orvo
