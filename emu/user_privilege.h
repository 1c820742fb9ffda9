// Guest code runs at user privilege (CPL 3), as a Win32 process's code does:
// a privileged instruction (mov crN, lgdt, lidt, hlt, cli, in, out...) faults
// at the instruction instead of changing the machine under the process, and
// the emulator's own pages, which the tables map for the supervisor alone,
// fault on a touch. With time-stamp reads disabled at user privilege, rdtsc
// is privileged too: a process's time is the board's.
//
// The descriptor table on kDescriptorPage gives flat 4 GB code and data
// segments at privilege 3, their accessed bits set ahead so that the
// processor never writes to the read-only page. A new processor is taken
// down to user privilege once, by an iret from a byte on that page, and
// stays there: the emulator's own stops (the return sentinel, the import
// stubs) are hooks, which need no privilege, and a processor exception is
// reported to the emulator without being delivered.
#pragma once

#include <cstdint>
#include <vector>

struct uc_struct;

namespace orvo::emu {

constexpr uint16_t kUserCodeSelector = 0x1B;  // descriptor 3, requested privilege 3
constexpr uint16_t kUserDataSelector = 0x23;  // descriptor 4, requested privilege 3
constexpr uint16_t kThreadBlockSelector = 0x2B;  // descriptor 5: one page, the thread block FS reaches

class UserPrivilege {
public:
    // Maps the descriptor page and points the processor's descriptor table
    // register at it.
    explicit UserPrivilege(uc_struct* uc);
    UserPrivilege(const UserPrivilege&) = delete;
    UserPrivilege& operator=(const UserPrivilege&) = delete;

    // Takes the processor to user privilege. The page tables must map the
    // descriptor page for the supervisor and the address resumeAt, where
    // the processor is left, for the user.
    void Enter(uint32_t resumeAt);
    // Points descriptor 5 at a program's thread block (one page, privilege
    // 3) and loads FS with it, as Windows does for a thread.
    void SetThreadBlock(uint32_t base);
    // Writes the page afresh where it no longer holds what it should: an
    // engine serves one process after another.
    void Check();

private:
    uc_struct* uc_;
    std::vector<uint8_t> page_;  // what the processor reads at kDescriptorPage
};

}  // namespace orvo::emu
