// A surface's image moved into its system-memory shadow and back: the pixels
// survive, the bytes between rows are never touched, the host aperture is
// switched for the copy and handed back, and the engine is idle first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ddraw_requests.h"
#include "hw/processor_copy.h"
#include "hw/registers.h"
#include "surface/shadow.h"

namespace orvo::test {
namespace {

constexpr uint8_t kBetweenRows = 0xA5;  // video bytes outside the pixel bytes
constexpr uint8_t kShadowGap = 0x5A;    // shadow bytes outside the pixel bytes

uint8_t PixelByte(uint32_t row, uint32_t column) { return static_cast<uint8_t>(row * 31 + column * 7 + 1); }

struct ShadowCase {
    uint32_t bpp;
    uint16_t width;
    uint16_t height;
};

class ShadowTest : public RequestFixture, public ::testing::WithParamInterface<ShadowCase> {
protected:
    ShadowTest() : RequestFixture(DisplayMode{640, 480, GetParam().bpp}) {}
    void SetUp() override {
        ORVO_NATIVE_ONLY("MoveToShadow and MoveToVideo");
        RequestFixture::SetUp();
    }

    uint32_t RowBytes() const { return (GetParam().width * GetParam().bpp + 7) / 8; }
    uint8_t* Bytes(uint32_t address) { return At<uint8_t>(address); }

    // Checks every byte of the rows pitch apart from base: the pixel bytes
    // against the pattern, the rest of each row against gap.
    void ExpectRows(uint32_t base, uint32_t pitch, uint8_t gap) {
        for (uint32_t y = 0; y < GetParam().height; ++y) {
            for (uint32_t x = 0; x < pitch; ++x) {
                uint8_t expected = x < RowBytes() ? PixelByte(y, x) : gap;
                ASSERT_EQ(Bytes(base + y * pitch)[x], expected) << "row " << y << " byte " << x;
            }
        }
    }
};

TEST_P(ShadowTest, RoundTripKeepsPixelsAndLeavesBytesBetweenRowsAlone) {
    const ShadowCase& c = GetParam();
    SurfaceRecords surface = Created(c.width, c.height);
    SurfacePrivate& p = Private(surface);
    DDRAWI_DDRAWSURFACE_GBL& g = Global(surface);
    const uint32_t pitch = p.videoPitch;
    const uint32_t blockBytes = VideoHeap().BlockSize(p.heapBlock);
    std::fill_n(Bytes(p.heapBlock), blockBytes, kBetweenRows);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < RowBytes(); ++x) Bytes(p.videoAddress + y * pitch)[x] = PixelByte(y, x);

    ASSERT_EQ(MoveToShadow(c.bpp, &p, &g), 1u);
    ASSERT_NE(p.shadow, 0u);
    EXPECT_EQ(p.location, SURFACE_IN_SHADOW);
    EXPECT_EQ(g.fpVidMem, p.shadow);
    EXPECT_EQ(p.shadowPitch, pitch) << "the shadow keeps the row distance of video memory";
    EXPECT_EQ(SystemHeap().BlockSize(p.shadow), c.height * pitch);
    for (uint32_t y = 0; y < c.height; ++y) {
        std::fill(Bytes(p.shadow + y * pitch) + RowBytes(), Bytes(p.shadow + (y + 1) * pitch), kShadowGap);
        for (uint32_t x = 0; x < RowBytes(); ++x) {
            ASSERT_EQ(Bytes(p.shadow + y * pitch)[x], PixelByte(y, x)) << "row " << y << " byte " << x;
            Bytes(p.videoAddress + y * pitch)[x] = 0;  // so the way back must copy them
        }
    }

    const uint32_t shadow = p.shadow;
    ASSERT_EQ(MoveToVideo(&p, &g), 1u);
    EXPECT_EQ(p.location, SURFACE_IN_VIDEO);
    EXPECT_EQ(g.fpVidMem, p.videoAddress);
    EXPECT_EQ(p.shadow, shadow) << "kept for the next move";
    ExpectRows(p.videoAddress, pitch, kBetweenRows);
    for (uint32_t i = 0; i < p.videoAddress - p.heapBlock; ++i) EXPECT_EQ(Bytes(p.heapBlock)[i], kBetweenRows);
    for (uint32_t i = p.videoAddress - p.heapBlock + c.height * pitch; i < blockBytes; ++i)
        EXPECT_EQ(Bytes(p.heapBlock)[i], kBetweenRows);

