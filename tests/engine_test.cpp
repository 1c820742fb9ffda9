// The board's drawing engine, driven through its registers and checked byte
// for byte against small reference models written here. Video memory is
// 64 KiB with unmapped pages on both sides, so a stray access faults at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/machine.h"
#include "sim/register_map.h"

namespace orvo::sim {
namespace {

constexpr uint32_t kVideoBytes = 64 * 1024;
constexpr uint32_t kPitch = 1024;  // every test surface's row, in bytes
// Commands carry the raster-operation nibble in bits 8 to 11 above a set bit 0, so 0xC01 draws S.
// kFill adds bit 16, which the tests below show takes the source from FORE_COLOR. kStretch adds
// bit 22, which repeats one source row when XY_ZOOM holds 0x10000 plus a count.
constexpr uint32_t kFill = 0x10C01;
constexpr uint32_t kCopy = 0xC01;
constexpr uint32_t kStretch = 0x400C01;

// Packs x into the high 16 bits, where any higher bits of x fall off the shift, and y's low 16
// bits below it: Point(3, 4) is 0x00030004 and Point(0, -1) is 0x0000FFFF.
uint32_t Point(int64_t x, int64_t y) {
    return static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y & 0xFFFF);
}

// At 32 bpp the shift would be by the full width, which C++ leaves undefined, so all ones is
// returned directly; 16 bpp gives 0xFFFF.
uint32_t PixelMask(uint32_t bpp) { return bpp == 32 ? 0xFFFFFFFF : (1u << bpp) - 1; }

// Every set-up register; the defaults are the display driver's state (no
// clip, no key) and a source copy between surfaces kPitch bytes wide.
struct Registers {
    uint32_t command = kCopy;
    uint32_t modeControl = 0;
    uint32_t srcOrigin = 0;
    uint32_t dstOrigin = 0;
    uint32_t keyOrigin = 0;
    uint32_t keyColor = 0;
    uint32_t keyControl = 0;
    uint32_t srcPitch = kPitch;
    uint32_t dstPitch = kPitch;
    uint32_t foreColor = 0;
    uint32_t clipTopLeft = 0;
    uint32_t clipBottomRight = 0xFFFFFFFF;
    uint32_t xySrc = 0;
    // WriteSetup never writes XY_DST; Start writes it last, and the operation is pending from that
    // write.
    uint32_t xyDst = 0;
    uint32_t xySize = 0;
    uint32_t xyDir = 0;
    uint32_t xyZoom = 0;
};

// A surface of the reference model, over a copy of video memory.
class Image {
public:
    // Models a surface over the test's own copy of memory, not vram, so the vector must outlive
    // the Image. Pixel (x, y) sits at origin + y * pitch + x * bytes per pixel, and at() throws if
    // that lands outside the copy.
    Image(std::vector<uint8_t>& bytes, uint32_t bpp, uint32_t origin, uint32_t pitch = kPitch)
        : bytes_(bytes), pixelBytes_(bpp / 8), origin_(origin), pitch_(pitch) {}
    // v starts at zero, so a 1 or 2 byte pixel leaves the upper bytes clear and compares equal to
    // a masked value.
    uint32_t Get(int64_t x, int64_t y) const {
        uint32_t v = 0;
        std::memcpy(&v, &bytes_.at(At(x, y)), pixelBytes_);
        return v;
    }
    // Copies only the first pixelBytes_ bytes of v; callers mask v with PixelMask beforehand.
    void Set(int64_t x, int64_t y, uint32_t v) {
        std::memcpy(&bytes_.at(At(x, y)), &v, pixelBytes_);
    }

private:
    size_t At(int64_t x, int64_t y) const { return origin_ + y * pitch_ + x * pixelBytes_; }
    std::vector<uint8_t>& bytes_;
    uint32_t pixelBytes_;
    uint32_t origin_;
    uint32_t pitch_;
};

class EngineTest : public ::testing::Test {
protected:
    // TEST_F cases run at 8 bpp; the parameterised suites pass their own depth.
    explicit EngineTest(uint32_t bpp = 8) : bpp_(bpp) {}

    // Static because it runs while the machine member is being constructed, before the fixture is
    // complete.
    static MachineConfig Config() {
        MachineConfig config;
        config.videoBytes = kVideoBytes;
        return config;
    }

    // The mode's depth is the one the engine draws at, as OtherDepthsDrawNothing shows by
    // switching it to 24.
    void SetUp() override {
        Scramble();
        board.SetDisplayMode({256, 64, bpp_, kPitch});
    }
    void TearDown() override {
        // Any fault the board recorded fails the test even when every byte of memory matches.
        for (const BoardFault& fault : board.Faults()) ADD_FAILURE() << Describe(fault);
    }

    // Fresh random video memory, different each call, so that one case of a
    // table cannot leave behind the pixels the next one is expected to draw.
    void Scramble() {
        // rng_ has a fixed seed, so every run sees the same sequence while successive calls still
        // differ.
        for (uint32_t i = 0; i < kVideoBytes; ++i) vram[i] = static_cast<uint8_t>(rng_());
    }

