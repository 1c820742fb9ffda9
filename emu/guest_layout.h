// Where the emulator keeps its own things in the simulated machine's address
// space: the range the machine's memory map leaves free between the null
// guard and the images of loaded modules.
#pragma once

#include <cstdint>

#include "sim/memory_map.h"

namespace orvo::emu {

// The processor's page directory and tables (emu/guest_paging.h), then its
// descriptor table (emu/user_privilege.h): the emulator's own structures.
// Guest code runs at user privilege, and the tables map these pages for the
// supervisor alone, read-only, so a guest's touch of them faults at its
// instruction.
constexpr uint32_t kPagingBase = 0x00C00000;
constexpr uint32_t kPagingBytes = 0x00040000;
constexpr uint32_t kDescriptorPage = kPagingBase + kPagingBytes;

// One page of import stubs, filled with halts. Its first slot holds the
// return sentinel: every call into the guest returns there. A hook on the
// page serves the stubs and ends the emulation at the sentinel before its
// halt runs (a halt is a privileged instruction, which user code may not run).
//
// The emulator is also told an address to stop at, and it translates the
// code there afresh at every start: so that is an address nothing reaches,
// and what the driver runs stays translated from one call to the next. It is
// not the first byte of a page, since the emulator looks up the byte before
// it in the page tables, and the page before the stub page is unmapped.
constexpr uint32_t kStubPage = 0x00F00000;
constexpr uint32_t kStubBytes = 16;
constexpr uint32_t kReturnSentinel = kStubPage + kStubBytes / 2;
constexpr uint32_t kStopAddress = kStubPage + kStubBytes / 4;
constexpr uint32_t kFirstStub = kStubPage + kStubBytes;
constexpr uint32_t kMaxStubs = sim::kPageSize / kStubBytes - 1;
constexpr uint8_t kHaltInstruction = 0xF4;

// One stack per emulated process, each at the top of its own stride so that
// an overflow runs into unmapped space instead of another process's stack.
constexpr uint32_t kStackArea = 0x01000000;
constexpr uint32_t kStackStride = 0x00100000;
constexpr uint32_t kStackBytes = 0x00040000;
constexpr uint32_t kMaxProcesses = 16;

// Loaded images lie between the stacks and system memory.
constexpr uint32_t kImageAreaStart = kStackArea + kMaxProcesses * kStackStride;
constexpr uint32_t kImageAreaEnd = sim::kSystemBase;
static_assert(kImageAreaStart <= sim::kImageBase);
static_assert(sim::kNullGuardEnd <= kPagingBase && kDescriptorPage + sim::kPageSize <= kStubPage);

// Guest page protections (the CPU emulator's values).
constexpr uint32_t kProtRead = 1;
constexpr uint32_t kProtWrite = 2;
constexpr uint32_t kProtExecute = 4;

}  // namespace orvo::emu