    const uint64_t attempts = SystemHeap().Attempts();
    ASSERT_EQ(MoveToShadow(c.bpp, &p, &g), 1u);
    EXPECT_EQ(SystemHeap().Attempts(), attempts) << "the shadow is allocated once";
    EXPECT_EQ(g.fpVidMem, shadow);
    ExpectRows(shadow, pitch, kShadowGap);
    Destroy(surface);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShadowTest,
                         ::testing::Values(ShadowCase{8, 100, 50},  // 25 words a row
                                           ShadowCase{8, 33, 10},   // 8 words, 1 tail byte
                                           ShadowCase{16, 3, 2},    // 1 word, 2 tail bytes
                                           ShadowCase{32, 5, 3},    // 5 words
                                           ShadowCase{16, 4, 0}));  // no rows: nothing to copy

// The moves and their row copy, called as the library calls them.
class ShadowMoveTest : public RequestFixture {
protected:
    void SetUp() override {
        ORVO_NATIVE_ONLY("MoveToShadow, MoveToVideo and CopyRows");
        RequestFixture::SetUp();
    }
};

// Both moves switch the host aperture to direct access in their direction for
// the copy alone, after the engine is idle, and hand it back as it was.
TEST_F(ShadowMoveTest, HostApertureSwitchedForTheCopyAndHandedBack) {
    const HostApertureSetting display;
    SurfaceRecords surface = Created(100, 50);
    SurfacePrivate& p = Private(surface);
    auto moveSteps = [&](uint32_t directionConfig) {
        return std::vector<sim::RegisterAccess>{
            Read(DRAW_BUSY, 0),
            Read(HOST_CONFIG, display.config),
            Read(HOST_OFFSET_A, display.offsetA),
            Read(HOST_OFFSET_B, display.offsetB),
            Read(HOST_MASK, display.mask),
            Read(HOST_STATUS, HOST_STATUS_IDLE),
            Write(HOST_CONFIG, directionConfig),
            Write(HOST_OFFSET_A, 0),
            Write(HOST_OFFSET_B, 0),
            Write(HOST_MASK, 0xFFFFFFFF),
            Read(HOST_STATUS, HOST_STATUS_IDLE),
            Write(HOST_CONFIG, display.config),
            Write(HOST_OFFSET_A, display.offsetA),
            Write(HOST_OFFSET_B, display.offsetB),
            Write(HOST_MASK, display.mask),
        };
    };
    Board().EnableTrace(true);

    ASSERT_EQ(MoveToShadow(16, &p, &Global(surface)), 1u);
    EXPECT_EQ(Steps(Board().Trace()), moveSteps(0x03000005)) << "HostRead: bits 24, 25 set, 26, 27 clear";
    Board().ClearTrace();
    ASSERT_EQ(MoveToVideo(&p, &Global(surface)), 1u);
    EXPECT_EQ(Steps(Board().Trace()), moveSteps(0x00000035)) << "HostWrite: bits 4, 5 set, 26, 27 clear";

    EXPECT_EQ(Reg(HOST_CONFIG), display.config);
    EXPECT_EQ(Reg(HOST_OFFSET_A), display.offsetA);
    EXPECT_EQ(Reg(HOST_OFFSET_B), display.offsetB);
    EXPECT_EQ(Reg(HOST_MASK), display.mask);
    Destroy(surface);
}

// The processor touches the image only once DRAW_BUSY has cleared.
TEST_F(ShadowMoveTest, MovesWaitForTheEngineBeforeOpeningTheWindow) {
    SurfaceRecords surface = Created(8, 8);
    SurfacePrivate& p = Private(surface);
    Board().EnableTrace(true);
    for (int move = 0; move < 2; ++move) {
        SCOPED_TRACE(move == 0 ? "MoveToShadow" : "MoveToVideo");
        Board().ClearTrace();
        Board().HoldDrawBusy(3);
        if (move == 0) {
            ASSERT_EQ(MoveToShadow(16, &p, &Global(surface)), 1u);
        } else {
            ASSERT_EQ(MoveToVideo(&p, &Global(surface)), 1u);
        }
        const std::vector<sim::RegisterAccess>& trace = Board().Trace();
        ASSERT_GE(trace.size(), 5u);
        EXPECT_EQ(std::vector<sim::RegisterAccess>(trace.begin(), trace.begin() + 5),
                  (std::vector<sim::RegisterAccess>{Read(DRAW_BUSY, 1), Read(DRAW_BUSY, 1),
                                                    Read(DRAW_BUSY, 1), Read(DRAW_BUSY, 0),
                                                    Read(HOST_CONFIG, HostApertureSetting{}.config)}));
    }
    Destroy(surface);
}

// An engine fill still running from an earlier blit: the move out copies what
// it drew, and it cannot draw over what the move back wrote.
TEST_F(ShadowMoveTest, EngineDrawingIsNeitherCopiedHalfDoneNorDrawnOver) {
    SurfaceRecords surface = Created(100, 50);
    SurfacePrivate& p = Private(surface);
    auto startFill = [&](uint32_t colour) {
        Board().Write(DST_ORIGIN, p.videoOffset);
        Board().Write(DST_PITCH, p.videoPitch);
        Board().Write(COMMAND, CMD_FILL);
        Board().Write(FORE_COLOR, colour);
        Board().Write(XY_SIZE, Packed(100, 50));
        Board().Write(XY_DST, Packed(0, 0));
        ASSERT_TRUE(Board().EngineBusy());
    };
    auto pixel = [&](uint32_t address, uint32_t x, uint32_t y) {
        return *At<uint16_t>(address + y * p.videoPitch + 2 * x);
    };

    startFill(0x1234);
    ASSERT_EQ(MoveToShadow(16, &p, &Global(surface)), 1u);
    EXPECT_EQ(pixel(p.shadow, 0, 0), 0x1234);
    EXPECT_EQ(pixel(p.shadow, 99, 49), 0x1234);

    *At<uint16_t>(p.shadow) = 0xBEEF;
    startFill(0x5678);
    ASSERT_EQ(MoveToVideo(&p, &Global(surface)), 1u);
    Board().Drain();
    EXPECT_EQ(pixel(p.videoAddress, 0, 0), 0xBEEF);
    EXPECT_EQ(pixel(p.videoAddress, 99, 49), 0x1234);
    Destroy(surface);
}

TEST_F(ShadowMoveTest, NoShadowMemoryChangesNothing) {
    SurfaceRecords surface = Created(100, 50);
    SurfacePrivate& p = Private(surface);
    Board().EnableTrace(true);
    SystemHeap().FailAttempt(1);
    EXPECT_EQ(MoveToShadow(16, &p, &Global(surface)), 0u);
    EXPECT_EQ(p.shadow, 0u);
    EXPECT_EQ(p.location, SURFACE_IN_VIDEO);
    EXPECT_EQ(Global(surface).fpVidMem, p.videoAddress);
    EXPECT_TRUE(Board().Trace().empty()) << "no register touched";
    Destroy(surface);
}

TEST(RowSplit, HeadToTheNextWordOfTheVideoSideThenWordsThenTail) {
    struct Case {
        uint32_t address;
        uint32_t bytes;
        RowSplit split;
    };
    const Case cases[] = {
        {0x1000, 100, {0, 25, 0}}, {0x1000, 33, {0, 8, 1}}, {0x1000, 6, {0, 1, 2}},
        {0x1001, 100, {3, 24, 1}}, {0x1002, 7, {2, 1, 1}},  {0x1003, 2, {1, 0, 1}},
        {0x1001, 2, {2, 0, 0}},  // never more head bytes than the row holds
        {0x1003, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        RowSplit split = SplitRow(c.address, c.bytes);
        EXPECT_EQ(split.head, c.split.head) << std::hex << c.address << " " << std::dec << c.bytes;
        EXPECT_EQ(split.words, c.split.words) << std::hex << c.address << " " << std::dec << c.bytes;
        EXPECT_EQ(split.tail, c.split.tail) << std::hex << c.address << " " << std::dec << c.bytes;
    }
}

// Rows at any alignment, walked upwards by a negative pitch, move their bytes
// and nothing around them.
TEST_F(ShadowMoveTest, CopyRowsMovesOnlyTheRowsBytes) {
    const uint32_t source = system.GlobalAlloc(GMEM_DDESHARE, 64);
    const uint32_t destination = system.GlobalAlloc(GMEM_DDESHARE, 64);
    for (uint32_t i = 0; i < 64; ++i) {
        At<uint8_t>(source)[i] = static_cast<uint8_t>(i + 1);
        At<uint8_t>(destination)[i] = 0xEE;
    }
    // Three rows of 11 bytes, 16 apart in the source, bottom up at 3 + 32 in
    // the destination.
    CopyRows(source + 1, 16, destination + 35, -16, SplitRow(destination + 35, 11), 3);
    for (uint32_t i = 0; i < 64; ++i) {
        uint8_t expected = 0xEE;
        if (i >= 3 && i < 3 + 3 * 16 && (i - 3) % 16 < 11) {
            uint32_t row = 2 - (i - 3) / 16;
            uint32_t column = (i - 3) % 16;
            expected = static_cast<uint8_t>(At<uint8_t>(source)[1 + row * 16 + column]);
        }
        EXPECT_EQ(At<uint8_t>(destination)[i], expected) << "byte " << i;
    }
    system.GlobalFree(source);
    system.GlobalFree(destination);
}

}  // namespace
}  // namespace orvo::test