    uint32_t Bpp() const { return bpp_; }
    uint32_t PixelBytes() const { return bpp_ / 8; }

    std::vector<uint8_t> Snapshot() const { return {vram, vram + kVideoBytes}; }

    void WaitSetupReady() {
        // Spins on bit 0 of SETUP_BUSY until setup is ready; there is no timeout.
        while (board.Read(reg::SETUP_BUSY) & 1) {}
    }
    void WaitDrawIdle() {
        while (board.Read(reg::DRAW_BUSY) & 1) {}
    }
    void WriteSetup(const Registers& r) {
        // Registers are written only once setup is ready; XY_DST is left out of the list.
        WaitSetupReady();
        const std::pair<uint32_t, uint32_t> writes[] = {
            {reg::COMMAND, r.command},         {reg::MODE_CONTROL, r.modeControl},
            {reg::SRC_ORIGIN, r.srcOrigin},    {reg::DST_ORIGIN, r.dstOrigin},
            {reg::KEY_ORIGIN, r.keyOrigin},    {reg::KEY_COLOR, r.keyColor},
            {reg::KEY_CONTROL, r.keyControl},  {reg::SRC_PITCH, r.srcPitch},
            {reg::DST_PITCH, r.dstPitch},      {reg::FORE_COLOR, r.foreColor},
            {reg::CLIP_TOP_LEFT, r.clipTopLeft}, {reg::CLIP_BOTTOM_RIGHT, r.clipBottomRight},
            {reg::XY_SRC, r.xySrc},            {reg::XY_SIZE, r.xySize},
            {reg::XY_DIR, r.xyDir},            {reg::XY_ZOOM, r.xyZoom},
        };
        for (auto [offset, value] : writes) board.Write(offset, value);
    }
    void Start(const Registers& r) {
        WriteSetup(r);
        // XY_DST goes last, after any earlier draw has finished; DrawsOnlyAtTheEndOfTheBusyTime
        // shows memory is unchanged from this write until Drain.
        WaitDrawIdle();
        board.Write(reg::XY_DST, r.xyDst);
    }
    void Run(const Registers& r) {
        Start(r);
        // Drain runs out the busy time; before it, memory still holds the old bytes.
        board.Drain();
    }

    // Video memory equals the model, byte for byte; names the first difference.
    void ExpectVideo(const std::vector<uint8_t>& want) {
        // want must hold kVideoBytes bytes, since vram is read for as many bytes as want has.
        auto [w, v] = std::mismatch(want.begin(), want.end(), vram);
        ASSERT_TRUE(w == want.end()) << "byte " << (w - want.begin()) << " is 0x" << std::hex
                                     << int{*v} << ", expected 0x" << int{*w};
    }

    const uint32_t bpp_;
    std::mt19937 rng_{1234};
    // Members are built in declaration order: machine uses Config, and board and vram read from
    // machine, so they must stay declared after it.
    Machine machine{Config()};
    Board& board = machine.Orvo();
    // Host pointer to the start of video memory, written directly by Scramble and the key tests.
    uint8_t* const vram = machine.Memory().Host(machine.VideoBase());
};

class EngineDepthTest : public EngineTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    // GetParam supplies 8, 16 or 32 as the depth.
    EngineDepthTest() : EngineTest(GetParam()) {}
};

// Names each instance by its depth, such as 16bpp.
std::string DepthName(const ::testing::TestParamInfo<uint32_t>& info) {
    return std::to_string(info.param) + "bpp";
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineDepthTest, ::testing::Values(8u, 16u, 32u), DepthName);

// --- Fills and copies ------------------------------------------------------

TEST_P(EngineDepthTest, FillsWithTheLowBitsOfForeColor) {
    // One colour whose bytes differ (a pattern fill) and one whose bytes match.
    for (uint32_t color : {0x12345678u, 0xA5A5A5A5u}) {
        SCOPED_TRACE(color);
        Scramble();
        std::vector<uint8_t> want = Snapshot();
        Image dst(want, Bpp(), 0x101);  // an odd origin: unaligned pixels
        for (int y = 4; y < 13; ++y)
            for (int x = 3; x < 40; ++x) dst.Set(x, y, color & PixelMask(Bpp()));
        // Point(37, 9) is width then height, covering columns 3 to 39 and rows 4 to 12 as the
        // loops above do.
        Run({.command = kFill, .dstOrigin = 0x101, .foreColor = color, .xyDst = Point(3, 4),
             .xySize = Point(37, 9)});
        ExpectVideo(want);
    }
}

TEST_P(EngineDepthTest, CopiesBetweenSurfaces) {
    std::vector<uint8_t> want = Snapshot();
    // Both origins are odd, so neither surface's pixels are aligned at 16 or 32 bpp.
    Image src(want, Bpp(), 0x8003), dst(want, Bpp(), 0x101);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 37; ++x) dst.Set(3 + x, 4 + y, src.Get(5 + x, 2 + y));
    Run({.srcOrigin = 0x8003, .dstOrigin = 0x101, .xySrc = Point(5, 2), .xyDst = Point(3, 4),
         .xySize = Point(37, 9)});
    ExpectVideo(want);
}

