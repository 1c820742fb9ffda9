// The names of DirectDraw's results, for messages.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

// "DDERR_INVALIDRECT" and the like; a value without a name in hexadecimal.
std::string ResultName(uint32_t result);
// The result a name stands for, as ResultName gives it; false for a name it
// does not know.
bool ResultByName(const std::string& name, uint32_t* result);
// Every name ResultByName knows, comma separated.
std::string ResultNames();

}  // namespace orvo
