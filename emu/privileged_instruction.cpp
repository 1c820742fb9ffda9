/*
 * Turns the bytes of a faulting instruction into a mnemonic for the privileged instructions it
 * knows, and gives "" for anything else. PrivilegedInstruction skips prefixes, noting any
 * operand-size prefix. It then matches one-byte opcodes, hands 0F opcodes to TwoByte, and reads a
 * port byte for the immediate in/out forms. TwoByte passes 0F 00 and 0F 01 on to Group. Each step
 * checks the bytes left before it reads one, so a short buffer gives "".
 */
#include "emu/privileged_instruction.h"

#include <cstdio>

namespace orvo::emu {
namespace {

// Indexed by a ModRM register field from 0 to 7, in the processor's encoding order.
constexpr const char* kRegisters32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};

std::string Port(uint8_t port) {
    char text[8];
    // Two uppercase hex digits: port 0x60 gives "0x60", and 5 gives "0x05".
    std::snprintf(text, sizeof text, "0x%02X", port);
    return text;
}

// 0F 00 and 0F 01 name their instruction by the ModRM byte's middle field.
std::string Group(uint8_t group, uint8_t modrm) {
    const uint8_t field = (modrm >> 3) & 7;
    // A mod field of 3 is a register operand, and lgdt, lidt and invlpg take memory only. Example:
    // in group 0x01, ModRM 0x10 has field 2 and mod 0, so it gives "lgdt". lmsw accepts either
    // form.
    const bool memory = (modrm >> 6) != 3;
    if (group == 0x00) {
        if (field == 2) return "lldt";
        if (field == 3) return "ltr";
        return "";
    }
    if (field == 2 && memory) return "lgdt";
    if (field == 3 && memory) return "lidt";
    if (field == 6) return "lmsw";
    if (field == 7 && memory) return "invlpg";
    return "";
}

std::string TwoByte(const uint8_t* op, size_t left) {
    // op points just past the 0F byte, and left counts the bytes from there.
    if (left < 1) return "";
    switch (op[0]) {
        case 0x06: return "clts";
        case 0x08: return "invd";
        case 0x09: return "wbinvd";
        case 0x30: return "wrmsr";
        case 0x31: return "rdtsc";
        case 0x32: return "rdmsr";
        case 0x33: return "rdpmc";
        case 0x35: return "sysexit";
        default: break;
    }
    // The forms below need a ModRM byte after the opcode.
    if (left < 2) return "";
    const uint8_t modrm = op[1];
    if (op[0] == 0x00 || op[0] == 0x01) return Group(op[0], modrm);
    // mov to and from control and debug registers: the register operand is
    // the ModRM byte's last field whatever its first says.
    const std::string special = std::to_string((modrm >> 3) & 7);
    // Example: 0F 20 C0 has special 0 and general eax, so it gives "mov eax, cr0".
    const char* general = kRegisters32[modrm & 7];
    switch (op[0]) {
        case 0x20: return std::string("mov ") + general + ", cr" + special;
        case 0x21: return std::string("mov ") + general + ", dr" + special;
        case 0x22: return "mov cr" + special + ", " + general;
        case 0x23: return "mov dr" + special + ", " + general;
        default: return "";
    }
}

}  // namespace

bool IsInstructionPrefix(uint8_t byte) {
    switch (byte) {
        case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:  // segments
        case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:             // size, lock, repeat
            return true;
        default: return false;
    }
}

std::string PrivilegedInstruction(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    bool wordOperand = false;
    // Prefixes may repeat in any order, and any 66 among them makes the wide forms 16-bit: 66 ED
    // gives "in ax, dx".
    for (; at < size && IsInstructionPrefix(bytes[at]); ++at) wordOperand = wordOperand || bytes[at] == 0x66;
    // Empty input, or input made only of prefixes, names nothing.
    if (at >= size) return "";
    const uint8_t op = bytes[at];
    const size_t left = size - at - 1;
    const char* wide = wordOperand ? "ax" : "eax";
    switch (op) {
        case 0xF4: return "hlt";
        case 0xFA: return "cli";
        case 0xFB: return "sti";
        case 0x6C: return "insb";
        case 0x6D: return wordOperand ? "insw" : "insd";
        case 0x6E: return "outsb";
        case 0x6F: return wordOperand ? "outsw" : "outsd";
        case 0xEC: return "in al, dx";
        case 0xED: return std::string("in ") + wide + ", dx";
        case 0xEE: return "out dx, al";
        case 0xEF: return std::string("out dx, ") + wide;
        case 0x0F: return TwoByte(bytes + at + 1, left);
        default: break;
    }
    // The immediate port forms need one byte after the opcode: E4 60 gives "in al, 0x60".
    if (left < 1) return "";
    const std::string port = Port(bytes[at + 1]);
    switch (op) {
        case 0xE4: return "in al, " + port;
        case 0xE5: return std::string("in ") + wide + ", " + port;
        case 0xE6: return "out " + port + ", al";
        case 0xE7: return "out " + port + ", " + wide;
        default: return "";
    }
}

}  // namespace orvo::emu