TEST_F(EngineTest, OtherDepthsDrawNothing) {
    board.SetDisplayMode({256, 64, 24, kPitch});
    std::vector<uint8_t> before = Snapshot();
    // Both a fill and a copy from 0x8000 are tried; neither may change memory at 24 bpp.
    Run({.command = kFill, .foreColor = 0x5A, .xySize = Point(16, 16)});
    Run({.srcOrigin = 0x8000, .xySize = Point(16, 16)});
    ExpectVideo(before);
}

TEST_F(EngineTest, DrawsOnlyAtTheEndOfTheBusyTime) {
    std::vector<uint8_t> before = Snapshot();
    Start({.command = kFill, .foreColor = 0x77, .xySize = Point(64, 16)});
    // After Start the draw is pending: bit 0 reads busy and memory is untouched.
    EXPECT_EQ(board.Read(reg::DRAW_BUSY) & 1, 1u);
    ExpectVideo(before);
    board.Drain();
    EXPECT_EQ(board.Read(reg::DRAW_BUSY) & 1, 0u);
    EXPECT_EQ(vram[0], 0x77);
    // The last pixel of the 64 by 16 fill at 8 bpp.
    EXPECT_EQ(vram[15 * kPitch + 63], 0x77);
}

// --- Raster operations -----------------------------------------------------

struct RopCase {
    uint32_t nibble;
    const char* name;
    uint32_t (*apply)(uint32_t s, uint32_t d);
};
// Each nibble is a truth table: bit 2s + d holds the result for source bit s and destination bit
// d, so 0xC (bits 2 and 3) is S, 0xA (bits 1 and 3) is D and 0x6 (bits 1 and 2) is S XOR D.
constexpr RopCase kRops[] = {
    {0x0, "zero", [](uint32_t, uint32_t) { return 0u; }},
    {0x1, "NOT (S OR D)", [](uint32_t s, uint32_t d) { return ~(s | d); }},
    {0x2, "NOT S AND D", [](uint32_t s, uint32_t d) { return ~s & d; }},
    {0x3, "NOT S", [](uint32_t s, uint32_t) { return ~s; }},
    {0x4, "S AND NOT D", [](uint32_t s, uint32_t d) { return s & ~d; }},
    {0x5, "NOT D", [](uint32_t, uint32_t d) { return ~d; }},
    {0x6, "S XOR D", [](uint32_t s, uint32_t d) { return s ^ d; }},
    {0x7, "NOT (S AND D)", [](uint32_t s, uint32_t d) { return ~(s & d); }},
    {0x8, "S AND D", [](uint32_t s, uint32_t d) { return s & d; }},
    {0x9, "NOT (S XOR D)", [](uint32_t s, uint32_t d) { return ~(s ^ d); }},
    {0xA, "D", [](uint32_t, uint32_t d) { return d; }},
    {0xB, "NOT S OR D", [](uint32_t s, uint32_t d) { return ~s | d; }},
    {0xC, "S", [](uint32_t s, uint32_t) { return s; }},
    {0xD, "S OR NOT D", [](uint32_t s, uint32_t d) { return s | ~d; }},
    {0xE, "S OR D", [](uint32_t s, uint32_t d) { return s | d; }},
    {0xF, "ones", [](uint32_t, uint32_t) { return ~0u; }},
};

TEST_P(EngineDepthTest, EveryRopNibbleCombinesSourceAndDestination) {
    for (const RopCase& rop : kRops) {
        SCOPED_TRACE(rop.name);
        Scramble();
        std::vector<uint8_t> want = Snapshot();
        Image src(want, Bpp(), 0x8000), dst(want, Bpp(), 0x40);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 21; ++x)
                dst.Set(x + 1, y, rop.apply(src.Get(x, y), dst.Get(x + 1, y)) & PixelMask(Bpp()));
        Run({.command = rop.nibble << 8 | 1, .srcOrigin = 0x8000, .dstOrigin = 0x40,
             .xyDst = Point(1, 0), .xySize = Point(21, 4)});
        ExpectVideo(want);
    }
}

