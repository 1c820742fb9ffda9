/*
 * Commits the video range in the arena before the board is built over it, then attaches the
 * configured observer.
 */
#include "sim/machine.h"

#include <algorithm>

namespace orvo::sim {
namespace {

uint32_t CommittedVideo(Arena& arena, uint32_t bytes) {
    // A request of 0 commits one page; anything over 64 MiB is cut to 64 MiB.
    bytes = std::min(std::max(bytes, kPageSize), kMaxVideoBytes);
    arena.Commit(kVideoBase, bytes);
    return bytes;
}

}  // namespace

Machine::Machine(const MachineConfig& config)
    : videoBytes_(CommittedVideo(arena_, config.videoBytes)),
      board_(VideoMemory{arena_.Host(kVideoBase), videoBytes_, 8}, config.timing) {
    board_.Observe(config.observer);
}

}  // namespace orvo::sim
