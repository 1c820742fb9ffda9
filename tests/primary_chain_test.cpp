// The primary surface and its back buffers as DirectDraw keeps them for a
// program: made by CreatePrimary in the mode in force, lost with the mode
// like every video-memory surface and restored whole in their own mode,
// given back with the primary surface; and the requests that find a surface
// the program holds locked. On the driver under test, native or the DLL.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/directdraw.h"
#include "sim/board.h"
#include "sim/register_map.h"
#include "standins/host_system.h"
#include "tests/blit_reference.h"
#include "tests/driver_under_test.h"

namespace orvo::test {
namespace {

class PrimaryChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dd.Initialize(), DD_OK);
        ASSERT_EQ(dd.SetDisplayMode(160, 120, 16), DD_OK);
        records = system.RecordHeap().LiveBlocks();
    }
    void TearDown() override {
        for (const sim::BoardFault& fault : system.Board().Faults()) ADD_FAILURE() << sim::Describe(fault);
        for (const std::string& e : system.VideoHeap().Errors()) ADD_FAILURE() << e;
        for (const std::string& e : system.RecordHeap().Errors()) ADD_FAILURE() << e;
    }

    SurfaceId Chain(uint32_t backBuffers) {
        SurfaceId primary = 0;
        EXPECT_EQ(dd.CreatePrimary(backBuffers, &primary), DD_OK);
        return primary;
    }
    std::vector<uint8_t> Paint(SurfaceId id, uint32_t seed) {
        SurfaceInfo info = dd.Describe(id);
        std::vector<uint8_t> pixels = RandomPicture(info.width, info.height, info.bpp, seed).bytes;
        EXPECT_EQ(dd.WritePixels(id, pixels), DD_OK);
        return pixels;
    }
    std::vector<uint8_t> Cleared(SurfaceId id) {
        SurfaceInfo info = dd.Describe(id);
        return std::vector<uint8_t>(size_t{info.width} * info.height * (info.bpp / 8), 0);
    }

    HostSystem system;
    std::unique_ptr<DriverModule> driver = NewDriverUnderTest(system);
    DirectDraw dd{system, *driver};
    uint32_t records = 0;
};

