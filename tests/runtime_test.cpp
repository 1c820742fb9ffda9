// The DirectDraw runtime as applications see it. RuntimeTest drives the real
// driver and holds every result to the naive reference twice: with the driver
// serving what it publishes and with the driver disabled (all in software), so
// the two must agree wherever both can serve. RuntimeRoutingTest puts a
// scripted driver behind the runtime to see exactly what reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hal/driver_data.h"
#include "hal/hal_info.h"
#include "runtime/directdraw.h"
#include "runtime/native_driver.h"
#include "sim/register_map.h"
#include "standins/host_system.h"
#include "tests/blit_reference.h"
#include "tests/driver_under_test.h"

namespace orvo::test {
namespace {

// Runs the DirectDraw runtime model end to end. RuntimeTest, at 8, 16 and 32 bits per pixel, sets
// a 160x120 mode with one back buffer and makes video, system and destroyed surfaces. It then
// holds blits to ApplyReference with the driver enabled and disabled, and checks the rules for
// surfaces, locks, flips, modes and restores. RuntimeRoutingTest puts ScriptedDriver behind the
// runtime: it publishes chosen tables and capabilities from DriverInit and answers callback codes
// through a map of handlers, so tests see which requests reach it and how each answer is treated.
constexpr uint32_t kSrcKey = 0x5A3C96E1;
constexpr uint32_t kDstKey = 0x1E7B2D48;
constexpr uint32_t kFill = 0x6D4F2B19;

// Turns each board fault and each error logged by the system, video and record heaps into a test
// failure. Both fixtures call it at teardown, and the routing-table test calls it on each fresh
// machine.
void ExpectCleanMachine(HostSystem& system) {
    for (const sim::BoardFault& fault : system.Board().Faults()) ADD_FAILURE() << sim::Describe(fault);
    for (const std::string& e : system.Kernel32().SystemHeap().Errors()) ADD_FAILURE() << e;
    for (const std::string& e : system.VideoHeap().Errors()) ADD_FAILURE() << e;
    for (const std::string& e : system.RecordHeap().Errors()) ADD_FAILURE() << e;
}

// --- With the real driver ---------------------------------------------------

// A rectangle is passed when any of its fields is set.
const Rect* Given(const Rect& r) { return (r.left | r.top | r.right | r.bottom) != 0 ? &r : nullptr; }

// The first kTargets entries index ids and are painted and compared. None yields id 0 and Gone the
// id of a destroyed surface; neither has a slot in ids.
class RuntimeTest : public ::testing::TestWithParam<uint32_t> {
public:
    enum Target { A, B, Small, Sys, Sys2, Front, Back, kTargets, None, Gone };

protected:

    // Surfaces are made after the mode is set, so they belong to it. globalBlocksAtStart is taken
    // after the mode is set and before any offscreen surface exists; a later mode change must
    // bring the system heap back to it.
    void SetUp() override {
        ASSERT_EQ(dd.Initialize(), DD_OK);
        ASSERT_EQ(dd.SetModeAndChain({160, 120, Bpp(), 1}), DD_OK);
        globalBlocksAtStart = system.Kernel32().SystemHeap().LiveBlocks();
        ASSERT_EQ(dd.CreateSurface(64, 48, Placement::Video, &ids[A]), DD_OK);
        ASSERT_EQ(dd.CreateSurface(64, 48, Placement::Video, &ids[B]), DD_OK);
        ASSERT_EQ(dd.CreateSurface(16, 12, Placement::Video, &ids[Small]), DD_OK);
        ASSERT_EQ(dd.CreateSurface(64, 48, Placement::System, &ids[Sys]), DD_OK);
        ASSERT_EQ(dd.CreateSurface(40, 30, Placement::System, &ids[Sys2]), DD_OK);
        ids[Front] = dd.Primary();
        ids[Back] = dd.BackBuffer(1);
        // gone is made and destroyed at once, giving tests an id that was once valid.
        ASSERT_EQ(dd.CreateSurface(8, 8, Placement::Video, &gone), DD_OK);
        ASSERT_EQ(dd.Destroy(gone), DD_OK);
    }
    void TearDown() override { ExpectCleanMachine(system); }

    uint32_t Bpp() const { return GetParam(); }
    // None maps to 0, Gone to the destroyed id, and every other target to its slot in ids.
    SurfaceId Id(Target t) const { return t == None ? 0 : t == Gone ? gone : ids[t]; }
    // Both keys cut to this depth's pixel mask, the form in which PaintAll hands them to
    // RandomPicture.
    std::vector<uint32_t> Keys() const { return {kSrcKey & PixelMask(Bpp()), kDstKey & PixelMask(Bpp())}; }

    // ReadPixels returns rows packed at width times pixel bytes, which the lock tests' index
    // arithmetic relies on.
    Picture Snapshot(SurfaceId id) {
        SurfaceInfo info = dd.Describe(id);
        return {info.width, info.height, Bpp(), dd.ReadPixels(id)};
    }
    // Pictures in Target order, so expected[c.dst] and before[c.src] find a case's surfaces by
    // their targets.
    std::vector<Picture> SnapshotAll() {
        std::vector<Picture> all;
        for (int t = 0; t < kTargets; ++t) all.push_back(Snapshot(ids[t]));
        return all;
    }
    // Seed 100 + t gives each surface its own pixels, the same in every run, so a blit that reads
    // the wrong surface or rectangle shows in the comparison.
    void PaintAll() {
        for (int t = 0; t < kTargets; ++t) {
            SurfaceInfo info = dd.Describe(ids[t]);
            ASSERT_EQ(dd.WritePixels(ids[t], RandomPicture(info.width, info.height, Bpp(), 100 + t, Keys()).bytes),
                      DD_OK);
        }
    }

    HostSystem system;
    std::unique_ptr<DriverModule> driver = NewDriverUnderTest(system);
    DirectDraw dd{system, *driver};
    SurfaceId ids[kTargets] = {};
    SurfaceId gone = 0;  // a surface created and destroyed again
    uint32_t globalBlocksAtStart = 0;
};

// fx carries kFill and both keys for every case; the flags decide which the runtime reads. An
// all-zero rectangle reaches Blt as no rectangle, by way of Given.
struct BltCase {
    const char* name;
    RuntimeTest::Target dst;
    RuntimeTest::Target src;
    Rect dstRect;  // empty: the whole surface (no rectangle passed)
    Rect srcRect;
    uint32_t flags;
    uint32_t rop;
    bool exactWithDriver;  // false where the driver's own enlargement need not be nearest pixel
};

using T = RuntimeTest::Target;
// Rectangles lie within their surfaces: A, B and Sys are 64x48, Small 16x12, Sys2 40x30, and the
// chain 160x120. The Overlap cases copy within A between rectangles offset in each direction, so a
// copy made in the wrong row or pixel order reads pixels it has already overwritten.
const BltCase kBlts[] = {
    {"ColourFill", T::A, T::None, {4, 5, 40, 30}, {}, DDBLT_COLORFILL, 0, true},
    {"Blackness", T::A, T::None, {0, 0, 64, 10}, {}, DDBLT_ROP, BLACKNESS, true},
    {"Whiteness", T::A, T::None, {9, 9, 10, 47}, {}, DDBLT_ROP, WHITENESS, true},
    {"DstInvertIgnoresItsSource", T::A, T::A, {3, 3, 60, 12}, {}, DDBLT_ROP, DSTINVERT, true},
    {"SrcCopy", T::A, T::B, {6, 7, 38, 29}, {1, 2, 33, 24}, DDBLT_ROP, SRCCOPY, true},
    {"NotSrcCopy", T::A, T::B, {6, 7, 38, 29}, {1, 2, 33, 24}, DDBLT_ROP, NOTSRCCOPY, true},
    {"NotSrcErase", T::A, T::B, {6, 7, 38, 29}, {1, 2, 33, 24}, DDBLT_ROP, NOTSRCERASE, true},
    {"SrcErase", T::A, T::B, {6, 7, 38, 29}, {1, 2, 33, 24}, DDBLT_ROP, SRCERASE, true},
    {"SrcInvert", T::A, T::B, {6, 7, 38, 29}, {1, 2, 33, 24}, DDBLT_ROP, SRCINVERT, true},
    {"SrcAnd", T::A, T::B, {6, 7, 38, 29}, {1, 2, 33, 24}, DDBLT_ROP, SRCAND, true},
    {"MergePaint", T::A, T::B, {6, 7, 38, 29}, {1, 2, 33, 24}, DDBLT_ROP, MERGEPAINT, true},
    {"SrcPaint", T::A, T::B, {6, 7, 38, 29}, {1, 2, 33, 24}, DDBLT_ROP, SRCPAINT, true},
    {"WholeSurfacesWithoutAnOperationFlagCopy", T::A, T::B, {}, {}, DDBLT_WAIT, SRCCOPY, true},
    {"SystemToVideo", T::A, T::Sys, {0, 0, 30, 20}, {10, 10, 40, 30}, DDBLT_ROP, SRCCOPY, true},
    {"VideoToSystem", T::Sys, T::A, {0, 0, 30, 20}, {10, 10, 40, 30}, DDBLT_ROP, SRCCOPY, true},
    {"SystemToSystemEnlarged", T::Sys, T::Sys2, {0, 0, 60, 45}, {0, 0, 20, 15}, DDBLT_ROP, SRCCOPY, true},
    {"SourceKey", T::A, T::B, {}, {}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, SRCCOPY, true},
    {"DestinationKey", T::A, T::B, {}, {}, DDBLT_ROP | DDBLT_KEYDESTOVERRIDE, SRCCOPY, true},
    {"BothKeys", T::A, T::B, {}, {}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE, SRCCOPY, true},
    {"SourceKeyFromSystemMemory", T::A, T::Sys, {}, {}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, SRCCOPY, true},
    {"EnlargeByWholeFactors", T::A, T::Small, {8, 4, 40, 40}, {}, DDBLT_ROP | DDBLT_WAIT, SRCCOPY, true},
    {"EnlargeByAFraction", T::A, T::Small, {0, 0, 24, 20}, {}, DDBLT_ROP | DDBLT_WAIT, SRCCOPY, false},
    {"Shrink", T::Small, T::A, {}, {}, DDBLT_ROP, SRCCOPY, true},
    {"KeyedEnlargement", T::A, T::Small, {0, 0, 32, 24}, {}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, SRCCOPY, true},
    {"OverlapDownRight", T::A, T::A, {8, 7, 60, 45}, {5, 5, 57, 43}, DDBLT_ROP, SRCCOPY, true},
    {"OverlapUpLeft", T::A, T::A, {1, 2, 53, 40}, {5, 5, 57, 43}, DDBLT_ROP, SRCCOPY, true},
    {"OverlapRightOnly", T::A, T::A, {9, 5, 61, 43}, {5, 5, 57, 43}, DDBLT_ROP, SRCCOPY, true},
    {"OverlapDownLeft", T::A, T::A, {2, 8, 54, 46}, {5, 5, 57, 43}, DDBLT_ROP, SRCCOPY, true},
    {"OverlapSrcInvert", T::A, T::A, {7, 6, 59, 44}, {5, 5, 57, 43}, DDBLT_ROP, SRCINVERT, true},
    {"EnlargeWithinOneSurface", T::A, T::A, {10, 10, 50, 42}, {0, 0, 20, 16}, DDBLT_ROP | DDBLT_WAIT, SRCCOPY,
     true},
    {"PrimaryFromOffscreen", T::Front, T::B, {50, 40, 114, 88}, {}, DDBLT_ROP, SRCCOPY, true},
    {"OffscreenFromPrimary", T::A, T::Front, {}, {10, 10, 74, 58}, DDBLT_ROP, SRCCOPY, true},
    {"BackBufferFill", T::Back, T::None, {100, 0, 160, 120}, {}, DDBLT_COLORFILL | DDBLT_WAIT, 0, true},
};

class RuntimeBltTest : public RuntimeTest {};

// Raster operations other than SRCCOPY, BLACKNESS and WHITENESS only the
// driver does: without it they are refused and draw nothing.
TEST_P(RuntimeBltTest, BlitsMatchTheReferenceWithAndWithoutTheDriver) {
    for (const BltCase& c : kBlts) {
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (enabled ? " with the driver" : " in software"));
            dd.SetDriverEnabled(enabled);
            PaintAll();
            std::vector<Picture> expected = SnapshotAll();
            const std::vector<Picture> before = expected;
            // The same fx is used with and without the driver, so both paths get identical inputs.
            BltFx fx{c.rop, kFill, kSrcKey, kDstKey};
            // Without the driver, SoftwareDoes alone decides which raster operations can run. A
            // refused one must leave all seven surfaces as painted.
            if (!enabled && (c.flags & DDBLT_ROP) != 0 && !SoftwareDoes(c.rop)) {
                EXPECT_EQ(dd.Blt(Id(c.dst), Given(c.dstRect), Id(c.src), Given(c.srcRect), c.flags, fx),
                          DDERR_NORASTEROPHW);
                for (int t = 0; t < kTargets; ++t) EXPECT_EQ(Snapshot(ids[t]).bytes, before[t].bytes) << "surface " << t;
                continue;
            }

            // The reference gets the defaults the runtime applies: no destination rectangle means
            // the whole destination, and no source rectangle the whole source.
            bool whole = Given(c.dstRect) == nullptr;
            ReferenceBlit r;
            r.dst = whole ? Rect{0, 0, static_cast<int32_t>(before[c.dst].width),
                                 static_cast<int32_t>(before[c.dst].height)}
                          : c.dstRect;
            // Operations that read no source get none in the reference, even when the case names
            // one, as DstInvertIgnoresItsSource does.
            bool readsSource = (c.flags & DDBLT_COLORFILL) == 0 && c.rop != BLACKNESS && c.rop != WHITENESS &&
                               c.rop != DSTINVERT;
            if (readsSource) {
                r.src = &before[c.src];
                r.srcRect = Given(c.srcRect) != nullptr ? c.srcRect
                                                 : Rect{0, 0, static_cast<int32_t>(before[c.src].width),
                                                        static_cast<int32_t>(before[c.src].height)};
            }
            r.solid = kFill;
            // A colour fill runs through the reference as a copy of the solid kFill.
            r.rop3 = (c.flags & DDBLT_COLORFILL) != 0 ? SRCCOPY : c.rop;
            r.srcKeyed = (c.flags & DDBLT_KEYSRCOVERRIDE) != 0;
            r.dstKeyed = (c.flags & DDBLT_KEYDESTOVERRIDE) != 0;
            r.srcKey = kSrcKey;
            r.dstKey = kDstKey;
            // Only the destination's expected picture changes; the other six must come out as
            // painted.
            ApplyReference(expected[c.dst], r);

            ASSERT_EQ(dd.Blt(Id(c.dst), Given(c.dstRect), Id(c.src), Given(c.srcRect), c.flags, fx), DD_OK);
            // For cases marked not exact with the driver, pixels inside the destination rectangle
            // are taken as drawn. The rest of that surface and all other surfaces are still
            // compared.
            if (enabled && !c.exactWithDriver) {
                // Only where the rectangle's pixels come from is the driver's own.
                Picture drawn = Snapshot(ids[c.dst]);
                for (int32_t y = r.dst.top; y < r.dst.bottom; ++y)
                    for (int32_t x = r.dst.left; x < r.dst.right; ++x) expected[c.dst].Set(x, y, drawn.Get(x, y));
            }
            for (int t = 0; t < kTargets; ++t) EXPECT_EQ(Snapshot(ids[t]).bytes, expected[t].bytes) << "surface " << t;
        }
    }
}

