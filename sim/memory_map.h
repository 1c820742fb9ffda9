// Where things live in the simulated machine's flat 32-bit address space.
#pragma once

#include <cstdint>

namespace orvo::sim {

constexpr uint32_t kPageSize = 0x1000;

// The first 64 KiB stay unmapped so a null record address faults at once.
constexpr uint32_t kNullGuardEnd = 0x00010000;

// Images of loaded modules (the i686 library prefers this base).
constexpr uint32_t kImageBase = 0x10000000;

// Shareable system memory handed out by the kernel's global heap.
constexpr uint32_t kSystemBase = 0x80000000;
constexpr uint32_t kSystemBytes = 64u << 20;

// DirectDraw's own memory (records and system-memory surfaces), kept apart
// from the global heap so the driver's allocations can be counted alone.
constexpr uint32_t kRecordBase = 0x90000000;
constexpr uint32_t kRecordBytes = 64u << 20;

// The board: video memory and, at a separate address, its register window.
constexpr uint32_t kVideoBase = 0xE0000000;
constexpr uint32_t kDefaultVideoBytes = 4u << 20;
constexpr uint32_t kMaxVideoBytes = 64u << 20;
constexpr uint32_t kRegisterBase = 0xE8000000;
constexpr uint32_t kRegisterWindowBytes = 0x10000;

}  // namespace orvo::sim