TEST_P(EngineDepthTest, SolidSourceAndSourcelessRopsReadNoSource) {
    // The source registers point past the end of video memory: a transfer
    // that read them would draw nothing.
    constexpr uint32_t kFore = 0xDEAD1234;
    // Bit 16 takes S from FORE_COLOR and nibbles 0x5 and 0xF ignore S, so each model is given 0
    // for the source.
    const struct {
        uint32_t command;
        uint32_t (*apply)(uint32_t s, uint32_t d);
    } cases[] = {
        {kFill, [](uint32_t, uint32_t) { return kFore; }},
        {0x10601, [](uint32_t, uint32_t d) { return kFore ^ d; }},
        {0x10301, [](uint32_t, uint32_t) { return ~kFore; }},
        {0x10B01, [](uint32_t, uint32_t d) { return ~kFore | d; }},
        {0x501, [](uint32_t, uint32_t d) { return ~d; }},
        {0xF01, [](uint32_t, uint32_t) { return ~0u; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Scramble();
        std::vector<uint8_t> want = Snapshot();
        Image dst(want, Bpp(), 0x200);
        for (int y = 2; y < 7; ++y)
            for (int x = 1; x < 18; ++x)
                dst.Set(x, y, c.apply(0, dst.Get(x, y)) & PixelMask(Bpp()));
        Run({.command = c.command, .srcOrigin = 0xFFFFFF00, .dstOrigin = 0x200, .foreColor = kFore,
             .xyDst = Point(1, 2), .xySize = Point(17, 5)});
        ExpectVideo(want);
    }
}

// --- Directions --------------------------------------------------------------

TEST_P(EngineDepthTest, OverlappingCopyWithinASurfaceMatchesACopyThroughABuffer) {
    constexpr int kW = 20, kH = 10, kX = 30, kY = 20;
    // The shifts cover every diagonal, each axis alone, a larger mixed one and no shift at all.
    const std::pair<int, int> shifts[] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1},
                                          {5, 0}, {0, -3},  {-2, 7}, {0, 0}};
    for (uint32_t nibble : {0xCu, 0x3u}) {
        for (auto [dx, dy] : shifts) {
            SCOPED_TRACE(testing::Message() << "rop " << nibble << " shift " << dx << "," << dy);
            Scramble();
            std::vector<uint8_t> want = Snapshot();
            Image image(want, Bpp(), 0);
            std::vector<uint32_t> buffer;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) buffer.push_back(image.Get(kX + x, kY + y));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    uint32_t s = buffer[y * kW + x];
                    image.Set(kX + dx + x, kY + dy + y,
                              (nibble == 0xC ? s : ~s) & PixelMask(Bpp()));
                }
            // Walk away from the overlap, starting at the far corner, as a
            // caller copying within one surface does.
            uint32_t dir = (dx > 0 ? 2 : 0) | (dy > 0 ? 1 : 0);
            // The starting corner: with dx = 1 and dy = -1, dir is 2 and the walk starts at column
            // 19, row 0, moving left and down; xySrc and xyDst both name that corner.
            int ox = dx > 0 ? kW - 1 : 0, oy = dy > 0 ? kH - 1 : 0;
            Run({.command = nibble << 8 | 1, .xySrc = Point(kX + ox, kY + oy),
                 .xyDst = Point(kX + dx + ox, kY + dy + oy), .xySize = Point(kW, kH),
                 .xyDir = dir});
            ExpectVideo(want);
        }
    }
}

TEST_P(EngineDepthTest, ACopyWalkedIntoItsOverlapReadsWhatItHasWritten) {
    // Left to right, one pixel to the right: each pixel read was written one
    // step before, whichever raster operation draws it.
    for (uint32_t nibble : {0xCu, 0x3u}) {
        SCOPED_TRACE(nibble);
        Scramble();
        std::vector<uint8_t> want = Snapshot();
        Image row(want, Bpp(), 0);
        for (int x = 0; x < 30; ++x) {
            uint32_t s = row.Get(x, 0);
            // Sequential in x, so each pixel is read after it was written: with 0xC the first
            // pixel spreads along the row, with 0x3 values alternate between s and ~s.
            row.Set(x + 1, 0, (nibble == 0xC ? s : ~s) & PixelMask(Bpp()));
        }
        Run({.command = nibble << 8 | 1, .xyDst = Point(1, 0), .xySize = Point(30, 1)});
        ExpectVideo(want);
    }
}

TEST_P(EngineDepthTest, SurfacesWithoutGapsBetweenRowsDrawLikeAnyOther) {
    // Each row of the destination surface is exactly as wide as the
    // rectangle, so its rows follow each other in memory.
    constexpr int kW = 24, kH = 9;
    // At 32 bpp this is 96 bytes, used as the destination's pitch so no gap lies between rows.
    const uint32_t tight = kW * PixelBytes();
    const struct {
        const char* what;
        uint32_t command, dir, srcPitch;
        int clipRight;
    } cases[] = {
        {"fill", kFill, 0, tight, 0xFFFF},
        {"copy", kCopy, 0, tight, 0xFFFF},
        {"copy walked backward", kCopy, 3, tight, 0xFFFF},
        {"copy walked right to left only", kCopy, 2, tight, 0xFFFF},
        {"copy walked bottom to top only", kCopy, 1, tight, 0xFFFF},
        {"xor walked backward", 0x601, 3, tight, 0xFFFF},
        {"source rows further apart", kCopy, 0, tight + 8, 0xFFFF},
        {"clip short of the last column", kCopy, 0, tight, kW - 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scramble();
        std::vector<uint8_t> want = Snapshot();
        Image src(want, Bpp(), 0x8000, c.srcPitch), dst(want, Bpp(), 0x100, tight);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW && x <= c.clipRight; ++x) {
                uint32_t s = c.command == kFill ? 0x12345678 : src.Get(x, 1 + y);
                uint32_t d = dst.Get(x, 2 + y);
                // Only the xor case reads the destination; the fill uses FORE_COLOR's low bits.
                dst.Set(x, 2 + y, (c.command == 0x601 ? s ^ d : s) & PixelMask(Bpp()));
            }
        // XY_DIR bit 1 walks right to left and bit 0 bottom to top, so the walk starts from the
        // far column or row.
        int ox = c.dir & 2 ? kW - 1 : 0, oy = c.dir & 1 ? kH - 1 : 0;
        Run({.command = c.command, .srcOrigin = 0x8000, .dstOrigin = 0x100,
             .srcPitch = c.srcPitch, .dstPitch = tight, .foreColor = 0x12345678,
             .clipBottomRight = Point(c.clipRight, 0xFFFF), .xySrc = Point(ox, 1 + oy),
             .xyDst = Point(ox, 2 + oy), .xySize = Point(kW, kH), .xyDir = c.dir});
        ExpectVideo(want);
    }
}

