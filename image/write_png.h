#pragma once

#include <string>

#include "image/image.h"

namespace orvo {

// Writes the image as an 8-bit RGB PNG file. False when the image is empty or
// the file cannot be written.
bool WritePng(const std::string& path, const Image& image);

}  // namespace orvo
