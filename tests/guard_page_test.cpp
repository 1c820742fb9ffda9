// Guarded placement: global memory and DirectDraw's records each end against
// an uncommitted page, so an overrun or a use after release faults where it
// happens. The heap's placement, proof that a one-byte overrun dies, and the
// driver's and the software fallback's real work (shadows, replication
// tables, stretches, host copies, system-memory surfaces) run guarded, with
// a video-memory surface whose last byte is the last byte of video memory.
// The driver is reached only through its callbacks, so the tests hold for
// either driver under test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "blit_fixture.h"
#include "driver_under_test.h"
#include "runtime/directdraw.h"
#include "sim/arena.h"
#include "sim/memory_map.h"
#include "standins/heap.h"
#include "standins/host_system.h"
#include "tests/blit_reference.h"

namespace orvo::test {
namespace {

constexpr uint32_t kPage = sim::kPageSize;

// Whether a byte can be read, found without touching it: write(2) from an
// inaccessible address fails with EFAULT instead of faulting.
bool Readable(const void* address) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    bool readable = ::write(fds[1], address, 1) == 1;
    ::close(fds[0]);
    ::close(fds[1]);
    return readable;
}

struct GuardCase {
    uint32_t alignment;
    uint32_t skew;
    uint32_t bytes;
};

TEST(GuardedHeapTest, EachBlockEndsAgainstAPageThatIsNeverCommitted) {
    const GuardCase cases[] = {
        {8, 0, 64},     // a multiple of the alignment ends on the page's last byte
        {8, 0, 13},     // otherwise within alignment - 1 bytes of it
        {8, 0, 0},      // an empty block still has an address of its own
        {8, 0, 4096},   // exactly one page
        {8, 0, 4097},   // just over one
        {16, 7, 100},   // skewed: the alignment moves it down, never past the end
        {1, 0, 12345},  // byte granular: always flush with the end
    };
    sim::Arena arena;
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, alignment " << c.alignment << " skew " << c.skew);
        arena.Commit(0x40000000, 1u << 20);
        FirstFitHeap heap("guarded", 0x40000000, 1u << 20, c.alignment, c.skew);
        heap.GuardPages(arena);
        EXPECT_FALSE(Readable(arena.Host(0x40000000))) << "the idle heap is all uncommitted";

        uint32_t a = heap.Allocate(c.bytes), b = heap.Allocate(c.bytes);
        for (uint32_t block : {a, b}) {
            ASSERT_NE(block, 0u);
            EXPECT_EQ(block % c.alignment, c.skew);
            EXPECT_EQ(heap.BlockSize(block), c.bytes);
            uint32_t end = block + std::max(c.bytes, 1u);
            uint32_t pageEnd = (end + kPage - 1) / kPage * kPage;
            EXPECT_LT(pageEnd - end, c.alignment);
            std::fill_n(arena.Host(block), c.bytes, 0x5A);  // every byte is the block's
            EXPECT_FALSE(Readable(arena.Host(pageEnd))) << "the page after the block";
        }
        EXPECT_EQ(heap.LiveBlocks(), 2u);

        ASSERT_TRUE(heap.Release(a));
        EXPECT_FALSE(Readable(arena.Host(a))) << "a released block is inaccessible";
        EXPECT_TRUE(Readable(arena.Host(b)));
        EXPECT_FALSE(heap.Release(a));
        EXPECT_FALSE(heap.Release(b + 1)) << "only the address handed out releases the block";
        ASSERT_TRUE(heap.Release(b));
        EXPECT_EQ(heap.Errors().size(), 2u);
        EXPECT_NE(heap.Allocate((1u << 20) - 2 * kPage), 0u) << "released ranges coalesce again";
    }
}

// The alignment's few bytes before the guard page cannot fault: a write
// there is found when the block is released.
TEST(GuardedHeapTest, AWriteBetweenTheBlockAndItsGuardPageIsReportedOnRelease) {
    sim::Arena arena;
    FirstFitHeap heap("guarded", 0x40000000, 1u << 20, 8);
    heap.GuardPages(arena);
    uint32_t clean = heap.Allocate(13), overrun = heap.Allocate(13);
    std::fill_n(arena.Host(clean), 13, 0x11);
    std::fill_n(arena.Host(overrun), 14, 0x11);
    EXPECT_TRUE(heap.Release(clean));
    EXPECT_TRUE(heap.Errors().empty());
    EXPECT_TRUE(heap.Release(overrun));
    ASSERT_EQ(heap.Errors().size(), 1u);
    EXPECT_NE(heap.Errors()[0].find("past the end"), std::string::npos) << heap.Errors()[0];
}

