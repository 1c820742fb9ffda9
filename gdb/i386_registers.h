// The registers gdb knows an i386 by, in its numbering: the general
// registers, EIP, EFLAGS, the segment registers and the x87 unit, as the
// target description (TargetDescriptionXml) declares them. The 'g' packet
// holds them in this order, each little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvo::gdb {

struct I386Register {
    const char* name;
    uint32_t bytes;
    const char* type;   // the description's type
    const char* group;  // the description's group, or null
};

inline constexpr I386Register kI386Registers[] = {
    {"eax", 4, "int32", nullptr},    {"ecx", 4, "int32", nullptr},    {"edx", 4, "int32", nullptr},
    {"ebx", 4, "int32", nullptr},    {"esp", 4, "data_ptr", nullptr}, {"ebp", 4, "data_ptr", nullptr},
    {"esi", 4, "int32", nullptr},    {"edi", 4, "int32", nullptr},    {"eip", 4, "code_ptr", nullptr},
    {"eflags", 4, "int32", nullptr}, {"cs", 4, "int32", nullptr},     {"ss", 4, "int32", nullptr},
    {"ds", 4, "int32", nullptr},     {"es", 4, "int32", nullptr},     {"fs", 4, "int32", nullptr},
    {"gs", 4, "int32", nullptr},     {"st0", 10, "i387_ext", nullptr}, {"st1", 10, "i387_ext", nullptr},
    {"st2", 10, "i387_ext", nullptr}, {"st3", 10, "i387_ext", nullptr}, {"st4", 10, "i387_ext", nullptr},
    {"st5", 10, "i387_ext", nullptr}, {"st6", 10, "i387_ext", nullptr}, {"st7", 10, "i387_ext", nullptr},
    {"fctrl", 4, "int", "float"},    {"fstat", 4, "int", "float"},    {"ftag", 4, "int", "float"},
    {"fiseg", 4, "int", "float"},    {"fioff", 4, "int", "float"},    {"foseg", 4, "int", "float"},
    {"fooff", 4, "int", "float"},    {"fop", 4, "int", "float"},
};
inline constexpr int kI386RegisterCount = static_cast<int>(std::size(kI386Registers));
inline constexpr int kEsp = 4;
inline constexpr int kEip = 8;
inline constexpr uint32_t kLargestRegisterBytes = 10;

// The bytes of every register together, as in a 'g' packet.
constexpr uint32_t I386RegisterFileBytes() {
    uint32_t total = 0;
    for (const I386Register& r : kI386Registers) total += r.bytes;
    return total;
}

// The target description gdb reads as target.xml.
std::string_view TargetDescriptionXml();

}  // namespace orvo::gdb
