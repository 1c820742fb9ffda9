#pragma once

#include <string>

#include "image/image.h"

namespace orvo {

// Reads a PNG file of any colour type as 8-bit RGB (alpha dropped). Throws
// std::runtime_error naming the file and what is wrong with it.
Image ReadPng(const std::string& path);

// The same for a PNG held in memory; `name` appears in error messages.
Image DecodePng(const uint8_t* bytes, size_t size, const std::string& name);

}  // namespace orvo
