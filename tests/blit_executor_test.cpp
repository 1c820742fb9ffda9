// The executors' register traffic, as the board's trace records it: the order
// of saves, waits, set-up writes, starts and hand-backs of each, the overlap
// directions, the stretches' splits of tall rows, the engine readiness checks
// of Blt, and every register handed back as it was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "blit/plain_copy.h"
#include "blit_fixture.h"
#include "entry/driver_globals.h"

namespace orvo::test {
namespace {

using sim::RegisterAccess;

// Sets each listed bit in an otherwise zero word, so Bits({1, 3}) is 0xA; the keyed-copy cases use
// it to build masks that clear exactly the listed bits.
uint32_t Bits(std::initializer_list<uint32_t> bits) {
    uint32_t value = 0;
    for (uint32_t bit : bits) value |= 1u << bit;
    return value;
}

// Formats in upper-case hex with a 0x prefix and no padding, so 0x10014 gives "0x10014" and 0
// gives "0x0", the spelling the expected rhythms use; the longest result, "0xFFFFFFFF", fits in
// the 16-character buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A stretch's rhythm: its waits for the engine ("idle") and for the host
// aperture ("host"), its XY_ZOOM writes and its starts (by destination row).
std::vector<std::string> Rhythm(const std::vector<RegisterAccess>& trace) {
    std::vector<std::string> rhythm;
    // Only the steps kept by Steps are classified; any other register access is dropped from the
    // rhythm.
    for (const RegisterAccess& a : Steps(trace)) {
        if (!a.write && a.offset == DRAW_BUSY) rhythm.push_back("idle");
        if (!a.write && a.offset == HOST_STATUS) rhythm.push_back("host");
        if (a.write && a.offset == XY_ZOOM) rhythm.push_back("zoom " + Hex(a.value));
        // XY_DST values in these tests carry x in the high half and y in the low half, so the mask
        // keeps the destination row: (10 << 16) | 26 becomes "start 26".
        if (a.write && a.offset == XY_DST) rhythm.push_back("start " + std::to_string(a.value & 0xFFFF));
    }
    return rhythm;
}

// The registers the executors hand back, with values no executor writes.
struct HandedBack {
    uint32_t srcOrigin = 0x00011110;
    uint32_t dstOrigin = 0x00022220;
    uint32_t srcPitch = 0x330;
    uint32_t dstPitch = 0x440;
    uint32_t clipTopLeft = 0;
    uint32_t clipBottomRight = 0x7FFF7FFF;
    uint32_t modeControl = 0x00000001;
    // SetUp pokes none of the host registers, so the traces and ExpectHandedBack hold only while
    // the board already holds this default setting's values.
    HostApertureSetting host;
};

class BlitExecutorTest : public BlitFixture {
protected:
    // The display runs at 8 bits per pixel, so a pixel is one byte: row byte counts equal widths,
    // and the scratch line can be compared byte by byte with Get.
    BlitExecutorTest() : BlitFixture(8) {}

    // Three surfaces are created for each test; a and b are painted with different seeds so copies
    // between them are visible, while big is left unpainted.
    void SetUp() override {
        BlitFixture::SetUp();
        a = Created(64, 48);
        b = Created(64, 48);
        big = Created(100, 80);
        Paint(a, 1);
        Paint(b, 2);
        // These pokes put the HandedBack values in the engine before each test, so every trace's
        // saves read them and every hand-back must write them again.
        Board().Poke(SRC_ORIGIN, saved.srcOrigin);
        Board().Poke(DST_ORIGIN, saved.dstOrigin);
        Board().Poke(SRC_PITCH, saved.srcPitch);
        Board().Poke(DST_PITCH, saved.dstPitch);
        Board().Poke(CLIP_TOP_LEFT, saved.clipTopLeft);
        Board().Poke(CLIP_BOTTOM_RIGHT, saved.clipBottomRight);
        Board().Poke(MODE_CONTROL, saved.modeControl);
    }
    void TearDown() override {
        // Each surface is destroyed before the base fixture's tear-down runs.
        for (const SurfaceRecords& s : {a, b, big}) Destroy(s);
        BlitFixture::TearDown();
    }

    // The origin registers take a surface's place relative to the start of video memory, not its
    // full address.
    uint32_t Offset(const SurfaceRecords& s) { return Global(s).fpVidMem - Data().videoBase; }
    uint32_t Pitch(const SurfaceRecords& s) { return static_cast<uint32_t>(Global(s).lPitch); }

    // The trace of one request the driver performs.
    std::vector<RegisterAccess> Traced(const DDHAL_BLTDATA& request) {
        // Clearing after enabling leaves the trace holding only the accesses of this one Blt call.
        Board().EnableTrace(true);
        Board().ClearTrace();
        Answer<DDHAL_BLTDATA> answer = Blt(request);
        Board().EnableTrace(false);
        // EXPECT rather than ASSERT, so a refused request still returns its trace for the
        // comparison that follows.
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, DD_OK);
        return Board().Trace();
    }