TEST(GuardedHeapTest, OnlyAnEmptyHeapOfWholePagesCanBeGuarded) {
    sim::Arena arena;
    FirstFitHeap used("used", 0x40000000, 1u << 20, 8);
    ASSERT_NE(used.Allocate(8), 0u);
    EXPECT_THROW(used.GuardPages(arena), std::logic_error);
    FirstFitHeap ragged("ragged", 0x40000100, 1u << 20, 8);
    EXPECT_THROW(ragged.GuardPages(arena), std::invalid_argument);
    EXPECT_FALSE(used.Guarded());
}

TEST(GuardPageDeathTest, AByteWrittenPastABlockOrIntoItAfterReleaseFaults) {
    HostSystem system;
    system.GuardPages();
    uint32_t block = system.GlobalAlloc(0, 64);
    ASSERT_NE(block, 0u);
    volatile uint8_t* bytes = system.At<uint8_t>(block);
    bytes[63] = 1;  // the last byte is the block's own
    EXPECT_DEATH(bytes[64] = 1, "");
    ASSERT_EQ(system.GlobalFree(block), 0u);
    EXPECT_DEATH(bytes[0] = 1, "");
}

// --- The driver's own blocks, through the fixture ---------------------------

class GuardedBlitTest : public BlitFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    GuardedBlitTest() : BlitFixture(GetParam()) { guardPages_ = true; }

    // The first address past a block of global memory: its guard page, or
    // the few bytes of alignment before it.
    bool EndsAgainstAGuard(uint32_t block, uint32_t bytes) {
        uint32_t pageEnd = (block + bytes + kPage - 1) / kPage * kPage;
        return pageEnd - (block + bytes) < 8 && !Readable(At<uint8_t>(pageEnd));
    }
};

// An enlargement moves its source into a shadow, a fractional one adds the
// replication tables, and a copy from the shadow is the processor's: each of
// those blocks ends against its guard page, and each is gone with its surface.
TEST_P(GuardedBlitTest, ShadowsAndTablesLiveAgainstGuardPagesAndDieWithTheirSurface) {
    ASSERT_TRUE(SystemHeap().Guarded());
    SurfaceRecords src = Created(7, 5), dst = Created(40, 30);
    Paint(src, 1);
    Paint(dst, 2);
    const Image source = Snapshot(src);
    const uint32_t flags = DDBLT_ROP | DDBLT_WAIT;

    Perform(Request(dst, {0, 0, 14, 10}, src, {0, 0, 7, 5}, flags));
    ASSERT_TRUE(InShadow(src));
    const SurfacePrivate p = Private(src);
    EXPECT_TRUE(EndsAgainstAGuard(p.shadow, 5 * p.shadowPitch));

    Perform(Request(dst, {0, 0, 33, 23}, src, {0, 0, 7, 5}, flags));
    const SurfacePrivate q = Private(src);
    ASSERT_NE(q.columnTable, 0u);
    ASSERT_NE(q.rowTable, 0u);
    EXPECT_TRUE(EndsAgainstAGuard(q.columnTable, 7));
    EXPECT_TRUE(EndsAgainstAGuard(q.rowTable, 5));

    Perform(Request(dst, {30, 22, 7, 5}, src, {0, 0, 7, 5}, flags));
    Image copied = Snapshot(dst);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 7; ++x) ASSERT_EQ(copied.At(30 + x, 22 + y), source.At(x, y)) << x << ", " << y;

    const uint32_t record = Global(src).dwReserved1;
    Destroy(src);
    for (uint32_t block : {p.shadow, q.columnTable, q.rowTable, record})
        EXPECT_FALSE(Readable(At<uint8_t>(block))) << std::hex << block;
    Destroy(dst);
}

INSTANTIATE_TEST_SUITE_P(Depths, GuardedBlitTest, ::testing::Values(8u, 16u, 32u));

// --- Blits through the runtime, with the driver and in software -------------

