// The code of one DLL image its processes ran, as the translated blocks the
// CPU emulator reported: each block by its offset in the image (RVA), its
// bytes and how many times it ran. `orvo --coverage` maps them to source
// lines. A processor reports into it only when it was given one
// (EmulatedDriver::SetCoverage); one that was not has no block hook at all.
#pragma once

#include <cstdint>
#include <vector>

namespace orvo::emu {

class BlockCoverage {
public:
    struct Block {
        uint32_t rva;
        uint32_t bytes;
        uint64_t runs;
        bool operator==(const Block&) const = default;
    };

    // Blocks of an image of imageBytes bytes; any other address is ignored.
    explicit BlockCoverage(uint32_t imageBytes) : slots_(imageBytes) {}

    // One run of the block at rva: called at every block the processor runs,
    // so it only compares, indexes and adds. The emulator may translate a
    // block from one address again with another length; the longest counts.
    void Ran(uint32_t rva, uint32_t bytes);

    // Every block that ran, by address.
    std::vector<Block> Blocks() const;

private:
    struct Slot {
        uint64_t runs = 0;
        uint32_t bytes = 0;
    };
    std::vector<Slot> slots_;  // by RVA
};

}  // namespace orvo::emu
