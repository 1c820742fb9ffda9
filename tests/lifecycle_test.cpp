// The driver through the lifecycle applications put it through: mode changes
// with surfaces alive, lost surfaces and their restoration, and a second
// application using the driver at the same time, in a process of its own
// that shares the driver's state with the first. On the driver under test,
// native or the DLL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entry/driver_globals.h"
#include "runtime/directdraw.h"
#include "sim/board.h"
#include "standins/host_system.h"
#include "tests/blit_reference.h"
#include "tests/driver_under_test.h"

namespace orvo::test {
namespace {

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dd.Initialize(), DD_OK);
        ASSERT_EQ(dd.SetModeAndChain({160, 120, 16, 1}), DD_OK);
        globalBlocks = system.Kernel32().SystemHeap().LiveBlocks();
        records = system.RecordHeap().LiveBlocks();
    }
    // Every test ends with its surfaces destroyed: the heaps are back where
    // they were, and nothing went wrong on the board or in a heap.
    void TearDown() override {
        EXPECT_EQ(system.VideoHeap().LiveBlocks(), 0u);
        EXPECT_EQ(system.Kernel32().SystemHeap().LiveBlocks(), globalBlocks);
        for (const sim::BoardFault& fault : system.Board().Faults()) ADD_FAILURE() << sim::Describe(fault);
        for (const std::string& e : system.Kernel32().SystemHeap().Errors()) ADD_FAILURE() << e;
        for (const std::string& e : system.VideoHeap().Errors()) ADD_FAILURE() << e;
        for (const std::string& e : system.RecordHeap().Errors()) ADD_FAILURE() << e;
    }

    SurfaceId Make(DirectDraw& app, uint32_t width, uint32_t height, Placement placement = Placement::Video) {
        SurfaceId id = 0;
        EXPECT_EQ(app.CreateSurface(width, height, placement, &id), DD_OK);
        return id;
    }
    Picture Paint(DirectDraw& app, SurfaceId id, uint32_t seed) {
        SurfaceInfo info = app.Describe(id);
        Picture p = RandomPicture(info.width, info.height, info.bpp, seed);
        EXPECT_EQ(app.WritePixels(id, p.bytes), DD_OK);
        return p;
    }
    uint64_t BusAccesses() { return system.Board().RegisterReads() + system.Board().RegisterWrites(); }
    DriverGlobalState& Globals() { return GlobalsOf(system, *driver); }

    HostSystem system;
    std::unique_ptr<DriverModule> driver = NewDriverUnderTest(system);
    DirectDraw dd{system, *driver};
    uint32_t globalBlocks = 0;
    uint32_t records = 0;
};

