// Lock: the address of a surface's first requested pixel in its current
// image, and the refusals while a flip or the engine may still use it.
#include <gtest/gtest.h>

#include <cstdint>

#include "ddraw_requests.h"
#include "display/flip_tracker.h"
#include "display/surface_address.h"
#include "entry/driver_globals.h"
#include "surface/shadow.h"

namespace orvo::test {
namespace {

// Each expected address is base + y * pitch + x * bpp / 8, in unsigned 32-bit arithmetic. Sub-byte
// pixels land in the byte that holds them: at 4 bpp, x 3 is bit 12, so byte 1; at 1 bpp, x 15 is
// bit 15, so byte 1 of row 1, which gives 64 + 1. The last case is 0xFFFFFF00 + 2 * 0x100 =
// 0x100000100, which truncates to 0x100.
TEST(SurfaceAddress, RowThenByteOfTheColumnInWrappingArithmetic) {
    struct Case {
        uint32_t base, pitch, bpp, x, y, address;
    };
    const Case cases[] = {
        {0xE0001000, 1024, 8, 10, 2, 0xE0001000 + 2 * 1024 + 10},
        {0xE0001000, 1280, 16, 3, 1, 0xE0001000 + 1280 + 6},
        {0xE0001000, 1280, 24, 5, 0, 0xE0001000 + 15},
        {0xE0001000, 1280, 32, 5, 2, 0xE0001000 + 2 * 1280 + 20},
        {0xE0001000, 64, 4, 3, 0, 0xE0001000 + 1},  // the byte holding the pixel
        {0xE0001000, 64, 1, 15, 1, 0xE0001000 + 64 + 1},
        {0xFFFFFF00, 0x100, 8, 0, 2, 0x00000100},  // past 0xFFFFFFFF wraps
    };
    for (const Case& c : cases) {
        // The streamed text names the case's bpp and coordinates, so a failing row of the table
        // can be told apart.
        EXPECT_EQ(SurfaceAddress(c.base, c.pitch, c.bpp, c.x, c.y), c.address)
            << "bpp " << c.bpp << " at (" << c.x << ", " << c.y << ")";
    }
}

// Two surfaces form a flip chain: front is the visible primary, back is its flippable partner.
// Each points at one of the display's two buffers and uses the display's own pitch.
class LockTest : public RequestFixture {
protected:
    // The mode is 16 bits per pixel, which is where the 2-byte column step in the rectangle cases
    // comes from.
    LockTest() : RequestFixture(DisplayMode{640, 480, 16, 1}) {}

    void SetUp() override {
        RequestFixture::SetUp();
        front = NewSurface(640, 480, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_FLIP);
        back = NewSurface(640, 480, DDSCAPS_FLIP);
        // Pointing the surfaces at display buffers 0 and 1 means Lock answers addresses inside
        // those buffers, and a flip between them changes what is shown.
        Global(front).fpVidMem = system.Display().BufferAddress(0);
        Global(back).fpVidMem = system.Display().BufferAddress(1);
        // Both pitches come from the display, so the expected offsets can be worked out with the
        // same row step the driver uses.
        Global(front).lPitch = Global(back).lPitch = static_cast<int32_t>(system.Display().Pitch());
    }

    // With hasRect 0, the rectangle of 0x7FFF values must be ignored; if it were used, the answer
    // would be far from fpVidMem.
    Answer<DDHAL_LOCKDATA> LockRequest(const SurfaceRecords& surface, uint32_t hasRect = 0,
                                       DDRECT area = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}) {
        DDHAL_LOCKDATA request{};
        request.lpDD = lpDD;
        request.lpDDSurface = surface.local;
        request.bHasRect = hasRect;
        request.rArea = area;
        // Both output fields start as kUntouched, so a test can tell whether the driver wrote
        // them.
        request.lpSurfData = kUntouched;
        request.ddRVal = kUntouched;
        return Request(SurfaceCallbacks().Lock, request);
    }

