#include "sim/machine.h"

#include <algorithm>

namespace orvo::sim {
namespace {

uint32_t CommittedVideo(Arena& arena, uint32_t bytes) {
    bytes = std::min(std::max(bytes, kPageSize), kMaxVideoBytes);
    arena.Commit(kVideoBase, bytes);
    return bytes;
}

}  // namespace

Machine::Machine(const MachineConfig& config)
    : videoBytes_(CommittedVideo(arena_, config.videoBytes)),
      board_(VideoMemory{arena_.Host(kVideoBase), videoBytes_, 8}, config.timing) {}

uint32_t Machine::ReadRegister(uint32_t address) {
    uint32_t offset = address - kRegisterBase;
    if (offset >= kRegisterWindowBytes || (offset & 3) != 0) {
        board_.RecordBadAccess(offset, 0);
        return 0xFFFFFFFF;
    }
    return board_.Read(offset);
}

void Machine::WriteRegister(uint32_t address, uint32_t value) {
    uint32_t offset = address - kRegisterBase;
    if (offset >= kRegisterWindowBytes || (offset & 3) != 0) {
        board_.RecordBadAccess(offset, value);
        return;
    }
    board_.Write(offset, value);
}

}  // namespace orvo::sim