class GuardedRuntimeTest : public ::testing::TestWithParam<uint32_t> {
public:
    // End: a video-memory surface whose last pixel is the last byte of video
    // memory, so the page after it is the uncommitted one past the board's
    // memory.
    enum Target { V1, V2, Small, S1, S2, End, kTargets };

protected:
    void SetUp() override {
        system.GuardPages();
        ASSERT_EQ(dd.Initialize(), DD_OK);
        ASSERT_EQ(dd.SetModeAndChain({160, 120, Bpp(), 1}), DD_OK);
        globalBlocksAtStart = system.Kernel32().SystemHeap().LiveBlocks();
        ASSERT_EQ(dd.CreateSurface(37, 23, Placement::Video, &ids[V1]), DD_OK);
        ASSERT_EQ(dd.CreateSurface(41, 29, Placement::Video, &ids[V2]), DD_OK);
        ASSERT_EQ(dd.CreateSurface(7, 5, Placement::Video, &ids[Small]), DD_OK);
        ASSERT_EQ(dd.CreateSurface(37, 23, Placement::System, &ids[S1]), DD_OK);
        ASSERT_EQ(dd.CreateSurface(13, 9, Placement::System, &ids[S2]), DD_OK);
        CreateAtTheEndOfVideoMemory(48, 20, &ids[End]);
    }

    // The driver asks heap 0 for the image's rows plus 15 bytes and starts
    // the image at the first 16-byte boundary of the block: a block placed
    // to end where video memory ends, after everything below it is taken,
    // holds an image that ends there too when its rows have no padding.
    void CreateAtTheEndOfVideoMemory(uint32_t width, uint32_t height, SurfaceId* id) {
        const uint32_t rowBytes = width * Bpp() / 8;
        ASSERT_EQ(rowBytes % 16, 0u);
        FirstFitHeap& heap = system.VideoHeap();
        const uint32_t end = system.Machine().VideoBase() + system.Machine().VideoBytes();
        const uint32_t block = rowBytes * height + 15;
        uint32_t lowestFree = heap.Allocate(1);
        ASSERT_NE(lowestFree, 0u);
        ASSERT_TRUE(heap.Release(lowestFree));
        filler = heap.Allocate(end - block - lowestFree);
        ASSERT_EQ(filler, lowestFree);
        ASSERT_EQ(dd.CreateSurface(width, height, Placement::Video, id), DD_OK);
        SurfaceInfo info = dd.Describe(*id);
        ASSERT_EQ(info.address + static_cast<uint32_t>(info.pitch) * height, end);
        ASSERT_EQ(static_cast<uint32_t>(info.pitch), rowBytes);
        ASSERT_FALSE(Readable(system.At<uint8_t>(end)));
    }

    uint32_t Bpp() const { return GetParam(); }
    Picture Snapshot(Target t) {
        SurfaceInfo info = dd.Describe(ids[t]);
        return {info.width, info.height, Bpp(), dd.ReadPixels(ids[t])};
    }

    HostSystem system;
    std::unique_ptr<DriverModule> driver = NewDriverUnderTest(system);
    DirectDraw dd{system, *driver};
    SurfaceId ids[kTargets] = {};
    uint32_t filler = 0;  // heap 0 below End
    uint32_t globalBlocksAtStart = 0;
};

struct GuardedBlt {
    const char* name;
    GuardedRuntimeTest::Target dst, src;
    Rect dstRect, srcRect;
    uint32_t flags;
    bool exactWithDriver;  // the driver's fractional enlargement need not be nearest pixel
};

