#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace orvo {

// The image as an 8-bit RGB PNG file's bytes; empty when the image is empty.
std::vector<uint8_t> EncodePng(const Image& image);

// Writes the image as an 8-bit RGB PNG file. False when the image is empty or
// the file cannot be written whole.
bool WritePng(const std::string& path, const Image& image);

}  // namespace orvo
