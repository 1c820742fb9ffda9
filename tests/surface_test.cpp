// Off-screen surfaces: acceptance, video layout, the scratch line, the heaps'
// accounting over a surface's life, and what every refusal leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ddraw_requests.h"
#include "entry/driver_globals.h"
#include "surface/shadow.h"

namespace orvo::test {
namespace {

// Caps of a plain off-screen surface in video memory, passed by the create requests below.
constexpr uint32_t kOffscreen = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
// Size of the driver's per-surface record; at each create the log shows it as the first
// system-heap request, before any video memory is asked for.
constexpr uint32_t kPrivateBytes = sizeof(SurfacePrivate);

using SurfaceTest = RequestFixture;

// CanCreateSurface says yes only to off-screen plain surfaces in the display's format; further
// caps beside DDSCAPS_OFFSCREENPLAIN do not stop it, a primary or a different format does.
TEST_F(SurfaceTest, AcceptsOnlyOffscreenPlainInTheDisplayFormat) {
    struct Case {
        const char* what;
        uint32_t caps;
        uint32_t differentFormat;
        bool handled;
    };
    const Case cases[] = {
        {"off-screen plain", DDSCAPS_OFFSCREENPLAIN, 0, true},
        {"off-screen plain with further caps", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_FLIP,
         0, true},
        {"primary surface", DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE, 0, false},
        {"another pixel format", DDSCAPS_OFFSCREENPLAIN, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DDHAL_CANCREATESURFACEDATA request{};
        request.lpDD = lpDD;
        request.lpDDSurfaceDesc = NewSurfaceDesc(system, c.caps);
        request.bIsDifferentPixelFormat = c.differentFormat;
        // Preset so that an answer that leaves ddRVal unwritten can be told apart from one that
        // writes DD_OK.
        request.ddRVal = kUntouched;
        auto answer = Request(DdCallbacks().CanCreateSurface, request);
        EXPECT_EQ(answer.result, c.handled ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED);
        // A yes writes DD_OK; a no leaves DirectDraw's value as it was.
        EXPECT_EQ(answer.record.ddRVal, c.handled ? DD_OK : kUntouched);
    }
}

// Further caps beside DDSCAPS_OFFSCREENPLAIN do not matter: the surface goes
// into video memory like any other.
TEST_F(SurfaceTest, FurtherCapsStillPlaceTheSurfaceInVideoMemory) {
    const uint32_t caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    SurfaceRecords surface = NewSurface(8, 8, caps);
    ASSERT_EQ(CreateRequest(surface, caps).result, DDHAL_DRIVER_HANDLED);
    SurfacePrivate& p = Private(surface);
    // The caps are kept twice in the private record, both as passed, DDSCAPS_SYSTEMMEMORY
    // included.
    EXPECT_EQ(p.createCaps, caps);
    EXPECT_EQ(p.createCapsCopy, caps);
    EXPECT_EQ(Global(surface).fpVidMem, p.videoAddress);
    // Despite DDSCAPS_SYSTEMMEMORY the block comes from the video heap.
    EXPECT_TRUE(VideoHeap().Owns(p.heapBlock));
    Destroy(surface);
}

// videoPitch is the expected row distance; scratchBytes the expected size of the shared scratch
// line, the display width plus 510 pixels at the mode's bytes per pixel.
struct LayoutCase {
    uint32_t displayWidth;
    uint32_t bpp;
    uint16_t width;
    uint16_t height;
    uint32_t videoPitch;
    uint32_t scratchBytes;
};

class SurfaceLayoutTest : public RequestFixture, public ::testing::WithParamInterface<LayoutCase> {
protected:
    // Each case runs in its own mode, 480 rows high, since the scratch line is sized from the
    // display width and depth.
    SurfaceLayoutTest() : RequestFixture(DisplayMode{GetParam().displayWidth, 480, GetParam().bpp}) {}
};

TEST_P(SurfaceLayoutTest, RowsSixteenBytesApartInABlockWithRoomToAlign) {
    const LayoutCase& c = GetParam();
    SurfaceRecords surface = Created(c.width, c.height);
    const DDRAWI_DDRAWSURFACE_GBL& g = Global(surface);
    const SurfacePrivate& p = Private(surface);
    // Height times pitch, plus 15 spare bytes so the image can start at the next multiple of 16
    // wherever the heap puts the block: 50 rows of 112 bytes ask for 5615.
    const uint32_t blockBytes = c.height * c.videoPitch + 15;

    EXPECT_EQ(p.videoPitch, c.videoPitch);
    EXPECT_EQ(g.lPitch, static_cast<int32_t>(c.videoPitch)) << "one row distance for every user";
    EXPECT_EQ(g.dwBlockSizeX, blockBytes);
    EXPECT_EQ(g.dwBlockSizeY, 1u);
    EXPECT_EQ(VideoHeap().BlockSize(p.heapBlock), blockBytes);
    // Rounded up to 16: a block at 0x1007 gives an image at 0x1010, one at 0x1010 stays there.
    EXPECT_EQ(p.videoAddress, (p.heapBlock + 15) & ~15u);
    EXPECT_EQ(g.fpVidMem, p.videoAddress);
    EXPECT_EQ(p.videoOffset, p.videoAddress - Data().videoBase);
    EXPECT_EQ(p.location, SURFACE_IN_VIDEO);
    EXPECT_EQ(p.shadow, 0u);
    EXPECT_EQ(p.columnTable, 0u);
    EXPECT_EQ(p.rowTable, 0u);
    // A new surface has no replication tables and no recorded table sizes.
    EXPECT_EQ(p.tableSrcWidth + p.tableSrcHeight + p.tableDstWidth + p.tableDstHeight, 0);

    EXPECT_EQ(VideoHeap().BlockSize(Globals().scratchLine), c.scratchBytes);
    EXPECT_EQ(Globals().scratchOffset, Globals().scratchLine - Data().videoBase);
    Destroy(surface);
}

// Pitch is the row's bytes rounded up to 16: 100 pixels at 8 bits are 100 bytes, so 112; at 16
// bits 200, so 208; at 32 bits 400 stays 400; 33 bytes give 48; a single pixel, or 12 bytes, still
// takes 16.
INSTANTIATE_TEST_SUITE_P(
    Modes, SurfaceLayoutTest,
    ::testing::Values(LayoutCase{640, 8, 100, 50, 112, 640 + 510},
                      LayoutCase{640, 16, 100, 50, 208, (640 + 510) * 2},
                      LayoutCase{640, 32, 100, 50, 400, (640 + 510) * 4},
                      LayoutCase{640, 8, 33, 10, 48, 640 + 510},
                      LayoutCase{640, 8, 1, 1, 16, 640 + 510},
                      LayoutCase{1024, 32, 3, 2, 16, (1024 + 510) * 4}));

// Neither the surface's block nor the scratch line comes aligned from the
// heap; the image starts at the next multiple of 16, the scratch line where
// the heap put it.
TEST_F(SurfaceTest, ImageStartsAtTheNextMultipleOfSixteen) {
    // The checks below expect every block the video heap hands out to sit 7 bytes past a multiple
    // of 16.
    system.ResetVideoHeap(16, 7);
    SurfaceRecords surface = Created(100, 50);
    const SurfacePrivate& p = Private(surface);
    EXPECT_EQ(p.heapBlock % 16, 7u);
    // 7 past a multiple of 16 plus 9 reaches the next multiple.
    EXPECT_EQ(p.videoAddress, p.heapBlock + 9);
    EXPECT_EQ(Global(surface).fpVidMem, p.heapBlock + 9);
    // The scratch line keeps the heap's unaligned address.
    EXPECT_EQ(Globals().scratchLine % 16, 7u);
    EXPECT_EQ(Globals().scratchOffset, Globals().scratchLine - Data().videoBase);
    Destroy(surface);
}

// DirectDraw's heap sizes a block from the surface being created, so G asks
// for the scratch line first and for the surface's own block next.
TEST_F(SurfaceTest, FirstCreateAllocatesTheScratchLineThenTheBlock) {
    // 640 + 510 pixels at 2 bytes is 2300 for the scratch line; 50 rows of 208 bytes plus 15 is
    // 10415 for the block.
    const uint32_t scratchBytes = (640 + 510) * 2;
    const uint32_t blockBytes = 50 * 208 + 15;
    SurfaceRecords first = NewSurface(100, 50);
    // Sentinels in G, so the log shows the driver overwrote fpVidMem and both block sizes before
    // each video allocation.
    Global(first).fpVidMem = 0x1111;
    Global(first).dwBlockSizeX = 0x2222;
    Global(first).dwBlockSizeY = 0x3333;
    {
        SeamLog log(system, driver, first.global);
        ASSERT_EQ(CreateRequest(first, kOffscreen).result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(log.calls, (std::vector<SeamCall>{{SeamCall::GlobalAlloc, kPrivateBytes},
                                                    {SeamCall::VidMemAlloc, scratchBytes},
                                                    {SeamCall::VidMemAlloc, blockBytes}}));
        // DirectDraw's heap reads the size from G, so before each VidMemAlloc G holds 2, the bytes
        // wanted and 1, for the scratch line and then again for the block.
        EXPECT_EQ(log.seenAtVidMemAlloc,
                  (std::vector<SeamLog::BlockRequest>{{2, scratchBytes, 1}, {2, blockBytes, 1}}));
    }

    // The scratch line already exists, so the second create asks only for its record and its
    // block.
    SurfaceRecords second = NewSurface(100, 50);
    SeamLog log(system, driver);
    ASSERT_EQ(CreateRequest(second, kOffscreen).result, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(log.calls, (std::vector<SeamCall>{{SeamCall::GlobalAlloc, kPrivateBytes},
                                                {SeamCall::VidMemAlloc, blockBytes}}));
    EXPECT_EQ(Globals().surfaceCount, 2u);
    Destroy(first);
    Destroy(second);
}

// Two surfaces share the scratch line; the last one out releases it ahead of
// its own blocks, and every block of both heaps is back afterwards.
TEST_F(SurfaceTest, LastDestroyReturnsEveryBlock) {
    // Taken before any surface exists, so the end can check that every system block came back.
    const uint32_t systemBlocksBefore = SystemHeap().LiveBlocks();
    SurfaceRecords first = Created(100, 50);
    SurfaceRecords second = Created(33, 10);
    const uint32_t scratch = Globals().scratchLine;

    // The second surface owns a shadow and both replication tables.
    SurfacePrivate& p = Private(second);
    // The shadow is made by the driver's own MoveToShadow, so it is a real system-heap block that
    // destroy has to free.
    ASSERT_EQ(Arrange([&] { return MoveToShadow(16, &p, &Global(second)); }), 1u);
    // Both tables come from the system heap, so destroy must free them too.
    p.columnTable = system.GlobalAlloc(GMEM_DDESHARE, 64);
    p.rowTable = system.GlobalAlloc(GMEM_DDESHARE, 64);
    // A copy, because destroy frees the private record and clears the pointer to it.
    const SurfacePrivate owned = p;
    const uint32_t secondPrivate = Global(second).dwReserved1;

    {
        SeamLog log(system, driver);
        Destroy(first);
        // Only its block and its record: the surface count is still above 0, so the scratch line
        // stays.
        EXPECT_EQ(log.calls.size(), 2u);
        EXPECT_EQ(Globals().scratchLine, scratch) << "the second surface still needs it";
        EXPECT_EQ(Globals().surfaceCount, 1u);
    }
    {
        SeamLog log(system, driver);
        auto answer = DestroyRequest(second);
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, DD_OK);
        // The scratch line goes first, then the surface's block, then the shadow, both tables and
        // lastly the record holding those addresses.
        EXPECT_EQ(log.calls, (std::vector<SeamCall>{{SeamCall::VidMemFree, scratch},
                                                    {SeamCall::VidMemFree, owned.heapBlock},
                                                    {SeamCall::GlobalFree, owned.shadow},
                                                    {SeamCall::GlobalFree, owned.columnTable},
                                                    {SeamCall::GlobalFree, owned.rowTable},
                                                    {SeamCall::GlobalFree, secondPrivate}}));
    }
    EXPECT_EQ(Global(second).dwReserved1, 0u);
    EXPECT_EQ(Global(second).fpVidMem, owned.shadow) << "left naming the released image";
    EXPECT_EQ(Globals().scratchLine, 0u);
    // Only scratchLine is cleared; the offset is not.
    EXPECT_EQ(Globals().scratchOffset, scratch - Data().videoBase) << "keeps its last value";
    EXPECT_EQ(Globals().surfaceCount, 0u);
    EXPECT_EQ(VideoHeap().LiveBlocks(), 0u);
    EXPECT_EQ(SystemHeap().LiveBlocks(), systemBlocksBefore);

    SeamLog log(system, driver);
    SurfaceRecords third = Created(4, 4);
    // Record, fresh scratch line and block: the same three requests as the very first create.
    EXPECT_EQ(log.calls.size(), 3u) << "a new scratch line comes with the next surface";
    EXPECT_NE(Globals().scratchLine, 0u);
    Destroy(third);
}

// Every refusal answers not handled, leaves ddRVal alone, frees what the call
// allocated and leaves G as the table of refusals says.
TEST_F(SurfaceTest, RefusalsLeaveTheStateDescribed) {
    // Marks a field that must still hold what DirectDraw passed.
    constexpr uint32_t kPassed = 0xFFFFFFFF;  // G's field as DirectDraw passed it
    const uint32_t blockBytes = 50 * 208 + 15;
    // Which allocation is made to fail: the private record, the scratch line or the surface's
    // block.
    enum Failing { None, Record, ScratchLine, Block };
    struct Case {
        const char* what;
        bool otherSurface;  // one surface already exists
        Failing failing;
        uint32_t count;
        uint32_t descCaps;
        uint32_t localFlags;
        uint32_t fpVidMem, blockSizeX, blockSizeY, reserved1;
    };
    // Refusals before any allocation leave G alone; once the record was tried, dwReserved1 ends at
    // 0; a failed block leaves G as written for the heap: 2, the block's size and 1.
    const Case cases[] = {
        {"two surfaces at once", false, None, 2, kOffscreen, 0, kPassed, kPassed, kPassed, kPassed},
        {"not off-screen plain", false, None, 1, DDSCAPS_PRIMARYSURFACE, 0, kPassed, kPassed, kPassed,
         kPassed},
        {"own pixel format", false, None, 1, kOffscreen, DDRAWISURF_HASPIXELFORMAT, kPassed, kPassed,
         kPassed, kPassed},
        {"no memory for the record", false, Record, 1, kOffscreen, 0, kPassed, kPassed, kPassed, 0},
        {"no video memory for the scratch line", false, ScratchLine, 1, kOffscreen, 0, kPassed, kPassed,
         kPassed, 0},
        {"no video memory for the block, no other surface", false, Block, 1, kOffscreen, 0, 2,
         blockBytes, 1, 0},
        {"no video memory for the block, another surface", true, Block, 1, kOffscreen, 0, 2, blockBytes,
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceRecords other;
        if (c.otherSurface) other = Created(8, 8);
        const uint32_t scratchBefore = Globals().scratchLine;
        const uint32_t countBefore = Globals().surfaceCount;
        const uint32_t videoBlocksBefore = VideoHeap().LiveBlocks();
        const uint32_t systemBlocksBefore = SystemHeap().LiveBlocks();

        SurfaceRecords surface = NewSurface(100, 50, kOffscreen, c.localFlags);
        DDRAWI_DDRAWSURFACE_GBL& g = Global(surface);
        g.fpVidMem = 0x0F0F0F0F;
        g.dwBlockSizeX = 0x1234;
        g.dwBlockSizeY = 0x5678;
        g.dwReserved1 = kUntouched;
        const DDRAWI_DDRAWSURFACE_GBL passed = g;
        if (c.failing == Record) SystemHeap().FailAttempt(1);
        if (c.failing == ScratchLine) VideoHeap().FailAttempt(1);
        // With no scratch line yet, the first video attempt is the scratch line, so the block is
        // the second.
        if (c.failing == Block) VideoHeap().FailAttempt(scratchBefore == 0 ? 2 : 1);

        auto answer = CreateRequest(surface, c.descCaps, c.count);
        // Injection stops here, so the other surface's later destroy and the next case's creates
        // succeed.
        SystemHeap().FailNoMore();
        VideoHeap().FailNoMore();

        EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(answer.record.ddRVal, kUntouched);
        auto expect = [](uint32_t expected, uint32_t passedValue) {
            return expected == kPassed ? passedValue : expected;
        };
        EXPECT_EQ(g.fpVidMem, expect(c.fpVidMem, passed.fpVidMem));
        EXPECT_EQ(g.dwBlockSizeX, expect(c.blockSizeX, passed.dwBlockSizeX));
        EXPECT_EQ(g.dwBlockSizeY, expect(c.blockSizeY, passed.dwBlockSizeY));
        EXPECT_EQ(g.dwReserved1, expect(c.reserved1, passed.dwReserved1));
        EXPECT_EQ(g.lPitch, passed.lPitch);
        EXPECT_EQ(Globals().surfaceCount, countBefore);
        // A scratch line allocated for the refused create is released again when no other surface
        // holds it.
        EXPECT_EQ(Globals().scratchLine, scratchBefore) << "kept only while a surface needs it";
        EXPECT_EQ(VideoHeap().LiveBlocks(), videoBlocksBefore);
        EXPECT_EQ(SystemHeap().LiveBlocks(), systemBlocksBefore);

        if (c.otherSurface) Destroy(other);
    }
}

// A surface the driver did not create, here the primary, is refused without a heap call and
// without changing the count.
TEST_F(SurfaceTest, DestroyLeavesSurfacesItDidNotCreateAlone) {
    SurfaceRecords offscreen = Created(8, 8);
    SurfaceRecords primary = NewSurface(640, 480, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE);
    Global(primary).fpVidMem = system.Display().BufferAddress(0);
    const DDRAWI_DDRAWSURFACE_GBL before = Global(primary);

    SeamLog log(system, driver);
    auto answer = DestroyRequest(primary);
    EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(answer.record.ddRVal, kUntouched);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(Global(primary).fpVidMem, before.fpVidMem);
    EXPECT_EQ(Globals().surfaceCount, 1u);
    Destroy(offscreen);
}

// A new HAL description forgets the scratch line without releasing it and
// starts counting afresh. A surface from before the fill is then counted
// against the surfaces created since: destroying it releases their scratch
// line, and the count stays at 0 instead of going below.
TEST_F(SurfaceTest, HalDescriptionFillForgetsTheScratchLine) {
    SurfaceRecords old = Created(16, 16);
    const uint32_t forgotten = Globals().scratchLine;
    // DriverInit followed by a completed HAL description is the refill that resets the count and
    // forgets the scratch line.
    ASSERT_EQ(driver.DriverInit(segmented), 1u);
    system.Display().CompleteHalInfo();
    EXPECT_EQ(Globals().surfaceCount, 0u);
    EXPECT_EQ(Globals().scratchLine, 0u);
    // The forgotten line is still a live block in the video heap.
    EXPECT_NE(VideoHeap().BlockSize(forgotten), 0u) << "forgotten, not freed";

    SurfaceRecords young = Created(16, 16);
    const uint32_t current = Globals().scratchLine;
    EXPECT_NE(current, forgotten);
    const uint32_t oldBlock = Private(old).heapBlock;
    {
        SeamLog log(system, driver);
        // Destroying the old surface brings the count from 1 to 0, so it releases the young
        // surface's scratch line before its own block.
        Destroy(old);
        ASSERT_GE(log.calls.size(), 2u);
        EXPECT_EQ(log.calls[0], (SeamCall{SeamCall::VidMemFree, current}));
        EXPECT_EQ(log.calls[1], (SeamCall{SeamCall::VidMemFree, oldBlock}));
    }
    EXPECT_EQ(Globals().scratchLine, 0u);
    EXPECT_EQ(Globals().surfaceCount, 0u);

    Destroy(young);
    // The young surface's destroy finds the count already at 0 and leaves it there.
    EXPECT_EQ(Globals().surfaceCount, 0u);
    EXPECT_EQ(VideoHeap().LiveBlocks(), 1u) << "only the forgotten scratch line is left";
}

}  // namespace
}  // namespace orvo::test