using G = GuardedRuntimeTest;
constexpr uint32_t kKey = 0x00A5A5A5;
const GuardedBlt kGuardedBlts[] = {
    {"WholeFactorEnlargement", G::V1, G::Small, {0, 0, 21, 15}, {0, 0, 7, 5}, 0, true},
    {"FractionalEnlargement", G::V2, G::Small, {3, 2, 41, 29}, {0, 0, 7, 5}, 0, false},
    {"EnlargementOfTheLastColumnAndRow", G::V2, G::V1, {0, 0, 41, 29}, {30, 17, 37, 23}, 0, false},
    {"CopyFromAShadow", G::V1, G::Small, {30, 18, 37, 23}, {0, 0, 7, 5}, 0, true},
    {"KeyedCopyFromAShadow", G::V2, G::Small, {34, 24, 41, 29}, {0, 0, 7, 5}, DDBLT_KEYSRCOVERRIDE, true},
    {"VideoToSystem", G::S1, G::V2, {0, 0, 37, 23}, {4, 6, 41, 29}, 0, true},
    {"SystemToVideo", G::V1, G::S1, {0, 0, 37, 23}, {0, 0, 37, 23}, 0, true},
    {"SystemEnlargement", G::S1, G::S2, {0, 0, 37, 23}, {0, 0, 13, 9}, 0, true},
    {"SystemShrink", G::S2, G::V2, {0, 0, 13, 9}, {0, 0, 41, 29}, 0, true},
    {"SystemOverlap", G::S1, G::S1, {1, 1, 37, 23}, {0, 0, 36, 22}, 0, true},
    {"EnlargementToTheEnd", G::End, G::Small, {0, 0, 48, 20}, {0, 0, 7, 5}, 0, false},
    {"EnlargementFromTheEnd", G::V2, G::End, {0, 0, 41, 29}, {40, 15, 48, 20}, 0, false},
    {"CopyFromAShadowToTheEnd", G::End, G::Small, {41, 15, 48, 20}, {0, 0, 7, 5}, 0, true},
    {"KeyedCopyFromAShadowToTheEnd", G::End, G::Small, {41, 15, 48, 20}, {0, 0, 7, 5}, DDBLT_KEYSRCOVERRIDE, true},
    {"SystemToTheEnd", G::End, G::S1, {11, 0, 48, 20}, {0, 3, 37, 23}, 0, true},
    {"TheEndToSystem", G::S1, G::End, {0, 0, 37, 20}, {11, 0, 48, 20}, 0, true},
    {"OverlapAtTheEnd", G::End, G::End, {1, 1, 48, 20}, {0, 0, 47, 19}, 0, true},
};

// Each blit runs from freshly painted surfaces, so every source is first in
// video memory and then, for the later requests of a surface, possibly still
// in its shadow: both placements are read against their guards.
TEST_P(GuardedRuntimeTest, BlitsMatchTheReferenceWithoutTouchingAGuardPage) {
    const uint32_t mask = PixelMask(Bpp());
    for (bool enabled : {true, false}) {
        dd.SetDriverEnabled(enabled);
        for (const GuardedBlt& c : kGuardedBlts) {
            SCOPED_TRACE(std::string(c.name) + (enabled ? " with the driver" : " in software"));
            for (int t = 0; t < kTargets; ++t) {
                SurfaceInfo info = dd.Describe(ids[t]);
                ASSERT_EQ(dd.WritePixels(ids[t], RandomPicture(info.width, info.height, Bpp(), 7 + t, {kKey & mask}).bytes),
                          DD_OK);
            }
            std::vector<Picture> expected;
            for (int t = 0; t < kTargets; ++t) expected.push_back(Snapshot(static_cast<Target>(t)));
            const Picture source = expected[c.src];
            ReferenceBlit r;
            r.dst = c.dstRect;
            r.src = &source;
            r.srcRect = c.srcRect;
            r.srcKeyed = (c.flags & DDBLT_KEYSRCOVERRIDE) != 0;
            r.srcKey = kKey;
            ApplyReference(expected[c.dst], r);

            BltFx fx;
            fx.srcKey = kKey;
            ASSERT_EQ(dd.Blt(ids[c.dst], &c.dstRect, ids[c.src], &c.srcRect, DDBLT_ROP | DDBLT_WAIT | c.flags, fx),
                      DD_OK);
            for (int t = 0; t < kTargets; ++t) {
                if (t == c.dst && enabled && !c.exactWithDriver) continue;
                EXPECT_EQ(Snapshot(static_cast<Target>(t)).bytes, expected[t].bytes) << "surface " << t;
            }
        }
    }
    RuntimeCounters counters = dd.Counters();
    EXPECT_GT(counters.driverHandled, 0u);
    EXPECT_GT(counters.fallback, 0u);

    for (SurfaceId id : ids) ASSERT_EQ(dd.Destroy(id), DD_OK);
    EXPECT_TRUE(system.VideoHeap().Release(filler));
    EXPECT_EQ(system.Kernel32().SystemHeap().LiveBlocks(), globalBlocksAtStart)
        << "every shadow, table and private record is released";
    for (const sim::BoardFault& f : system.Board().Faults()) ADD_FAILURE() << sim::Describe(f);
    for (FirstFitHeap* heap : {&system.Kernel32().SystemHeap(), &system.VideoHeap(), &system.RecordHeap()})
        for (const std::string& e : heap->Errors()) ADD_FAILURE() << e;
}

INSTANTIATE_TEST_SUITE_P(Depths, GuardedRuntimeTest, ::testing::Values(8u, 16u, 32u));

}  // namespace
}  // namespace orvo::test
