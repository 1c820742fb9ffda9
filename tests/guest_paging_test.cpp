// The page tables that let the emulated processor fault at the instruction
// that made a bad access: a page is present exactly where a process maps
// memory, and writable exactly where it maps it writable.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "emu/guest_paging.h"

namespace orvo::emu {
namespace {

struct Lookup {
    bool present;
    bool writable;
};

// Looks an address up as the processor does: i386 paging without address
// extensions, 4 MB pages allowed. Every page maps to its own address.
Lookup LookUp(const std::vector<uint32_t>& words, uint32_t address) {
    const uint32_t pde = words.at(address >> 22);
    if ((pde & 1) == 0) return {false, false};
    if ((pde & 0x80) != 0) {
        EXPECT_EQ(pde & 0xFFC00000u, address & 0xFFC00000u);
        return {true, (pde & 2) != 0};
    }
    const uint32_t pte = words.at(((pde & ~0xFFFu) - kPagingBase) / 4 + ((address >> 12) & 1023));
    if ((pte & 1) == 0) return {false, false};
    EXPECT_EQ(pte & ~0xFFFu, address & ~0xFFFu);
    return {true, (pde & 2) != 0 && (pte & 2) != 0};
}

TEST(GuestPageTables, SayExactlyWhatIsMappedAndWhatIsWritable) {
    const std::vector<PagedRegion> regions = {
        {0x00F00000, 0x1000, false},      // one read-only page
        {0x10000000, 0x3000, false},      // an image's code, then its data, in one table
        {0x10003000, 0x2000, true},
        {0x80000000, 0x04000000, true},   // whole 4 MB pages
        {0xE0000000, 0x00401000, true},   // a whole 4 MB page and one page more
        {0xE8000000, 0x10000, true},
    };
    const std::vector<uint32_t> words = BuildPageTables(regions, kPagingBase);
    EXPECT_EQ(words.size(), 1024u * (1 + 4)) << "the directory and a table for each 4 MB mapped in part";
    struct Case {
        uint32_t address;
        bool present, writable;
    };
    const Case cases[] = {
        {0x00000000, false, false}, {0x00EFFFFF, false, false}, {0x00F00000, true, false},
        {0x00F00FFF, true, false},  {0x00F01000, false, false}, {kPagingBase, false, false},
        {0x0FFFFFFF, false, false}, {0x10000000, true, false},  {0x10002FFF, true, false},
        {0x10003000, true, true},   {0x10004FFF, true, true},   {0x10005000, false, false},
        {0x7FFFFFFF, false, false}, {0x80000000, true, true},   {0x83FFFFFF, true, true},
        {0x84000000, false, false}, {0xE0000000, true, true},   {0xE0400FFF, true, true},
        {0xE0401000, false, false}, {0xE800FFFF, true, true},   {0xE8010000, false, false},
        {0xFFFFFFFF, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const Lookup found = LookUp(words, c.address);
        EXPECT_EQ(found.present, c.present);
        EXPECT_EQ(found.writable, c.writable);
    }
}

TEST(GuestPageTables, RefuseOverlappingRegionsAndMoreTablesThanFit) {
    EXPECT_THROW(BuildPageTables({{0x10000000, 0x2000, true}, {0x10001000, 0x1000, false}}, kPagingBase),
                 std::logic_error);
    EXPECT_THROW(BuildPageTables({{0x80000000, 0x400000, true}, {0x80001000, 0x1000, false}}, kPagingBase),
                 std::logic_error);
    std::vector<PagedRegion> scattered;
    for (uint32_t slot = 0; slot < 1024; ++slot) scattered.push_back({slot << 22, 0x1000, true});
    EXPECT_THROW(BuildPageTables(scattered, kPagingBase), std::runtime_error);
}

}  // namespace
}  // namespace orvo::emu
