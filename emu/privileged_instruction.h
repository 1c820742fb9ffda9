// Names the instructions a process at user privilege may not run, from
// their bytes, for the fault that stops a guest at one: "mov cr0, eax",
// "lgdt", "hlt", "in al, dx". Only these are decoded; the emulator has no
// disassembler, and a message needs nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvo::emu {

// The instruction at the start of bytes as a mnemonic with its operands
// where they are registers or a port, or "" when it is none of these.
std::string PrivilegedInstruction(const uint8_t* bytes, size_t size);

// A byte that may stand before an instruction's opcode: segment, operand
// and address size, lock and repeat prefixes.
bool IsInstructionPrefix(uint8_t byte);

}  // namespace orvo::emu