// --- Stretch line ------------------------------------------------------------

TEST_P(EngineDepthTest, StretchLineRepeatsOneSourceRow) {
    struct Case {
        uint32_t command, zoom, height;
        int rows;
        bool oneSourceRow;
    };
    std::vector<Case> cases;
    // XY_ZOOM 0x10000 plus n repeats the single source row into n destination rows, from none up
    // to 8.
    for (uint32_t n = 0; n <= 8; ++n) cases.push_back({kStretch, 0x10000 | n, 1, int(n), true});
    cases.push_back({kStretch, 0x1000F, 1, 8, true});    // the repeater holds 8 rows
    cases.push_back({kStretch, 0, 3, 3, false});         // no repeat: an ordinary transfer
    cases.push_back({kCopy, 0x10005, 3, 3, false});      // XY_ZOOM alone repeats nothing
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " zoom " << c.zoom);
        Scramble();
        std::vector<uint8_t> want = Snapshot();
        Image src(want, Bpp(), 0x8000), dst(want, Bpp(), 0);
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < 40; ++x)
                dst.Set(5 + x, 3 + y, src.Get(2 + x, 1 + (c.oneSourceRow ? 0 : y)));
        Run({.command = c.command, .srcOrigin = 0x8000, .xySrc = Point(2, 1), .xyDst = Point(5, 3),
             .xySize = Point(40, c.height), .xyZoom = c.zoom});
        ExpectVideo(want);
    }
}

// EngineWork counts width times height, or width times the repeat count for a stretch line, so 10
// wide at 0x10003 gives 30. A key load's MODE_CONTROL, and command 0xC00 with bit 0 clear, count
// nothing.
TEST(EngineWork, CountsThePixelsDrawn) {
    const struct {
        const char* what;
        uint32_t command, modeControl, xySize, xyZoom;
        uint64_t pixels;
    } cases[] = {
        {"fill 10 x 5", kFill, 0, Point(10, 5), 0, 50},
        {"stretch line 10 wide, 3 rows", kStretch, 0, Point(10, 1), 0x10003, 30},
        {"stretch line with count 0", kStretch, 0, Point(10, 1), 0x10000, 0},
        {"stretch command without repeat", kStretch, 0, Point(10, 4), 0, 40},
        {"largest rectangle", kCopy, 0, 0xFFFFFFFF, 0, 0xFFFFull * 0xFFFF},
        {"key load", kCopy, 0x200800, Point(10, 5), 0, 0},
        {"no operation", 0xC00, 0, Point(10, 5), 0, 0},
    };
    for (const auto& c : cases) {
        EngineOp op{};
        op.command = c.command;
        op.modeControl = c.modeControl;
        op.xySize = c.xySize;
        op.xyZoom = c.xyZoom;
        EXPECT_EQ(EngineWork(op), c.pixels) << c.what;
    }
}

// --- Colour keys -----------------------------------------------------------

class EngineKeyTest : public EngineDepthTest {
protected:
    // kSrc is two bytes past a row boundary, so at 32 bpp source pixels are not four-byte aligned.
    static constexpr uint32_t kSrc = 0x8002, kDst = 0x100;