// The ROP3 codes are named by their truth tables: with source 0xCC and
// destination 0xAA in every byte, each operation leaves its own index.
TEST_P(RuntimeBltTest, EachRasterOperationLeavesItsIndexOverCCAndAA) {
    // Eleven operations. With A all 0xAA and B all 0xCC, each leaves its code's index byte, rop >>
    // 16, in every byte; SRCCOPY, for one, leaves 0xCC, the source itself.
    const uint32_t rops[] = {BLACKNESS, NOTSRCERASE, NOTSRCCOPY, SRCERASE, DSTINVERT, SRCINVERT,
                             SRCAND,    MERGEPAINT,  SRCCOPY,    SRCPAINT, WHITENESS};
    SurfaceInfo info = dd.Describe(ids[A]);
    // The fill counts bytes, not pixels, so every byte of every pixel holds the same value at any
    // depth.
    size_t bytes = size_t{info.width} * info.height * (Bpp() / 8);
    for (bool enabled : {true, false}) {
        dd.SetDriverEnabled(enabled);
        for (uint32_t rop : rops) {
            SCOPED_TRACE(testing::Message() << std::hex << rop << (enabled ? " with the driver" : " in software"));
            ASSERT_EQ(dd.WritePixels(ids[A], std::vector<uint8_t>(bytes, 0xAA)), DD_OK);
            ASSERT_EQ(dd.WritePixels(ids[B], std::vector<uint8_t>(bytes, 0xCC)), DD_OK);
            // DirectDraw's software does three of them; the driver all.
            bool done = enabled || rop == SRCCOPY || rop == BLACKNESS || rop == WHITENESS;
            // Refused without the driver, the blit leaves A at 0xAA.
            ASSERT_EQ(dd.Blt(ids[A], nullptr, ids[B], nullptr, DDBLT_ROP | DDBLT_WAIT, {rop}),
                      done ? DD_OK : DDERR_NORASTEROPHW);
            EXPECT_EQ(dd.ReadPixels(ids[A]), std::vector<uint8_t>(bytes, done ? static_cast<uint8_t>(rop >> 16) : 0xAA));
        }
    }
}

// A request the runtime must refuse before drawing, with the error it must give; rectangles are
// read as in BltCase.
struct Refusal {
    const char* name;
    RuntimeTest::Target dst;
    RuntimeTest::Target src;
    Rect dstRect;  // empty: none passed
    Rect srcRect;
    uint32_t flags;
    uint32_t rop;
    uint32_t expected;
};

// Bounds are A's 64x48, so right 65 and bottom 49 lie one past. For blits an empty or inverted
// rectangle is invalid, unlike for Lock. The two PatternRop codes are refused with
// DDERR_NORASTEROPHW with or without a source.
const Refusal kRefusals[] = {
    {"DestinationRectPastTheRightEdge", T::A, T::B, {10, 0, 65, 10}, {}, DDBLT_ROP, SRCCOPY, DDERR_INVALIDRECT},
    {"DestinationRectPastTheBottom", T::A, T::None, {0, 40, 10, 49}, {}, DDBLT_COLORFILL, 0, DDERR_INVALIDRECT},
    {"NegativeDestinationRect", T::A, T::None, {-1, 0, 10, 10}, {}, DDBLT_COLORFILL, 0, DDERR_INVALIDRECT},
    {"EmptyDestinationRect", T::A, T::B, {5, 5, 5, 9}, {}, DDBLT_ROP, SRCCOPY, DDERR_INVALIDRECT},
    {"InvertedDestinationRect", T::A, T::None, {5, 9, 8, 2}, {}, DDBLT_COLORFILL, 0, DDERR_INVALIDRECT},
    {"SourceRectOutsideTheSource", T::A, T::Small, {0, 0, 8, 8}, {10, 6, 18, 14}, DDBLT_ROP, SRCCOPY,
     DDERR_INVALIDRECT},
    {"DestroyedDestination", T::Gone, T::B, {}, {}, DDBLT_ROP, SRCCOPY, DDERR_INVALIDOBJECT},
    {"DestroyedSource", T::A, T::Gone, {}, {}, DDBLT_ROP, SRCCOPY, DDERR_INVALIDOBJECT},
    {"NoDestination", T::None, T::B, {}, {}, DDBLT_ROP, SRCCOPY, DDERR_INVALIDOBJECT},
    {"CopyWithoutASource", T::A, T::None, {}, {}, DDBLT_ROP, SRCCOPY, DDERR_INVALIDOBJECT},
    {"UnknownFlag", T::A, T::B, {}, {}, DDBLT_ROP | 0x2, SRCCOPY, DDERR_INVALIDPARAMS},
    {"FillAndRopTogether", T::A, T::B, {}, {}, DDBLT_ROP | DDBLT_COLORFILL, SRCCOPY, DDERR_INVALIDPARAMS},
    {"NoOperationAndNoSource", T::A, T::None, {}, {}, DDBLT_WAIT, 0, DDERR_INVALIDPARAMS},
    {"KeyedFill", T::A, T::None, {}, {}, DDBLT_COLORFILL | DDBLT_KEYDESTOVERRIDE, 0, DDERR_INVALIDPARAMS},
    {"PatternRop", T::A, T::B, {}, {}, DDBLT_ROP, 0x00F00021, DDERR_NORASTEROPHW},
    {"PatternRopWithoutASource", T::A, T::None, {}, {}, DDBLT_ROP, 0x005A0049, DDERR_NORASTEROPHW},
    // What no driver takes, DirectDraw's software does not either.
    {"SrcPaintBetweenSystemSurfaces", T::Sys, T::Sys2, {0, 0, 40, 30}, {}, DDBLT_ROP, SRCPAINT,
     DDERR_NORASTEROPHW},
    {"SrcAndIntoSystemMemory", T::Sys, T::A, {0, 0, 64, 48}, {}, DDBLT_ROP, SRCAND, DDERR_NORASTEROPHW},
    {"DstInvertOfSystemMemory", T::Sys, T::None, {}, {}, DDBLT_ROP, DSTINVERT, DDERR_NORASTEROPHW},
    {"SourceKeyedSrcInvert", T::A, T::B, {2, 2, 50, 40}, {5, 5, 53, 43}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE,
     SRCINVERT, DDERR_NORASTEROPHW},
    {"StretchedNotSrcCopy", T::A, T::Small, {0, 0, 32, 24}, {}, DDBLT_ROP, NOTSRCCOPY, DDERR_NORASTEROPHW},
    // Operations that ignore a source still refuse a bad one given them.
    {"FillGivenASource", T::A, T::B, {}, {}, DDBLT_COLORFILL, 0, DDERR_INVALIDPARAMS},
    {"WhitenessWithAnInvertedSourceRect", T::A, T::B, {}, {5, 9, 8, 2}, DDBLT_ROP, WHITENESS, DDERR_INVALIDRECT},
    {"BlacknessWithANegativeSourceRect", T::A, T::B, {}, {-1, 0, 4, 4}, DDBLT_ROP, BLACKNESS, DDERR_INVALIDRECT},
    {"DstInvertWithAnInvertedSourceRect", T::A, T::B, {}, {9, 5, 2, 8}, DDBLT_ROP, DSTINVERT, DDERR_INVALIDRECT},
};