    SurfaceRecords front;
    SurfaceRecords back;
};

// The display's pixel size counts, whatever format the surface has, and only
// the rectangle's top left corner.
TEST_F(LockTest, AddressOfTheRectanglesTopLeftPixel) {
    struct Case {
        const char* what;
        uint32_t hasRect;
        DDRECT area;
        uint32_t offset;
    };
    // Offsets are y * pitch + x * 2. For left 3, top 1 that is pitch + 6, and right and bottom
    // never enter the sum.
    const uint32_t pitch = system.Display().Pitch();
    const Case cases[] = {
        {"no rectangle: the first pixel", 0, {3, 1, 9, 9}, 0},
        {"left 3, top 1", 1, {3, 1, 9, 9}, pitch + 3 * 2},
        {"right and bottom play no part", 1, {3, 1, 600, 400}, pitch + 3 * 2},
        {"left 0, top 479", 1, {0, 479, 1, 480}, 479 * pitch},
    };
    // The flag marks back as having a pixel format of its own, yet the expected offsets still step
    // 2 bytes per column, as the display does.
    Local(back).dwFlags = DDRAWISURF_HASPIXELFORMAT;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = LockRequest(back, c.hasRect, c.area);
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, DD_OK);
        EXPECT_EQ(answer.record.lpSurfData, Global(back).fpVidMem + c.offset);
    }
}

// After this flip the display still shows front until the flip completes, so front's memory stays
// in use.
TEST_F(LockTest, RefusedWhileAFlipOrTheEngineMayUseTheSurface) {
    // A flip away from the front buffer: its memory is still on display until
    // the flip completes.
    ASSERT_EQ(Request(SurfaceCallbacks().Flip,
                      DDHAL_FLIPDATA{lpDD, front.local, back.local, 0, kUntouched, 0})
                  .record.ddRVal,
              DD_OK);
    struct Case {
        const char* what;
        const SurfaceRecords* surface;
        uint32_t drawBusyReads;
        uint32_t result;
    };
    const Case cases[] = {
        {"the memory a pending flip holds", &front, 0, DDERR_WASSTILLDRAWING},
        {"another surface", &back, 0, DD_OK},
        {"another surface while the engine draws", &back, 1, DDERR_WASSTILLDRAWING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The board's draw-busy setting is applied in every case, with 0 where the engine should
        // be idle.
        Board().HoldDrawBusy(c.drawBusyReads);
        auto answer = LockRequest(*c.surface);
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, c.result);
        // A refused Lock leaves lpSurfData as kUntouched. A granted one, with no rectangle,
        // answers the surface's first pixel.
        EXPECT_EQ(answer.record.lpSurfData, c.result == DD_OK ? Global(*c.surface).fpVidMem : kUntouched);
    }

    Board().Idle(sim::BoardTiming{}.framePeriod);  // the retrace status counts to 3
    // After one full frame period the flip can be seen as done, so locking front is expected to
    // succeed and to leave no flip pending.
    auto answer = LockRequest(front);
    EXPECT_EQ(answer.record.ddRVal, DD_OK) << "the flip is seen complete";
    EXPECT_EQ(Globals().flipPending, 0u);
}

// A surface in its shadow locks there, and its rows are lPitch apart in the
// shadow as they were in video memory.
TEST_F(LockTest, ShadowedSurfaceLocksInItsShadowWithTheSameRowDistance) {
    SurfaceRecords surface = Created(100, 50);
    SurfacePrivate& p = Private(surface);
    const uint32_t pitch = static_cast<uint32_t>(Global(surface).lPitch);
    // Each pixel holds y * 100 + x, so the value read back shows which pixel an address reaches.
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 100; ++x) *At<uint16_t>(p.videoAddress + y * pitch + 2 * x) = uint16_t(y * 100 + x);
    ASSERT_EQ(Arrange([&] { return MoveToShadow(16, &p, &Global(surface)); }), 1u);

    // The rectangle starts at the last pixel, 99,49. Its address is shadow + 49 * pitch + 198, and
    // its value, 4999, is only there if the shadow kept video memory's rows at the same distance.
    auto answer = LockRequest(surface, 1, {99, 49, 100, 50});
    ASSERT_EQ(answer.record.ddRVal, DD_OK);
    EXPECT_EQ(answer.record.lpSurfData, p.shadow + 49 * pitch + 99 * 2);
    EXPECT_EQ(*At<uint16_t>(answer.record.lpSurfData), 49 * 100 + 99);
    Destroy(surface);
}

}  // namespace
}  // namespace orvo::test