    // Fills both surfaces with pixels drawn mostly from a few values near
    // the key: the key itself, and values differing from it in one byte.
    void ScatterKeys(uint32_t key) {
        std::vector<uint8_t> bytes = Snapshot();
        Image src(bytes, Bpp(), kSrc), dst(bytes, Bpp(), kDst);
        // At 8 bpp 0x100 would fall outside the pixel mask, so the byte's top bit is flipped
        // instead; wider pixels flip the lowest bit of the second byte.
        uint32_t top = Bpp() == 8 ? 0x80 : 0x100;
        const uint32_t near[] = {key, key, key ^ 1, key ^ top};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x)
                for (Image* image : {&src, &dst}) {
                    uint32_t r = rng_();
                    // (r & 7) < 4 half the time, and then r & 3 equals r & 7, so the key fills
                    // about a quarter of the pixels, each near miss an eighth, and the other half
                    // are random.
                    image->Set(x, y, ((r & 7) < 4 ? near[r & 3] : r >> 8) & PixelMask(Bpp()));
                }
        // The whole model, untouched bytes included, replaces vram, so memory and later snapshots
        // agree.
        std::memcpy(vram, bytes.data(), kVideoBytes);
    }

    // The two passes exactly as the display's blitter programs them, with
    // MODE_CONTROL found holding m and handed back afterwards.
    void KeyedCopy(uint32_t m, bool sourceKey, uint32_t key) {
        // WriteSetup with default registers leaves MODE_CONTROL holding m before the passes begin.
        Registers r{.modeControl = m};
        WriteSetup(r);
        WaitSetupReady();
        // The first pass uses MODE_CONTROL's key load pattern, (m & 0xFF9F80F5) | 0x200800, which
        // for m all ones is 0xFFBF88F5; the test below shows that pattern draws nothing on its
        // own. Source keying issues command 0xC01, destination keying 0xA01.
        const std::pair<uint32_t, uint32_t> firstPass[] = {
            {reg::MODE_CONTROL, (m & 0xFF9F80F5) | 0x200800},
            {reg::KEY_ORIGIN, kDst},
            {reg::KEY_COLOR, key},
            {reg::KEY_CONTROL, 0xF},
            {reg::COMMAND, sourceKey ? 0xC01u : 0xA01u},
            {reg::SRC_ORIGIN, kSrc},
            {reg::DST_ORIGIN, kDst},
            {reg::SRC_PITCH, kPitch},
            {reg::DST_PITCH, kPitch},
            {reg::XY_DIR, 0},
            {reg::XY_ZOOM, 0},
            {reg::XY_SIZE, Point(40, 12)},
            {reg::XY_SRC, Point(3, 2)},
        };
        for (auto [offset, value] : firstPass) board.Write(offset, value);
        WaitDrawIdle();
        board.Write(reg::XY_DST, Point(5, 4));
        WaitSetupReady();
        // The second pass rewrites only MODE_CONTROL, adding 0x8 and, for a source key, 0x4, then
        // restarts through XY_DST; every other register carries over from the first pass.
        board.Write(reg::MODE_CONTROL, (m & 0xFFFF80E1) | 0x8 | (sourceKey ? 0x4 : 0));
        WaitDrawIdle();
        board.Write(reg::XY_DST, Point(5, 4));
        WaitSetupReady();
        // MODE_CONTROL goes back to m only once setup is ready again.
        board.Write(reg::MODE_CONTROL, m);
        board.Drain();
    }
};

INSTANTIATE_TEST_SUITE_P(Engine, EngineKeyTest, ::testing::Values(8u, 16u, 32u), DepthName);

TEST_P(EngineKeyTest, TwoPassCopyHonoursSourceAndDestinationKeys) {
    // Masked to the pixel, so at 8 bpp the key is 0xE1.
    const uint32_t key = 0x5A3C96E1 & PixelMask(Bpp());
    for (uint32_t m : {0u, 0xFFFFFFFFu}) {
        for (bool sourceKey : {true, false}) {
            SCOPED_TRACE(testing::Message() << "M " << std::hex << m
                                            << (sourceKey ? " source" : " destination"));
            ScatterKeys(key);
            std::vector<uint8_t> want = Snapshot();
            Image src(want, Bpp(), kSrc), dst(want, Bpp(), kDst);
            int kept = 0;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 40; ++x) {
                    uint32_t s = src.Get(3 + x, 2 + y), d = dst.Get(5 + x, 4 + y);
                    // Source keying keeps the destination where the source equals the key;
                    // destination keying draws only onto pixels equal to the key.
                    bool keep = sourceKey ? s == key : d != key;
                    kept += keep;
                    dst.Set(5 + x, 4 + y, keep ? d : s);
                }
            // Of the 480 pixels, at least 41 and at most 439 must be kept.
            ASSERT_GT(kept, 40);  // the key really occurs, and so do other values
            ASSERT_LT(kept, 440);
            KeyedCopy(m, sourceKey, key);
            ExpectVideo(want);
        }
    }
}

TEST_P(EngineKeyTest, OnlyTheKeyedDrawPatternOfModeControlKeys) {
    // A plain copy with the key registers loaded: MODE_CONTROL as the display
    // driver leaves it copies; the key load pattern draws nothing.
    const struct {
        uint32_t modeControl;
        bool draws;
    } cases[] = {{0, true}, {0xFFFFFFFF, true}, {0x200800, false}, {0xFFBF88F5, false}};
    const uint32_t key = 0x5A3C96E1 & PixelMask(Bpp());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modeControl);
        ScatterKeys(key);
        std::vector<uint8_t> want = Snapshot();
        Image src(want, Bpp(), kSrc), dst(want, Bpp(), kDst);
        // c.draws ends the model's loop at once when nothing should be drawn.
        for (int y = 0; y < 12 && c.draws; ++y)
            for (int x = 0; x < 40; ++x) dst.Set(5 + x, 4 + y, src.Get(3 + x, 2 + y));
        Run({.modeControl = c.modeControl, .srcOrigin = kSrc, .dstOrigin = kDst, .keyOrigin = kDst,
             .keyColor = key, .keyControl = 0xF, .xySrc = Point(3, 2), .xyDst = Point(5, 4),
             .xySize = Point(40, 12)});
        ExpectVideo(want);
    }
}

