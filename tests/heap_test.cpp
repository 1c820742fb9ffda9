// The first-fit heap behind the kernel's global memory and DirectDraw's
// video-memory heap.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <vector>

#include "standins/heap.h"

namespace orvo {
namespace {

TEST(HeapTest, FirstFitReusesTheLowestFreeRangeAndCoalesces) {
    FirstFitHeap heap("test", 0x1000, 0x100);
    uint32_t a = heap.Allocate(0x40), b = heap.Allocate(0x40), c = heap.Allocate(0x40);
    EXPECT_EQ(a, 0x1000u);
    EXPECT_EQ(b, 0x1040u);
    EXPECT_EQ(c, 0x1080u);
    // The three 0x40 blocks leave only 0x40 bytes at 0x10C0, one byte short of this request.
    EXPECT_EQ(heap.Allocate(0x41), 0u) << "only 0x40 bytes are left";
    ASSERT_TRUE(heap.Release(a));
    ASSERT_TRUE(heap.Release(b));
    EXPECT_EQ(heap.Allocate(0x80), 0x1000u) << "two freed neighbours form one range";
    ASSERT_TRUE(heap.Release(c));
    // 0x1000 is the start of the 0x80-byte block made from a and b, and releasing it lets all
    // 0x100 bytes merge into one range.
    ASSERT_TRUE(heap.Release(0x1000));
    EXPECT_EQ(heap.Allocate(0x100), 0x1000u) << "everything coalesces back";
}

TEST(HeapTest, BlocksCanBePlacedOffAlignment) {
    // With alignment 16 and skew 7, every block starts at an address that is 7 more than a
    // multiple of 16, for example 0x2007.
    FirstFitHeap heap("test", 0x2000, 0x1000, 16, 7);
    uint32_t a = heap.Allocate(10), b = heap.Allocate(10);
    EXPECT_EQ(a % 16, 7u);
    EXPECT_EQ(b % 16, 7u);
    EXPECT_GT(b, a);
}

TEST(HeapTest, AccountsForLiveBlocksAndBytes) {
    FirstFitHeap heap("test", 0x1000, 0x1000, 8);
    uint32_t a = heap.Allocate(3), b = heap.Allocate(100);
    EXPECT_EQ(heap.LiveBlocks(), 2u);
    // Live bytes are the sizes that were asked for, 3 plus 100 giving 103, with no rounding up to
    // the 8-byte alignment.
    EXPECT_EQ(heap.LiveBytes(), 103u);
    EXPECT_EQ(heap.BlockSize(b), 100u);
    heap.Release(a);
    heap.Release(b);
    EXPECT_EQ(heap.LiveBlocks(), 0u);
    EXPECT_EQ(heap.LiveBytes(), 0u);
}

TEST(HeapTest, InjectedFailuresHitExactlyTheChosenAttempts) {
    FirstFitHeap heap("test", 0x1000, 0x1000);
    // Attempts are counted from 1, so the second and third Allocate calls fail; the failed calls
    // hand out no block and so are not counted among the live ones.
    heap.FailAttempt(2);
    heap.FailAttempt(3);
    EXPECT_NE(heap.Allocate(1), 0u);
    EXPECT_EQ(heap.Allocate(1), 0u);
    EXPECT_EQ(heap.Allocate(1), 0u);
    EXPECT_NE(heap.Allocate(1), 0u);
    EXPECT_EQ(heap.InjectedFailures(), 2u);
    EXPECT_EQ(heap.LiveBlocks(), 2u);
}

TEST(HeapTest, DoubleAndForeignFreesAreRejectedLoudly) {
    FirstFitHeap heap("test", 0x1000, 0x1000);
    uint32_t a = heap.Allocate(16);
    EXPECT_TRUE(heap.Release(a));
    EXPECT_FALSE(heap.Release(a));
    EXPECT_FALSE(heap.Release(0x9000));
    EXPECT_FALSE(heap.Release(a + 4));
    // The three rejected calls are the double release, the address outside the heap (the second
    // error, which is reported as foreign) and an address inside a block rather than at its start.
    ASSERT_EQ(heap.Errors().size(), 3u);
    EXPECT_NE(heap.Errors()[1].find("foreign"), std::string::npos);
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

// The plainest first fit: every range in address order, the first free one
// that holds the block at an allowed address taken.
class ReferenceFirstFit {
public:
    ReferenceFirstFit(uint32_t base, uint32_t bytes, uint32_t alignment, uint32_t skew)
        : alignment_(alignment), skew_(skew) {
        // The whole heap starts as a single free range.
        ranges_[base] = {bytes, false};
    }
    uint32_t Allocate(uint32_t bytes) {
        // A zero-byte request takes one byte, so that every block gets an address of its own.
        uint64_t want = bytes == 0 ? 1 : bytes;
        for (auto& [start, r] : ranges_) {
            if (r.used) continue;
            // This moves up to the next address that is congruent to skew modulo alignment: with
            // start 0x10005, alignment 64 and skew 24, 0x10005 % 64 is 5 and (24 + 64 - 5) % 64 is
            // 19, which places the block at 0x10018.
            uint64_t placed = start + (uint64_t{skew_} + alignment_ - start % alignment_) % alignment_;
            uint64_t end = uint64_t{start} + r.bytes;
            if (placed + want > end) continue;
            uint32_t first = start;
            // The gap before the placed block stays free under its old key; with no gap, the free
            // range is erased and its key is reused for the block.
            if (placed > start) {
                r.bytes = static_cast<uint32_t>(placed - start);
            } else {
                ranges_.erase(first);
            }
            ranges_[static_cast<uint32_t>(placed)] = {static_cast<uint32_t>(want), true};
            // Whatever is left past the block becomes a new free range.
            if (placed + want < end)
                ranges_[static_cast<uint32_t>(placed + want)] = {static_cast<uint32_t>(end - placed - want), false};
            return static_cast<uint32_t>(placed);
        }
        return 0;
    }
    // The address must be the start of a live block. Merging with the next range comes first, so
    // that when the previous range is free it absorbs the already merged range and it is erased
    // last.
    void Release(uint32_t address) {
        auto it = ranges_.find(address);
        it->second.used = false;
        auto next = std::next(it);
        if (next != ranges_.end() && !next->second.used) {
            it->second.bytes += next->second.bytes;
            ranges_.erase(next);
        }
        if (it != ranges_.begin() && !std::prev(it)->second.used) {
            std::prev(it)->second.bytes += it->second.bytes;
            ranges_.erase(it);
        }
    }

private:
    struct Range {
        uint32_t bytes;
        bool used;
    };
    uint32_t alignment_, skew_;
    std::map<uint32_t, Range> ranges_;
};

// Seeded sequences of allocations and releases of mixed sizes, with and
// without an alignment: every address is the one plain first fit gives, so
// the tree that finds the range keeps first-fit placement exactly.
TEST(HeapTest, PlacesEveryBlockWherePlainFirstFitWould) {
    struct Shape {
        uint32_t alignment, skew;
    };
    for (Shape shape : {Shape{1, 0}, Shape{8, 0}, Shape{64, 24}}) {
        SCOPED_TRACE(testing::Message() << "alignment " << shape.alignment << " skew " << shape.skew);
        FirstFitHeap heap("test", 0x10000, 0x40000, shape.alignment, shape.skew);
        ReferenceFirstFit reference(0x10000, 0x40000, shape.alignment, shape.skew);
        std::vector<uint32_t> live;
        // Each shape seeds its own 64-bit linear congruential sequence, so the run can be repeated
        // step for step.
        uint64_t state = 0x9E3779B97F4A7C15ull * (shape.alignment + shape.skew);
        auto next = [&](uint32_t bound) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>((state >> 33) % bound);
        };
        for (int step = 0; step < 20000; ++step) {
            // It allocates about three times in five, and always when nothing is live.
            if (live.empty() || next(5) < 3) {
                // Mostly small blocks, now and then a large one that only a
                // coalesced range holds.
                uint32_t bytes = next(10) == 0 ? 256 + next(8192) : next(200);
                uint32_t got = heap.Allocate(bytes);
                ASSERT_EQ(got, reference.Allocate(bytes)) << "step " << step << ", " << bytes << " bytes";
                if (got != 0) live.push_back(got);
            } else {
                size_t i = next(static_cast<uint32_t>(live.size()));
                ASSERT_TRUE(heap.Release(live[i]));
                reference.Release(live[i]);
                // Moves the last entry into the freed slot, so removal does not shift the rest of
                // the list.
                live[i] = live.back();
                live.pop_back();
            }
        }
    }
}

}  // namespace
}  // namespace orvo
