// Blt through the published callback, at 8, 16 and 32 bits per pixel: every
// outcome of the dispatcher, with the pixels the engine and the processor
// drew held against a per-pixel reference, and where each image lies after.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "blit_fixture.h"
#include "entry/driver_globals.h"

namespace orvo::test {
namespace {

// Both keys go into the requests raw; Sprinkle and the expected-pixel rules cut them with Mask()
// to the current depth, so the driver passes only if it compares just the bits a pixel holds.
constexpr uint32_t kSrcKey = 0x5A3C96E1;
constexpr uint32_t kDstKey = 0x1E7B2D48;

using PixelRule = std::function<uint32_t(uint32_t s, uint32_t d)>;

// dst as it should be after each pixel of s in src has met its pixel of d.
Image Combined(Image dst, const Image& src, Area s, Area d, const PixelRule& rule) {
    // Walks the destination rectangle and reads the source at the same offset inside s, so s must
    // be at least d's size. For example, s at (5,6) and d at (30,20) make pixel (30,20) become
    // rule(src(5,6), dst(30,20)). dst is a copy while src is only read, so passing one snapshot as
    // both still reads every source pixel as it was before any write.
    for (int32_t y = 0; y < d.h; ++y)
        for (int32_t x = 0; x < d.w; ++x) {
            uint32_t& out = dst.At(d.x + x, d.y + y);
            out = rule(src.At(s.x + x, s.y + y), out);
        }
    return dst;
}

// dst as it should be after every source column i has been drawn columns[i]
// times and every source row j rows[j] times.
Image Stretched(Image dst, const Image& src, Area s, Area d, const std::vector<uint32_t>& columns,
                const std::vector<uint32_t>& rows) {
    // y advances once per repeat of a source row and x restarts for each output row. The counts
    // must add up to d.w and d.h because nothing is bounds-checked here. For example, 32 columns
    // at a count of 2 fill 64 destination columns.
    int32_t y = d.y;
    for (int32_t j = 0; j < s.h; ++j)
        for (uint32_t r = 0; r < rows[j]; ++r, ++y) {
            int32_t x = d.x;
            for (int32_t i = 0; i < s.w; ++i)
                for (uint32_t c = 0; c < columns[i]; ++c, ++x) dst.At(x, y) = src.At(s.x + i, s.y + j);
        }
    return dst;
}

// Widens n bytes of a driver table to uint32_t counts. The second overload gives n equal counts
// for a whole factor.
std::vector<uint32_t> Counts(const uint8_t* table, int32_t n) { return {table, table + n}; }
std::vector<uint32_t> Counts(uint32_t factor, int32_t n) { return std::vector<uint32_t>(n, factor); }

// GetParam() supplies the bits per pixel to the base constructor, so the depth is fixed before
// SetUp creates any surface.
class BlitDispatchTest : public BlitFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    BlitDispatchTest() : BlitFixture(GetParam()) {}

    // Two surfaces painted with different pixels, and an untouched larger one.
    void SetUp() override {
        // The base must be set up before surfaces can be created. a and b share one size so copies
        // between them can use matching rectangles, and big can take enlargements up to 99 x 79 at
        // an offset of 1.
        BlitFixture::SetUp();
        a = Created(64, 48);
        b = Created(64, 48);
        big = Created(100, 80);
        // Different seeds keep the three images apart, so a pixel drawn from the wrong surface
        // shows up in a snapshot comparison.
        Paint(a, 1);
        Paint(b, 2);
        Paint(big, 3);
    }
    void TearDown() override {
        // Surfaces are destroyed while the base fixture still exists, and only then is the base
        // torn down.
        for (const SurfaceRecords& s : {a, b, big}) Destroy(s);
        BlitFixture::TearDown();
    }

    // Every pixel of the surface that key hits at (x + y) % 3 == 0, so that
    // both outcomes of the key show in every row.
    void Sprinkle(const SurfaceRecords& s, uint32_t key) {
        // Writes the key already masked, so every sprinkled pixel equals the masked key that the
        // rules compare against.
        for (uint32_t y = 0; y < Global(s).wHeight; ++y)
            for (uint32_t x = 0; x < Global(s).wWidth; ++x)
                if ((x + y) % 3 == 0) Set(s, x, y, key & Mask());
    }

