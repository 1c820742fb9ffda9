/*
 * Skips prefixes, then names the x87 memory forms with operands wider than 32 bits, chosen by
 * opcode and ModRM middle field. Register forms, other opcodes and the empty table entries give
 * "".
 */
#include "emu/wide_instruction.h"

#include "emu/privileged_instruction.h"

namespace orvo::emu {

std::string WideX87Instruction(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    while (at < size && IsInstructionPrefix(bytes[at])) ++at;
    // Both an opcode and a ModRM byte must follow the prefixes.
    if (at + 1 >= size) return "";
    const uint8_t op = bytes[at], modrm = bytes[at + 1];
    if ((modrm >> 6) == 3) return "";  // a register operand
    const uint8_t field = (modrm >> 3) & 7;
    static const char* const kArithmetic[] = {"fadd", "fmul", "fcom", "fcomp", "fsub", "fsubr", "fdiv", "fdivr"};
    switch (op) {
        // Example: DC 06 has field 0 and a memory operand, so it gives "fadd qword".
        case 0xDC: return std::string(kArithmetic[field]) + " qword";
        case 0xDD: {
            static const char* const kForms[] = {"fld qword", "fisttp qword", "fst qword", "fstp qword",
                                                 "frstor", "", "fnsave", ""};
            return kForms[field];
        }
        case 0xDF: {
            static const char* const kForms[] = {"", "", "", "", "fbld tbyte", "fild qword", "fbstp tbyte", "fistp qword"};
            return kForms[field];
        }
        case 0xDB: return field == 5 ? "fld tbyte" : field == 7 ? "fstp tbyte" : "";
        case 0xD9: return field == 4 ? "fldenv" : field == 6 ? "fnstenv" : "";
        default: return "";
    }
}

}  // namespace orvo::emu