TEST_P(RuntimeBltTest, RefusalsDrawNothing) {
    for (const Refusal& c : kRefusals) {
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (enabled ? " with the driver" : " in software"));
            dd.SetDriverEnabled(enabled);
            PaintAll();
            std::vector<Picture> before = SnapshotAll();
            // A refusal must add one to refused and nothing to handled, fallback or engine counts,
            // with the driver on or off, and must draw nothing.
            RuntimeCounters was = dd.Counters();
            BltFx fx{c.rop, kFill, kSrcKey, kDstKey};
            EXPECT_EQ(dd.Blt(Id(c.dst), Given(c.dstRect), Id(c.src), Given(c.srcRect), c.flags, fx), c.expected);
            RuntimeCounters now = dd.Counters();
            EXPECT_EQ(now.refused, was.refused + 1);
            EXPECT_EQ(now.driverHandled, was.driverHandled);
            EXPECT_EQ(now.fallback, was.fallback);
            EXPECT_EQ(now.engineOperations, was.engineOperations);
            for (int t = 0; t < kTargets; ++t) EXPECT_EQ(Snapshot(ids[t]).bytes, before[t].bytes) << "surface " << t;
        }
    }
}

TEST_P(RuntimeBltTest, UnknownSurfacesAreInvalidObjectsEverywhere) {
    Rect r{0, 0, 1, 1};
    uint32_t address = 0;
    // The destroyed id, 0 and 0x7777; each must be refused by every entry point and described as
    // width 0.
    for (SurfaceId id : {gone, SurfaceId{0}, SurfaceId{0x7777}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(dd.Destroy(id), DDERR_INVALIDOBJECT);
        EXPECT_EQ(dd.Blt(id, &r, ids[B], &r, DDBLT_ROP, {}), DDERR_INVALIDOBJECT);
        EXPECT_EQ(dd.Lock(id, nullptr, 0, &address), DDERR_INVALIDOBJECT);
        EXPECT_EQ(dd.Unlock(id), DDERR_INVALIDOBJECT);
        EXPECT_EQ(dd.GetBltStatus(id, DDGBS_ISBLTDONE), DDERR_INVALIDOBJECT);
        EXPECT_EQ(dd.GetFlipStatus(id, DDGFS_ISFLIPDONE), DDERR_INVALIDOBJECT);
        EXPECT_EQ(dd.WritePixels(id, {}), DDERR_INVALIDOBJECT);
        EXPECT_TRUE(dd.ReadPixels(id).empty());
        EXPECT_FALSE(dd.Exists(id));
        EXPECT_EQ(dd.Describe(id).width, 0u);
    }
    // A destroyed surface given as the source is refused the same way.
    EXPECT_EQ(dd.Blt(ids[A], &r, gone, &r, DDBLT_ROP, {}), DDERR_INVALIDOBJECT);
}

// A copy, a fill and a keyed self-copy among system-memory surfaces, with the driver on and off;
// the register counters must not move.
TEST_P(RuntimeBltTest, SystemMemoryBlitsNeverTouchTheBoard) {
    for (bool enabled : {true, false}) {
        dd.SetDriverEnabled(enabled);
        uint64_t reads = system.Board().RegisterReads(), writes = system.Board().RegisterWrites();
        Rect small{0, 0, 20, 15};
        EXPECT_EQ(dd.Blt(ids[Sys], nullptr, ids[Sys2], nullptr, DDBLT_ROP, {}), DD_OK);
        EXPECT_EQ(dd.Blt(ids[Sys2], &small, 0, nullptr, DDBLT_COLORFILL, {}), DD_OK);
        EXPECT_EQ(dd.Blt(ids[Sys2], nullptr, ids[Sys2], &small, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, {}), DD_OK);
        EXPECT_EQ(system.Board().RegisterReads(), reads);
        EXPECT_EQ(system.Board().RegisterWrites(), writes);
    }
}

// Names the instances 8bpp, 16bpp and 32bpp after the parameter.
INSTANTIATE_TEST_SUITE_P(RuntimeDepths, RuntimeBltTest, ::testing::Values(8u, 16u, 32u),
                         [](const auto& info) { return std::to_string(info.param) + "bpp"; });

class RuntimeSurfaceTest : public RuntimeTest {};

TEST_P(RuntimeSurfaceTest, SurfacesComeFromTheirHeapsAndGoBack) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "with the driver" : "in software");
        dd.SetDriverEnabled(enabled);
        // Heap counts are taken before this round's surfaces, so the checks at the end cover only
        // what the round added.
        uint32_t videoBlocks = system.VideoHeap().LiveBlocks();
        uint32_t globalBlocks = system.Kernel32().SystemHeap().LiveBlocks();
        uint32_t records = system.RecordHeap().LiveBlocks();
        struct Shape {
            uint32_t width, height;
            Placement placement;
        };
        const Shape shapes[] = {{1, 1, Placement::Video}, {33, 10, Placement::Video}, {100, 50, Placement::Video},
                                {7, 3, Placement::System}, {100, 50, Placement::System}};
        std::vector<SurfaceId> made;
        for (const Shape& shape : shapes) {
            SurfaceId id = 0;
            ASSERT_EQ(dd.CreateSurface(shape.width, shape.height, shape.placement, &id), DD_OK);
            SurfaceInfo info = dd.Describe(id);
            EXPECT_EQ(info.width, shape.width);
            EXPECT_EQ(info.placement, shape.placement);
            // The pitch may exceed width times pixel bytes, but not fall short of it.
            EXPECT_GE(static_cast<uint32_t>(info.pitch), shape.width * (Bpp() / 8));
            if (shape.placement == Placement::Video) {
                EXPECT_EQ(info.caps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
                EXPECT_GE(info.address, system.Display().FreeVideoStart());
                // The end is computed in 64 bits, so pitch times height cannot wrap before the
                // comparison.
                EXPECT_LE(info.address + uint64_t{static_cast<uint32_t>(info.pitch)} * info.height, system.Display().FreeVideoEnd());
                EXPECT_EQ(info.address % 16, 0u);
            } else {
                EXPECT_EQ(info.caps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
            }
            made.push_back(id);
        }
        // Every surface keeps its own pixels: no two images overlap.
        for (size_t i = 0; i < made.size(); ++i) {
            SurfaceInfo info = dd.Describe(made[i]);
            // All images are written before any is read back, so an image that overlaps another
            // would have changed it.
            ASSERT_EQ(dd.WritePixels(made[i], RandomPicture(info.width, info.height, Bpp(), 7 + i).bytes), DD_OK);
        }
        for (size_t i = 0; i < made.size(); ++i) {
            SurfaceInfo info = dd.Describe(made[i]);
            EXPECT_EQ(dd.ReadPixels(made[i]), RandomPicture(info.width, info.height, Bpp(), 7 + i).bytes);
        }
        for (SurfaceId id : made) EXPECT_EQ(dd.Destroy(id), DD_OK);
        // A second destroy must be refused, showing the first removed the id.
        for (SurfaceId id : made) EXPECT_EQ(dd.Destroy(id), DDERR_INVALIDOBJECT);
        EXPECT_EQ(system.VideoHeap().LiveBlocks(), videoBlocks);
        EXPECT_EQ(system.Kernel32().SystemHeap().LiveBlocks(), globalBlocks);
        EXPECT_EQ(system.RecordHeap().LiveBlocks(), records);
    }
}

TEST_P(RuntimeSurfaceTest, OutOfVideoMemoryLeavesNothingBehind) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "with the driver" : "in software");
        dd.SetDriverEnabled(enabled);
        uint32_t videoBlocks = system.VideoHeap().LiveBlocks();
        uint32_t records = system.RecordHeap().LiveBlocks();
        std::vector<SurfaceId> made;
        uint32_t result = DD_OK;
        while (result == DD_OK) {
            // id starts at 0x55 so that the failing call is seen to write 0 into it.
            SurfaceId id = 0x55;
            result = dd.CreateSurface(1000, 200, Placement::Video, &id);
            if (result == DD_OK) made.push_back(id);
            else EXPECT_EQ(id, 0u);
        }
        EXPECT_EQ(result, DDERR_OUTOFVIDEOMEMORY);
        EXPECT_FALSE(made.empty());
        SurfaceId id = 0;
        // A 65535-square request is refused the same way.
        EXPECT_EQ(dd.CreateSurface(0xFFFF, 0xFFFF, Placement::Video, &id), DDERR_OUTOFVIDEOMEMORY);
        for (SurfaceId s : made) EXPECT_EQ(dd.Destroy(s), DD_OK);
        EXPECT_EQ(system.VideoHeap().LiveBlocks(), videoBlocks);
        EXPECT_EQ(system.RecordHeap().LiveBlocks(), records);
    }
}

// DirectDraw's own memory running out, for the pixels of a system-memory
// surface or for either record of any surface, refuses the creation and
// leaves nothing allocated.
TEST_P(RuntimeSurfaceTest, OutOfRecordMemoryIsRefusedAndLeavesNothingBehind) {
    for (Placement placement : {Placement::Video, Placement::System}) {
        for (uint32_t failing : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << (placement == Placement::Video ? "video" : "system")
                                            << " memory, record allocation " << failing << " fails");
            uint32_t records = system.RecordHeap().LiveBlocks();
            uint32_t videoBlocks = system.VideoHeap().LiveBlocks();
            // FailAttempt is given a count from here: the test takes failing as the attempt,
            // numbered from this point, that is made to fail.
            uint64_t attempts = system.RecordHeap().Attempts();
            system.RecordHeap().FailAttempt(failing);
            SurfaceId id = 0x55;
            uint32_t result = dd.CreateSurface(40, 30, placement, &id);
            system.RecordHeap().FailNoMore();
            // A creation that made fewer record attempts than failing never met the failure, so it
            // must have succeeded and is destroyed again.
            if (system.RecordHeap().Attempts() - attempts < failing) {
                // Fewer allocations than that: the creation went through.
                ASSERT_EQ(result, DD_OK);
                ASSERT_EQ(dd.Destroy(id), DD_OK);
            } else {
                EXPECT_EQ(result, DDERR_OUTOFMEMORY);
                EXPECT_EQ(id, 0u);
            }
            EXPECT_EQ(system.RecordHeap().LiveBlocks(), records);
            EXPECT_EQ(system.VideoHeap().LiveBlocks(), videoBlocks);
        }
    }
    SurfaceId id = 0;
    // Asked after FailNoMore, a creation must succeed, so the heap is not left failing.
    EXPECT_EQ(dd.CreateSurface(40, 30, Placement::System, &id), DD_OK) << "the memory is usable again";
}

