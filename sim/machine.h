// The simulated machine: one 4 GiB linear address space holding system memory,
// video memory and every record, and the Orvo board behind its register window.
#pragma once

#include <cstdint>

#include "sim/arena.h"
#include "sim/board.h"
#include "sim/memory_map.h"

namespace orvo::sim {

struct MachineConfig {
    uint32_t videoBytes = kDefaultVideoBytes;
    BoardTiming timing;
    // Observes the board from its first access on, the start-up's included.
    BoardObserver* observer = nullptr;
};

class Machine {
public:
    explicit Machine(const MachineConfig& config = {});

    Arena& Memory() { return arena_; }
    Board& Orvo() { return board_; }
    uint32_t VideoBase() const { return kVideoBase; }
    uint32_t VideoBytes() const { return videoBytes_; }
    uint32_t RegisterBase() const { return kRegisterBase; }

    // Register accesses by linear address. Anything outside the window, or
    // not 32-bit aligned, is a fault: reads see all ones, writes are dropped.
    // Inline, as every register access of the driver comes this way.
    uint32_t ReadRegister(uint32_t address) {
        uint32_t offset = address - kRegisterBase;
        if (offset >= kRegisterWindowBytes || (offset & 3) != 0) {
            board_.RecordBadAccess(offset, 0);
            return 0xFFFFFFFF;
        }
        return board_.Read(offset);
    }
    void WriteRegister(uint32_t address, uint32_t value) {
        uint32_t offset = address - kRegisterBase;
        if (offset >= kRegisterWindowBytes || (offset & 3) != 0) {
            board_.RecordBadAccess(offset, value);
            return;
        }
        board_.Write(offset, value);
    }
    bool IsRegisterAddress(uint32_t address) const {
        return address - kRegisterBase < kRegisterWindowBytes;
    }

private:
    Arena arena_;
    uint32_t videoBytes_;
    Board board_;
};

}  // namespace orvo::sim