// After a mode change every request on a lost surface is refused with
// DDERR_SURFACELOST before the driver sees it; Restore in another mode is
// refused with DDERR_WRONGMODE, and in the mode the surface was made in
// gives it video memory again, cleared, and everything works again.
TEST_F(LifecycleTest, LostSurfacesAreRefusedUntilRestored) {
    SurfaceId lost = Make(dd, 40, 30);
    SurfaceId other = Make(dd, 40, 30);
    SurfaceId kept = Make(dd, 40, 30, Placement::System);
    Paint(dd, lost, 1);
    Paint(dd, other, 2);
    ASSERT_EQ(dd.SetModeAndChain({200, 150, 16, 1}), DD_OK);
    const Picture keptPixels = Paint(dd, kept, 3);
    ASSERT_TRUE(dd.Describe(lost).lost);
    EXPECT_EQ(Globals().surfaceCount, 0u) << "the driver was asked to give back both";

    const uint64_t bus = BusAccesses();
    const RuntimeCounters before = dd.Counters();
    const Rect part{0, 0, 10, 10};
    uint32_t address = 0;
    struct Case {
        const char* what;
        uint32_t result;
    };
    const Case cases[] = {
        {"copy into it", dd.Blt(lost, nullptr, kept, nullptr, DDBLT_ROP | DDBLT_WAIT)},
        {"copy out of it", dd.Blt(dd.Primary(), &part, lost, &part, DDBLT_ROP | DDBLT_WAIT)},
        {"fill it", dd.Blt(lost, nullptr, 0, nullptr, DDBLT_COLORFILL)},
        {"lock it", dd.Lock(lost, nullptr, DDLOCK_WAIT, &address)},
        {"ask its blit status", dd.GetBltStatus(lost, DDGBS_ISBLTDONE)},
        {"write its pixels", dd.WritePixels(lost, std::vector<uint8_t>(40 * 30 * 2))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, DDERR_SURFACELOST) << c.what;
    EXPECT_TRUE(dd.ReadPixels(lost).empty());
    EXPECT_EQ(BusAccesses(), bus) << "nothing reached the driver";
    EXPECT_EQ(dd.Counters().refused, before.refused + std::size(cases));
    EXPECT_EQ(dd.Counters().driverHandled, before.driverHandled);

    EXPECT_EQ(dd.Restore(lost), DDERR_WRONGMODE) << "made at 160 x 120, the mode is 200 x 150";
    EXPECT_TRUE(dd.Describe(lost).lost);
    EXPECT_EQ(BusAccesses(), bus) << "nothing reached the driver";
    EXPECT_EQ(Globals().surfaceCount, 0u);
    ASSERT_EQ(dd.SetModeAndChain({160, 120, 16, 0}), DD_OK);  // its own mode; back buffers are no part of it
    ASSERT_EQ(dd.Restore(lost), DD_OK);
    SurfaceInfo restored = dd.Describe(lost);
    EXPECT_FALSE(restored.lost);
    EXPECT_EQ(restored.bpp, 16u);
    EXPECT_EQ(dd.ReadPixels(lost), std::vector<uint8_t>(40 * 30 * 2, 0)) << "cleared";
    EXPECT_EQ(Globals().surfaceCount, 1u) << "the driver placed it again";
    EXPECT_EQ(dd.Restore(lost), DD_OK) << "nothing to restore";
    EXPECT_EQ(dd.Counters().lifecycle.restores, 1u);

    ASSERT_EQ(dd.Blt(lost, nullptr, kept, nullptr, DDBLT_ROP | DDBLT_WAIT), DD_OK);
    EXPECT_EQ(dd.ReadPixels(lost), keptPixels.bytes);
    EXPECT_EQ(dd.Destroy(other), DD_OK) << "a lost surface can still be destroyed";
    for (SurfaceId id : {lost, kept}) EXPECT_EQ(dd.Destroy(id), DD_OK);
}

// A surface destroyed while a blit still draws into it gives its memory
// back only once the engine is done: a lost surface restored into that
// memory right after reads cleared, not the blit's pixels. The same holds
// for a surface created there.
TEST_F(LifecycleTest, MemoryGoesBackOnlyWhenTheEngineNoLongerDrawsIntoIt) {
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restored" : "created");
        SurfaceId lost = Make(dd, 40, 30);
        ASSERT_EQ(dd.SetModeAndChain({160, 120, 16, 1}), DD_OK);
        SurfaceId src = Make(dd, 40, 30);
        SurfaceId doomed = Make(dd, 40, 30);
        Paint(dd, src, 7);
        ASSERT_EQ(dd.Blt(doomed, nullptr, src, nullptr, DDBLT_ROP), DD_OK);
        ASSERT_TRUE(system.Board().EngineBusy()) << "the blit is still drawing";
        uint32_t memory = dd.Describe(doomed).address;
        ASSERT_EQ(dd.Destroy(doomed), DD_OK);
        SurfaceId reused = lost;
        if (restore) {
            ASSERT_EQ(dd.Restore(lost), DD_OK);
        } else {
            ASSERT_EQ(dd.Destroy(lost), DD_OK);
            reused = Make(dd, 40, 30);
            // Cleared only to see what else lands in it.
            std::memset(system.At<uint8_t>(dd.Describe(reused).address), 0, 40 * 2);
        }
        ASSERT_EQ(dd.Describe(reused).address, memory) << "the memory the blit drew into";
        system.Board().Drain();
        std::vector<uint8_t> pixels = dd.ReadPixels(reused);
        if (restore) {
            EXPECT_EQ(pixels, std::vector<uint8_t>(40 * 30 * 2, 0));
        } else {
            EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 80), std::vector<uint8_t>(80, 0));
        }
        for (SurfaceId id : {src, reused}) EXPECT_EQ(dd.Destroy(id), DD_OK);
    }
}