// With no rectangle, Lock returns the surface's address; with {3, 2, ...} it returns address + 2 *
// pitch + 3 * pixel bytes. At 16 bits and a pitch of 128 that is address + 262.
TEST_P(RuntimeSurfaceTest, LockPointsAtTheRectangle) {
    for (bool enabled : {true, false}) {
        dd.SetDriverEnabled(enabled);
        for (Target t : {A, Sys}) {
            SCOPED_TRACE(std::string(t == A ? "video" : "system") + (enabled ? " with the driver" : " in software"));
            SurfaceInfo info = dd.Describe(ids[t]);
            Rect r{3, 2, 9, 7};
            uint32_t whole = 0, address = 0;
            ASSERT_EQ(dd.Lock(ids[t], nullptr, DDLOCK_WAIT, &whole), DD_OK);
            EXPECT_EQ(whole, info.address);
            ASSERT_EQ(dd.Unlock(ids[t]), DD_OK);
            ASSERT_EQ(dd.Lock(ids[t], &r, DDLOCK_WAIT, &address), DD_OK);
            EXPECT_EQ(address, info.address + 2 * info.pitch + 3 * (Bpp() / 8));
            *system.At<uint8_t>(address) = 0x5D;
            EXPECT_EQ(dd.Unlock(ids[t]), DD_OK);
            // In ReadPixels the same pixel sits at (2 * width + 3) * pixel bytes, because its rows
            // are packed to width and not to the pitch.
            EXPECT_EQ(dd.ReadPixels(ids[t])[(2 * info.width + 3) * (Bpp() / 8)], 0x5D);

            // {60, 40, 65, 48} runs one past the width of 64 that A and Sys share.
            Rect outside{60, 40, 65, 48};
            EXPECT_EQ(dd.Lock(ids[t], &outside, DDLOCK_WAIT, &address), DDERR_INVALIDPARAMS);
            EXPECT_EQ(dd.Lock(ids[t], nullptr, 0x80, &address), DDERR_INVALIDPARAMS);
        }
    }
}

// Lock's answers as DirectDraw gives them: an empty rectangle locks at its
// corner, a rectangle that is not one is a bad parameter, a surface is
// locked once until it is unlocked, and Unlock knows what is locked.
TEST_P(RuntimeSurfaceTest, LockAnswersAsDirectDrawDoes) {
    struct Case {
        const char* name;
        Rect rect;
        uint32_t expected;
    };
    // Lock accepts an empty rectangle inside the surface, even at the far corner {64, 48, 64, 48},
    // and refuses any rectangle reaching past an edge, empty or not.
    const Case cases[] = {
        {"EmptyAcross", {60, 40, 60, 48}, DD_OK},
        {"EmptyDown", {3, 48, 9, 48}, DD_OK},
        {"EmptyAtTheFarCorner", {64, 48, 64, 48}, DD_OK},
        {"OnePixel", {63, 47, 64, 48}, DD_OK},
        {"Inverted", {9, 2, 3, 7}, DDERR_INVALIDPARAMS},
        {"UpsideDown", {3, 7, 9, 2}, DDERR_INVALIDPARAMS},
        {"NegativeLeft", {-1, 0, 4, 4}, DDERR_INVALIDPARAMS},
        {"NegativeTop", {0, -3, 4, 4}, DDERR_INVALIDPARAMS},
        {"PastTheRight", {60, 0, 65, 4}, DDERR_INVALIDPARAMS},
        {"PastTheBottom", {0, 40, 4, 49}, DDERR_INVALIDPARAMS},
        {"EmptyButOutside", {70, 0, 70, 4}, DDERR_INVALIDPARAMS},
    };
    for (bool enabled : {true, false}) {
        dd.SetDriverEnabled(enabled);
        for (Target t : {A, Sys}) {
            SurfaceInfo info = dd.Describe(ids[t]);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (t == A ? " in video memory" : " in system memory") +
                             (enabled ? " with the driver" : " in software"));
                // address starts at 0 each time, and a refused lock is counted once as refused.
                uint32_t address = 0;
                RuntimeCounters was = dd.Counters();
                ASSERT_EQ(dd.Lock(ids[t], &c.rect, DDLOCK_WAIT, &address), c.expected);
                if (c.expected != DD_OK) {
                    EXPECT_EQ(dd.Counters().refused, was.refused + 1);
                    EXPECT_EQ(dd.Unlock(ids[t]), DDERR_NOTLOCKED) << "a refused lock holds nothing";
                    continue;
                }
                EXPECT_EQ(address, info.address + c.rect.top * info.pitch + c.rect.left * (Bpp() / 8));
                uint32_t again = 0;
                // A second lock is refused with or without DDLOCK_WAIT while the first is held.
                EXPECT_EQ(dd.Lock(ids[t], nullptr, DDLOCK_WAIT, &again), DDERR_SURFACEBUSY);
                EXPECT_EQ(dd.Lock(ids[t], &c.rect, 0, &again), DDERR_SURFACEBUSY);
                EXPECT_EQ(dd.Unlock(ids[t]), DD_OK);
                EXPECT_EQ(dd.Unlock(ids[t]), DDERR_NOTLOCKED);
            }
        }
    }
    // Destroyed while locked: the lock goes with it.
    uint32_t address = 0;
    // Small is destroyed while locked; the unlock after it finds no surface at all rather than no
    // lock.
    ASSERT_EQ(dd.Lock(ids[Small], nullptr, DDLOCK_WAIT, &address), DD_OK);
    ASSERT_EQ(dd.Destroy(ids[Small]), DD_OK);
    EXPECT_EQ(dd.Unlock(ids[Small]), DDERR_INVALIDOBJECT);
}

// A mode change ends the locks on the memory it takes: on the old chain and
// on every video-memory surface; a system-memory surface stays locked. Each
// application locks the display's surfaces for itself, and its locks end
// with it.
TEST_P(RuntimeSurfaceTest, LocksEndWithTheMemoryTheyPointInto) {
    uint32_t address = 0;
    // Locks on a video surface, a system surface and the primary are held before a second
    // application opens.
    for (Target t : {A, Sys, Front}) ASSERT_EQ(dd.Lock(ids[t], nullptr, DDLOCK_WAIT, &address), DD_OK);
    std::unique_ptr<DriverModule> process = driver->NewProcess();
    {
        // A second DirectDraw on another process of the driver. It may lock the primary the first
        // one holds, but not twice, and its lock ends when it goes out of scope.
        DirectDraw second(dd, *process);
        ASSERT_EQ(second.Initialize(), DD_OK);
        EXPECT_EQ(second.Lock(dd.Primary(), nullptr, DDLOCK_WAIT, &address), DD_OK) << "its own lock";
        EXPECT_EQ(second.Lock(dd.Primary(), nullptr, DDLOCK_WAIT, &address), DDERR_SURFACEBUSY);
    }
    EXPECT_EQ(dd.Lock(ids[Front], nullptr, DDLOCK_WAIT, &address), DDERR_SURFACEBUSY) << "the owner's still holds";

    // Setting the same mode again is still a mode change: it takes A's memory and replaces the
    // chain.
    ASSERT_EQ(dd.SetModeAndChain({160, 120, Bpp(), 1}), DD_OK);
    EXPECT_EQ(dd.Unlock(ids[A]), DDERR_SURFACELOST);
    EXPECT_EQ(dd.Unlock(ids[Front]), DDERR_INVALIDOBJECT) << "the old chain is gone";
    EXPECT_EQ(dd.Lock(dd.Primary(), nullptr, DDLOCK_WAIT, &address), DD_OK) << "the new chain is not locked";
    EXPECT_EQ(dd.Unlock(dd.Primary()), DD_OK);
    EXPECT_EQ(dd.Lock(ids[Sys], nullptr, DDLOCK_WAIT, &address), DDERR_SURFACEBUSY);
    EXPECT_EQ(dd.Unlock(ids[Sys]), DD_OK);
    ASSERT_EQ(dd.Restore(ids[A]), DD_OK);
    EXPECT_EQ(dd.Unlock(ids[A]), DDERR_NOTLOCKED) << "restored unlocked";
    EXPECT_EQ(dd.Lock(ids[A], nullptr, DDLOCK_WAIT, &address), DD_OK);
    EXPECT_EQ(dd.Unlock(ids[A]), DD_OK);
}