    // XY_DIR and XY_ZOOM are not in this list; the tests check them separately, because a keyed
    // copy hands them back as found while other routes leave them 0.
    void ExpectHandedBack() {
        EXPECT_EQ(Reg(SRC_ORIGIN), saved.srcOrigin);
        EXPECT_EQ(Reg(DST_ORIGIN), saved.dstOrigin);
        EXPECT_EQ(Reg(SRC_PITCH), saved.srcPitch);
        EXPECT_EQ(Reg(DST_PITCH), saved.dstPitch);
        EXPECT_EQ(Reg(CLIP_TOP_LEFT), saved.clipTopLeft);
        EXPECT_EQ(Reg(CLIP_BOTTOM_RIGHT), saved.clipBottomRight);
        EXPECT_EQ(Reg(MODE_CONTROL), saved.modeControl);
        EXPECT_EQ(Reg(HOST_CONFIG), saved.host.config);
        EXPECT_EQ(Reg(HOST_OFFSET_A), saved.host.offsetA);
        EXPECT_EQ(Reg(HOST_OFFSET_B), saved.host.offsetB);
        EXPECT_EQ(Reg(HOST_MASK), saved.host.mask);
    }

    // PlainCopy's save before, and hand-back after, the method it calls.
    std::vector<RegisterAccess> AroundCopy(std::vector<RegisterAccess> method) {
        // PlainCopy saves in the order source origin, destination origin, source pitch,
        // destination pitch, and after the method waits until SETUP_BUSY reads 0 before writing
        // the four back in the same order.
        std::vector<RegisterAccess> steps{Read(SRC_ORIGIN, saved.srcOrigin), Read(DST_ORIGIN, saved.dstOrigin),
                                          Read(SRC_PITCH, saved.srcPitch), Read(DST_PITCH, saved.dstPitch)};
        steps.insert(steps.end(), method.begin(), method.end());
        steps.insert(steps.end(), {Read(SETUP_BUSY, 0), Write(SRC_ORIGIN, saved.srcOrigin),
                                   Write(DST_ORIGIN, saved.dstOrigin), Write(SRC_PITCH, saved.srcPitch),
                                   Write(DST_PITCH, saved.dstPitch)});
        return steps;
    }

