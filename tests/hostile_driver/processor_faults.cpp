// The planted faults a process may not make on the machine under it, in
// the DLL, where the CPU emulator stops them (planted_faults.h).
#include "hw/registers.h"
#include "planted_faults.h"

namespace hostile {

void PlantProcessorFault(uint32_t width) {
    struct [[gnu::packed]] TableRegister {
        uint16_t limit;
        uint32_t base;
    } table{0xFFFF, 0};
    // Where the emulator keeps its page directory, and the stack's entry in
    // it: the stacks lie from 16 MB up.
    constexpr uint32_t kStackDirectoryEntry = 0x00C00000 + 4 * (0x01000000 >> 22);
    const uint32_t command = RegisterBase() + COMMAND;
    switch (width) {
        case kPagingOff: asm volatile("movl %0, %%cr0" : : "r"(0x11u)); break;
        case kStackDirectoryCleared: *Linear<volatile uint32_t>(kStackDirectoryEntry) = 0; break;
        case kDescriptorTableLoaded: asm volatile("lgdt %0" : : "m"(table)); break;
        case kHalted: asm volatile("hlt"); break;
        case kInterruptsOff: asm volatile("cli"); break;
        case kWideRegisterRead:
            asm volatile("fildll %0\n\tfstp %%st(0)" : : "m"(*Linear<volatile uint64_t>(command)));
            break;
        case kNarrowRegisterRead: static_cast<void>(*Linear<volatile uint16_t>(command)); break;
        default: break;
    }
}

}  // namespace hostile
