// The first-fit heap behind the kernel's global memory and DirectDraw's
// video-memory heap.
#include <gtest/gtest.h>

#include "standins/heap.h"

namespace orvo {
namespace {

TEST(HeapTest, FirstFitReusesTheLowestFreeRangeAndCoalesces) {
    FirstFitHeap heap("test", 0x1000, 0x100);
    uint32_t a = heap.Allocate(0x40), b = heap.Allocate(0x40), c = heap.Allocate(0x40);
    EXPECT_EQ(a, 0x1000u);
    EXPECT_EQ(b, 0x1040u);
    EXPECT_EQ(c, 0x1080u);
    EXPECT_EQ(heap.Allocate(0x41), 0u) << "only 0x40 bytes are left";
    ASSERT_TRUE(heap.Release(a));
    ASSERT_TRUE(heap.Release(b));
    EXPECT_EQ(heap.Allocate(0x80), 0x1000u) << "two freed neighbours form one range";
    ASSERT_TRUE(heap.Release(c));
    ASSERT_TRUE(heap.Release(0x1000));
    EXPECT_EQ(heap.Allocate(0x100), 0x1000u) << "everything coalesces back";
}

TEST(HeapTest, BlocksCanBePlacedOffAlignment) {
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
    EXPECT_EQ(heap.LiveBytes(), 103u);
    EXPECT_EQ(heap.BlockSize(b), 100u);
    heap.Release(a);
    heap.Release(b);
    EXPECT_EQ(heap.LiveBlocks(), 0u);
    EXPECT_EQ(heap.LiveBytes(), 0u);
}

TEST(HeapTest, InjectedFailuresHitExactlyTheChosenAttempts) {
    FirstFitHeap heap("test", 0x1000, 0x1000);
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
    ASSERT_EQ(heap.Errors().size(), 3u);
    EXPECT_NE(heap.Errors()[1].find("foreign"), std::string::npos);
}

}  // namespace
}  // namespace orvo