TEST_P(EngineKeyTest, KeyPlaneAndKeyControlDecideWhichPixelsMatch) {
    // A destination-keyed draw that compares a plane elsewhere in video
    // memory, or only some bytes of each pixel.
    constexpr uint32_t kPlane = 0xC000;
    const uint32_t key = 0x5A3C96E1 & PixelMask(Bpp());
    // comparedBits follows KEY_CONTROL byte by byte: bit i compares byte i of the pixel, so 0x6
    // compares bytes 1 and 2, and 0 compares nothing, making every pixel match.
    const struct {
        uint32_t keyOrigin, keyControl, comparedBits;
    } cases[] = {
        {kPlane, 0xF, 0xFFFFFFFF},
        {kDst, 0x1, 0x000000FF},
        {kDst, 0x6, 0x00FFFF00},
        {kDst, 0x0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.keyOrigin << " " << c.keyControl);
        ScatterKeys(key);
        // The plane: the destination's pixels, one to the left.
        std::memcpy(vram + kPlane, vram + kDst + PixelBytes(), 16 * kPitch);
        // The plane is copied before the snapshot, so the model sees it as well.
        std::vector<uint8_t> want = Snapshot();
        Image src(want, Bpp(), kSrc), dst(want, Bpp(), kDst), keys(want, Bpp(), c.keyOrigin);
        int matches = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 40; ++x) {
                uint32_t k = keys.Get(5 + x, 4 + y);
                // Bits outside the pixel are masked off before the compare, so only the bytes a
                // pixel has can decide a match.
                if (((k ^ key) & c.comparedBits & PixelMask(Bpp())) != 0) continue;
                dst.Set(5 + x, 4 + y, src.Get(3 + x, 2 + y));
                ++matches;
            }
        // At 8 bpp with KEY_CONTROL 0x6 no compared bit lies inside the pixel, every pixel
        // matches, and the bounds are skipped.
        if (c.comparedBits & PixelMask(Bpp())) {
            ASSERT_GT(matches, 40);
            ASSERT_LT(matches, 440);
        }
        // Command 0xA01 with MODE_CONTROL 0x8 is KeyedCopy's destination-keyed second pass, run
        // without the load pass.
        Run({.command = 0xA01, .modeControl = 0x8, .srcOrigin = kSrc, .dstOrigin = kDst,
             .keyOrigin = c.keyOrigin, .keyColor = key, .keyControl = c.keyControl,
             .xySrc = Point(3, 2), .xyDst = Point(5, 4), .xySize = Point(40, 12)});
        ExpectVideo(want);
    }
}

// --- Clipping and safety ---------------------------------------------------

TEST_P(EngineDepthTest, ClipRectangleBoundsEveryWriteInEitherDirection) {
    constexpr int kX = 10, kY = 6, kW = 30, kH = 12;
    const struct {
        const char* what;
        int left, top, right, bottom;
    } clips[] = {
        {"covers all", 0, 0, 0xFFFF, 0xFFFF},
        {"inside", 12, 7, 20, 10},
        {"cuts left and top", 15, 9, 0xFFFF, 0xFFFF},
        {"cuts right and bottom", 0, 0, 38, 16},
        {"one pixel", 10, 6, 10, 6},
        {"left beyond right", 20, 0, 10, 0xFFFF},
        {"elsewhere", 100, 40, 200, 60},
    };
    for (const auto& clip : clips) {
        for (uint32_t dir : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << clip.what << ", XY_DIR " << dir);
            Scramble();
            std::vector<uint8_t> want = Snapshot();
            Image src(want, Bpp(), 0x8000), dst(want, Bpp(), 0);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    int px = kX + x, py = kY + y;
                    // Inclusive at both ends, so the one-pixel clip keeps exactly the pixel at
                    // (10, 6), and left beyond right keeps none.
                    if (px >= clip.left && px <= clip.right && py >= clip.top && py <= clip.bottom)
                        dst.Set(px, py, src.Get(x, y));
                }
            // With XY_DIR 3 both registers name the rectangle's bottom-right corner.
            int ox = dir & 2 ? kW - 1 : 0, oy = dir & 1 ? kH - 1 : 0;
            Run({.srcOrigin = 0x8000, .clipTopLeft = Point(clip.left, clip.top),
                 .clipBottomRight = Point(clip.right, clip.bottom), .xySrc = Point(ox, oy),
                 .xyDst = Point(kX + ox, kY + oy), .xySize = Point(kW, kH), .xyDir = dir});
            ExpectVideo(want);
        }
    }
}

constexpr uint32_t kEnd = kVideoBytes;
constexpr uint32_t kUp = 0u - kPitch;  // a pitch that walks rows upward in memory

// A fill of 0x5A bytes: what the safety cases draw.
Registers Marking(Registers r) {
    r.command = kFill;
    r.foreColor = 0x5A5A5A5A;
    return r;
}

