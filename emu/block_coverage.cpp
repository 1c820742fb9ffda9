#include "emu/block_coverage.h"

namespace orvo::emu {

std::vector<BlockCoverage::Block> BlockCoverage::Blocks() const {
    std::vector<Block> blocks;
    for (uint32_t rva = 0; rva < slots_.size(); ++rva)
        if (slots_[rva].runs != 0) blocks.push_back({rva, slots_[rva].bytes, slots_[rva].runs});
    return blocks;
}

}  // namespace orvo::emu
