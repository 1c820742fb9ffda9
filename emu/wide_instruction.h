// Names the x87 instructions whose memory operand is wider than 32 bits,
// from their bytes: "fild qword", "fstp tbyte". The emulator hands such an
// access to device memory on in 32-bit pieces, so the register window sees
// two accesses where the driver made one; the instruction is known only
// after it ran, as the x87 unit's last instruction and data pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvo::emu {

// The instruction at the start of bytes, or "" when it is none of these.
std::string WideX87Instruction(const uint8_t* bytes, size_t size);

}  // namespace orvo::emu
