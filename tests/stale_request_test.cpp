// Requests the driver must leave alone although they look like work: a
// stretch wider than the scratch line it allocated in an earlier, smaller
// mode; a copy between shadows laid out at an earlier, shallower depth; a
// fill into system memory; an operation that reads a source and names none.
// Each is decided before anything moves, and nothing outside the images is
// written: the line and the shadows end against pages that are never
// committed. The driver is reached through its callbacks only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "blit_fixture.h"
#include "entry/driver_globals.h"

namespace orvo::test {
namespace {

class StaleRequestTest : public BlitFixture {
protected:
    explicit StaleRequestTest(uint32_t bpp = 16) : BlitFixture(bpp) {}

    // The display driver switches modes while the library's surfaces live
    // on: the HAL description says the new width and depth, the surfaces,
    // the scratch line and the heap stay as they were.
    void SwitchMode(DisplayMode mode) { system.Display().SetMode(mode); }

    std::vector<uint8_t> Bytes(uint32_t address, uint32_t count) {
        return {At<uint8_t>(address), At<uint8_t>(address) + count};
    }

    // A small surface whose scratch line takes the last lineBytes of video
    // memory: heap 0 first-fits, so everything above is taken for the
    // moment, and a hole too small for the line is left below for the
    // surface's own block.
    SurfaceRecords CreatedWithTheScratchLineLast(uint32_t lineBytes) {
        FirstFitHeap& heap = VideoHeap();
        const uint32_t end = system.Machine().VideoBase() + system.Machine().VideoBytes();
        const uint32_t below = heap.Allocate(lineBytes - 1);
        const uint32_t above = heap.Allocate(end - lineBytes - (below + lineBytes - 1));
        EXPECT_NE(below, 0u);
        EXPECT_NE(above, 0u);
        EXPECT_TRUE(heap.Release(below));
        SurfaceRecords keeper = Created(8, 8);
        EXPECT_EQ(Globals().scratchLine + lineBytes, end);
        EXPECT_TRUE(heap.Release(above));
        return keeper;
    }
};

// The scratch line is sized once, for the mode in force when the first
// surface came, and placed here so that it ends where video memory ends:
// the page after it is never committed. After a wider or deeper mode a
// stretch whose widened row does not fit that line is refused, and one that
// fits is still drawn.
TEST_F(StaleRequestTest, StretchesAreMeasuredAgainstTheScratchLineAsAllocated) {
    struct Case {
        const char* what;
        DisplayMode before;
        DisplayMode after;
        uint16_t fitting;  // the widest destination row the old line holds, with the pad
        uint16_t widest;   // the widest the new mode's width would allow
    };
    const Case cases[] = {
        // (640 + 510) x 2 bytes; 8 pixels of pad at 16 bits.
        {"wider at the same depth", {640, 480, 16}, {1024, 768, 16}, 1142, 1024 + 510 - 8},
        // (640 + 510) bytes; 4 pixels of pad at 32 bits.
        {"deeper at the same width", {640, 480, 8}, {640, 480, 32}, 282, 640 + 510 - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchMode(c.before);
        system.ResetVideoHeap();
        const uint32_t lineBytes = (640 + 510) * c.before.bpp / 8;
        SurfaceRecords keeper = CreatedWithTheScratchLineLast(lineBytes);
        SwitchMode(c.after);

        SurfaceRecords src = Created(c.widest / 2, 2);
        SurfaceRecords dst = Created(c.widest, 4);
        Paint(src, 11);
        Paint(dst, 12);
        const Image before = Snapshot(dst);
        for (uint16_t width : {static_cast<uint16_t>(c.fitting + 2), c.widest}) {
            SCOPED_TRACE(width);
            Answer<DDHAL_BLTDATA> refused = Blt(Request(dst, {0, 0, width, 4}, src, {0, 0, width / 2, 2}, DDBLT_ROP));
            EXPECT_EQ(refused.result, DDHAL_DRIVER_NOTHANDLED);
            EXPECT_FALSE(InShadow(src)) << "refused before the source moved";
            EXPECT_EQ(Snapshot(dst), before);
        }

        Perform(Request(dst, {0, 0, c.fitting, 4}, src, {0, 0, c.fitting / 2, 2}, DDBLT_ROP));
        const Image source = Snapshot(src);
        const Image drawn = Snapshot(dst);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < c.fitting; ++x)
                ASSERT_EQ(drawn.At(x, y), source.At(x / 2, y / 2)) << x << ", " << y;

        for (const SurfaceRecords& s : {src, dst, keeper}) Destroy(s);
    }
}

class StaleShadowTest : public StaleRequestTest {
protected:
    StaleShadowTest() : StaleRequestTest(8) { guardPages_ = true; }
};

// Both shadows were laid out at 8 bits with rows of 112 bytes; at 32 bits
// the same rectangle takes 400 bytes a row. The processor's copy stops each
// row at the pitch, so the last row does not run into the guard page after
// the destination's shadow.
TEST_F(StaleShadowTest, HostCopyAfterTheDepthGrewStaysInsideTheShadows) {
    SurfaceRecords a = Created(100, 50);
    SurfaceRecords b = Created(100, 50);
    Paint(a, 21);
    Paint(b, 22);
    ToShadow(a);
    ToShadow(b);
    const uint32_t pitch = Private(a).shadowPitch;
    ASSERT_EQ(pitch, 112u);
    const std::vector<uint8_t> source = Bytes(Private(b).shadow, 50 * pitch);

    SwitchMode({640, 480, 32});
    Answer<DDHAL_BLTDATA> answer = Blt(Request(a, {0, 0, 100, 50}, b, {0, 0, 100, 50}, DDBLT_ROP));
    EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(answer.record.ddRVal, DD_OK);
    EXPECT_EQ(Bytes(Private(a).shadow, 50 * pitch), source) << "every row whole up to the pitch";
    Destroy(a);
    Destroy(b);
}

// The engine cannot reach system memory: a fill there is DirectDraw's, and
// the driver neither answers nor touches a register.
TEST_F(StaleRequestTest, FillsIntoSystemMemoryAreNotHandled) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t rop;
    };
    const Case cases[] = {
        {"colour fill", DDBLT_COLORFILL, 0},
        {"BLACKNESS", DDBLT_ROP, BLACKNESS},
        {"WHITENESS", DDBLT_ROP, WHITENESS},
    };
    SurfaceShape shape;
    shape.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    shape.width = 32;
    shape.height = 8;
    shape.pitch = 64;
    shape.fpVidMem = system.NewRecord(64 * 8);
    SurfaceRecords target = NewSurfaceRecords(system, shape);
    std::memset(At<uint8_t>(shape.fpVidMem), 0x3C, 64 * 8);
    const std::vector<uint8_t> pixels = Bytes(shape.fpVidMem, 64 * 8);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t writes = Board().RegisterWrites();
        DDHAL_BLTDATA request = Request(target, {0, 0, 32, 8}, c.flags, c.rop);
        request.bltFX.dwFillColor = 0x1234;
        Answer<DDHAL_BLTDATA> answer = Blt(request);
        EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(answer.record.ddRVal, kUntouched);
        EXPECT_EQ(Board().RegisterWrites(), writes);
        EXPECT_EQ(Bytes(shape.fpVidMem, 64 * 8), pixels);
    }
}

// DirectDraw validates requests before they come; the driver does not rely
// on it for a source that an operation reads.
TEST_F(StaleRequestTest, OperationsThatReadASourceNeedOne) {
    SurfaceRecords dst = Created(16, 16);
    Paint(dst, 31);
    const Image before = Snapshot(dst);
    for (uint32_t rop : {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, NOTSRCCOPY, MERGEPAINT}) {
        SCOPED_TRACE(testing::Message() << std::hex << rop);
        const uint64_t writes = Board().RegisterWrites();
        Answer<DDHAL_BLTDATA> answer = Blt(Request(dst, {0, 0, 16, 16}, DDBLT_ROP, rop));
        EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(answer.record.ddRVal, kUntouched);
        EXPECT_EQ(Board().RegisterWrites(), writes);
    }
    EXPECT_EQ(Snapshot(dst), before);

    // DSTINVERT reads only the destination.
    Perform(Request(dst, {0, 0, 16, 16}, DDBLT_ROP, DSTINVERT));
    EXPECT_EQ(Snapshot(dst).At(3, 5), ~before.At(3, 5) & Mask());
    Destroy(dst);
}

}  // namespace
}  // namespace orvo::test
