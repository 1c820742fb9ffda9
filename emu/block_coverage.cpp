/*
 * Counts runs per block in a slot vector indexed by RVA, then lists the slots that ran, in address
 * order.
 */
#include "emu/block_coverage.h"

#include <algorithm>

namespace orvo::emu {

void BlockCoverage::Ran(uint32_t rva, uint32_t bytes) {
    // An RVA at or past imageBytes has no slot, so that block is dropped uncounted.
    if (rva >= slots_.size()) return;
    Slot& slot = slots_[rva];
    ++slot.runs;
    slot.bytes = std::max(slot.bytes, bytes);
}

std::vector<BlockCoverage::Block> BlockCoverage::Blocks() const {
    std::vector<Block> blocks;
    for (uint32_t rva = 0; rva < slots_.size(); ++rva)
        if (slots_[rva].runs != 0) blocks.push_back({rva, slots_[rva].bytes, slots_[rva].runs});
    return blocks;
}

}  // namespace orvo::emu