    SurfaceRecords a, b, big;
};

// With neither DDBLT_ROP nor DDBLT_COLORFILL set, every flag mix tried here must be handed back
// untouched, with ddRVal left at kUntouched and no pixel drawn.
TEST_P(BlitDispatchTest, WithoutRopOrColourFillDirectDrawBlits) {
    const Image before = Snapshot(b);
    for (uint32_t flags : {0u, DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT, DDBLT_KEYDESTOVERRIDE}) {
        Answer<DDHAL_BLTDATA> answer = Blt(Request(b, {0, 0, 8, 8}, a, {0, 0, 8, 8}, flags));
        EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED) << flags;
        EXPECT_EQ(answer.record.ddRVal, kUntouched);
    }
    EXPECT_EQ(Snapshot(b), before);
}

// The fill value reaches the pixels raw, cut to the pixel's bits; BLACKNESS
// and WHITENESS look at no key flag; a shadowed image is brought back first.
TEST_P(BlitDispatchTest, FillsPaintTheRectangleWithTheRawValue) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t rop;
        uint32_t fill;
        bool shadowed;
        uint32_t expected;
    };
    // The fill value is the same in the ROP cases but their expected pixels are 0 and all ones.
    // This shows BLACKNESS and WHITENESS ignore dwFillColor as well as the key and fill flags.
    const Case cases[] = {
        {"colour fill", DDBLT_COLORFILL, 0, 0x12345678, false, 0x12345678},
        {"colour fill, image in its shadow", DDBLT_COLORFILL | DDBLT_WAIT, 0, 0x9ABCDEF0, true, 0x9ABCDEF0},
        {"BLACKNESS with a source key", DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, BLACKNESS, 0x12345678, false, 0},
        {"WHITENESS with a fill flag", DDBLT_ROP | DDBLT_COLORFILL, WHITENESS, 0x12345678, false, 0xFFFFFFFF},
    };
    const Area rect{3, 7, 10, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is shadowed before the snapshot, so the expected pixels come from the shadow
        // contents. After Perform the image must be back in video memory holding them.
        if (c.shadowed) ToShadow(b);
        // b serves as both source and destination, and the rule ignores the source pixel. As a
        // result only rect changes, to the masked value.
        Image expected = Combined(Snapshot(b), Snapshot(b), rect, rect,
                                  [&](uint32_t, uint32_t) { return c.expected & Mask(); });
        DDHAL_BLTDATA request = Request(b, rect, c.flags, c.rop);
        request.bltFX.dwFillColor = c.fill;
        // A source surface is supplied even though a fill reads none, and the expected image shows
        // that none of its pixels reach b.
        request.lpDDSrcSurface = a.local;
        Perform(request);
        EXPECT_FALSE(InShadow(b));
        EXPECT_EQ(Snapshot(b), expected);
    }
}

// Same-size copies: by the engine between images in video memory, by the
// processor from a shadow, into a shadow or into video memory.
TEST_P(BlitDispatchTest, SameSizeCopiesTakeEveryPixelFromTheSource) {
    struct Case {
        const char* what;
        bool sourceShadowed;
        bool destinationShadowed;
        uint32_t flags;
        bool destinationShadowedAfter;
    };
    const Case cases[] = {
        {"engine, video to video", false, false, DDBLT_ROP, false},
        {"engine, with a fill flag that plays no part", false, false, DDBLT_ROP | DDBLT_COLORFILL, false},
        {"engine into a shadowed image, brought back first", false, true, DDBLT_ROP, false},
        {"processor from the shadow into video memory", true, false, DDBLT_ROP, false},
        {"processor from the shadow into a shadow", true, true, DDBLT_ROP | DDBLT_ASYNC, true},
    };
    // Both rectangles are 23 x 17 and fit inside 64 x 48 without overlapping, so each case is a
    // plain copy between two surfaces.
    const Area from{5, 6, 23, 17};
    const Area to{30, 20, 23, 17};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paint(a, 11);
        Paint(b, 12);
        if (c.sourceShadowed) ToShadow(a);
        if (c.destinationShadowed) ToShadow(b);
        const Image source = Snapshot(a);
        Image expected = Combined(Snapshot(b), source, from, to, [](uint32_t s, uint32_t) { return s; });
        DDHAL_BLTDATA request = Request(b, to, a, from, c.flags, SRCCOPY);
        // Every request carries a fill value, yet the expected image is a plain copy. The engine
        // must therefore ignore it under SRCCOPY, including in the case that also sets
        // DDBLT_COLORFILL.
        request.bltFX.dwFillColor = 0x55555555;
        Perform(request);
        EXPECT_EQ(InShadow(a), c.sourceShadowed) << "a same-size copy moves no source";
        // Only the shadow-to-shadow case leaves the destination shadowed. In every other case the
        // destination ends in video memory.
        EXPECT_EQ(InShadow(b), c.destinationShadowedAfter);
        EXPECT_EQ(Snapshot(b), expected);
        EXPECT_EQ(Snapshot(a), source);
        // Each case is painted and then shadowed at its start, so both images are returned to
        // video memory before the next case.
        BackToVideo(a);
        BackToVideo(b);
    }
}