// With b = 4, the largest rectangle 10 bytes before the end writes 8 bytes, two whole pixels,
// since a pixel crossing the end is dropped. Rows walking up from 0x101 cover bytes 1 to kEnd - 3,
// every whole pixel in that phase. Both extreme pitches leave only the first row inside.
TEST_P(EngineDepthTest, RegistersReachingOutsideVideoMemoryDrawOnlyWhatLiesInside) {
    // Fills of 0x5A bytes, and copies from source bytes set to 0x5A first;
    // each case names the byte ranges that end up 0x5A (b: bytes per pixel).
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct {
        const char* what;
        Registers regs;
        std::pair<uint32_t, uint32_t> marked;
        // Walking back from (0xFFFF, 0xFFFF) draws rows 1 and up and columns 1 and up; rows wider
        // than the pitch spill over later rows' column 0, so only row 0 and row 1's first pixel
        // keep their bytes.
        std::function<Ranges(uint32_t b)> written;
    } cases[] = {
        {"destination origin past the end",
         Marking({.dstOrigin = 0xFFFFFFF0, .xySize = Point(16, 16)}), {},
         [](uint32_t) { return Ranges{}; }},
        {"destination origin at the end",
         Marking({.dstOrigin = kEnd, .xySize = Point(16, 16)}), {},
         [](uint32_t) { return Ranges{}; }},
        {"largest rectangle from 10 bytes before the end",
         Marking({.dstOrigin = kEnd - 10, .xySize = 0xFFFFFFFF}), {},
         [](uint32_t b) { return Ranges{{kEnd - 10, kEnd - 10 + 10 / b * b}}; }},
        {"widest rows walking up from an odd origin",
         Marking({.dstOrigin = 0x101, .dstPitch = kUp, .xySize = 0xFFFFFFFF}), {},
         [](uint32_t b) { return Ranges{{0x101 % b, kEnd - (b - 0x101 % b) % b}}; }},
        {"most negative pitch",
         Marking({.dstOrigin = 0x100, .dstPitch = 0x80000000, .xySize = Point(4, 0xFFFF)}), {},
         [](uint32_t b) { return Ranges{{0x100, 0x100 + 4 * b}}; }},
        {"largest pitch",
         Marking({.dstOrigin = 0x100, .dstPitch = 0x7FFFFFFF, .xySize = Point(4, 0xFFFF)}), {},
         [](uint32_t b) { return Ranges{{0x100, 0x100 + 4 * b}}; }},
        {"walk back from the far corner",
         Marking({.xyDst = 0xFFFFFFFF, .xySize = 0xFFFFFFFF, .xyDir = 3}), {},
         [](uint32_t b) { return Ranges{{kPitch + b, kEnd}}; }},
        {"rows walking past y = 0 toward memory below",
         Marking({.dstPitch = kUp, .xyDst = Point(0, 5), .xySize = Point(8, 0xFFFF), .xyDir = 1}),
         {}, [](uint32_t b) { return Ranges{{0, 8 * b}}; }},
        {"widest rows at pitch 0",
         Marking({.dstOrigin = 0x200, .dstPitch = 0, .xySize = Point(0xFFFF, 3)}), {},
         [](uint32_t) { return Ranges{{0x200, kEnd}}; }},
        {"source origin past the end",
         {.srcOrigin = 0xFFFFFF00, .dstOrigin = 0x100, .xySize = Point(16, 16)}, {},
         [](uint32_t) { return Ranges{}; }},
        {"source rows running past the end",
         {.srcOrigin = kEnd - 2 * kPitch, .xySize = Point(16, 8)}, {kEnd - 2 * kPitch, kEnd},
         [](uint32_t b) {
             // Source rows 0 and 1 lie inside and were marked, so destination rows 0 and 1 at
             // origin 0 get 16 marked pixels each; rows 2 to 7 read past the end and leave their
             // destination bytes as they were.
             return Ranges{{0, 16 * b}, {kPitch, kPitch + 16 * b}, {kEnd - 2 * kPitch, kEnd}};
         }},
        {"source columns left of the start",
         {.dstOrigin = 0x8000, .xySrc = Point(3, 0), .xyDst = Point(20, 0),
          .xySize = Point(16, 1), .xyDir = 2},
         {0, 16},
         [](uint32_t b) { return Ranges{{0, 16}, {0x8000 + 17 * b, 0x8000 + 21 * b}}; }},
    };
    // Copying right to left from column 3 to column 20, source columns 0 to 3 lie in the marked
    // bytes 0 to 15 and land at destination columns 17 to 20; the columns left of the start leave
    // columns 5 to 16 unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scramble();
        // Marked bytes go in before the snapshot, so they are in both memory and model; an empty
        // pair marks nothing.
        std::memset(vram + c.marked.first, 0x5A, c.marked.second - c.marked.first);
        std::vector<uint8_t> want = Snapshot();
        // Ranges depend on the depth, so each instance gets its own expected bytes.
        for (auto [first, end] : c.written(PixelBytes()))
            std::fill(want.begin() + first, want.begin() + end, 0x5A);
        Run(c.regs);
        ExpectVideo(want);
    }
}

}  // namespace
}  // namespace orvo::sim