    SurfaceRecords a, b, big;
    HandedBack saved;
};

// Set-up only once SETUP_BUSY is clear, the start only once DRAW_BUSY is, and
// the hand-back while the fill is still running.
TEST_F(BlitExecutorTest, ColourFillSetsUpStartsAndHandsBack) {
    // SETUP_BUSY is held for three reads, yet the expected list holds only the read that finds it
    // clear, before the first set-up write.
    Board().HoldSetupBusy(3);
    // The area {3, 7, 10, 5} shows up as XY_SIZE (10 << 16) | 5 and as the start XY_DST (3 << 16)
    // | 7.
    DDHAL_BLTDATA request = Request(b, {3, 7, 10, 5}, DDBLT_COLORFILL);
    request.bltFX.dwFillColor = 0xCAFE0042;
    EXPECT_EQ(Steps(Traced(request)),
              (std::vector<RegisterAccess>{
                  Read(DST_ORIGIN, saved.dstOrigin), Read(DST_PITCH, saved.dstPitch), Read(SETUP_BUSY, 0),
                  Write(COMMAND, 0x10C01), Write(XY_DIR, 0), Write(XY_ZOOM, 0), Write(DST_ORIGIN, Offset(b)),
                  Write(DST_PITCH, Pitch(b)), Write(FORE_COLOR, 0xCAFE0042), Write(XY_SIZE, (10u << 16) | 5),
                  Read(DRAW_BUSY, 0), Write(XY_DST, (3u << 16) | 7), Read(SETUP_BUSY, 0),
                  Write(DST_ORIGIN, saved.dstOrigin), Write(DST_PITCH, saved.dstPitch)}));

    // A fill of all 100 x 80 pixels of big, still running when Blt returns; WHITENESS puts all
    // ones into the 32-bit FORE_COLOR.
    request = Request(big, {0, 0, 100, 80}, DDBLT_ROP, WHITENESS);
    EXPECT_EQ(Blt(request).record.ddRVal, DD_OK);
    EXPECT_TRUE(Board().EngineBusy()) << "handed back without waiting for the fill";
    EXPECT_EQ(Reg(FORE_COLOR), 0xFFFFFFFFu);
    ExpectHandedBack();
}

// Destination (11, 11) overlaps source (10, 10), so both corners move to the far end: 10 + 4 - 1 =
// 13 for XY_SRC and 11 + 4 - 1 = 14 for XY_DST, with XY_DIR 3. XY_DIR is set back to 0 after the
// last set-up wait.
TEST_F(BlitExecutorTest, EngineCopyWithinOneSurfaceWalksAwayFromTheOverlap) {
    EXPECT_EQ(Steps(Traced(Request(a, {11, 11, 4, 4}, a, {10, 10, 4, 4}, DDBLT_ROP))),
              AroundCopy({Read(SETUP_BUSY, 0), Write(COMMAND, 0xC01), Write(SRC_ORIGIN, Offset(a)),
                          Write(DST_ORIGIN, Offset(a)), Write(SRC_PITCH, Pitch(a)), Write(DST_PITCH, Pitch(a)),
                          Write(XY_ZOOM, 0), Write(XY_DIR, 3), Write(XY_SIZE, (4u << 16) | 4),
                          Write(XY_SRC, (13u << 16) | 13), Read(DRAW_BUSY, 0), Write(XY_DST, (14u << 16) | 14),
                          Read(SETUP_BUSY, 0), Write(XY_DIR, 0)}));
}

// Each direction is decided on its own: the destination must start after
// the source and less than one width (height) away.
TEST_F(BlitExecutorTest, EngineCopyDirections) {
    // directions lists the XY_DIR values written before the start, so an empty list means XY_DIR
    // was not written before the start at all.
    struct Case {
        const char* what;
        Area from;
        Area to;
        bool sameSurface;
        std::vector<uint32_t> directions;  // XY_DIR before the start
        uint32_t source;
        uint32_t start;
    };
    // Read from the cases, value 2 reverses the columns and value 1 reverses the rows. With
    // destination x 12 against source x 10 and width 4, the columns reverse (source x 13, start x
    // 15); rows 30 apart are not within the height of 4, so y stays put. At x 14 the gap equals
    // the width, so nothing reverses.
    const Case cases[] = {
        {"below and to the right", {10, 10, 4, 4}, {11, 11, 4, 4}, true, {3}, Packed(13, 13), Packed(14, 14)},
        {"above and to the left", {11, 11, 4, 4}, {10, 10, 4, 4}, true, {0}, Packed(11, 11), Packed(10, 10)},
        {"exactly one width to the right", {10, 10, 4, 4}, {14, 10, 4, 4}, true, {0}, Packed(10, 10),
         Packed(14, 10)},
        {"two columns right, rows far below", {10, 10, 4, 4}, {12, 40, 4, 4}, true, {2}, Packed(13, 10),
         Packed(15, 40)},
        {"one row below, same columns", {10, 10, 4, 4}, {10, 11, 4, 4}, true, {1}, Packed(10, 13),
         Packed(10, 14)},
        {"between two surfaces", {10, 10, 4, 4}, {11, 11, 4, 4}, false, {}, Packed(10, 10), Packed(11, 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> directions;
        uint32_t source = 0;
        uint32_t start = 0;
        // The raw trace is scanned, not Steps of it. Because start stays 0 until the XY_DST write,
        // and no start here packs to 0, only XY_DIR writes made before the start are collected.
        for (const RegisterAccess& w : Traced(Request(c.sameSurface ? a : b, c.to, a, c.from, DDBLT_ROP))) {
            if (!w.write) continue;
            if (w.offset == XY_DIR && start == 0) directions.push_back(w.value);
            if (w.offset == XY_SRC) source = w.value;
            if (w.offset == XY_DST) start = w.value;
        }
        EXPECT_EQ(directions, c.directions);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(start, c.start);
        // Whether XY_DIR was reversed or never written, it reads 0 once each request returns.
        EXPECT_EQ(Reg(XY_DIR), 0u);
    }
}

// The processor copies out of the shadow once the engine is idle, inside a
// host window, and changes no engine register.
TEST_F(BlitExecutorTest, HostCopyWaitsForTheEngineThenOpensTheWindow) {
    // With a in its shadow, the copy out of a goes through the processor; the WHITENESS fill of
    // big is left running so the engine is busy when the traced copy begins.
    ToShadow(a);
    Perform(Request(big, {0, 0, 100, 80}, DDBLT_ROP, BLACKNESS));
    ASSERT_EQ(Blt(Request(big, {0, 0, 100, 80}, DDBLT_ROP, WHITENESS)).record.ddRVal, DD_OK);
    ASSERT_TRUE(Board().EngineBusy());

    std::vector<RegisterAccess> trace = Traced(Request(b, {1, 2, 20, 10}, a, {3, 4, 20, 10}, DDBLT_ROP));
    ASSERT_FALSE(trace.empty());
    // Indexes the raw trace: after the four saves the first DRAW_BUSY read finds the engine busy,
    // although Steps of the same trace shows only the read that finds it idle.
    EXPECT_EQ(trace[4], Read(DRAW_BUSY, 1)) << "the first look, after PlainCopy's saves";
    const HostApertureSetting& host = saved.host;
    // The window setting clears bits 26 and 27 of the found HOST_CONFIG and sets 0x30, zeroes both
    // offsets and opens the mask fully. HOST_STATUS must read idle before it is opened and again
    // before the found four are written back.
    EXPECT_EQ(Steps(trace),
              AroundCopy({Read(DRAW_BUSY, 0), Read(HOST_CONFIG, host.config), Read(HOST_OFFSET_A, host.offsetA),
                          Read(HOST_OFFSET_B, host.offsetB), Read(HOST_MASK, host.mask),
                          Read(HOST_STATUS, HOST_STATUS_IDLE), Write(HOST_CONFIG, (host.config & 0xF3FFFFFF) | 0x30),
                          Write(HOST_OFFSET_A, 0), Write(HOST_OFFSET_B, 0), Write(HOST_MASK, 0xFFFFFFFF),
                          Read(HOST_STATUS, HOST_STATUS_IDLE), Write(HOST_CONFIG, host.config),
                          Write(HOST_OFFSET_A, host.offsetA), Write(HOST_OFFSET_B, host.offsetB),
                          Write(HOST_MASK, host.mask)}));
}

// Exactly the bytes of the rectangle's rows are written, wherever the
// destination row starts against the 4-byte grid.
TEST_F(BlitExecutorTest, HostCopyWritesTheRowsAndNothingElse) {
    ORVO_NATIVE_ONLY("HostCopy");
    struct Case {
        uint32_t bpp;
        uint16_t width;
        uint32_t misalignment;  // of the destination start
        uint16_t rows;
    };
    // Every destination byte starts as this guard, so a byte written outside the rectangle fails
    // the comparison.
    constexpr uint8_t kGuard = 0xEE;
    constexpr uint32_t kPitch = 64;
    // The cases cover depths 8, 16 and 32, destination starts off the 4-byte grid by 0 to 3 bytes,
    // rows narrower than 4 bytes, and a copy of no rows, which must leave every byte as the guard.
    for (Case c : {Case{8, 10, 1, 3}, Case{8, 2, 1, 2}, Case{8, 3, 3, 2}, Case{16, 7, 0, 2}, Case{16, 9, 2, 3},
                   Case{32, 5, 0, 2}, Case{32, 6, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.bpp << " bpp, " << c.width << " wide at +" << c.misalignment);
        const uint32_t source = system.GlobalAlloc(GMEM_DDESHARE, 4 * kPitch);
        const uint32_t destination = system.GlobalAlloc(GMEM_DDESHARE, 4 * kPitch);
        for (uint32_t i = 0; i < 4 * kPitch; ++i) {
            // Since 7 is odd, i * 7 + 1 takes all 256 byte values over the 256 bytes, so no two
            // source bytes are equal and a byte taken from the wrong place shows.
            At<uint8_t>(source)[i] = static_cast<uint8_t>(i * 7 + 1);
            At<uint8_t>(destination)[i] = kGuard;
        }
        BlitDescriptor blit{};
        blit.bpp = c.bpp;
        // srcX is left at 0, so with srcY 1 the source rows begin at source + 3 + 64.
        blit.srcAddress = source + 3;  // the source side may sit anywhere
        blit.srcPitch = kPitch;
        blit.srcWidth = c.width;
        blit.srcHeight = c.rows;
        blit.srcY = 1;
        blit.dstAddress = destination + c.misalignment;
        blit.dstPitch = kPitch;
        blit.dstX = 2;
        blit.dstY = 1;
        HostCopy(&blit);

        const uint32_t rowBytes = c.width * c.bpp / 8;
        // The first written byte: misalignment plus one pitch for dstY 1, plus two pixels for dstX
        // 2. At 16 bpp and +2 that is 2 + 64 + 4 = 70.
        const uint32_t first = c.misalignment + kPitch + 2 * c.bpp / 8;
        for (uint32_t i = 0; i < 4 * kPitch; ++i) {
            // Below first the unsigned subtraction wraps, giving a huge row; the i >= first test
            // keeps those bytes outside.
            uint32_t row = (i - first) / kPitch;
            uint32_t column = (i - first) % kPitch;
            // For 8 bpp, width 10 at +1 (first 67), bytes 67 to 76, 131 to 140 and 195 to 204 are
            // inside.
            bool inside = i >= first && row < c.rows && column < rowBytes;
            // Byte column of a copied row comes from the same column of source row row + 1.
            uint8_t expected = inside ? At<uint8_t>(source + 3 + kPitch + row * kPitch)[column] : kGuard;
            ASSERT_EQ(At<uint8_t>(destination)[i], expected) << "byte " << i;
        }
        system.GlobalFree(source);
        system.GlobalFree(destination);
    }
}

// Two passes with the same set-up and the same start, MODE_CONTROL derived
// from the value found, and seven registers handed back as found, XY_DIR and
// XY_ZOOM included.
TEST_F(BlitExecutorTest, KeyedCopyRunsTwoPassesAndHandsBackWhatItFound) {
    // Values no keyed copy writes itself, so writing back MODE_CONTROL 0, XY_DIR 3 and XY_ZOOM
    // 0x10005 can only come from what was read.
    Board().Poke(MODE_CONTROL, 0);
    Board().Poke(XY_DIR, 3);
    Board().Poke(XY_ZOOM, 0x10005);
    // A 12 x 9 copy from a at (2, 3) to b at (30, 20); the saves read source origin and pitch
    // before the destination's, an order unlike PlainCopy's.
    DDHAL_BLTDATA request = Request(b, {30, 20, 12, 9}, a, {2, 3, 12, 9}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE);
    request.bltFX.ddckSrcColorkey.dwColorSpaceLowValue = 0x1234;
    // Both passes start at this same point; only MODE_CONTROL changes between them, after a
    // SETUP_BUSY wait.
    const uint32_t start = Packed(30, 20);
    EXPECT_EQ(Steps(Traced(request)),
              (std::vector<RegisterAccess>{
                  Read(SRC_ORIGIN, saved.srcOrigin), Read(SRC_PITCH, saved.srcPitch),
                  Read(DST_ORIGIN, saved.dstOrigin), Read(DST_PITCH, saved.dstPitch), Read(MODE_CONTROL, 0),
                  Read(XY_DIR, 3), Read(XY_ZOOM, 0x10005), Read(SETUP_BUSY, 0), Write(MODE_CONTROL, 0x200800),
                  Write(KEY_ORIGIN, Offset(b)), Write(KEY_COLOR, 0x1234), Write(KEY_CONTROL, 0xF),
                  Write(COMMAND, 0xC01), Write(SRC_ORIGIN, Offset(a)), Write(DST_ORIGIN, Offset(b)),
                  Write(SRC_PITCH, Pitch(a)), Write(DST_PITCH, Pitch(b)), Write(XY_DIR, 0), Write(XY_ZOOM, 0),
                  Write(XY_SIZE, Packed(12, 9)), Write(XY_SRC, Packed(2, 3)), Read(DRAW_BUSY, 0),
                  Write(XY_DST, start), Read(SETUP_BUSY, 0), Write(MODE_CONTROL, 0xC), Read(DRAW_BUSY, 0),
                  Write(XY_DST, start), Read(SETUP_BUSY, 0), Write(SRC_ORIGIN, saved.srcOrigin),
                  Write(SRC_PITCH, saved.srcPitch), Write(DST_ORIGIN, saved.dstOrigin),
                  Write(DST_PITCH, saved.dstPitch), Write(MODE_CONTROL, 0), Write(XY_DIR, 3),
                  Write(XY_ZOOM, 0x10005)}));
}

TEST_F(BlitExecutorTest, KeyedCopyModeValuesDeriveFromTheModeFound) {
    struct Case {
        const char* what;
        uint32_t flag;
        uint32_t found;
        uint32_t command;
        uint32_t first;
        uint32_t second;
    };
    // The cases fit a rule: the first value is the found mode with bits 1, 3, 8 to 10, 12 to 14
    // and 22 cleared and bits 11 and 21 set (0x200800 over 0). The second clears bits 1, 4 and 8
    // to 14 and sets 0xC for a source key; for a destination key it also clears bit 2 and sets
    // 0x8.
    const Case cases[] = {
        {"source key over 0", DDBLT_KEYSRCOVERRIDE, 0, 0xC01, 0x200800, 0xC},
        {"destination key over 0", DDBLT_KEYDESTOVERRIDE, 0, 0xA01, 0x200800, 0x8},
        {"source key over all ones", DDBLT_KEYSRCOVERRIDE, 0xFFFFFFFF, 0xC01,
         ~Bits({1, 3, 8, 9, 10, 12, 13, 14, 22}), ~Bits({1, 4, 8, 9, 10, 11, 12, 13, 14})},
        {"destination key over all ones", DDBLT_KEYDESTOVERRIDE, 0xFFFFFFFF, 0xA01,
         ~Bits({1, 3, 8, 9, 10, 12, 13, 14, 22}), ~Bits({1, 2, 4, 8, 9, 10, 11, 12, 13, 14})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board().Poke(MODE_CONTROL, c.found);
        std::vector<uint32_t> modes;
        uint32_t command = 0;
        uint32_t keyOrigin = 0;
        for (const RegisterAccess& w : Traced(Request(b, {5, 5, 10, 10}, a, {0, 0, 10, 10}, DDBLT_ROP | c.flag))) {
            if (w.write && w.offset == MODE_CONTROL) modes.push_back(w.value);
            if (w.write && w.offset == COMMAND) command = w.value;
            if (w.write && w.offset == KEY_ORIGIN) keyOrigin = w.value;
        }
        // The third MODE_CONTROL write is the found value handed back.
        EXPECT_EQ(modes, (std::vector<uint32_t>{c.first, c.second, c.found}));
        EXPECT_EQ(command, c.command);
        EXPECT_EQ(keyOrigin, Offset(b)) << "the destination for both keys";
        // The engine is drained so the next case starts from an idle engine.
        Board().Drain();
    }
}

// The whole-factor example: a 32 x 16 source at depth 8 onto 64 x 48 at
// (10, 20). One window for the whole stretch; per row the engine is idle
// before the scratch line is rewritten and the aperture idle before the start.
TEST_F(BlitExecutorTest, StretchIntegerSetsUpOnceAndStartsEachRow) {
    // With a in its shadow, the stretch reads its source through the host window, kept open for
    // the whole stretch.
    ToShadow(a);
    const HostApertureSetting& host = saved.host;
    const uint32_t scratch = Globals().scratchOffset;
    // 32 x 16 onto 64 x 48 is 2 across and 3 down, hence XY_ZOOM 0x10003. The clip spans (10, 20)
    // to (10 + 64 - 1, 20 + 48 - 1) = (73, 67).
    std::vector<RegisterAccess> stretch{
        Read(SRC_ORIGIN, saved.srcOrigin), Read(DST_ORIGIN, saved.dstOrigin), Read(SRC_PITCH, saved.srcPitch),
        Read(DST_PITCH, saved.dstPitch), Read(CLIP_TOP_LEFT, saved.clipTopLeft),
        Read(CLIP_BOTTOM_RIGHT, saved.clipBottomRight), Read(HOST_CONFIG, host.config),
        Read(HOST_OFFSET_A, host.offsetA), Read(HOST_OFFSET_B, host.offsetB), Read(HOST_MASK, host.mask),
        Read(HOST_STATUS, HOST_STATUS_IDLE), Write(HOST_CONFIG, (host.config & 0xF3FFFFFF) | 0x30),
        Write(HOST_OFFSET_A, 0), Write(HOST_OFFSET_B, 0), Write(HOST_MASK, 0xFFFFFFFF), Read(SETUP_BUSY, 0),
        Write(CLIP_TOP_LEFT, (10u << 16) | 20), Write(CLIP_BOTTOM_RIGHT, (73u << 16) | 67),
        Write(COMMAND, 0x00400C01), Write(XY_SRC, 0), Write(XY_DIR, 0), Write(XY_ZOOM, 0x10003),
        Write(XY_SIZE, (80u << 16) | 1), Write(SRC_ORIGIN, scratch), Write(DST_ORIGIN, Offset(big)),
        Write(SRC_PITCH, Pitch(big)), Write(DST_PITCH, Pitch(big))};
    // One start per source row, each 3 destination rows below the last: row 5 starts at y 20 + 15
    // = 35.
    for (uint32_t row = 0; row < 16; ++row) {
        stretch.insert(stretch.end(), {Read(DRAW_BUSY, 0), Read(HOST_STATUS, HOST_STATUS_IDLE),
                                       Write(XY_DST, (10u << 16) | (20 + 3 * row))});
    }
    // The close writes XY_ZOOM 0 after handing back the clip, origins and pitches; XY_DIR was set
    // to 0 during set-up and is not written again.
    stretch.insert(stretch.end(),
                   {Read(HOST_STATUS, HOST_STATUS_IDLE), Write(HOST_CONFIG, host.config),
                    Write(HOST_OFFSET_A, host.offsetA), Write(HOST_OFFSET_B, host.offsetB),
                    Write(HOST_MASK, host.mask), Read(SETUP_BUSY, 0), Write(CLIP_TOP_LEFT, saved.clipTopLeft),
                    Write(CLIP_BOTTOM_RIGHT, saved.clipBottomRight), Write(SRC_ORIGIN, saved.srcOrigin),
                    Write(DST_ORIGIN, saved.dstOrigin), Write(SRC_PITCH, saved.srcPitch),
                    Write(DST_PITCH, saved.dstPitch), Write(XY_ZOOM, 0)});

    EXPECT_EQ(Steps(Traced(Request(big, {10, 20, 64, 48}, a, {0, 0, 32, 16}, DDBLT_ROP))), AroundCopy(stretch));

    // The scratch line keeps the last source row, every pixel twice.
    const uint8_t* line = At<uint8_t>(Globals().scratchLine);
    // x / 2 maps each destination byte back to its source pixel, so bytes 0 and 1 both hold pixel
    // (0, 15).
    for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(line[x], Get(a, x / 2, 15)) << x;
}

// A count above 8 is drawn 8 rows a start, then the rest, then the next row;
// a table stretch writes XY_ZOOM before each row's first start.
TEST_F(BlitExecutorTest, TallRowsAreSplitInEights) {
    struct Case {
        const char* what;
        Area from;
        Area to;
        std::vector<std::string> rhythm;
    };
    const std::vector<std::string> open{"host"};
    const std::vector<std::string> close{"host", "zoom 0x0"};
    // Builds a full stretch rhythm: the opening host wait, the set-up, each row's engine and host
    // waits followed by that row's entries, then the closing host wait and XY_ZOOM 0.
    auto rows = [&](std::vector<std::string> setup, std::vector<std::vector<std::string>> perRow) {
        std::vector<std::string> all = open;
        all.insert(all.end(), setup.begin(), setup.end());
        for (const auto& row : perRow) {
            all.insert(all.end(), {"idle", "host"});
            all.insert(all.end(), row.begin(), row.end());
        }
        all.insert(all.end(), close.begin(), close.end());
        return all;
    };
    // Factor 20 is split 8 + 8 + 4 from row 5 (starts 5, 13, 21), so the next row begins at 25.
    // Factor 16 splits 8 + 8 + 0: the zero-count start at 16 is followed by the next row starting
    // at 16 too. Factor 8 needs one start per row and no per-row zoom.
    const Case cases[] = {
        {"whole factor 20",
         {0, 0, 2, 2},
         {0, 5, 4, 40},
         rows({"zoom 0x10014"},
              {{"zoom 0x10008", "idle", "start 5", "idle", "start 13", "idle", "zoom 0x10004", "start 21"},
               {"zoom 0x10008", "idle", "start 25", "idle", "start 33", "idle", "zoom 0x10004", "start 41"}})},
        {"whole factor 16",
         {0, 0, 1, 2},
         {0, 0, 1, 32},
         rows({"zoom 0x10010"},
              {{"zoom 0x10008", "idle", "start 0", "idle", "start 8", "idle", "zoom 0x10000", "start 16"},
               {"zoom 0x10008", "idle", "start 16", "idle", "start 24", "idle", "zoom 0x10000", "start 32"}})},
        {"whole factor 8", {0, 0, 1, 2}, {0, 0, 1, 16}, rows({"zoom 0x10008"}, {{"start 0"}, {"start 8"}})},
        {"table 3 -> 20: counts 13, 7, 0",
         {0, 0, 3, 3},
         {0, 0, 20, 20},
         rows({}, {{"zoom 0x10008", "idle", "start 0", "idle", "zoom 0x10005", "start 8"},
                   {"zoom 0x10007", "start 13"},
                   {"zoom 0x10000", "start 20"}})},
    };
    ToShadow(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rhythm(Traced(Request(big, c.to, a, c.from, DDBLT_ROP))), c.rhythm);
    }
}

TEST_F(BlitExecutorTest, TableStretchStartsEachRowWhereThePreviousEnded) {
    ToShadow(a);
    std::vector<std::string> expected{"host"};
    uint32_t y = 0;
    // 10 rows onto 15 take counts summing to 15, so the starts run 0, 3, 5, 6, 8, 9, 11, 12, 14,
    // 15; no count exceeds 8, so each row has one zoom and one start.
    for (uint32_t count : {3, 2, 1, 2, 1, 2, 1, 2, 1, 0}) {
        expected.insert(expected.end(), {"idle", "host", "zoom " + Hex(0x10000 | count), "start " + std::to_string(y)});
        y += count;
    }
    expected.insert(expected.end(), {"host", "zoom 0x0"});
    EXPECT_EQ(Rhythm(Traced(Request(big, {0, 0, 30, 15}, a, {0, 0, 20, 10}, DDBLT_ROP))), expected);
    // The clip, written for the stretch, is handed back as found.
    EXPECT_EQ(Reg(CLIP_BOTTOM_RIGHT), saved.clipBottomRight);
}

// Whatever the route, the registers an executor saves read back as they
// were, and XY_DIR and XY_ZOOM read 0, or, after a keyed copy, as found.
TEST_F(BlitExecutorTest, EveryRouteHandsTheEngineBackAsItFoundIt) {
    struct Case {
        const char* what;
        std::function<DDHAL_BLTDATA()> request;
        bool keyed;
    };
    // In this order: the stretches leave a in its shadow for the processor copy.
    const Case cases[] = {
        {"fill", [&] { return Request(b, {1, 1, 20, 20}, DDBLT_ROP, BLACKNESS); }, false},
        {"engine copy within one surface", [&] { return Request(a, {2, 2, 20, 20}, a, {0, 0, 20, 20}, DDBLT_ROP); },
         false},
        {"engine copy between surfaces", [&] { return Request(b, {2, 2, 20, 20}, a, {0, 0, 20, 20}, DDBLT_ROP); },
         false},
        {"SRCINVERT", [&] { return Request(b, {2, 2, 20, 20}, a, {0, 0, 20, 20}, DDBLT_ROP, SRCINVERT); }, false},
        {"DSTINVERT", [&] { return Request(b, {2, 2, 20, 20}, DDBLT_ROP, DSTINVERT); }, false},
        {"whole-factor stretch", [&] { return Request(big, {0, 0, 40, 40}, a, {0, 0, 20, 20}, DDBLT_ROP); }, false},
        {"tall stretch", [&] { return Request(big, {0, 0, 10, 60}, a, {0, 0, 5, 6}, DDBLT_ROP); }, false},
        {"table stretch", [&] { return Request(big, {0, 0, 30, 30}, a, {0, 0, 20, 20}, DDBLT_ROP); }, false},
        {"processor copy", [&] { return Request(b, {2, 2, 20, 20}, a, {0, 0, 20, 20}, DDBLT_ROP); }, false},
        {"source key",
         [&] { return Request(b, {2, 2, 20, 20}, a, {0, 0, 20, 20}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE); }, true},
        {"destination key",
         [&] { return Request(b, {2, 2, 20, 20}, a, {0, 0, 20, 20}, DDBLT_ROP | DDBLT_KEYDESTOVERRIDE); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keyed routes get non-zero XY_DIR and XY_ZOOM to prove they hand back what they found;
        // the other routes get 0, which they must leave there.
        const uint32_t dir = c.keyed ? 2 : 0;
        const uint32_t zoom = c.keyed ? 0x10006 : 0;
        Board().Poke(XY_DIR, dir);
        Board().Poke(XY_ZOOM, zoom);
        Answer<DDHAL_BLTDATA> answer = Blt(c.request());
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, DD_OK);
        ExpectHandedBack();
        EXPECT_EQ(Reg(XY_DIR), dir);
        EXPECT_EQ(Reg(XY_ZOOM), zoom);
        // Draining keeps a fill or copy still running from holding up the next case's checks.
        Board().Drain();
    }
}

// A flip that takes the destination off the screen, and an asynchronous blit
// the engine cannot take yet, are answered still drawing before anything is
// set up; DDBLT_WAIT waits for the engine instead and never looks at ASYNC.
TEST_F(BlitExecutorTest, EngineReadinessDecidesBeforeAnythingIsSetUp) {
    // Engine operations are counted from here; only requests the engine actually took add to it.
    const uint64_t operations = Board().EngineOperations();
    // With retrace frozen as begun and a flip pending to b's image, a blit onto b is refused even
    // with DDBLT_WAIT, while a fill onto a proceeds and counts as one operation.
    Board().FreezeRetrace(true);
    Board().SetRetraceStatus(RETRACE_BEGUN);
    Globals().flipPending = 1;
    Globals().flipPendingAddress = Global(b).fpVidMem;
    Answer<DDHAL_BLTDATA> held = Blt(Request(b, {0, 0, 8, 8}, DDBLT_COLORFILL | DDBLT_WAIT));
    EXPECT_EQ(held.result, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(held.record.ddRVal, DDERR_WASSTILLDRAWING);
    EXPECT_EQ(Blt(Request(a, {0, 0, 8, 8}, DDBLT_COLORFILL)).record.ddRVal, DD_OK) << "another surface";
    Globals().flipPending = 0;
    Board().FreezeRetrace(false);
    EXPECT_EQ(Board().EngineOperations(), operations + 1);

    // One held SETUP_BUSY read is enough for an ASYNC request to be refused without an engine
    // operation.
    Board().HoldSetupBusy(1);
    Answer<DDHAL_BLTDATA> busy = Blt(Request(b, {0, 0, 8, 8}, DDBLT_COLORFILL | DDBLT_ASYNC));
    EXPECT_EQ(busy.result, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(busy.record.ddRVal, DDERR_WASSTILLDRAWING);
    EXPECT_EQ(Board().EngineOperations(), operations + 1);

    // DRAW_BUSY is held for four reads and SETUP_BUSY for 100; the request also carries DDBLT_WAIT
    // and still completes with DD_OK. SETUP_BUSY is released after it returns.
    Board().HoldDrawBusy(4);
    Board().HoldSetupBusy(100);
    std::vector<RegisterAccess> waited = Traced(Request(b, {0, 0, 8, 8}, DDBLT_COLORFILL | DDBLT_WAIT | DDBLT_ASYNC));
    Board().HoldSetupBusy(0);
    // The held reads, then more while the earlier fill is still drawing, then idle.
    auto idle = std::find(waited.begin(), waited.end(), Read(DRAW_BUSY, 0));
    ASSERT_NE(idle, waited.end());
    EXPECT_GE(idle - waited.begin(), 4);
    // Every access before the first idle DRAW_BUSY read is a busy DRAW_BUSY read, so no SETUP_BUSY
    // read came first: the ASYNC check was not made.
    EXPECT_TRUE(std::all_of(waited.begin(), idle, [&](const RegisterAccess& a) { return a == Read(DRAW_BUSY, 1); }));
    // Two operations in all: the fill onto a and this waited fill.
    EXPECT_EQ(Board().EngineOperations(), operations + 2);
}

}  // namespace
}  // namespace orvo::test