// Within one surface, whichever way the rectangles overlap: the engine walks
// away from the overlap, and so does the processor within a shadow.
TEST_P(BlitDispatchTest, OverlappingCopiesWithinOneSurfaceReadEveryPixelBeforeOverwritingIt) {
    struct Offset {
        int32_t dx, dy;
    };
    // The offsets of up to 5 columns and 2 rows keep the 21 x 13 rectangle inside the 64 x 48
    // surface. For example, x runs from 15 to 45 and y from 13 to 29.
    const Area from{20, 15, 21, 13};
    for (bool shadowed : {false, true}) {
        // The offsets cover all four diagonal directions, pure horizontal shifts both ways, and
        // one-row vertical shifts both ways. Each direction forces a different walking order.
        for (Offset o : {Offset{3, 2}, Offset{3, -2}, Offset{-3, 2}, Offset{-3, -2}, Offset{5, 0},
                         Offset{-5, 0}, Offset{0, 1}, Offset{0, -1}}) {
            SCOPED_TRACE(::testing::Message() << (shadowed ? "processor" : "engine") << " dx " << o.dx
                                              << " dy " << o.dy);
            Paint(a, 21);
            if (shadowed) ToShadow(a);
            const Image before = Snapshot(a);
            const Area to{from.x + o.dx, from.y + o.dy, from.w, from.h};
            Perform(Request(a, to, a, from, DDBLT_ROP | DDBLT_WAIT));
            EXPECT_EQ(InShadow(a), shadowed);
            // The expected image is built from the untouched snapshot on both sides. It is
            // therefore what a copy gives only when every overlapped pixel was read before being
            // overwritten.
            EXPECT_EQ(Snapshot(a), Combined(before, before, from, to, [](uint32_t s, uint32_t) { return s; }));
            BackToVideo(a);
        }
    }
}

// A source key keeps the destination where the source matches; a destination
// key replaces only matching destination pixels. The source key wins when
// both are given. Both images come back from their shadows.
TEST_P(BlitDispatchTest, ColourKeysDecideWhichPixelsAreCopied) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool sourceShadowed;
        bool destinationShadowed;
    };
    const Case cases[] = {
        {"source key", DDBLT_KEYSRCOVERRIDE, false, false},
        {"destination key", DDBLT_KEYDESTOVERRIDE, false, false},
        {"both keys: the source key", DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE, false, false},
        {"source key, both shadowed", DDBLT_KEYSRCOVERRIDE, true, true},
        {"destination key, both shadowed", DDBLT_KEYDESTOVERRIDE, true, true},
    };
    const Area from{2, 3, 31, 19};
    const Area to{25, 20, 31, 19};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paint(a, 31);
        Paint(b, 32);
        Sprinkle(a, kSrcKey);
        Sprinkle(b, kDstKey);
        if (c.sourceShadowed) ToShadow(a);
        if (c.destinationShadowed) ToShadow(b);
        // The rules compare against masked keys, while the request at 219 to 221 carries the raw
        // ones.
        const uint32_t srcKey = kSrcKey & Mask();
        const uint32_t dstKey = kDstKey & Mask();
        // The source-key rule is chosen whenever DDBLT_KEYSRCOVERRIDE is set, including the case
        // with both flags. A matching source pixel leaves the destination pixel as it was, while a
        // matching destination pixel is the only kind replaced under a destination key.
        PixelRule rule = (c.flags & DDBLT_KEYSRCOVERRIDE) != 0
                             ? PixelRule([&](uint32_t s, uint32_t d) { return s == srcKey ? d : s; })
                             : PixelRule([&](uint32_t s, uint32_t d) { return d == dstKey ? s : d; });
        Image expected = Combined(Snapshot(b), Snapshot(a), from, to, rule);
        DDHAL_BLTDATA request = Request(b, to, a, from, DDBLT_ROP | c.flags);
        request.bltFX.ddckSrcColorkey.dwColorSpaceLowValue = kSrcKey;
        // The high value is zeroed, and the expected rules use only the low value of each key.
        request.bltFX.ddckSrcColorkey.dwColorSpaceHighValue = 0;
        request.bltFX.ddckDestColorkey.dwColorSpaceLowValue = kDstKey;
        Perform(request);
        // Every keyed case must end with both images in video memory, whether or not they started
        // shadowed.
        EXPECT_FALSE(InShadow(a));
        EXPECT_FALSE(InShadow(b));
        EXPECT_EQ(Snapshot(b), expected);
    }
}

