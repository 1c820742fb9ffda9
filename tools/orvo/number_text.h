// Numbers as scene files and the command line write them: decimal, or
// hexadecimal after 0x. No sign, no octal, nothing after the digits.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

enum class NumberText { Good, Malformed, TooLarge };

// Reads the text into *value; TooLarge when it exceeds 64 bits.
NumberText ReadDecimalOrHex(const std::string& text, uint64_t* value);

}  // namespace orvo