// Setting a mode makes no primary surface; CreatePrimary makes the chain in
// the display's memory. Another mode leaves it lost, its handles answering
// DDERR_SURFACELOST; it restores only in its own mode, whole from any of
// its surfaces, cleared, and flips again.
TEST_F(PrimaryChainTest, TheChainIsMadeByCreatePrimaryAndLostWithTheMode) {
    EXPECT_EQ(dd.Primary(), 0u) << "a mode alone has no primary surface";
    SurfaceId primary = Chain(1);
    ASSERT_EQ(primary, dd.Primary());
    SurfaceId back = dd.BackBuffer(1);
    EXPECT_EQ(dd.Describe(primary).address, system.Display().BufferAddress(0));
    EXPECT_EQ(dd.Describe(back).address, system.Display().BufferAddress(1));
    EXPECT_EQ(system.VideoHeap().Base(), system.Display().BufferAddress(2)) << "heap 0 lies past the chain";
    Paint(primary, 1);
    Paint(back, 2);

    ASSERT_EQ(dd.SetDisplayMode(128, 96, 16), DD_OK);
    uint32_t address = 0;
    Rect corner{0, 0, 8, 8};
    for (SurfaceId id : {primary, back}) {
        EXPECT_TRUE(dd.Exists(id)) << "the handle remains";
        EXPECT_TRUE(dd.Describe(id).lost);
        EXPECT_EQ(dd.Blt(id, &corner, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, {}), DDERR_SURFACELOST);
        EXPECT_EQ(dd.Lock(id, nullptr, DDLOCK_WAIT, &address), DDERR_SURFACELOST);
    }
    EXPECT_EQ(dd.Flip(DDFLIP_WAIT), DDERR_SURFACELOST);
    EXPECT_EQ(dd.Restore(primary), DDERR_WRONGMODE);
    SurfaceId another = 0;
    EXPECT_EQ(dd.CreatePrimary(0, &another), DDERR_PRIMARYSURFACEALREADYEXISTS) << "the lost chain is still there";
    EXPECT_EQ(dd.Counters().lifecycle.surfacesLost, 2u);

    ASSERT_EQ(dd.SetDisplayMode(160, 120, 16), DD_OK);
    EXPECT_EQ(dd.Restore(back), DD_OK) << "a back buffer restores its chain";
    for (SurfaceId id : {primary, back}) {
        EXPECT_FALSE(dd.Describe(id).lost);
        EXPECT_EQ(dd.ReadPixels(id), Cleared(id));
    }
    EXPECT_EQ(dd.Describe(primary).address, system.Display().BufferAddress(0));
    EXPECT_EQ(dd.Counters().lifecycle.restores, 2u);
    std::vector<uint8_t> drawn = Paint(back, 3);
    ASSERT_EQ(dd.Flip(DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(dd.ReadPixels(primary), drawn);
    EXPECT_EQ(dd.Destroy(primary), DD_OK);
}

// The primary surface gives its back buffers back with it and only with it;
// its records go too, and a chain can be made again.
TEST_F(PrimaryChainTest, DestroyingThePrimaryGivesBackTheWholeChain) {
    SurfaceId primary = Chain(2);
    SurfaceId back1 = dd.BackBuffer(1), back2 = dd.BackBuffer(2);
    EXPECT_EQ(dd.Destroy(back1), DDERR_INVALIDPARAMS) << "a back buffer goes with its chain";
    EXPECT_EQ(dd.Destroy(primary), DD_OK);
    for (SurfaceId id : {primary, back1, back2}) EXPECT_FALSE(dd.Exists(id));
    EXPECT_EQ(dd.Primary(), 0u);
    EXPECT_EQ(system.RecordHeap().LiveBlocks(), records);
    EXPECT_EQ(system.VideoHeap().Base(), system.Display().BufferAddress(1)) << "the back buffers' memory is heap 0's again";
    SurfaceId alone = Chain(0);
    EXPECT_EQ(dd.Flip(DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    EXPECT_EQ(dd.Destroy(alone), DD_OK);
}

// A program that made a surface before its chain finds heap 0 in use: its
// back buffers are heap blocks, flip as the display's own do, and go back to
// heap 0 with the chain. Once heap 0 is empty the next chain lies in the
// display's memory again.
TEST_F(PrimaryChainTest, BackBuffersComeFromHeapZeroWhenSomethingLiesThere) {
    SurfaceId early = 0;
    ASSERT_EQ(dd.CreateSurface(32, 32, Placement::Video, &early), DD_OK);
    uint32_t blocks = system.VideoHeap().LiveBlocks();
    SurfaceId primary = Chain(1);
    SurfaceId back = dd.BackBuffer(1);
    uint32_t backAddress = dd.Describe(back).address;
    EXPECT_TRUE(system.VideoHeap().Owns(backAddress));
    EXPECT_EQ(system.VideoHeap().LiveBlocks(), blocks + 1);
    EXPECT_EQ(backAddress % 16, 0u) << "aligned as the driver's surfaces are";
    std::vector<uint8_t> drawn = Paint(back, 4);
    ASSERT_EQ(dd.Flip(DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(dd.ReadPixels(primary), drawn);
    EXPECT_EQ(system.Board().Peek(sim::reg::DISPLAY_START), backAddress - system.Machine().VideoBase());
    EXPECT_EQ(dd.Destroy(primary), DD_OK);
    EXPECT_EQ(system.VideoHeap().LiveBlocks(), blocks);
    EXPECT_EQ(dd.Destroy(early), DD_OK);
    EXPECT_EQ(system.VideoHeap().LiveBlocks(), 0u);
    Chain(1);
    EXPECT_EQ(dd.Describe(dd.BackBuffer(1)).address, system.Display().BufferAddress(1));
}

TEST_F(PrimaryChainTest, CreatePrimaryRefusals) {
    SurfaceId id = 0;
    HostSystem fresh;
    std::unique_ptr<DriverModule> freshDriver = NewDriverUnderTest(fresh);
    DirectDraw uninitialised(fresh, *freshDriver);
    EXPECT_EQ(uninitialised.CreatePrimary(0, &id), DDERR_NOTINITIALIZED);
    EXPECT_EQ(dd.CreatePrimary(0, nullptr), DDERR_INVALIDPARAMS);
    uint32_t frames = static_cast<uint32_t>(system.Machine().VideoBytes() / (uint64_t{320} * 120));
    EXPECT_EQ(dd.CreatePrimary(frames, &id), DDERR_OUTOFVIDEOMEMORY) << "more back buffers than video memory holds";
    EXPECT_EQ(system.RecordHeap().LiveBlocks(), records) << "no records were taken for it";

    std::unique_ptr<DriverModule> process = driver->NewProcess();
    DirectDraw second(dd, *process);
    ASSERT_EQ(second.Initialize(), DD_OK);
    EXPECT_EQ(second.CreatePrimary(1, &id), DDERR_NOEXCLUSIVEMODE) << "only the display's owner makes a chain";
    ASSERT_EQ(second.CreatePrimary(0, &id), DD_OK) << "any application makes the primary surface alone";
    EXPECT_EQ(dd.Primary(), id) << "the display's, shared";
    EXPECT_EQ(dd.CreatePrimary(1, &id), DDERR_PRIMARYSURFACEALREADYEXISTS);
    EXPECT_EQ(dd.Destroy(dd.Primary()), DD_OK);
}

// Blt and Flip refuse, drawing nothing, while the application holds a
// surface they would read, draw into or hand to the display locked; a
// source the operation does not read is not in use. Another application's
// lock is its own.
TEST_F(PrimaryChainTest, BltAndFlipInvolvingALockedSurfaceAreBusy) {
    SurfaceId primary = Chain(1);
    SurfaceId back = dd.BackBuffer(1);
    SurfaceId a = 0, b = 0;
    ASSERT_EQ(dd.CreateSurface(16, 16, Placement::Video, &a), DD_OK);
    ASSERT_EQ(dd.CreateSurface(16, 16, Placement::System, &b), DD_OK);
    const std::vector<uint8_t> pixels = Paint(a, 5);
    Paint(b, 6);
    BltFx black;
    black.rop = BLACKNESS;
    struct Case {
        const char* what;
        SurfaceId locked;
        SurfaceId dst;
        SurfaceId src;
        uint32_t flags;
        BltFx fx;
        uint32_t expected;
    };
    const Case cases[] = {
        {"into a locked destination", a, a, b, DDBLT_ROP | DDBLT_WAIT, {}, DDERR_SURFACEBUSY},
        {"a fill of a locked surface", a, a, 0, DDBLT_COLORFILL | DDBLT_WAIT, {}, DDERR_SURFACEBUSY},
        {"from a locked source", b, a, b, DDBLT_ROP | DDBLT_WAIT, {}, DDERR_SURFACEBUSY},
        {"from a locked system-memory source", b, back, b, DDBLT_ROP | DDBLT_WAIT, {}, DDERR_SURFACEBUSY},
        {"a source BLACKNESS does not read", b, a, b, DDBLT_ROP | DDBLT_WAIT, black, DD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t address = 0;
        ASSERT_EQ(dd.Lock(c.locked, nullptr, DDLOCK_WAIT, &address), DD_OK);
        std::vector<uint8_t> before = dd.ReadPixels(c.dst);
        EXPECT_EQ(dd.Blt(c.dst, nullptr, c.src, nullptr, c.flags, c.fx), c.expected);
        if (c.expected != DD_OK) {
            EXPECT_EQ(dd.ReadPixels(c.dst), before) << "nothing drawn";
        }
        ASSERT_EQ(dd.Unlock(c.locked), DD_OK);
        ASSERT_EQ(dd.WritePixels(a, pixels), DD_OK);
    }
    EXPECT_EQ(dd.Blt(a, nullptr, b, nullptr, DDBLT_ROP | DDBLT_WAIT), DD_OK) << "unlocked, it goes on";

    for (SurfaceId locked : {primary, back}) {
        uint32_t address = 0, shown = dd.Describe(primary).address;
        ASSERT_EQ(dd.Lock(locked, nullptr, DDLOCK_WAIT, &address), DD_OK);
        EXPECT_EQ(dd.Flip(DDFLIP_WAIT), DDERR_SURFACEBUSY);
        EXPECT_EQ(dd.Describe(primary).address, shown) << "nothing flipped";
        ASSERT_EQ(dd.Unlock(locked), DD_OK);
    }
    std::unique_ptr<DriverModule> process = driver->NewProcess();
    DirectDraw second(dd, *process);
    ASSERT_EQ(second.Initialize(), DD_OK);
    uint32_t address = 0;
    ASSERT_EQ(second.Lock(back, nullptr, DDLOCK_WAIT, &address), DD_OK);
    EXPECT_EQ(dd.Flip(DDFLIP_WAIT), DD_OK) << "the second application's lock is not the owner's";
    EXPECT_EQ(second.Unlock(back), DD_OK);
    for (SurfaceId id : {a, b, primary}) EXPECT_EQ(dd.Destroy(id), DD_OK);
}

}  // namespace
}  // namespace orvo::test