TEST_P(BlitDispatchTest, ColourKeyedCopyWithinOneSurfaceFails) {
    const Image before = Snapshot(a);
    for (uint32_t key : {DDBLT_KEYSRCOVERRIDE, DDBLT_KEYDESTOVERRIDE}) {
        // The rectangles at (40,30) and (0,0) are each 8 x 8 and cannot touch. Even so, a key on a
        // copy within one surface must be answered HANDLED with E_FAIL and no pixel drawn.
        Answer<DDHAL_BLTDATA> answer = Blt(Request(a, {40, 30, 8, 8}, a, {0, 0, 8, 8}, DDBLT_ROP | key));
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, E_FAIL) << "even though the rectangles do not overlap";
    }
    EXPECT_EQ(Snapshot(a), before);
}

// Enlargements: the source moves into its shadow and stays there, every
// source pixel is drawn as often as its column's and row's counts say, and
// nothing outside the destination rectangle changes.
TEST_P(BlitDispatchTest, EnlargementsRepeatEachPixelAsTheirCountsSay) {
    struct Case {
        const char* what;
        Area from;
        Area to;
        bool table;
    };
    // Cases named whole factors enlarge by exact multiples, such as 7 x 2 to 70 x 16 at 10 x 8.
    // The table cases have at least one dimension that does not divide, such as 20 to 30.
    const Case cases[] = {
        {"whole factors 2 x 3", {0, 0, 32, 16}, {10, 20, 64, 48}, false},
        {"whole factors 10 x 8, one start a row", {5, 5, 7, 2}, {0, 0, 70, 16}, false},
        {"whole factors 2 x 20, rows split in eights", {3, 2, 4, 3}, {1, 1, 8, 60}, false},
        {"whole factors 3 x 16, a split with nothing left over", {9, 9, 5, 2}, {50, 0, 15, 32}, false},
        {"tables 20 x 10 to 30 x 15", {0, 0, 20, 10}, {0, 0, 30, 15}, true},
        {"tables 3 x 3 to 20 x 20, a row count of 13", {1, 1, 3, 3}, {2, 2, 20, 20}, true},
        {"tables in one dimension only", {7, 4, 5, 8}, {60, 50, 8, 16}, true},
        {"tables 64 x 48 to 99 x 79", {0, 0, 64, 48}, {1, 1, 99, 79}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only big is repainted. a keeps its SetUp pixels and, from the second case on, starts
        // already in its shadow.
        Paint(big, 41);
        const Image source = Snapshot(a);
        const Image before = Snapshot(big);
        Perform(Request(big, c.to, a, c.from, DDBLT_ROP));
        EXPECT_TRUE(InShadow(a)) << "the source stays in its shadow";
        EXPECT_EQ(Snapshot(a), source);
        SurfacePrivate& p = Private(a);
        // In table cases both counts are read from the driver's own tables, even where rows grow
        // by a whole 2 (8 to 16). The driver must fill both tables there, and this checks
        // placement against those counts.
        Image expected =
            c.table ? Stretched(before, source, c.from, c.to, Counts(At<uint8_t>(p.columnTable), c.from.w),
                                Counts(At<uint8_t>(p.rowTable), c.from.h))
                    : Stretched(before, source, c.from, c.to, Counts(c.to.w / c.from.w, c.from.w),
                                Counts(c.to.h / c.from.h, c.from.h));
        EXPECT_EQ(Snapshot(big), expected);
        // Both registers are expected back at zero once each stretch has run.
        EXPECT_EQ(Reg(XY_ZOOM), 0u);
        EXPECT_EQ(Reg(XY_DIR), 0u);
    }
}

// The engine reads the destination width plus a pad of 16 bytes out of the
// scratch line, which holds the display width plus 510 pixels: the widest
// stretches fill it exactly and write nothing beyond it, one pixel more is
// refused before anything moves.
TEST_P(BlitDispatchTest, WidestStretchesFillTheScratchLine) {
    // The pad converted to pixels is 16 at 8 bpp, 8 at 16 bpp and 4 at 32 bpp. This gives widest
    // as 1134, 1142 or 1146 pixels, and in each case widest plus pad is exactly 1150.
    const uint32_t pad = 16 / PixelBytes();
    const auto widest = static_cast<int32_t>(640 + 510 - pad);
    // The wide surface is two pixels wider than widest, so a destination starting at x = 1 fits,
    // as does the refused request one pixel wider.
    SurfaceRecords wide = Created(static_cast<uint16_t>(widest + 2), 4);
    SurfaceRecords narrow = Created(static_cast<uint16_t>(widest / 2 + 1), 2);
    Paint(wide, 51);
    Paint(narrow, 52);

    // This request is one pixel wider than the scratch line allows. It must be refused before the
    // source moves into its shadow.
    Answer<DDHAL_BLTDATA> refused =
        Blt(Request(wide, {0, 0, widest + 1, 4}, narrow, {0, 0, widest / 2 + 1, 2}, DDBLT_ROP));
    EXPECT_EQ(refused.result, DDHAL_DRIVER_NOTHANDLED);
    EXPECT_FALSE(InShadow(narrow));

    // beyond is the first byte past the 1150-pixel scratch line. The 64 bytes there are recorded
    // so any overrun during the stretches shows.
    const uint32_t beyond = Globals().scratchLine + (640 + 510) * PixelBytes();
    const std::vector<uint8_t> after(At<uint8_t>(beyond), At<uint8_t>(beyond) + 64);
    // widest is even at each depth, so widest / 2 gives a whole factor of 2. widest / 2 - 7 leaves
    // a remainder of 14, as in 1134 % 560 at 8 bpp, which forces tables.
    for (int32_t sourceWidth : {widest / 2, widest / 2 - 7}) {
        SCOPED_TRACE(sourceWidth);
        const Area from{0, 0, sourceWidth, 2};
        const Area to{1, 0, widest, 4};
        const Image source = Snapshot(narrow);
        const Image before = Snapshot(wide);
        Perform(Request(wide, to, narrow, from, DDBLT_ROP));
        const bool whole = widest % sourceWidth == 0;
        const Image expected =
            Stretched(before, source, from, to,
                      whole ? Counts(2, from.w) : Counts(At<uint8_t>(Private(narrow).columnTable), from.w),
                      whole ? Counts(2, 2) : Counts(At<uint8_t>(Private(narrow).rowTable), 2));
        EXPECT_EQ(Snapshot(wide), expected);
        // The size register holds the destination width plus the pad, which is the full scratch
        // line.
        EXPECT_EQ(Reg(XY_SIZE), Packed(widest + pad, 1));
        EXPECT_EQ(std::vector<uint8_t>(At<uint8_t>(beyond), At<uint8_t>(beyond) + 64), after);
    }
    Destroy(wide);
    Destroy(narrow);
}

// What the requests the driver refuses leave behind: which image moved, what
// was allocated, and that no pixel of the destination changed.
TEST_P(BlitDispatchTest, RefusedEnlargementsDrawNothing) {
    using Prepare = std::function<void(const SurfaceRecords& dst)>;
    struct Case {
        const char* what;
        Area from;
        Area to;
        uint32_t flags;
        Prepare prepare;
        bool sourceMoved;  // into its shadow, which was allocated for it
    };
    const Prepare nothing = [](const SurfaceRecords&) {};
    // Builds a Prepare that passes n to SystemHeap().FailAttempt. In the cases below, 1 leaves no
    // shadow, while 2 and 3 let the shadow through but leave no table.
    const auto failAllocation = [this](uint64_t n) {
        return [this, n](const SurfaceRecords&) { SystemHeap().FailAttempt(n); };
    };
    const Case cases[] = {
        {"narrower by one pixel", {0, 0, 20, 10}, {0, 0, 19, 20}, 0, nothing, false},
        {"shorter by one row", {0, 0, 20, 10}, {0, 0, 40, 9}, 0, nothing, false},
        {"source with no width", {4, 4, 0, 5}, {0, 0, 10, 10}, 0, nothing, false},
        {"source with no height", {4, 4, 5, 0}, {0, 0, 10, 10}, 0, nothing, false},
        {"source key", {0, 0, 10, 10}, {0, 0, 20, 20}, DDBLT_KEYSRCOVERRIDE, nothing, false},
        {"destination key, destination in its shadow", {0, 0, 10, 10}, {0, 0, 20, 20}, DDBLT_KEYDESTOVERRIDE,
         [this](const SurfaceRecords& dst) { ToShadow(dst); }, false},
        {"no shadow to be had", {0, 0, 10, 10}, {0, 0, 20, 20}, 0, failAllocation(1), false},
        {"no column table to be had", {0, 0, 10, 10}, {0, 0, 15, 20}, 0, failAllocation(2), true},
        {"no row table to be had", {0, 0, 10, 10}, {0, 0, 15, 20}, 0, failAllocation(3), true},
        {"a horizontal factor of 256", {0, 0, 1, 1}, {0, 0, 256, 1}, 0, nothing, true},
        {"a vertical factor of 256", {0, 0, 1, 1}, {0, 0, 1, 256}, 0, nothing, true},
        {"a count of 257 in a column table", {0, 0, 2, 2}, {0, 0, 257, 2}, 0, nothing, false},
        {"a count of 257 in a row table", {0, 0, 3, 2}, {0, 0, 3, 257}, 0, nothing, false},
        {"a depth the stretches do not serve", {0, 0, 10, 10}, {0, 0, 20, 20}, 0,
         [this](const SurfaceRecords&) { Data().halInfo.vmiData.ddpfDisplay.dwRGBBitCount = 24; },
         false},
        {"no scratch line after a new HAL description", {0, 0, 10, 10}, {0, 0, 20, 20}, 0,
         [this](const SurfaceRecords&) {
             // The driver is initialised again and the HAL description completed anew right before
             // the request. The case expects the stretch refused with nothing moved or allocated.
             ASSERT_EQ(driver.DriverInit(segmented), 1u);
             system.Display().CompleteHalInfo();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceRecords src = Created(64, 64);
        SurfaceRecords dst = Created(300, 260);
        Paint(src, 71);
        Paint(dst, 72);
        // prepare runs after painting, so a shadowed destination holds the painted pixels. The
        // shadow state and block count are read only after prepare.
        c.prepare(dst);
        const bool dstShadowed = InShadow(dst);
        const Image before = Snapshot(dst);
        const uint32_t liveBlocks = SystemHeap().LiveBlocks();

        Answer<DDHAL_BLTDATA> answer = Blt(Request(dst, c.to, src, c.from, DDBLT_ROP | c.flags));
        // The depth and the heap are restored straight after the call, so Snapshot, Destroy and
        // later cases run at the fixture's depth with no allocation failure armed.
        Data().halInfo.vmiData.ddpfDisplay.dwRGBBitCount = Bpp();
        SystemHeap().FailNoMore();

        EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(answer.record.ddRVal, kUntouched);
        EXPECT_EQ(InShadow(src), c.sourceMoved);
        EXPECT_EQ(InShadow(dst), dstShadowed);
        // A moved source accounts for exactly one extra live block, its shadow, while both table
        // fields must read 0.
        EXPECT_EQ(SystemHeap().LiveBlocks(), liveBlocks + (c.sourceMoved ? 1 : 0));
        EXPECT_EQ(Private(src).columnTable, 0u);
        EXPECT_EQ(Private(src).rowTable, 0u);
        EXPECT_EQ(Snapshot(dst), before);
        Destroy(src);
        Destroy(dst);
    }
}

// A table-driven stretch refused for its counts leaves the tables it already
// has as they were, sizes and contents.
TEST_P(BlitDispatchTest, RefusedTableStretchKeepsTheTablesItFound) {
    SurfaceRecords dst = Created(300, 20);
    // This stretch of 20 x 10 to 30 x 15 builds tables in a's record. They are copied by value
    // before the refused request can change them.
    Perform(Request(dst, {0, 0, 30, 15}, a, {0, 0, 20, 10}, DDBLT_ROP));
    const SurfacePrivate tables = Private(a);
    const std::vector<uint32_t> columns = Counts(At<uint8_t>(tables.columnTable), 20);
    const std::vector<uint32_t> rows = Counts(At<uint8_t>(tables.rowTable), 10);

    // Growing 2 columns to 257 needs a count above 255 in a byte table. The refusal must leave
    // every table size field and both tables' contents as they were.
    Answer<DDHAL_BLTDATA> answer = Blt(Request(dst, {0, 0, 257, 15}, a, {0, 0, 2, 10}, DDBLT_ROP));
    EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
    const SurfacePrivate& p = Private(a);
    EXPECT_EQ(p.columnTable, tables.columnTable);
    EXPECT_EQ(p.tableSrcWidth, 20);
    EXPECT_EQ(p.tableDstWidth, 30);
    EXPECT_EQ(p.tableSrcHeight, 10);
    EXPECT_EQ(p.tableDstHeight, 15);
    EXPECT_EQ(Counts(At<uint8_t>(p.columnTable), 20), columns);
    EXPECT_EQ(Counts(At<uint8_t>(p.rowTable), 10), rows);
    Destroy(dst);
}

// The other raster operations of the published set run on the engine as
// same-size copies, images brought back from their shadows first; DSTINVERT
// reads no source and needs none.
TEST_P(BlitDispatchTest, OtherPublishedRasterOperationsRunOnTheEngine) {
    struct Case {
        const char* what;
        uint32_t rop;
        PixelRule rule;
    };
    // Complementing rules are masked to the pixel's bits. AND, OR and XOR of masked pixels need no
    // mask.
    const uint32_t m = Mask();
    const Case cases[] = {
        {"NOTSRCERASE", NOTSRCERASE, [m](uint32_t s, uint32_t d) { return ~(s | d) & m; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [m](uint32_t s, uint32_t) { return ~s & m; }},
        {"SRCERASE", SRCERASE, [m](uint32_t s, uint32_t d) { return s & ~d & m; }},
        {"DSTINVERT", DSTINVERT, [m](uint32_t, uint32_t d) { return ~d & m; }},
        {"SRCINVERT", SRCINVERT, [](uint32_t s, uint32_t d) { return s ^ d; }},
        {"SRCAND", SRCAND, [](uint32_t s, uint32_t d) { return s & d; }},
        {"MERGEPAINT", MERGEPAINT, [m](uint32_t s, uint32_t d) { return (~s | d) & m; }},
        {"SRCPAINT", SRCPAINT, [](uint32_t s, uint32_t d) { return s | d; }},
    };
    const Area from{1, 2, 27, 14};
    const Area to{33, 30, 27, 14};
    for (const Case& c : cases) {
        for (bool shadowed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (shadowed ? ", both images shadowed" : ""));
            Paint(a, 61);
            Paint(b, 62);
            if (shadowed) {
                ToShadow(a);
                ToShadow(b);
            }
            Image expected =
                c.rop == DSTINVERT ? Combined(Snapshot(b), Snapshot(b), to, to, c.rule)
                                   : Combined(Snapshot(b), Snapshot(a), from, to, c.rule);
            DDHAL_BLTDATA request = Request(b, to, a, from, DDBLT_ROP, c.rop);
            if (c.rop == DSTINVERT) {
                // The source surface and rectangle are cleared, so DSTINVERT must run without
                // them.
                request.lpDDSrcSurface = 0;
                request.rSrc = {};
            }
            Perform(request);
            EXPECT_FALSE(InShadow(b));
            EXPECT_EQ(Snapshot(b), expected);
        }
    }
}

TEST_P(BlitDispatchTest, OtherRasterOperationsAreLeftToDirectDraw) {
    struct Case {
        const char* what;
        uint32_t rop;
        Area to;
        uint32_t flags;
    };
    // The enlarging, shrinking and keyed cases all use published codes. Each shows that size or a
    // key alone sends the operation back to DirectDraw.
    const Case cases[] = {
        {"a code outside the published set", 0x00F00021, {0, 0, 8, 8}, 0},
        {"an enlarging SRCAND", SRCAND, {0, 0, 16, 16}, 0},
        {"a shrinking SRCPAINT", SRCPAINT, {0, 0, 4, 8}, 0},
        {"SRCINVERT with a source key", SRCINVERT, {0, 0, 8, 8}, DDBLT_KEYSRCOVERRIDE},
        {"DSTINVERT with a destination key", DSTINVERT, {0, 0, 8, 8}, DDBLT_KEYDESTOVERRIDE},
    };
    // a is shadowed once, before all cases. It must stay there after every request, showing that
    // each refusal comes before any image moves.
    ToShadow(a);
    const Image before = Snapshot(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer<DDHAL_BLTDATA> answer = Blt(Request(b, c.to, a, {0, 0, 8, 8}, DDBLT_ROP | c.flags, c.rop));
        EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(answer.record.ddRVal, kUntouched);
        EXPECT_TRUE(InShadow(a)) << "decided before any image moves";
    }
    EXPECT_EQ(Snapshot(b), before);
}

// The engine cannot draw into a surface with a pixel format of its own or in
// system memory; only the destination is looked at.
TEST_P(BlitDispatchTest, CopiesIntoForeignDestinationsAreInvalidPixelFormats) {
    struct Case {
        const char* what;
        uint32_t caps;
        uint32_t localFlags;
        uint32_t rop;
    };
    const Case cases[] = {
        {"own pixel format", DDSCAPS_OFFSCREENPLAIN, DDRAWISURF_HASPIXELFORMAT, SRCCOPY},
        {"system memory", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 0, SRCCOPY},
        {"system memory, SRCINVERT", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 0, SRCINVERT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The foreign surface points at b's memory and pitch, so a draw into it would show in
        // Snapshot(b). Only the destination's caps and flags differ from the other copies.
        SurfaceRecords foreign = NewSurface(64, 48, c.caps, c.localFlags);
        Global(foreign).fpVidMem = Global(b).fpVidMem;
        Global(foreign).lPitch = Global(b).lPitch;
        const Image before = Snapshot(b);
        Answer<DDHAL_BLTDATA> answer = Blt(Request(foreign, {0, 0, 8, 8}, a, {0, 0, 8, 8}, DDBLT_ROP, c.rop));
        // Refusing these is HANDLED with DDERR_INVALIDPIXELFORMAT, unlike the NOTHANDLED refusals
        // elsewhere.
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, DDERR_INVALIDPIXELFORMAT);
        EXPECT_EQ(Snapshot(b), before);
    }
}

// Enlarging needs a source the library created as an off-screen surface.
TEST_P(BlitDispatchTest, EnlargementsFromSurfacesWithoutARecordAreLeftToDirectDraw) {
    SurfaceRecords primary = Primary();
    Paint(primary, 81);
    // Built with NewSurface rather than Created, this surface shares a's memory and pitch, so only
    // the missing record differs from a.
    SurfaceRecords unrecorded = NewSurface(64, 48);
    Global(unrecorded).fpVidMem = Global(a).fpVidMem;
    Global(unrecorded).lPitch = Global(a).lPitch;
    const Image before = Snapshot(b);
    for (const SurfaceRecords& source : {primary, unrecorded}) {
        // Each source tried is enlarged from 10 x 10 to 20 x 20. Both must be refused with b left
        // as it was.
        Answer<DDHAL_BLTDATA> answer = Blt(Request(b, {0, 0, 20, 20}, source, {0, 0, 10, 10}, DDBLT_ROP));
        EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
    }
    EXPECT_EQ(Snapshot(b), before);

    // Same size, the engine copies from the primary surface.
    const Image screen = Snapshot(primary);
    // The source rectangle at (600,400) lies inside the 640-pixel display width, so this copy
    // reads the primary's pixels.
    const Area from{600, 400, 30, 20};
    const Area to{3, 3, 30, 20};
    const Image expected = Combined(before, screen, from, to, [](uint32_t s, uint32_t) { return s; });
    Perform(Request(b, to, primary, from, DDBLT_ROP));
    EXPECT_EQ(Snapshot(b), expected);
}

std::string DepthName(const ::testing::TestParamInfo<uint32_t>& info) {
    // Produces suite names such as At8, At16 and At32.
    return "At" + std::to_string(info.param);
}

// Every test runs once at each of the three depths, and Mask(), PixelBytes() and the pad all
// follow the depth.
INSTANTIATE_TEST_SUITE_P(BlitDepths, BlitDispatchTest, ::testing::Values(8u, 16u, 32u), DepthName);

}  // namespace
}  // namespace orvo::test
