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

// A program's calls into the host (winapi/): 64 KiB of slots filled with
// halts, each slot one host function. A hook serves a slot before its halt
// runs: the emulation stops there, the host function runs outside the
// emulator (so that it may call back into the guest, which runs the
// emulator again), and the guest resumes at its return address.
constexpr uint32_t kHostCallBase = 0x00E00000;
constexpr uint32_t kHostCallBytes = 0x00010000;
constexpr uint32_t kHostCallSlotBytes = 4;
constexpr uint32_t kMaxHostCalls = kHostCallBytes / kHostCallSlotBytes;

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
static_assert(sim::kNullGuardEnd <= kPagingBase && kDescriptorPage + sim::kPageSize <= kHostCallBase &&
              kHostCallBase + kHostCallBytes <= kStubPage);

// A program's own memory (winapi/process.h), between the stacks and the
// DLL images: its stack, its thread and process blocks, its heaps. The
// program itself loads at the base it prefers, where that is free, else at
// kProgramFallbackBase.
constexpr uint32_t kProgramStackTop = 0x04000000;
constexpr uint32_t kMaxProgramStack = 0x01000000;
constexpr uint32_t kThreadBlock = 0x04100000;   // the thread block, then the process block
constexpr uint32_t kThreadBlockBytes = 0x2000;
constexpr uint32_t kProgramHeapBase = 0x04400000;
constexpr uint32_t kProgramHeapBytes = 0x04000000;
constexpr uint32_t kVirtualBase = 0x08400000;
constexpr uint32_t kVirtualBytes = 0x04000000;
constexpr uint32_t kProgramFallbackBase = 0x0C800000;
constexpr uint32_t kProgramAreaEnd = sim::kImageBase;
static_assert(kImageAreaStart <= kProgramStackTop - kMaxProgramStack &&
              kVirtualBase + kVirtualBytes <= kProgramFallbackBase);

// Guest page protections (the CPU emulator's values).
constexpr uint32_t kProtRead = 1;
constexpr uint32_t kProtWrite = 2;
constexpr uint32_t kProtExecute = 4;

}  // namespace orvo::emu