// A restore that finds no video memory leaves the surface lost; one made
// once memory is free again succeeds.
TEST_F(LifecycleTest, RestoreWithoutVideoMemoryStaysLost) {
    SurfaceId big = Make(dd, 600, 600, Placement::Video);  // 720,000 bytes at 16 bits
    ASSERT_EQ(dd.SetModeAndChain({160, 120, 16, 1}), DD_OK);  // the same mode: big is lost
    std::vector<SurfaceId> taking;
    for (SurfaceId id = 0; dd.CreateSurface(600, 100, Placement::Video, &id) == DD_OK;) taking.push_back(id);
    ASSERT_FALSE(taking.empty());
    EXPECT_EQ(dd.Restore(big), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_TRUE(dd.Describe(big).lost);
    EXPECT_EQ(dd.Describe(big).address, 0u);
    for (SurfaceId id : taking) ASSERT_EQ(dd.Destroy(id), DD_OK);
    EXPECT_EQ(dd.Restore(big), DD_OK);
    EXPECT_EQ(dd.Destroy(big), DD_OK);
}

// A surface kept in system memory through a change of depth keeps its old
// pixel format: it blits with surfaces of that format and with none other.
TEST_F(LifecycleTest, SurfacesOfAnEarlierDepthBlitOnlyAmongThemselves) {
    SurfaceId a = Make(dd, 20, 10, Placement::System);
    SurfaceId b = Make(dd, 20, 10, Placement::System);
    const Picture pixels = Paint(dd, a, 4);
    ASSERT_EQ(dd.SetModeAndChain({160, 120, 32, 0}), DD_OK);
    SurfaceId video = Make(dd, 20, 10);
    EXPECT_EQ(dd.Blt(video, nullptr, a, nullptr, DDBLT_ROP), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd.Blt(a, nullptr, video, nullptr, DDBLT_ROP), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd.Blt(b, nullptr, a, nullptr, DDBLT_ROP), DD_OK);
    EXPECT_EQ(dd.ReadPixels(b), pixels.bytes) << "rows of 20 pixels of 2 bytes";
    for (SurfaceId id : {a, b, video}) EXPECT_EQ(dd.Destroy(id), DD_OK);
}

// Two applications on one display: each its own DirectDraw object, its own
// surfaces and its own process of the driver; the primary chain, video
// memory and the driver's shared state are theirs together. Only the first
// changes modes and flips, and its mode change takes the video memory of
// both.
TEST_F(LifecycleTest, ASecondApplicationSharesTheDriverAndLosesItsSurfacesToTheOwnersModeChange) {
    std::unique_ptr<DriverModule> process = driver->NewProcess();
    DirectDraw second(dd, *process);
    ASSERT_EQ(second.Initialize(), DD_OK);
    EXPECT_EQ(second.Primary(), dd.Primary());

    SurfaceId mine = Make(dd, 32, 16);
    SurfaceId theirs = Make(second, 32, 16);
    EXPECT_FALSE(dd.Exists(theirs));
    EXPECT_FALSE(second.Exists(mine));
    EXPECT_EQ(second.Blt(theirs, nullptr, mine, nullptr, DDBLT_ROP), DDERR_INVALIDOBJECT);
    EXPECT_EQ(GlobalsOf(system, *process).surfaceCount, 2u) << "one count for both processes";
    EXPECT_EQ(Globals().surfaceCount, 2u);

    // Requests interleave; each application's stretch uses the one scratch line.
    const Picture small = Paint(dd, mine, 5);
    const Picture other = Paint(second, theirs, 6);
    const Rect wide{0, 0, 64, 32};
    const Rect below{0, 40, 64, 72};
    ASSERT_EQ(dd.Blt(dd.Primary(), &wide, mine, nullptr, DDBLT_ROP | DDBLT_WAIT), DD_OK);
    ASSERT_EQ(second.Blt(second.Primary(), &below, theirs, nullptr, DDBLT_ROP | DDBLT_WAIT), DD_OK);
    Picture shown{160, 120, 16, dd.ReadPixels(dd.Primary())};
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(shown.Get(x, y), small.Get(x / 2, y / 2)) << x << ", " << y;
            ASSERT_EQ(shown.Get(x, 40 + y), other.Get(x / 2, y / 2)) << x << ", " << y;
        }

    EXPECT_EQ(second.SetModeAndChain({320, 240, 8, 0}), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(second.Flip(), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd.Flip(DDFLIP_WAIT), DD_OK);

    ASSERT_EQ(dd.SetModeAndChain({320, 240, 8, 0}), DD_OK);
    EXPECT_TRUE(dd.Describe(mine).lost);
    EXPECT_TRUE(second.Describe(theirs).lost);
    EXPECT_EQ(Globals().surfaceCount, 0u);
    EXPECT_EQ(Globals().scratchLine, 0u) << "given back with the last surface, not forgotten";
    EXPECT_EQ(second.Primary(), dd.Primary()) << "the new mode's chain is shared too";

    // Made at 16 bits per pixel, it is made again at 8; then lost to the
    // same mode set again, it is restored.
    EXPECT_EQ(second.Restore(theirs), DDERR_WRONGMODE);
    ASSERT_EQ(second.Destroy(theirs), DD_OK);
    theirs = Make(second, 32, 16);
    EXPECT_EQ(second.Describe(theirs).bpp, 8u);
    ASSERT_EQ(dd.SetModeAndChain({320, 240, 8, 0}), DD_OK);
    EXPECT_TRUE(second.Describe(theirs).lost);
    ASSERT_EQ(second.Restore(theirs), DD_OK);
    EXPECT_EQ(second.Describe(theirs).bpp, 8u);
    ASSERT_EQ(second.Blt(second.Primary(), nullptr, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT), DD_OK);
    const RuntimeCounters counters = dd.Counters();
    EXPECT_EQ(counters.lifecycle.surfacesLost, 3u);
    EXPECT_EQ(counters.lifecycle.restores, 1u);
    EXPECT_EQ(counters.lifecycle.halRefills, 3u) << "the mode set in SetUp, and these two";
    EXPECT_EQ(second.Destroy(theirs), DD_OK);
    EXPECT_EQ(dd.Destroy(mine), DD_OK);
}

// An application that comes before the display is set up is refused; one
// that leaves gives back its own surfaces and nothing of the others'.
TEST_F(LifecycleTest, ApplicationsComeAndGoWithTheirOwnSurfaces) {
    HostSystem fresh;
    std::unique_ptr<DriverModule> first = NewDriverUnderTest(fresh);
    std::unique_ptr<DriverModule> process = first->NewProcess();
    DirectDraw owner(fresh, *first);
    DirectDraw early(owner, *process);
    EXPECT_EQ(early.Initialize(), DDERR_NOTINITIALIZED);

    SurfaceId mine = Make(dd, 16, 16);
    {
        std::unique_ptr<DriverModule> visiting = driver->NewProcess();
        DirectDraw guest(dd, *visiting);
        ASSERT_EQ(guest.Initialize(), DD_OK);
        Make(guest, 16, 16);
        Make(guest, 8, 8, Placement::System);
        EXPECT_EQ(Globals().surfaceCount, 2u);
    }
    EXPECT_EQ(Globals().surfaceCount, 1u) << "the guest's surface went with it";
    EXPECT_TRUE(dd.Exists(mine));
    EXPECT_EQ(system.RecordHeap().LiveBlocks(), records + 2) << "the remaining surface's records";
    EXPECT_EQ(dd.Destroy(mine), DD_OK);
}

}  // namespace
}  // namespace orvo::test
