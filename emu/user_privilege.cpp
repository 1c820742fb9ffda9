#include "emu/user_privilege.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "emu/guest_layout.h"
#include "sim/memory_map.h"

namespace orvo::emu {
namespace {

// Where things lie on the descriptor page.
constexpr uint32_t kTableOffset = 0;
constexpr uint32_t kDescriptors = 6;  // null, supervisor code and data, user code and data, thread block
constexpr uint16_t kSupervisorCodeSelector = 0x08;
constexpr uint16_t kSupervisorDataSelector = 0x10;
constexpr uint32_t kTrampolineOffset = 0x800;
constexpr uint32_t kFrameOffset = 0x810;
constexpr uint8_t kIret = 0xCF;
static_assert(kThreadBlockSelector >> 3 == 5 && (kThreadBlockSelector & 3) == 3);
static_assert(kUserCodeSelector >> 3 == 3 && kUserDataSelector >> 3 == 4 && (kUserCodeSelector & 3) == 3 &&
              (kUserDataSelector & 3) == 3);

// Access bytes: present, privilege 0 or 3, code or data, accessed.
constexpr uint8_t kSupervisorCodeAccess = 0x9B;  // execute and read
constexpr uint8_t kSupervisorDataAccess = 0x93;  // read and write
constexpr uint8_t kUserCodeAccess = 0xFB;
constexpr uint8_t kUserDataAccess = 0xF3;
constexpr uint8_t kPageGranularBig = 0xC;  // limit in pages, 32-bit

constexpr uint32_t kInterruptsEnabled = 0x202;
constexpr uint64_t kCr4TimeStampDisable = 1u << 2;

uint64_t FlatDescriptor(uint8_t access) {
    const uint64_t limit = 0xFFFFF;  // with page granularity: the whole 4 GB
    return (limit & 0xFFFF) | uint64_t{access} << 40 | (limit >> 16) << 48 | uint64_t{kPageGranularBig} << 52;
}

// A byte-granular data segment of one page at base, privilege 3, accessed.
uint64_t PageDescriptor(uint32_t base) {
    const uint64_t limit = sim::kPageSize - 1;
    return limit | uint64_t{base & 0xFFFFFF} << 16 | uint64_t{kUserDataAccess} << 40 | uint64_t{0x4} << 52 |
           uint64_t{base >> 24} << 56;
}

std::vector<uint8_t> PageContents(uint32_t threadBlock) {
    std::vector<uint8_t> page(sim::kPageSize, 0);
    const uint64_t table[kDescriptors] = {0,
                                          FlatDescriptor(kSupervisorCodeAccess),
                                          FlatDescriptor(kSupervisorDataAccess),
                                          FlatDescriptor(kUserCodeAccess),
                                          FlatDescriptor(kUserDataAccess),
                                          PageDescriptor(threadBlock)};
    std::memcpy(page.data() + kTableOffset, table, sizeof table);
    page[kTrampolineOffset] = kIret;
    return page;
}

void Must(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("CPU emulator: ") + what + ": " + uc_strerror(err));
}

void Set(uc_struct* uc, int id, uint64_t value) { Must(uc_reg_write(uc, id, &value), "cannot enter user privilege"); }

}  // namespace

UserPrivilege::UserPrivilege(uc_struct* uc) : uc_(uc), page_(PageContents(0)) {
    Must(uc_mem_map_ptr(uc_, kDescriptorPage, sim::kPageSize, UC_PROT_READ | UC_PROT_EXEC, page_.data()),
          "cannot map the descriptor table");
    uc_x86_mmr gdtr{};
    gdtr.base = kDescriptorPage + kTableOffset;
    gdtr.limit = kDescriptors * 8 - 1;
    Must(uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr), "cannot load the descriptor table");
}

// A new processor's segments are the supervisor's, its stack segment of 16
// bits: flat 32-bit ones are loaded first. iret to an outer privilege then
// takes EIP, CS, EFLAGS, ESP and SS from the stack; it leaves the data
// segment registers null, so they are loaded after.
void UserPrivilege::Enter(uint32_t resumeAt) {
    Set(uc_, UC_X86_REG_CS, kSupervisorCodeSelector);
    Set(uc_, UC_X86_REG_SS, kSupervisorDataSelector);
    const uint32_t frame[] = {resumeAt, kUserCodeSelector, kInterruptsEnabled, 0, kUserDataSelector};
    std::memcpy(page_.data() + kFrameOffset, frame, sizeof frame);
    uint64_t cr4 = 0;
    Must(uc_reg_read(uc_, UC_X86_REG_CR4, &cr4), "cannot enter user privilege");
    Set(uc_, UC_X86_REG_CR4, cr4 | kCr4TimeStampDisable);
    Set(uc_, UC_X86_REG_ESP, kDescriptorPage + kFrameOffset);
    Must(uc_emu_start(uc_, kDescriptorPage + kTrampolineOffset, resumeAt, 0, 0), "cannot enter user privilege");
    uint64_t cs = 0, ss = 0;
    uc_reg_read(uc_, UC_X86_REG_CS, &cs);
    uc_reg_read(uc_, UC_X86_REG_SS, &ss);
    if (cs != kUserCodeSelector || ss != kUserDataSelector) {
        throw std::runtime_error("CPU emulator: cannot enter user privilege: the processor stayed in the supervisor's");
    }
    for (int id : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GS}) Set(uc_, id, kUserDataSelector);
    std::fill(page_.data() + kFrameOffset, page_.data() + kFrameOffset + sizeof frame, 0);
}

void UserPrivilege::SetThreadBlock(uint32_t base) {
    const uint64_t descriptor = PageDescriptor(base);
    std::memcpy(page_.data() + kTableOffset + 8 * (kThreadBlockSelector >> 3), &descriptor, sizeof descriptor);
    Set(uc_, UC_X86_REG_FS, kThreadBlockSelector);
}

// A new process of the engine starts without a thread block.
void UserPrivilege::Check() {
    const std::vector<uint8_t> expected = PageContents(0);
    if (page_ != expected) std::copy(expected.begin(), expected.end(), page_.begin());
}

}  // namespace orvo::emu
