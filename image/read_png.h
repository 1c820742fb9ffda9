#pragma once

#include <string>

#include "image/image.h"

namespace orvo {

// Reads a PNG image of any colour type as 8-bit RGB: alpha dropped, palettes
// and greys expanded, 16-bit samples scaled exactly to 8 bits (v * 255 /
// 65535, rounded) and no gamma applied, so a sample keeps its brightness.
//
// An image wider or taller than maxSide is refused from its header, before
// anything is decoded, and so is one whose image data could not inflate to
// the rows its header declares: the memory a decode takes is bounded by the
// declared size, whatever else the file holds. Errors are std::runtime_error
// naming the source and what is wrong with it.
Image ReadPng(const std::string& path, uint32_t maxSide);

// The same from a descriptor open for reading (read with pread, so its
// position does not matter); `name` appears in error messages.
Image ReadPng(int fd, const std::string& name, uint32_t maxSide);

// The same for a PNG held in memory.
Image DecodePng(const uint8_t* bytes, size_t size, const std::string& name, uint32_t maxSide);

}  // namespace orvo