TEST_P(RuntimeSurfaceTest, FlipPassesTheChainsMemoryAlong) {
    ASSERT_EQ(dd.Flip(DDFLIP_WAIT), DD_OK);  // the one-back-buffer chain flips too
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "with the driver" : "in software");
        dd.SetDriverEnabled(enabled);
        ASSERT_EQ(dd.SetModeAndChain({96, 64, Bpp(), 2}), DD_OK);
        // A primary and two back buffers; there is no third back buffer.
        SurfaceId chain[] = {dd.Primary(), dd.BackBuffer(1), dd.BackBuffer(2)};
        EXPECT_EQ(dd.BackBuffer(3), 0u);
        EXPECT_EQ(dd.Describe(chain[0]).caps,
                  DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP);
        EXPECT_EQ(dd.Describe(chain[1]).caps, DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY);
        std::vector<uint8_t> pixels[3];
        uint32_t address[3];
        for (int i = 0; i < 3; ++i) {
            pixels[i] = RandomPicture(96, 64, Bpp(), 30 + i).bytes;
            ASSERT_EQ(dd.WritePixels(chain[i], pixels[i]), DD_OK);
            address[i] = dd.Describe(chain[i]).address;
        }
        uint64_t handled = dd.Counters().driverHandled;
        // Surface i takes the address and pixels surface i + 1 had, wrapping, so the primary gets
        // the first back buffer's image and the last back buffer gets the old primary's.
        ASSERT_EQ(dd.Flip(DDFLIP_WAIT), DD_OK);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dd.Describe(chain[i]).address, address[(i + 1) % 3]);
            EXPECT_EQ(dd.ReadPixels(chain[i]), pixels[(i + 1) % 3]);
        }
        if (dd.Counters().driverHandled > handled) {
            // When the driver handled the flip, the board shows the new primary's image:
            // address[1] as an offset from the video base.
            EXPECT_EQ(system.Board().Peek(sim::reg::DISPLAY_START), address[1] - system.Machine().VideoBase());
        }
        EXPECT_EQ(dd.Flip(0x2), DDERR_INVALIDPARAMS);
    }
    ASSERT_EQ(dd.SetModeAndChain({96, 64, Bpp(), 0}), DD_OK);
    // With no back buffers there is nothing to flip to, and the flip status query is refused the
    // same way.
    EXPECT_EQ(dd.Flip(DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    EXPECT_EQ(dd.GetFlipStatus(dd.Primary(), DDGFS_ISFLIPDONE), DDERR_NOTFLIPPABLE);
}

// A mode change takes every video-memory image (the driver gives back what
// it holds) and keeps the records as lost surfaces; system-memory surfaces
// keep their pixels and their format. A mode the board cannot show changes
// nothing.
TEST_P(RuntimeSurfaceTest, SetDisplayModeLosesVideoSurfacesAndKeepsSystemOnes) {
    SurfaceId extra = 0;
    ASSERT_EQ(dd.CreateSurface(30, 30, Placement::Video, &extra), DD_OK);
    // The refused modes are 24 bits, a width of 0x10000, and 4096x4096 at 32 bits. After them
    // extra is not lost and the primary is still 160 wide, so nothing changed.
    EXPECT_EQ(dd.SetModeAndChain({160, 120, 24, 0}), DDERR_INVALIDMODE);
    EXPECT_EQ(dd.SetModeAndChain({0x10000, 1, Bpp(), 0}), DDERR_INVALIDMODE);
    EXPECT_EQ(dd.SetModeAndChain({4096, 4096, 32, 0}), DDERR_INVALIDMODE) << "more than video memory";
    EXPECT_FALSE(dd.Describe(extra).lost);
    EXPECT_EQ(dd.Describe(dd.Primary()).width, 160u);
    const std::vector<uint8_t> kept = RandomPicture(64, 48, Bpp(), 5).bytes;
    ASSERT_EQ(dd.WritePixels(ids[Sys], kept), DD_OK);

    SurfaceId oldPrimary = dd.Primary();
    // A depth other than the test's own, so system surfaces are seen to keep theirs.
    const uint32_t otherBpp = Bpp() == 32 ? 8 : 32;
    ASSERT_EQ(dd.SetModeAndChain({128, 96, otherBpp, 0}), DD_OK);
    EXPECT_FALSE(dd.Exists(oldPrimary));
    // Lost surfaces keep their records but have no pixels to read.
    for (SurfaceId id : {extra, ids[A]}) {
        EXPECT_TRUE(dd.Describe(id).lost);
        EXPECT_TRUE(dd.ReadPixels(id).empty());
    }
    EXPECT_FALSE(dd.Describe(ids[Sys]).lost);
    EXPECT_EQ(dd.Describe(ids[Sys]).bpp, Bpp());
    EXPECT_EQ(dd.ReadPixels(ids[Sys]), kept);
    SurfaceInfo primary = dd.Describe(dd.Primary());
    EXPECT_EQ(primary.width, 128u);
    EXPECT_EQ(primary.height, 96u);
    EXPECT_EQ(primary.bpp, otherBpp);
    EXPECT_EQ(static_cast<uint32_t>(primary.pitch), system.Display().Pitch());
    EXPECT_EQ(primary.address, system.Display().BufferAddress(0));
    EXPECT_EQ(dd.BackBuffer(1), 0u);
    // No video block remains: the old chain and the images of the lost surfaces are all given
    // back.
    EXPECT_EQ(system.VideoHeap().LiveBlocks(), 0u);
    EXPECT_EQ(system.Kernel32().SystemHeap().LiveBlocks(), globalBlocksAtStart) << "the driver freed its records";
    EXPECT_EQ(dd.Counters().lifecycle.surfacesLost, 4u) << "A, B, Small and extra; the old chain was given back";
}

// A lost surface comes back only in the display mode it was made in, width,
// height and depth alike; in any other it stays lost and keeps its format.
TEST_P(RuntimeSurfaceTest, RestoreOnlyInTheModeTheSurfaceWasMadeIn) {
    // Each other mode differs from the surfaces' own in at least one of depth, height or width.
    const uint32_t otherBpp = Bpp() == 32 ? 8 : 32;
    const DisplayMode others[] = {{128, 96, otherBpp, 0}, {128, 120, Bpp(), 1}, {160, 96, Bpp(), 1}};
    for (const DisplayMode& other : others) {
        SCOPED_TRACE(testing::Message() << other.width << " x " << other.height << " x " << other.bpp);
        ASSERT_EQ(dd.SetModeAndChain(other), DD_OK);
        RuntimeCounters was = dd.Counters();
        uint32_t videoBlocks = system.VideoHeap().LiveBlocks();
        // A restore in the wrong mode is counted as refused, not as a restore, and takes no video
        // memory.
        EXPECT_EQ(dd.Restore(ids[A]), DDERR_WRONGMODE);
        EXPECT_TRUE(dd.Describe(ids[A]).lost);
        EXPECT_EQ(dd.Describe(ids[A]).bpp, Bpp());
        EXPECT_EQ(dd.Counters().refused, was.refused + 1);
        EXPECT_EQ(dd.Counters().lifecycle.restores, was.lifecycle.restores);
        EXPECT_EQ(system.VideoHeap().LiveBlocks(), videoBlocks) << "no memory taken";
        // A lost surface refuses a fill with DDERR_SURFACELOST.
        EXPECT_EQ(dd.Blt(ids[A], nullptr, 0, nullptr, DDBLT_COLORFILL, {}), DDERR_SURFACELOST);
    }
    // Its own mode again, with another count of back buffers: that is no part of the mode.
    ASSERT_EQ(dd.SetModeAndChain({160, 120, Bpp(), 2}), DD_OK);
    // Restored in its own mode, the surface comes back with zeroed pixels: the restore gives
    // memory, not the old image.
    EXPECT_EQ(dd.Restore(ids[A]), DD_OK);
    EXPECT_FALSE(dd.Describe(ids[A]).lost);
    SurfaceInfo a = dd.Describe(ids[A]);
    EXPECT_EQ(dd.ReadPixels(ids[A]), std::vector<uint8_t>(size_t{a.width} * a.height * (Bpp() / 8), 0));
    // A surface made in the new mode belongs to it.
    SurfaceId made = 0;
    ASSERT_EQ(dd.SetModeAndChain({128, 96, otherBpp, 0}), DD_OK);
    // made belongs to the 128x96 mode at the other depth. It is restored only once that mode
    // returns, while A is restored in its own.
    ASSERT_EQ(dd.CreateSurface(8, 8, Placement::Video, &made), DD_OK);
    ASSERT_EQ(dd.SetModeAndChain({160, 120, Bpp(), 0}), DD_OK);
    EXPECT_EQ(dd.Restore(made), DDERR_WRONGMODE);
    EXPECT_EQ(dd.Restore(ids[A]), DD_OK);
    ASSERT_EQ(dd.SetModeAndChain({128, 96, otherBpp, 0}), DD_OK);
    EXPECT_EQ(dd.Restore(made), DD_OK);
    EXPECT_EQ(dd.Describe(made).bpp, otherBpp);
}

// With the driver disabled the runtime cannot see a vertical blank. An invalid flags value is
// still a bad parameter, not unsupported.
TEST_P(RuntimeSurfaceTest, WithoutTheDriverNoVerticalBlankCanBeSeen) {
    dd.SetDriverEnabled(false);
    bool inBlank = true;
    EXPECT_EQ(dd.WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd.GetVerticalBlankStatus(&inBlank), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd.WaitForVerticalBlank(0x3), DDERR_INVALIDPARAMS);
}

INSTANTIATE_TEST_SUITE_P(RuntimeDepths, RuntimeSurfaceTest, ::testing::Values(8u, 16u, 32u),
                         [](const auto& info) { return std::to_string(info.param) + "bpp"; });

// --- With a scripted driver ---------------------------------------------------

// Publishes the tables and capabilities it is told to and answers each
// callback with a handler (not handled when there is none), logging every call.
class ScriptedDriver : public DriverModule {
public:
    // Distinct codes published in the callback tables as code addresses; the runtime hands them
    // back to Call, which finds the handler by them.
    enum : uint32_t {
        kCreateSurface = 0xF1000010,
        kWaitForVerticalBlank,
        kCanCreateSurface,
        kDestroySurface,
        kFlip,
        kLock,
        kBlt,
        kGetBltStatus,
        kGetFlipStatus,
    };
    using Handler = std::function<uint32_t(uint32_t record)>;

    explicit ScriptedDriver(HostSystem& system) : system_(system) {}
    void Load() override {}
    // Throws, so the scripted driver cannot stand behind a second DirectDraw.
    std::unique_ptr<DriverModule> NewProcess() override {
        throw std::logic_error("the scripted driver serves one application");
    }
    uint32_t Entry(uint32_t) override { return 1; }
    uint32_t ModuleHandle() const override { return 0x10000000; }
    // Answers 0 when refuseInit is set, before writing anything. Otherwise it maps the segmented
    // pointer to a flat address and fills the DriverData found there: both callback tables, and
    // HAL info pointing into the same block with the published capabilities.
    uint32_t DriverInit(uint32_t segmented) override {
        if (refuseInit) return 0;
        uint32_t address = system_.Kernel32().MapSLFix(segmented);
        DriverData& data = *system_.At<DriverData>(address);
        // Empty entries carry no code. The flags words mark which entries are published, as
        // NoBltCallback shows by clearing DDHAL_SURFCB32_BLT.
        data.ddCallbacks = {40, ddFlags, 0, kCreateSurface, {}, kWaitForVerticalBlank, kCanCreateSurface, {}};
        data.surfaceCallbacks = {64, surfaceFlags, kDestroySurface, kFlip, 0, kLock, 0, kBlt, {}, kGetBltStatus,
                                 kGetFlipStatus, {}};
        DDHALINFO& hal = data.halInfo;
        hal.dwSize = sizeof(DDHALINFO);
        // The table pointers are flat addresses within the same block, found by offsetof.
        hal.lpDDCallbacks = address + offsetof(DriverData, ddCallbacks);
        hal.lpDDSurfaceCallbacks = address + offsetof(DriverData, surfaceCallbacks);
        // The runtime's own placements honour this alignment, as the creation test checks with
        // address % 16.
        hal.vmiData.dwOffscreenAlign = 16;
        hal.ddCaps.dwCaps = caps;
        hal.ddCaps.dwCKeyCaps = ckeyCaps;
        hal.ddCaps.dwFXCaps = fxCaps;
        std::copy(std::begin(rops), std::end(rops), hal.ddCaps.dwRops);
        return 1;
    }
    // Logs the code before dispatching, so calls records every request, handled or not. A code
    // with no handler returns DDHAL_DRIVER_NOTHANDLED and leaves the record as it was.
    uint32_t Call(uint32_t code, uint32_t record) override {
        calls.push_back(code);
        auto it = handlers.find(code);
        return it == handlers.end() ? DDHAL_DRIVER_NOTHANDLED : it->second(record);
    }
    size_t CallsTo(uint32_t code) const { return std::count(calls.begin(), calls.end(), code); }

    // What DriverInit publishes: by default everything the real driver does.
    bool refuseInit = false;  // answers 0, as a driver that cannot serve the mode
    // Words published as they are; the routes clear single bits from them to withdraw one promise
    // at a time.
    uint32_t ddFlags = 0x32;
    uint32_t surfaceFlags = 0x32B;
    uint32_t caps = 0x04000640 | DDCAPS_COLORKEY | DDCAPS_COLORKEYHWASSIST;
    uint32_t ckeyCaps = DDCKEYCAPS_SRCBLT | DDCKEYCAPS_DESTBLT;
    uint32_t fxCaps = 0x0003C000;
    // The raster-operation bitmap: one bit per ROP3 index in eight 32-bit words.
    uint32_t rops[8] = {kRopSet[0], kRopSet[1], kRopSet[2], kRopSet[3],
                        kRopSet[4], kRopSet[5], kRopSet[6], kRopSet[7]};
    std::map<uint32_t, Handler> handlers;
    std::vector<uint32_t> calls;

private:
    HostSystem& system_;
};

class RuntimeRoutingTest : public ::testing::Test {
protected:
    // publish runs before Initialize, since DriverInit reads these fields then. Makes a 128x96,
    // 16-bit mode with one back buffer, video surfaces a and b of 32x24, small of 8x6 and sys of
    // 32x24 in system memory. Clears the log so each test sees only its own calls.
    void Start(void (*publish)(ScriptedDriver&) = nullptr) {
        if (publish != nullptr) publish(driver);
        ASSERT_EQ(dd.Initialize(), DD_OK);
        ASSERT_EQ(dd.SetModeAndChain({128, 96, 16, 1}), DD_OK);
        for (SurfaceId* id : {&a, &b}) ASSERT_EQ(dd.CreateSurface(32, 24, Placement::Video, id), DD_OK);
        ASSERT_EQ(dd.CreateSurface(8, 6, Placement::Video, &small), DD_OK);
        ASSERT_EQ(dd.CreateSurface(32, 24, Placement::System, &sys), DD_OK);
        driver.calls.clear();
    }
    void TearDown() override { ExpectCleanMachine(system); }

    template <typename R>
    R& Record(uint32_t address) {
        return *system.At<R>(address);
    }
    // The surface a local record stands for, by where its image is.
    uint32_t AddressOf(uint32_t local) {
        // Follows the local record's lpGbl to the global record and returns its fpVidMem, which
        // tests compare with Describe's address.
        return Record<DDRAWI_DDRAWSURFACE_GBL>(Record<DDRAWI_DDRAWSURFACE_LCL>(local).lpGbl).fpVidMem;
    }
    // A handler answering still drawing `busy` times, then DD_OK.
    template <typename R>
    ScriptedDriver::Handler BusyThenDone(int busy, std::function<void(R&)> done = nullptr) {
        // count lives in the mutable lambda, so each installed handler counts its own calls.
        // BusyThenDone(2) answers still drawing twice and then DD_OK, calling done only with the
        // DD_OK answer.
        return [this, busy, done, count = 0](uint32_t record) mutable {
            R& data = Record<R>(record);
            data.ddRVal = count++ < busy ? DDERR_WASSTILLDRAWING : DD_OK;
            if (data.ddRVal == DD_OK && done) done(data);
            return DDHAL_DRIVER_HANDLED;
        };
    }

    HostSystem system;
    ScriptedDriver driver{system};
    DirectDraw dd{system, driver};
    SurfaceId a = 0, b = 0, small = 0, sys = 0;
};

// One routing case: a change to what DriverInit publishes, whether either end is in system memory,
// the rectangles (no source when src.right is 0), whether Blt must reach the driver, and text the
// route reason must contain.
struct Route {
    const char* name;
    void (*publish)(ScriptedDriver&);
    bool toSystem, fromSystem;
    Rect dst, src;  // src empty: no source
    uint32_t flags;
    uint32_t rop;
    bool reachesDriver;
    const char* reason;  // why DirectDraw's software got it, in part
};

// Nothing here installs a Blt handler, so a blit that reaches the driver is not handled and its
// reason is DDHAL_DRIVER_NOTHANDLED; the other reasons name what kept the blit from the driver.
// UnpublishedRop clears bit 6 of word 3 because SRCINVERT's index 0x66 is 102, and 102 = 3 * 32 +
// 6.
const Route kRoutes[] = {
    {"VideoToVideoCopy", nullptr, false, false, {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP, SRCCOPY, true, "DDHAL_DRIVER_NOTHANDLED"},
    {"SystemToVideo", nullptr, false, true, {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP, SRCCOPY, false, "the source is in system memory"},
    {"VideoToSystem", nullptr, true, false, {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP, SRCCOPY, false, "the destination is in system memory"},
    {"ColourFill", nullptr, false, false, {0, 0, 8, 6}, {}, DDBLT_COLORFILL, 0, true, "DDHAL_DRIVER_NOTHANDLED"},
    {"ColourFillWithoutFillCaps", [](ScriptedDriver& d) { d.caps &= ~DDCAPS_BLTCOLORFILL; }, false, false,
     {0, 0, 8, 6}, {}, DDBLT_COLORFILL, 0, false, "lack DDCAPS_BLTCOLORFILL"},
    {"NoBltCaps", [](ScriptedDriver& d) { d.caps &= ~DDCAPS_BLT; }, false, false, {0, 0, 8, 6}, {}, DDBLT_COLORFILL,
     0, false, "lack DDCAPS_BLT"},
    {"NoBltCallback", [](ScriptedDriver& d) { d.surfaceFlags &= ~DDHAL_SURFCB32_BLT; }, false, false, {0, 0, 8, 6},
     {1, 1, 9, 7}, DDBLT_ROP, SRCCOPY, false, "publishes no Blt"},
    {"PublishedRop", nullptr, false, false, {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP, SRCINVERT, true, "DDHAL_DRIVER_NOTHANDLED"},
    {"UnpublishedRop", [](ScriptedDriver& d) { d.rops[3] &= ~(1u << 6); }, false, false, {0, 0, 8, 6},
     {1, 1, 9, 7}, DDBLT_ROP, SRCINVERT, false, "does not publish this raster operation"},
    {"BlacknessAsAPublishedRop", nullptr, false, false, {0, 0, 8, 6}, {}, DDBLT_ROP, BLACKNESS, true, "DDHAL_DRIVER_NOTHANDLED"},
    {"WholeFactorEnlargement", nullptr, false, false, {0, 0, 16, 18}, {0, 0, 8, 6}, DDBLT_ROP, SRCCOPY, true, "DDHAL_DRIVER_NOTHANDLED"},
    {"WholeFactorWithOnlyWholeFactorCaps",
     [](ScriptedDriver& d) { d.fxCaps &= ~(DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY); }, false, false,
     {0, 0, 16, 18}, {0, 0, 8, 6}, DDBLT_ROP, SRCCOPY, true, "DDHAL_DRIVER_NOTHANDLED"},
    {"FractionWithOnlyWholeFactorCaps",
     [](ScriptedDriver& d) { d.fxCaps &= ~(DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY); }, false, false,
     {0, 0, 12, 9}, {0, 0, 8, 6}, DDBLT_ROP, SRCCOPY, false, "do not cover this horizontal scaling"},
    {"FractionalEnlargement", nullptr, false, false, {0, 0, 12, 9}, {0, 0, 8, 6}, DDBLT_ROP, SRCCOPY, true, "DDHAL_DRIVER_NOTHANDLED"},
    {"EnlargementWithoutStretchCaps", [](ScriptedDriver& d) { d.caps &= ~DDCAPS_BLTSTRETCH; }, false, false,
     {0, 0, 16, 12}, {0, 0, 8, 6}, DDBLT_ROP, SRCCOPY, false, "lack DDCAPS_BLTSTRETCH"},
    {"Shrink", nullptr, false, false, {0, 0, 8, 6}, {0, 0, 16, 12}, DDBLT_ROP, SRCCOPY, false, "do not cover this horizontal scaling"},
    {"ShrinkOneAxisOnly", nullptr, false, false, {0, 0, 16, 5}, {0, 0, 8, 6}, DDBLT_ROP, SRCCOPY, false, "do not cover this vertical scaling"},
    {"StretchedSrcInvert", nullptr, false, false, {0, 0, 16, 12}, {0, 0, 8, 6}, DDBLT_ROP, SRCINVERT, false, "a scaled blit with a raster operation other than SRCCOPY"},
    {"SourceKey", nullptr, false, false, {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, SRCCOPY,
     true, "DDHAL_DRIVER_NOTHANDLED"},
    {"DestinationKey", nullptr, false, false, {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP | DDBLT_KEYDESTOVERRIDE,
     SRCCOPY, true, "DDHAL_DRIVER_NOTHANDLED"},
    {"KeyWithoutColourKeyCaps", [](ScriptedDriver& d) { d.caps &= ~DDCAPS_COLORKEY; }, false, false,
     {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, SRCCOPY, false, "lack DDCAPS_COLORKEY"},
    {"DestinationKeyWithoutItsCap", [](ScriptedDriver& d) { d.ckeyCaps &= ~DDCKEYCAPS_DESTBLT; }, false, false,
     {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP | DDBLT_KEYDESTOVERRIDE, SRCCOPY, false, "lack DDCKEYCAPS_DESTBLT"},
    {"BothKeys", nullptr, false, false, {0, 0, 8, 6}, {1, 1, 9, 7},
     DDBLT_ROP | DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE, SRCCOPY, false, "both colour keys at once"},
    {"KeyedStretch", nullptr, false, false, {0, 0, 16, 12}, {0, 0, 8, 6}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE,
     SRCCOPY, false, "a colour key on a scaled copy"},
    {"KeyedSrcInvert", nullptr, false, false, {0, 0, 8, 6}, {1, 1, 9, 7}, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE,
     SRCINVERT, false, "a colour key with a raster operation other than SRCCOPY"},
};

// A DriverInit that fails leaves DirectDraw's record memory as it found it:
// the records made ahead for the object and the primary chain go back.
TEST_F(RuntimeRoutingTest, ADriverInitThatFailsKeepsNoRecords) {
    // A refused DriverInit during Initialize must give back every record it made. During a mode
    // change it also takes the old chain, two surfaces of two records each, and leaves no primary.
    FirstFitHeap& records = system.RecordHeap();
    const uint32_t atStart = records.LiveBlocks();
    driver.refuseInit = true;
    EXPECT_EQ(dd.Initialize(), DDERR_GENERIC);
    EXPECT_EQ(records.LiveBlocks(), atStart);

    driver.refuseInit = false;
    ASSERT_EQ(dd.Initialize(), DD_OK);
    ASSERT_EQ(dd.SetModeAndChain({128, 96, 16, 1}), DD_OK);
    const uint32_t withChain = records.LiveBlocks();
    driver.refuseInit = true;
    EXPECT_EQ(dd.SetModeAndChain({64, 48, 16, 2}), DDERR_GENERIC);
    EXPECT_EQ(records.LiveBlocks(), withChain - 4) << "the old chain's two surfaces of two records each went";
    EXPECT_EQ(dd.Primary(), 0u);
}

TEST_F(RuntimeRoutingTest, OnlyWhatTheCapabilitiesPromiseReachesTheDriver) {
    for (const Route& c : kRoutes) {
        SCOPED_TRACE(c.name);
        // A fresh machine per route, since DriverInit reads the published capabilities once, at
        // Initialize.
        HostSystem machine;
        ScriptedDriver scripted(machine);
        DirectDraw runtime(machine, scripted);
        if (c.publish != nullptr) c.publish(scripted);
        ASSERT_EQ(runtime.Initialize(), DD_OK);
        SurfaceId video[2], inSystem = 0;
        for (SurfaceId& id : video) ASSERT_EQ(runtime.CreateSurface(32, 24, Placement::Video, &id), DD_OK);
        ASSERT_EQ(runtime.CreateSurface(32, 24, Placement::System, &inSystem), DD_OK);
        bool hasSource = c.src.right != 0;
        BltFx fx{c.rop, kFill, kSrcKey, kDstKey};
        RuntimeCounters was = runtime.Counters();
        // The scripted driver declines what it is asked: what DirectDraw's
        // software does not do is then refused.
        bool software = (c.flags & DDBLT_ROP) == 0 || SoftwareDoes(c.rop);
        // Software must do the blit unless a ROP flag names an operation SoftwareDoes refuses;
        // then the runtime answers DDERR_NORASTEROPHW.
        EXPECT_EQ(runtime.Blt(c.toSystem ? inSystem : video[0], &c.dst,
                              hasSource ? (c.fromSystem ? inSystem : video[1]) : 0, hasSource ? &c.src : nullptr,
                              c.flags, fx),
                  software ? DD_OK : DDERR_NORASTEROPHW);
        // A blit reaches Blt at most once; the not-handled answer is not asked again.
        EXPECT_EQ(scripted.CallsTo(ScriptedDriver::kBlt), c.reachesDriver ? 1u : 0u);
        ASSERT_NE(runtime.LastRouteReason(), nullptr);
        EXPECT_NE(std::string(runtime.LastRouteReason()).find(c.reason), std::string::npos) << runtime.LastRouteReason();
        EXPECT_EQ(runtime.Counters().fallback, was.fallback + (software ? 1 : 0)) << "unanswered, done in software";
        EXPECT_EQ(runtime.Counters().refused, was.refused + (software ? 0 : 1));
        // A request the runtime's own checks refuse leaves no reason behind.
        EXPECT_EQ(runtime.Blt(video[0], &c.dst, 0, nullptr, DDBLT_COLORFILL | DDBLT_ROP, fx), DDERR_INVALIDPARAMS);
        EXPECT_EQ(runtime.LastRouteReason(), nullptr);
        ExpectCleanMachine(machine);
    }
}

// The handler copies the Blt record and declines, so each blit is still completed in software
// while the test reads what the driver was given.
TEST_F(RuntimeRoutingTest, TheBltRecordDescribesTheRequest) {
    Start();
    DDHAL_BLTDATA seen{};
    driver.handlers[ScriptedDriver::kBlt] = [&](uint32_t record) {
        seen = Record<DDHAL_BLTDATA>(record);
        return DDHAL_DRIVER_NOTHANDLED;
    };
    Rect dst{2, 3, 10, 9}, src{4, 5, 12, 11};
    ASSERT_EQ(dd.Blt(a, &dst, b, &src, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT, {SRCCOPY, 0, kSrcKey, kDstKey}),
              DD_OK);
    EXPECT_NE(seen.lpDD, 0u);
    EXPECT_EQ(AddressOf(seen.lpDDDestSurface), dd.Describe(a).address);
    EXPECT_EQ(AddressOf(seen.lpDDSrcSurface), dd.Describe(b).address);
    EXPECT_EQ(seen.rDest.left, 2);
    EXPECT_EQ(seen.rDest.bottom, 9);
    EXPECT_EQ(seen.rSrc.left, 4);
    EXPECT_EQ(seen.rSrc.bottom, 11);
    EXPECT_EQ(seen.dwFlags, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT);
    EXPECT_EQ(seen.bltFX.dwROP, SRCCOPY);
    EXPECT_EQ(seen.bltFX.ddckSrcColorkey.dwColorSpaceLowValue, kSrcKey);

    // A fill with no rectangle reaches the driver with the whole 32-wide surface as rDest and no
    // source.
    ASSERT_EQ(dd.Blt(a, nullptr, 0, nullptr, DDBLT_COLORFILL, {SRCCOPY, kFill}), DD_OK);
    EXPECT_EQ(seen.lpDDSrcSurface, 0u);
    EXPECT_EQ(seen.rDest.right, 32);
    EXPECT_EQ(seen.bltFX.dwFillColor, kFill);

    ASSERT_EQ(dd.Blt(a, nullptr, b, nullptr, 0, {}), DD_OK);
    EXPECT_EQ(seen.dwFlags, DDBLT_ROP) << "a blit without an operation is a copy";
    EXPECT_EQ(seen.bltFX.dwROP, SRCCOPY);

    driver.calls.clear();
    dd.SetDriverEnabled(false);
    ASSERT_EQ(dd.Blt(a, nullptr, b, nullptr, DDBLT_ROP, {}), DD_OK);
    EXPECT_EQ(driver.CallsTo(ScriptedDriver::kBlt), 0u);
}

// Still drawing is asked again only while the caller waits; otherwise it is
// the caller's answer.
TEST_F(RuntimeRoutingTest, StillDrawingIsAskedAgainWhileTheCallerWaits) {
    // Each request is run once waiting and once not, with fresh handlers each time. Waiting, the
    // runtime asks three times and succeeds; not waiting, it asks once and returns still drawing.
    Start();
    uint32_t address = 0;
    uint32_t image = dd.Describe(a).address;
    struct Request {
        const char* name;
        uint32_t code;
        std::function<uint32_t(bool wait)> run;
    };
    const Request requests[] = {
        {"Blt", ScriptedDriver::kBlt,
         [&](bool wait) { return dd.Blt(a, nullptr, b, nullptr, DDBLT_ROP | (wait ? DDBLT_WAIT : 0), {}); }},
        {"Lock", ScriptedDriver::kLock,
         [&](bool wait) {
             uint32_t result = dd.Lock(a, nullptr, wait ? DDLOCK_WAIT : 0, &address);
             // A lock that succeeds is undone at once, so the next run can lock again.
             if (result == DD_OK) {
                 EXPECT_EQ(dd.Unlock(a), DD_OK);
             }
             return result;
         }},
        {"Flip", ScriptedDriver::kFlip, [&](bool wait) { return dd.Flip(wait ? DDFLIP_WAIT : 0); }},
    };
    for (const Request& r : requests) {
        for (bool wait : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (wait ? " waiting" : " not waiting"));
            driver.handlers[ScriptedDriver::kBlt] = BusyThenDone<DDHAL_BLTDATA>(2);
            driver.handlers[ScriptedDriver::kLock] =
                BusyThenDone<DDHAL_LOCKDATA>(2, [&](auto& d) { d.lpSurfData = image; });
            driver.handlers[ScriptedDriver::kFlip] = BusyThenDone<DDHAL_FLIPDATA>(2);
            driver.calls.clear();
            EXPECT_EQ(r.run(wait), wait ? DD_OK : DDERR_WASSTILLDRAWING);
            EXPECT_EQ(driver.CallsTo(r.code), wait ? 3u : 1u);
        }
    }
    // Only a lock answered DD_OK returns an address, and that handler set lpSurfData to the image.
    EXPECT_EQ(address, image);
}

// Errors written by a handled call are returned as they stand. They draw nothing and rotate
// nothing, and count as refused and driver-refused, not as handled or fallback.
TEST_F(RuntimeRoutingTest, HandledErrorsReachTheApplicationAsIs) {
    Start();
    driver.handlers[ScriptedDriver::kBlt] = [&](uint32_t record) {
        Record<DDHAL_BLTDATA>(record).ddRVal = E_FAIL;
        return DDHAL_DRIVER_HANDLED;
    };
    driver.handlers[ScriptedDriver::kFlip] = [&](uint32_t record) {
        Record<DDHAL_FLIPDATA>(record).ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    };
    std::vector<uint8_t> before = dd.ReadPixels(a);
    RuntimeCounters was = dd.Counters();
    EXPECT_EQ(dd.Blt(a, nullptr, 0, nullptr, DDBLT_COLORFILL, {SRCCOPY, kFill}), E_FAIL);
    EXPECT_EQ(dd.ReadPixels(a), before);
    uint32_t shown = dd.Describe(dd.Primary()).address;
    EXPECT_EQ(dd.Flip(DDFLIP_WAIT), DDERR_GENERIC);
    EXPECT_EQ(dd.Describe(dd.Primary()).address, shown) << "a failed flip rotates nothing";
    EXPECT_EQ(dd.Counters().fallback, was.fallback);
    // Answered by the driver, and refused: counted as refusals.
    EXPECT_EQ(dd.Counters().driverHandled, was.driverHandled);
    EXPECT_EQ(dd.Counters().refused, was.refused + 2);
    EXPECT_EQ(dd.Counters().driverRefused, was.driverRefused + 2);
}

TEST_F(RuntimeRoutingTest, TheFallbackWaitsUntilTheEngineIsIdle) {
    Start();
    ASSERT_EQ(dd.WritePixels(a, std::vector<uint8_t>(32 * 24 * 2, 0)), DD_OK);
    std::vector<uint16_t> seen;
    // The handler records a's first pixel on each ask, then answers still drawing three times
    // before DD_OK, so software must not draw until the fourth answer.
    driver.handlers[ScriptedDriver::kGetBltStatus] = [&, count = 0](uint32_t record) mutable {
        auto& data = Record<DDHAL_GETBLTSTATUSDATA>(record);
        EXPECT_EQ(data.dwFlags, DDGBS_ISBLTDONE);
        seen.push_back(*system.At<uint16_t>(dd.Describe(a).address));
        data.ddRVal = count++ < 3 ? DDERR_WASSTILLDRAWING : DD_OK;
        return DDHAL_DRIVER_HANDLED;
    };
    ASSERT_EQ(dd.Blt(a, nullptr, 0, nullptr, DDBLT_COLORFILL, {SRCCOPY, 0x4321}), DD_OK);
    EXPECT_EQ(seen, std::vector<uint16_t>(4, 0)) << "asked four times, nothing drawn meanwhile";
    EXPECT_EQ(*system.At<uint16_t>(dd.Describe(a).address), 0x4321);
    // Giving the surfaces back asks again; the question above looks at a surface no longer there.
    driver.handlers.erase(ScriptedDriver::kGetBltStatus);
}

// The driver accepts the creation, sees DirectDraw's guessed pitch, asks for a 5000-byte block
// with DDHAL_PLEASEALLOC_BLOCKSIZE, and declines. The runtime must then allocate at least that
// block itself, 16-aligned, and free it on destroy after telling the driver.
TEST_F(RuntimeRoutingTest, AnUnansweredCreationIsPlacedInTheBlockTheDriverAskedFor) {
    Start();
    driver.handlers[ScriptedDriver::kCanCreateSurface] = [&](uint32_t record) {
        auto& data = Record<DDHAL_CANCREATESURFACEDATA>(record);
        EXPECT_EQ(Record<DDSURFACEDESC>(data.lpDDSurfaceDesc).ddsCaps.dwCaps,
                  DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
        data.ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    };
    driver.handlers[ScriptedDriver::kCreateSurface] = [&](uint32_t record) {
        auto& data = Record<DDHAL_CREATESURFACEDATA>(record);
        EXPECT_EQ(data.dwSCnt, 1u);
        auto& g = Record<DDRAWI_DDRAWSURFACE_GBL>(
            Record<DDRAWI_DDRAWSURFACE_LCL>(Record<uint32_t>(data.lplpSList)).lpGbl);
        EXPECT_EQ(g.lPitch, 32) << "DirectDraw's own guess: 10 pixels of 2 bytes, rounded to 16";
        g.fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
        g.dwBlockSizeX = 5000;
        g.dwBlockSizeY = 1;
        return DDHAL_DRIVER_NOTHANDLED;
    };
    uint64_t bytes = system.VideoHeap().LiveBytes();
    SurfaceId id = 0;
    ASSERT_EQ(dd.CreateSurface(10, 7, Placement::Video, &id), DD_OK);
    EXPECT_EQ(driver.calls, (std::vector<uint32_t>{ScriptedDriver::kCanCreateSurface, ScriptedDriver::kCreateSurface}));
    EXPECT_GE(system.VideoHeap().LiveBytes(), bytes + 5000);
    EXPECT_EQ(dd.Describe(id).address % 16, 0u);
    EXPECT_EQ(dd.Describe(id).pitch, 32);
    ASSERT_EQ(dd.Destroy(id), DD_OK);
    EXPECT_EQ(driver.CallsTo(ScriptedDriver::kDestroySurface), 1u);
    EXPECT_EQ(system.VideoHeap().LiveBytes(), bytes);
}

// The driver allocates a block for 7 rows of 64 bytes itself and sets the pitch to 64. Even with
// the driver disabled, destroy must reach its DestroySurface, which frees the block once.
TEST_F(RuntimeRoutingTest, ASurfaceTheDriverCreatedIsGivenBackToItEvenWhenDisabled) {
    Start();
    uint32_t block = 0;
    driver.handlers[ScriptedDriver::kCreateSurface] = [&](uint32_t record) {
        auto& data = Record<DDHAL_CREATESURFACEDATA>(record);
        auto& g = Record<DDRAWI_DDRAWSURFACE_GBL>(
            Record<DDRAWI_DDRAWSURFACE_LCL>(Record<uint32_t>(data.lplpSList)).lpGbl);
        block = system.VidMemAlloc(data.lpDD, 0, 64 * 7, 1);
        g.fpVidMem = block;
        g.lPitch = 64;
        data.ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    };
    driver.handlers[ScriptedDriver::kDestroySurface] = [&](uint32_t record) {
        auto& data = Record<DDHAL_DESTROYSURFACEDATA>(record);
        EXPECT_EQ(AddressOf(data.lpDDSurface), block);
        system.VidMemFree(data.lpDD, 0, block);
        data.ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    };
    uint32_t liveBlocks = system.VideoHeap().LiveBlocks();
    SurfaceId id = 0;
    ASSERT_EQ(dd.CreateSurface(10, 7, Placement::Video, &id), DD_OK);
    EXPECT_EQ(dd.Describe(id).address, block);
    EXPECT_EQ(dd.Describe(id).pitch, 64);
    dd.SetDriverEnabled(false);
    ASSERT_EQ(dd.Destroy(id), DD_OK);
    EXPECT_EQ(driver.CallsTo(ScriptedDriver::kDestroySurface), 1u);
    EXPECT_EQ(system.VideoHeap().LiveBlocks(), liveBlocks) << "freed once, by the driver";
}

// A refusal from CanCreateSurface is the caller's answer as it stands: no id, no CreateSurface
// call, no records kept.
TEST_F(RuntimeRoutingTest, ARefusedCreationIsTheApplicationsAnswer) {
    Start();
    driver.handlers[ScriptedDriver::kCanCreateSurface] = [&](uint32_t record) {
        Record<DDHAL_CANCREATESURFACEDATA>(record).ddRVal = DDERR_INVALIDPIXELFORMAT;
        return DDHAL_DRIVER_HANDLED;
    };
    uint32_t records = system.RecordHeap().LiveBlocks();
    SurfaceId id = 0x99;
    EXPECT_EQ(dd.CreateSurface(10, 7, Placement::Video, &id), DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(driver.CallsTo(ScriptedDriver::kCreateSurface), 0u);
    EXPECT_EQ(system.RecordHeap().LiveBlocks(), records);
    EXPECT_EQ(dd.CreateSurface(10, 7, Placement::System, &id), DD_OK) << "system memory never asks the driver";
    EXPECT_EQ(driver.CallsTo(ScriptedDriver::kCanCreateSurface), 1u);
}

// The handler reads both surfaces' addresses and checks that the current one is the primary; after
// the flip the two have exchanged addresses.
TEST_F(RuntimeRoutingTest, FlipHandsTheDriverThePrimaryAndItsFirstBackBuffer) {
    Start();
    uint32_t current = 0, target = 0;
    driver.handlers[ScriptedDriver::kFlip] = [&](uint32_t record) {
        auto& data = Record<DDHAL_FLIPDATA>(record);
        current = AddressOf(data.lpSurfCurr);
        target = AddressOf(data.lpSurfTarg);
        EXPECT_NE(Record<DDRAWI_DDRAWSURFACE_LCL>(data.lpSurfCurr).ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE, 0u);
        data.ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    };
    uint32_t front = dd.Describe(dd.Primary()).address, back = dd.Describe(dd.BackBuffer(1)).address;
    ASSERT_EQ(dd.Flip(), DD_OK);
    EXPECT_EQ(current, front);
    EXPECT_EQ(target, back);
    EXPECT_EQ(dd.Describe(dd.Primary()).address, back);
    EXPECT_EQ(dd.Describe(dd.BackBuffer(1)).address, front);
}

// BLOCKBEGINEVENT left to DirectDraw becomes DDERR_UNSUPPORTED. GetVerticalBlankStatus asks the
// driver with a test request, whose bIsInVB of 1 is reported as true; that makes three calls in
// all.
TEST_F(RuntimeRoutingTest, VerticalBlankRequestsGoToTheDriver) {
    Start();
    driver.handlers[ScriptedDriver::kWaitForVerticalBlank] = [&](uint32_t record) {
        auto& data = Record<DDHAL_WAITFORVERTICALBLANKDATA>(record);
        if (data.dwFlags == DDWAITVB_BLOCKBEGINEVENT) return DDHAL_DRIVER_NOTHANDLED;
        if (data.dwFlags == DDWAITVB_I_TESTVB) data.bIsInVB = 1;
        data.ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    };
    bool inBlank = false;
    EXPECT_EQ(dd.WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN), DD_OK);
    EXPECT_EQ(dd.WaitForVerticalBlank(DDWAITVB_BLOCKBEGINEVENT), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd.GetVerticalBlankStatus(&inBlank), DD_OK);
    EXPECT_TRUE(inBlank);
    EXPECT_EQ(driver.CallsTo(ScriptedDriver::kWaitForVerticalBlank), 3u);
}

// Each call into the driver as an observer sees it: its name, whether the
// driver handled it and the result it wrote, for requests, creations,
// destructions and the runtime's own waits alike.
class CallbackLog : public CallbackObserver {
public:
    // open is a stack of calls not yet returned. Each return must match the latest call, so nested
    // calls must unwind in order.
    void CallbackCalled(const char* name) override { open.push_back(name); }
    void CallbackReturned(const char* name, bool handled, uint32_t result) override {
        EXPECT_EQ(open.back(), name);
        open.pop_back();
        calls.push_back(std::string(name) + (handled ? " handled " : " not handled ") + std::to_string(result));
    }
    std::vector<std::string> open, calls;
};

// The first blit is busy once and then done, giving two Blt entries. The system-memory blit asks
// GetBltStatus before software draws. Creation calls reach no handler and come back not handled
// with 0. Destruction asks GetBltStatus, then DestroySurface. The blit after Observe(nullptr) must
// add nothing.
TEST_F(RuntimeRoutingTest, AnObserverSeesEveryCallbackAndItsAnswer) {
    Start();
    driver.handlers[ScriptedDriver::kBlt] = BusyThenDone<DDHAL_BLTDATA>(1);
    driver.handlers[ScriptedDriver::kGetBltStatus] = BusyThenDone<DDHAL_GETBLTSTATUSDATA>(0);
    driver.handlers[ScriptedDriver::kDestroySurface] = BusyThenDone<DDHAL_DESTROYSURFACEDATA>(0);
    CallbackLog log;
    dd.Observe(&log);
    Rect r{0, 0, 8, 6};
    ASSERT_EQ(dd.Blt(a, &r, b, &r, DDBLT_ROP | DDBLT_WAIT, {}), DD_OK);
    ASSERT_EQ(dd.Blt(sys, &r, a, &r, DDBLT_ROP, {}), DD_OK);  // software, after waiting for the engine
    SurfaceId c = 0;
    ASSERT_EQ(dd.CreateSurface(4, 4, Placement::Video, &c), DD_OK);
    ASSERT_EQ(dd.Destroy(c), DD_OK);
    dd.Observe(nullptr);
    ASSERT_EQ(dd.Blt(a, &r, b, &r, DDBLT_ROP | DDBLT_WAIT, {}), DD_OK);
    const std::string stillDrawing = std::to_string(DDERR_WASSTILLDRAWING);
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "Blt handled " + stillDrawing,
                             "Blt handled 0",
                             "GetBltStatus handled 0",
                             "CanCreateSurface not handled 0",
                             "CreateSurface not handled 0",
                             "GetBltStatus handled 0",  // the engine is done with it before it goes
                             "DestroySurface handled 0",
                         }));
    EXPECT_TRUE(log.open.empty());
}

// A code address the native library never published is named in hex.
TEST(NativeDriverCall, AnUnknownCodeAddressIsRefusedByItsHexAddress) {
    // The NativeDriver is built without loading anything, so 0xBEEF names no published callback;
    // the message gives it as 0x followed by eight hex digits.
    HostSystem system;
    NativeDriver driver(system);
    try {
        driver.Call(0xBEEF, 0);
        ADD_FAILURE() << "called";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no callback at code address 0x0000BEEF");
    }
}

}  // namespace
}  // namespace orvo::test
