// Surfaces as a program uses them through IDirectDrawSurface: blits with
// fills, raster operations, the surfaces' colour keys and override keys and
// stretches; BltFast; a flipping chain written through Lock and flipped;
// descriptions, keys, loss and restore; palettes at 8 bits per pixel and a
// full-screen window's clipper. Pixels are read back through Lock and held to
// a naive model of each blit. On the driver under test.
#include "tests/ddraw_fixture.h"

namespace orvo::test {
namespace {

// Adds three helpers over the fixture for this file's tests: a Blt wrapper that copies its
// rectangles and effects record into the program's memory, an effects record with only its size
// filled in, and a single-colour key setter.
class DdrawSurfaceTest : public DdrawTest {
protected:
    // Arguments go to IDirectDrawSurface::Blt in this order: destination rectangle, source, source
    // rectangle, flags, effects record. A null rectangle or null fx is passed as address 0. Any
    // other value is copied into a fresh block as a DDRAW_RECT or DDBLTFX, and that block's
    // address is passed.
    uint32_t Blt(uint32_t dst, const Rect* dstRect, uint32_t src, const Rect* srcRect, uint32_t flags,
                 const g::DDBLTFX* fx = nullptr) {
        auto rect = [&](const Rect* r) { return r == nullptr ? 0u : Put(g::DDRAW_RECT{r->left, r->top, r->right, r->bottom}); };
        return Surf(dst, "Blt", {rect(dstRect), src, rect(srcRect), flags, fx == nullptr ? 0u : Put(*fx)});
    }
    // Only dwSize is set and every other field is zero, so a test turns on exactly the effects it
    // fills in.
    static g::DDBLTFX Fx() {
        g::DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        return fx;
    }
    // Low and high values of the colour key are both key, so the key matches one colour, not a
    // range.
    void SetKey(uint32_t surface, uint32_t which, uint32_t key) {
        ASSERT_EQ(Surf(surface, "SetColorKey", {which, Put(g::DDCOLORKEY{key, key})}), g::DD_OK);
    }
};

// Each kind of blit a program asks for, on surfaces in video memory and in
// system memory, against the model.
TEST_F(DdrawSurfaceTest, BlitsDrawWhatTheModelDraws) {
    // The display is 16 bits per pixel, so every key and fill colour below is a 16-bit pixel
    // value.
    uint32_t dd = FullScreen(320, 240, 16);
    // Each key value is passed to RandomPicture with the picture it belongs to. The override value
    // is given to both pictures and placed in both override keys of the effects record.
    constexpr uint32_t kSrcKey = 0x1234, kDstKey = 0x4321, kOverride = 0x0F0F;
    // What the model does besides copying.
    struct Effect {
        uint32_t solid = 0;
        uint32_t rop3 = SRCCOPY;
        bool srcKeyed = false;
        uint32_t srcKey = 0;
        bool dstKeyed = false;
        uint32_t dstKey = 0;
    };
    struct Case {
        const char* what;
        uint32_t flags;
        Rect dst;
        Rect src;
        bool fromSystem;
        Effect effect;
    };
    // The whole 24 by 16 surface, used as source and destination rectangle for the keyed cases.
    Rect whole{0, 0, 24, 16};
    // The stretch cases scale in both directions. Stretch up maps a 6 by 4 source onto all 24 by
    // 16. Stretch down maps all 24 by 16 into 6 by 4 at (3, 3).
    const Case cases[] = {
        {"fill", g::DDBLT_COLORFILL, {2, 3, 10, 9}, {}, false, {.solid = 0xBEEF}},
        {"copy", 0, {1, 1, 9, 7}, {4, 2, 12, 8}, false, {}},
        {"copy from system memory", 0, {0, 0, 24, 16}, whole, true, {}},
        {"raster operation", g::DDBLT_ROP, {0, 0, 16, 16}, {8, 0, 24, 16}, false, {.rop3 = SRCINVERT}},
        {"surface's source key", g::DDBLT_KEYSRC, whole, whole, false, {.srcKeyed = true, .srcKey = kSrcKey}},
        {"surface's destination key", g::DDBLT_KEYDEST, whole, whole, false, {.dstKeyed = true, .dstKey = kDstKey}},
        {"source override key", g::DDBLT_KEYSRCOVERRIDE, whole, whole, false, {.srcKeyed = true, .srcKey = kOverride}},
        {"destination override key", g::DDBLT_KEYDESTOVERRIDE, whole, whole, false, {.dstKeyed = true, .dstKey = kOverride}},
        {"stretch up", 0, {0, 0, 24, 16}, {2, 2, 8, 6}, false, {}},
        {"stretch down", 0, {3, 3, 9, 7}, {0, 0, 24, 16}, false, {}},
        {"asynchronous copy", g::DDBLT_ASYNC, {5, 5, 13, 13}, {0, 0, 8, 8}, false, {}},
    };
    // Every case gets new surfaces and new pictures, so nothing a previous case drew or keyed
    // carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t dst = OffScreen(dd, 24, 16);
        // Only the source's memory changes between cases; the destination is always in video
        // memory.
        uint32_t src = OffScreen(dd, 24, 16, c.fromSystem ? g::DDSCAPS_SYSTEMMEMORY : g::DDSCAPS_VIDEOMEMORY);
        Picture dstPicture = RandomPicture(24, 16, 16, 1, {kDstKey, kOverride});
        Picture srcPicture = RandomPicture(24, 16, 16, 2, {kSrcKey, kOverride});
        WriteSurface(dst, dstPicture);
        WriteSurface(src, srcPicture);
        // Both surface keys are set in every case. Only the flags of the case decide whether the
        // driver uses them.
        SetKey(src, g::DDCKEY_SRCBLT, kSrcKey);
        SetKey(dst, g::DDCKEY_DESTBLT, kDstKey);
        // The effects record always carries the fill colour, the raster operation and both
        // override keys. The flags pick which of them the blit reads.
        g::DDBLTFX fx = Fx();
        fx.dwFillColor = c.effect.solid;
        fx.dwROP = c.effect.rop3;
        fx.ddckSrcColorkey = {kOverride, kOverride};
        fx.ddckDestColorkey = {kOverride, kOverride};
        // A fill has no source: the surface argument is 0, the source rectangle is null, and the
        // model gets a null source picture.
        bool fill = (c.flags & g::DDBLT_COLORFILL) != 0;
        // DDBLT_WAIT is added to every case, so Blt returns DD_OK rather than a still-drawing
        // answer.
        ASSERT_EQ(Blt(dst, &c.dst, fill ? 0 : src, fill ? nullptr : &c.src, c.flags | g::DDBLT_WAIT, &fx), g::DD_OK);
        // The model edits dstPicture in place with the same rectangles, colour, operation and keys
        // given to the driver. Its bytes are then the expected surface contents.
        ApplyReference(dstPicture, {c.dst, fill ? nullptr : &srcPicture, c.src, c.effect.solid, c.effect.rop3,
                                    c.effect.srcKeyed, c.effect.dstKeyed, c.effect.srcKey, c.effect.dstKey});
        // Readback goes through Lock and Unlock, so any pitch the driver chose is undone row by
        // row.
        EXPECT_EQ(ReadSurface(dst).bytes, dstPicture.bytes);
        Surf(dst, "Release");
        Surf(src, "Release");
    }
}

// Each refused blit uses the whole of both surfaces. No colour key has been set on either surface,
// so the keyed cases find none.
TEST_F(DdrawSurfaceTest, BlitsRefusedAsWindowsRefusesThem) {
    uint32_t dd = FullScreen(320, 240, 16);
    uint32_t dst = OffScreen(dd, 16, 16), src = OffScreen(dd, 16, 16);
    g::DDBLTFX fx = Fx();
    struct Case {
        const char* what;
        uint32_t src;
        uint32_t flags;
        bool withFx;
        uint32_t expected;
    };
    // The withFx column decides whether an effects record is passed at all. The first case gives a
    // fill no record. The last case passes the DirectDraw pointer where a surface belongs.
    const Case cases[] = {
        {"a fill without its effects record", 0, g::DDBLT_COLORFILL, false, g::DDERR_INVALIDPARAMS},
        {"a source key the surface does not have", src, g::DDBLT_KEYSRC, false, g::DDERR_NOCOLORKEY},
        {"a destination key the surface does not have", src, g::DDBLT_KEYDEST, false, g::DDERR_NOCOLORKEY},
        {"both source keys", src, g::DDBLT_KEYSRC | g::DDBLT_KEYSRCOVERRIDE, true, g::DDERR_INVALIDPARAMS},
        {"special effects", src, g::DDBLT_DDFX, true, g::DDERR_UNSUPPORTED},
        {"alpha", src, g::DDBLT_ALPHADEST, true, g::DDERR_UNSUPPORTED},
        {"a flag DirectDraw never had", src, 0x40000000, true, g::DDERR_INVALIDPARAMS},
        {"a source that is not a surface", dd, 0, false, g::DDERR_INVALIDOBJECT},
    };
    // Both rectangles are null, so only the flags, the source and the effects record vary.
    for (const Case& c : cases)
        EXPECT_EQ(Blt(dst, nullptr, c.src, nullptr, c.flags | g::DDBLT_WAIT, c.withFx ? &fx : nullptr), c.expected)
            << c.what;
    // Right is 17 on a surface 16 wide, one column past its edge.
    Rect outside{8, 8, 17, 12};
    EXPECT_EQ(Blt(dst, &outside, src, nullptr, g::DDBLT_WAIT), DDERR_INVALIDRECT) << "the runtime's own check";
}

// BltFast takes x, y, the source, a source rectangle address (0 for the whole source) and flags.
TEST_F(DdrawSurfaceTest, BltFastCopiesWithTheSourcesKey) {
    uint32_t dd = FullScreen(320, 240, 16);
    uint32_t dst = OffScreen(dd, 32, 32), sprite = OffScreen(dd, 8, 8);
    constexpr uint32_t kKey = 0xF81F;
    // The sprite is given the key colour through RandomPicture, so the keyed copy has pixels to
    // leave out.
    Picture screen = RandomPicture(32, 32, 16, 3), image = RandomPicture(8, 8, 16, 4, {kKey});
    WriteSurface(dst, screen);
    WriteSurface(sprite, image);
    SetKey(sprite, g::DDCKEY_SRCBLT, kKey);
    // The 8 by 8 sprite is placed at (20, 5), so the model's destination runs from 20 to 28 across
    // and 5 to 13 down.
    ASSERT_EQ(Surf(dst, "BltFast", {20, 5, sprite, 0, g::DDBLTFAST_SRCCOLORKEY | g::DDBLTFAST_WAIT}), g::DD_OK);
    ApplyReference(screen, {.dst = {20, 5, 28, 13}, .src = &image, .srcRect = {0, 0, 8, 8}, .srcKeyed = true, .srcKey = kKey});
    uint32_t part = Put(g::DDRAW_RECT{2, 2, 6, 6});
    // The 4 by 4 part from (2, 2) goes to (0, 0) with the key ignored, so every source pixel is
    // drawn.
    ASSERT_EQ(Surf(dst, "BltFast", {0, 0, sprite, part, g::DDBLTFAST_NOCOLORKEY | g::DDBLTFAST_WAIT}), g::DD_OK);
    ApplyReference(screen, {.dst = {0, 0, 4, 4}, .src = &image, .srcRect = {2, 2, 6, 6}});
    // Both BltFast calls are checked in one readback; their areas do not overlap.
    EXPECT_EQ(ReadSurface(dst).bytes, screen.bytes);

    // Asking for both keys is refused even without DDBLTFAST_WAIT.
    EXPECT_EQ(Surf(dst, "BltFast", {0, 0, sprite, 0, g::DDBLTFAST_SRCCOLORKEY | g::DDBLTFAST_DESTCOLORKEY}),
              g::DDERR_INVALIDPARAMS);
    // The destination has no key, so a destination-keyed copy is refused with DDERR_NOCOLORKEY.
    EXPECT_EQ(Surf(dst, "BltFast", {0, 0, sprite, 0, g::DDBLTFAST_DESTCOLORKEY | g::DDBLTFAST_WAIT}), g::DDERR_NOCOLORKEY);
    // A source address of 0 is not an interface, so the call answers DDERR_INVALIDOBJECT.
    EXPECT_EQ(Surf(dst, "BltFast", {0, 0, 0, 0, 0}), g::DDERR_INVALIDOBJECT);
}

// A chain made with two back buffers: the program draws into the back buffer
// through Lock's address, flips, and finds its picture on the front; the
// chain's surfaces describe themselves and are attached in a ring.
TEST_F(DdrawSurfaceTest, AFlippingChainIsDrawnThroughLockAndFlipped) {
    uint32_t dd = FullScreen(160, 120, 16);
    uint32_t front = FlippingChain(dd, 2);
    // BackBuffer asks the front for the surface attached with DDSCAPS_BACKBUFFER. That surface is
    // the first of the two back buffers.
    uint32_t back = BackBuffer(front);
    ASSERT_NE(back, 0u);

    // The description block is zeroed except for dwSize, so every field read below was written by
    // GetSurfaceDesc.
    uint32_t desc = Put(Desc(0, 0));
    ASSERT_EQ(Surf(front, "GetSurfaceDesc", {desc}), g::DD_OK);
    g::DDSURFACEDESC d = Get<g::DDSURFACEDESC>(desc);
    EXPECT_EQ(d.dwBackBufferCount, 2u);
    EXPECT_EQ(d.dwWidth, 160u);
    uint32_t frontCaps = g::DDSCAPS_PRIMARYSURFACE | g::DDSCAPS_FRONTBUFFER | g::DDSCAPS_FLIP | g::DDSCAPS_COMPLEX |
                         g::DDSCAPS_VIDEOMEMORY | g::DDSCAPS_VISIBLE;
    // The check is a subset test: the front must carry all of these caps, and other bits are
    // allowed.
    EXPECT_EQ(d.ddsCaps.dwCaps & frontCaps, frontCaps);
    uint32_t caps = Out();
    ASSERT_EQ(Surf(back, "GetCaps", {caps}), g::DD_OK);
    EXPECT_NE(guest.U32(caps) & g::DDSCAPS_BACKBUFFER, 0u);
    EXPECT_EQ(guest.U32(caps) & g::DDSCAPS_PRIMARYSURFACE, 0u);

    // back1 has back2 attached (not a BACKBUFFER), back2 the front.
    uint32_t out = Out();
    // The first back buffer has no BACKBUFFER attachment. Asking with DDSCAPS_FLIP finds the
    // second one.
    EXPECT_EQ(Surf(back, "GetAttachedSurface", {Put(g::DDSCAPS{g::DDSCAPS_BACKBUFFER}), out}), g::DDERR_NOTFOUND);
    ASSERT_EQ(Surf(back, "GetAttachedSurface", {Put(g::DDSCAPS{g::DDSCAPS_FLIP}), out}), g::DD_OK);
    uint32_t back2 = guest.U32(out);
    ASSERT_EQ(Surf(back2, "GetAttachedSurface", {Put(g::DDSCAPS{g::DDSCAPS_FRONTBUFFER}), out}), g::DD_OK);
    EXPECT_EQ(guest.U32(out), front);
    // GetAttachedSurface added a reference to the front. Releasing it leaves the program's own
    // reference, so the count returned is 1.
    EXPECT_EQ(Surf(front, "Release"), 1u);

    Picture picture = RandomPicture(160, 120, 16, 5);
    WriteSurface(back, picture);
    // Target 0 flips to the next surface in the chain. The picture written to the back buffer then
    // shows on the front.
    ASSERT_EQ(Surf(front, "Flip", {0, g::DDFLIP_WAIT}), g::DD_OK);
    EXPECT_EQ(ReadSurface(front).bytes, picture.bytes) << "the front shows what was drawn";
    // After one flip the test passes the first back buffer as an explicit target and expects
    // DD_OK. Passing back2 is refused with DDERR_INVALIDPARAMS.
    ASSERT_EQ(Surf(front, "Flip", {back, g::DDFLIP_WAIT}), g::DD_OK) << "the next back buffer as target";
    EXPECT_EQ(Surf(front, "Flip", {back2, g::DDFLIP_WAIT}), g::DDERR_INVALIDPARAMS);
    // Flip is accepted only on the front. Called on a back buffer it answers DDERR_NOTFLIPPABLE.
    EXPECT_EQ(Surf(back, "Flip", {0, g::DDFLIP_WAIT}), g::DDERR_NOTFLIPPABLE);

    // While the program holds a surface of the chain locked, no flip.
    uint32_t lockDesc = Put(Desc(0, 0));
    // While one surface of the chain stays locked, a flip and a second lock both answer
    // DDERR_SURFACEBUSY.
    ASSERT_EQ(Surf(back, "Lock", {0, lockDesc, g::DDLOCK_WAIT, 0}), g::DD_OK);
    EXPECT_EQ(Surf(front, "Flip", {0, g::DDFLIP_WAIT}), g::DDERR_SURFACEBUSY);
    EXPECT_EQ(Surf(back, "Lock", {0, lockDesc, g::DDLOCK_WAIT, 0}), g::DDERR_SURFACEBUSY);
    // Unlock with address 0 releases the lock. A second Unlock finds nothing locked.
    ASSERT_EQ(Surf(back, "Unlock", {0}), g::DD_OK);
    EXPECT_EQ(Surf(back, "Unlock", {0}), g::DDERR_NOTLOCKED);
}

// GetBltStatus sees a large fill still being drawn right after Blt gave it
// to the engine, and done once the program has waited for it.
TEST_F(DdrawSurfaceTest, BltStatusFollowsTheEngine) {
    // 640 by 480 at 32 bits is a fill large enough that the engine is still busy when Blt returns.
    uint32_t dd = FullScreen(640, 480, 32);
    uint32_t surface = OffScreen(dd, 640, 480);
    g::DDBLTFX fx = Fx();
    fx.dwFillColor = 0x00123456;
    // DDBLT_ASYNC without DDBLT_WAIT, with no rectangle, hands a whole-surface fill to the engine
    // and returns at once.
    ASSERT_EQ(Surf(surface, "Blt", {0, 0, 0, g::DDBLT_COLORFILL | g::DDBLT_ASYNC, Put(fx)}), g::DD_OK);
    EXPECT_EQ(Surf(surface, "GetBltStatus", {g::DDGBS_ISBLTDONE}), g::DDERR_WASSTILLDRAWING);
    Picture drawn = ReadSurface(surface);  // Lock waits for the engine
    // The last pixel, (639, 479), is the one a fill still in progress would not yet have reached.
    EXPECT_EQ(drawn.Get(639, 479), 0x00123456u);
    EXPECT_EQ(Surf(surface, "GetBltStatus", {g::DDGBS_ISBLTDONE}), g::DD_OK);
    EXPECT_EQ(Surf(surface, "GetBltStatus", {g::DDGBS_CANBLT}), g::DD_OK);
}

// Without DDFLIP_WAIT a flip that finds the last one still waiting for the
// display answers DDERR_WASSTILLDRAWING and flips nothing; with it, it waits.
TEST_F(DdrawSurfaceTest, FlipWithoutWaitingAnswersStillDrawing) {
    // A chain with one back buffer, so two flips bring each picture back to where it started.
    uint32_t dd = FullScreen(160, 120, 16);
    uint32_t front = FlippingChain(dd, 1);
    uint32_t back = BackBuffer(front);
    Picture first = RandomPicture(160, 120, 16, 11);
    WriteSurface(back, first);
    // DDFLIP_WAIT lets this first flip be accepted even if the display is busy.
    ASSERT_EQ(Surf(front, "Flip", {0, g::DDFLIP_WAIT}), g::DD_OK);
    // The flip just asked for waits for the display's next frame.
    EXPECT_EQ(Surf(front, "Flip", {0, 0}), g::DDERR_WASSTILLDRAWING);
    // GetFlipStatus reports the same pending flip.
    EXPECT_EQ(Surf(front, "GetFlipStatus", {g::DDGFS_ISFLIPDONE}), g::DDERR_WASSTILLDRAWING);
    EXPECT_EQ(ReadSurface(front).bytes, first.bytes) << "the refused flip flipped nothing";
    // With DDFLIP_WAIT the flip waits for the pending one and then goes ahead.
    ASSERT_EQ(Surf(front, "Flip", {0, g::DDFLIP_WAIT}), g::DD_OK);
    // With a single back buffer, the second flip swaps the pictures back, so the picture first
    // drawn is in the back buffer again.
    EXPECT_EQ(ReadSurface(back).bytes, first.bytes) << "the picture went back to the back buffer";
}

// Lock hands out the address of the rectangle asked for, and a rectangle
// beyond the surface is refused.
TEST_F(DdrawSurfaceTest, LockGivesTheRectanglesAddress) {
    // At 32 bits per pixel each pixel is 4 bytes, which the address check below relies on.
    uint32_t dd = FullScreen(320, 240, 32);
    uint32_t surface = OffScreen(dd, 40, 30);
    // One description for a lock of the whole surface and one for a lock of a part, so both
    // addresses can be compared afterwards.
    uint32_t whole = Put(Desc(0, 0)), part = Put(Desc(0, 0));
    ASSERT_EQ(Surf(surface, "Lock", {0, whole, g::DDLOCK_WAIT, 0}), g::DD_OK);
    ASSERT_EQ(Surf(surface, "Unlock", {0}), g::DD_OK);
    ASSERT_EQ(Surf(surface, "Lock", {Put(g::DDRAW_RECT{3, 2, 10, 8}), part, g::DDLOCK_WAIT, 0}), g::DD_OK);
    ASSERT_EQ(Surf(surface, "Unlock", {0}), g::DD_OK);
    g::DDSURFACEDESC w = Get<g::DDSURFACEDESC>(whole), p = Get<g::DDSURFACEDESC>(part);
    EXPECT_NE(w.dwFlags & g::DDSD_LPSURFACE, 0u);
    // The part's address is two rows and three pixels past the surface's start. With a pitch of
    // 160 bytes that would be 2 * 160 + 3 * 4 = 332 bytes.
    EXPECT_EQ(p.lpSurface, w.lpSurface + 2 * static_cast<uint32_t>(w.lPitch) + 3 * 4);
    // Right is 41 on a surface 40 wide, so the rectangle is refused.
    EXPECT_EQ(Surf(surface, "Lock", {Put(g::DDRAW_RECT{30, 20, 41, 25}), part, g::DDLOCK_WAIT, 0}), g::DDERR_INVALIDPARAMS);
    // The DDLOCK_EVENT flag alone is refused with DDERR_INVALIDPARAMS.
    EXPECT_EQ(Surf(surface, "Lock", {0, part, g::DDLOCK_EVENT, 0}), g::DDERR_INVALIDPARAMS);
}

TEST_F(DdrawSurfaceTest, CreateSurfaceChecksWhatItIsAskedFor) {
    uint32_t dd = FullScreen(320, 240, 16);
    // Builds an off-screen description with caps, width and height all marked present.
    auto offscreen = [](uint32_t caps, uint32_t w, uint32_t h) {
        g::DDSURFACEDESC d = Desc(g::DDSD_CAPS | g::DDSD_WIDTH | g::DDSD_HEIGHT, caps);
        d.dwWidth = w;
        d.dwHeight = h;
        return d;
    };
    // 5-6-5 masks at 16 bits, the same as the 16-bit display.
    g::DDSURFACEDESC ownFormat = offscreen(g::DDSCAPS_OFFSCREENPLAIN, 8, 8);
    ownFormat.dwFlags |= g::DDSD_PIXELFORMAT;
    ownFormat.ddpfPixelFormat = {32, g::DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
    g::DDSURFACEDESC otherFormat = ownFormat;
    // 5-5-5 masks at the same bit count, which is refused as another pixel format.
    otherFormat.ddpfPixelFormat = {32, g::DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F, 0};
    // Width and height are given but DDSD_CAPS is cleared.
    g::DDSURFACEDESC noCaps = offscreen(0, 8, 8);
    noCaps.dwFlags = g::DDSD_WIDTH | g::DDSD_HEIGHT;
    // A primary surface whose description also marks a width and height, which is refused.
    g::DDSURFACEDESC sizedPrimary = offscreen(g::DDSCAPS_PRIMARYSURFACE, 8, 8);
    struct Case {
        const char* what;
        g::DDSURFACEDESC desc;
        uint32_t expected;
    };
    // At 16 bits, 4000 by 4000 asks for 32,000,000 bytes. The case expects DDERR_OUTOFVIDEOMEMORY.
    const Case cases[] = {
        {"the display's own format", ownFormat, g::DD_OK},
        {"another pixel format", otherFormat, g::DDERR_INVALIDPIXELFORMAT},
        {"no caps", noCaps, g::DDERR_INVALIDPARAMS},
        {"no size", Desc(g::DDSD_CAPS, g::DDSCAPS_OFFSCREENPLAIN), g::DDERR_INVALIDPARAMS},
        {"empty", offscreen(g::DDSCAPS_OFFSCREENPLAIN, 0, 8), g::DDERR_INVALIDPARAMS},
        {"both memories", offscreen(g::DDSCAPS_SYSTEMMEMORY | g::DDSCAPS_VIDEOMEMORY, 8, 8), g::DDERR_INVALIDCAPS},
        {"an overlay", offscreen(0x80, 8, 8), g::DDERR_UNSUPPORTED},
        {"a primary surface with a size", sizedPrimary, g::DDERR_INVALIDPARAMS},
        {"larger than video memory", offscreen(g::DDSCAPS_VIDEOMEMORY, 4000, 4000), g::DDERR_OUTOFVIDEOMEMORY},
    };
    // A refused CreateSurface must leave the program's out pointer at 0. An accepted one is
    // released so it does not hold on to memory.
    for (const Case& c : cases) {
        uint32_t result = 0;
        uint32_t made = CreateSurface(dd, c.desc, &result);
        EXPECT_EQ(result, c.expected) << c.what;
        if (result == g::DD_OK) Surf(made, "Release");
        else EXPECT_EQ(made, 0u) << c.what;
    }
    // Asked for no memory in particular, a surface too large for video memory lands in system memory.
    uint32_t result = 0;
    // No memory flag is given, so the surface's placement is read back from its caps. At 16 bits
    // this size is 4,500,000 bytes.
    uint32_t large = CreateSurface(dd, offscreen(g::DDSCAPS_OFFSCREENPLAIN, 1500, 1500), &result);
    ASSERT_EQ(result, g::DD_OK);
    uint32_t caps = Out();
    ASSERT_EQ(Surf(large, "GetCaps", {caps}), g::DD_OK);
    EXPECT_NE(guest.U32(caps) & g::DDSCAPS_SYSTEMMEMORY, 0u);

    // One primary surface at a time.
    uint32_t primary = CreateSurface(dd, Desc(g::DDSD_CAPS, g::DDSCAPS_PRIMARYSURFACE));
    ASSERT_NE(primary, 0u);
    CreateSurface(dd, Desc(g::DDSD_CAPS, g::DDSCAPS_PRIMARYSURFACE), &result);
    EXPECT_EQ(result, g::DDERR_PRIMARYSURFACEALREADYEXISTS);
    // Before a cooperative level, nothing is made.
    uint32_t fresh = CreateDirectDraw();
    uint32_t out = Out();
    EXPECT_EQ(Dd(fresh, "CreateSurface", {Put(offscreen(g::DDSCAPS_OFFSCREENPLAIN, 8, 8)), out, 0}),
              g::DDERR_NOCOOPERATIVELEVELSET);
}

TEST_F(DdrawSurfaceTest, ColorKeysPixelFormatAndDeviceContext) {
    uint32_t dd = FullScreen(320, 240, 32);
    uint32_t surface = OffScreen(dd, 8, 8);
    // A zeroed key block that GetColorKey fills in when a key exists.
    uint32_t key = Put(g::DDCOLORKEY{});
    EXPECT_EQ(Surf(surface, "GetColorKey", {g::DDCKEY_SRCBLT, key}), g::DDERR_NOCOLORKEY);
    SetKey(surface, g::DDCKEY_SRCBLT, 0x00FF00FF);
    ASSERT_EQ(Surf(surface, "GetColorKey", {g::DDCKEY_SRCBLT, key}), g::DD_OK);
    EXPECT_EQ(Get<g::DDCOLORKEY>(key).dwColorSpaceLowValue, 0x00FF00FFu);
    EXPECT_EQ(Surf(surface, "GetColorKey", {g::DDCKEY_DESTBLT, key}), g::DDERR_NOCOLORKEY);
    // Low 1 and high 9 is a range of colours. Single-colour keys are accepted; this range is
    // refused.
    EXPECT_EQ(Surf(surface, "SetColorKey", {g::DDCKEY_SRCBLT | g::DDCKEY_COLORSPACE, Put(g::DDCOLORKEY{1, 9})}),
              g::DDERR_UNSUPPORTED) << "a range of colours";
    EXPECT_EQ(Surf(surface, "SetColorKey", {g::DDCKEY_SRCOVERLAY, key}), g::DDERR_UNSUPPORTED);
    EXPECT_EQ(Surf(surface, "SetColorKey", {0, key}), g::DDERR_INVALIDPARAMS);
    // A key address of 0 removes the source key, and GetColorKey again finds none.
    ASSERT_EQ(Surf(surface, "SetColorKey", {g::DDCKEY_SRCBLT, 0}), g::DD_OK) << "no key: the key removed";
    EXPECT_EQ(Surf(surface, "GetColorKey", {g::DDCKEY_SRCBLT, key}), g::DDERR_NOCOLORKEY);

    // Only dwSize, the first field, is set before the call, so the bit count and masks come from
    // GetPixelFormat.
    uint32_t format = Put(g::DDPIXELFORMAT{32, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(Surf(surface, "GetPixelFormat", {format}), g::DD_OK);
    g::DDPIXELFORMAT f = Get<g::DDPIXELFORMAT>(format);
    EXPECT_EQ(f.dwRGBBitCount, 32u);
    EXPECT_EQ(f.dwRBitMask, 0x00FF0000u);

    // The out value is preset to 0x1234 so the test can see the refused GetDC clear it to 0.
    uint32_t dc = Put(uint32_t{0x1234});
    EXPECT_EQ(Surf(surface, "GetDC", {dc}), g::DDERR_CANTCREATEDC);
    EXPECT_EQ(guest.U32(dc), 0u);
}

// A mode change takes video memory: the program's surfaces report
// themselves lost and refuse to be drawn until restored in their own mode.
TEST_F(DdrawSurfaceTest, SurfacesAreLostWithTheModeAndRestored) {
    uint32_t dd = FullScreen(320, 240, 16);
    // This local surface in system memory hides the fixture's system member inside this test.
    uint32_t surface = OffScreen(dd, 16, 16), system = OffScreen(dd, 16, 16, g::DDSCAPS_SYSTEMMEMORY);
    EXPECT_EQ(Surf(surface, "IsLost"), g::DD_OK);
    // The mode change is what loses the video-memory surface; the system-memory surface is not
    // lost.
    ASSERT_EQ(Dd(dd, "SetDisplayMode", {640, 480, 16}), g::DD_OK);
    EXPECT_EQ(Surf(surface, "IsLost"), g::DDERR_SURFACELOST);
    EXPECT_EQ(Surf(system, "IsLost"), g::DD_OK) << "system memory stays";
    g::DDBLTFX fx = Fx();
    EXPECT_EQ(Surf(surface, "Blt", {0, 0, 0, g::DDBLT_COLORFILL | g::DDBLT_WAIT, Put(fx)}), g::DDERR_SURFACELOST);
    // Restore works only in the mode the surface was made in, so it is refused until the first
    // mode is set again.
    EXPECT_EQ(Surf(surface, "Restore"), g::DDERR_WRONGMODE) << "only in the mode it was made in";
    ASSERT_EQ(Dd(dd, "SetDisplayMode", {320, 240, 16}), g::DD_OK);
    EXPECT_EQ(Surf(surface, "Restore"), g::DD_OK);
    EXPECT_EQ(Surf(surface, "IsLost"), g::DD_OK);
    EXPECT_EQ(Surf(surface, "Blt", {0, 0, 0, g::DDBLT_COLORFILL | g::DDBLT_WAIT, Put(fx)}), g::DD_OK);
}

// At 8 bits per pixel a palette on the primary surface is the display's:
// its entries go to the board through the display driver, and again as they
// change; a palette on an off-screen surface is its own business.
TEST_F(DdrawSurfaceTest, APaletteOnThePrimarySurfaceIsTheDisplays) {
    uint32_t dd = FullScreen(320, 240, 8);
    // Entry i is (i, 255 - i, i * 7 cut to 8 bits). Entry 1 is (1, 254, 7), and entry 100 has blue
    // 700 - 512 = 188.
    std::vector<g::DDRAW_PALETTEENTRY> colours(256);
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
    // 256 entries of 4 bytes each.
    uint32_t table = guest.Allocate(1024);
    guest.Write(table, colours.data(), 1024);
    uint32_t out = Out();
    // The arguments are the caps, the table's address, the out pointer and a final 0.
    ASSERT_EQ(Dd(dd, "CreatePalette", {g::DDPCAPS_8BIT | g::DDPCAPS_ALLOW256, table, out, 0}), g::DD_OK);
    uint32_t palette = guest.U32(out);
    uint32_t plain = OffScreen(dd, 8, 8);
    ASSERT_EQ(Surf(plain, "SetPalette", {palette}), g::DD_OK);
    // An off-screen surface's palette does not reach the DAC, so entry 1 there differs from (1,
    // 254, 7).
    EXPECT_NE(system.Board().DacPalette()[1], (Rgb8{1, 254, 7})) << "not shown from an off-screen surface";

    uint32_t primary = CreateSurface(dd, Desc(g::DDSD_CAPS, g::DDSCAPS_PRIMARYSURFACE));
    ASSERT_EQ(Surf(primary, "SetPalette", {palette}), g::DD_OK);
    for (uint32_t i : {0u, 1u, 100u, 255u})
        EXPECT_EQ(system.Board().DacPalette()[i], (Rgb8{colours[i].peRed, colours[i].peGreen, colours[i].peBlue})) << i;

    std::vector<g::DDRAW_PALETTEENTRY> changed = {{9, 8, 7, 0}, {6, 5, 4, 0}};
    uint32_t entries = guest.Allocate(8);
    guest.Write(entries, changed.data(), 8);
    // The arguments are flags 0, first entry 10, count 2. Both changed entries reach the DAC at 10
    // and 11.
    ASSERT_EQ(Call(Interface::IDirectDrawPalette, palette, "SetEntries", {0, 10, 2, entries}), g::DD_OK);
    EXPECT_EQ(system.Board().DacPalette()[10], (Rgb8{9, 8, 7}));
    EXPECT_EQ(system.Board().DacPalette()[11], (Rgb8{6, 5, 4}));
    uint32_t back = guest.Allocate(12);
    // The read covers entries 9 to 11. Entry 9 is unchanged and entry 11 is the second value just
    // set, (6, 5, 4).
    ASSERT_EQ(Call(Interface::IDirectDrawPalette, palette, "GetEntries", {0, 9, 3, back}), g::DD_OK);
    std::vector<g::DDRAW_PALETTEENTRY> read(3);
    guest.Read(back, read.data(), 12);
    EXPECT_EQ(read[0].peRed, colours[9].peRed);
    EXPECT_EQ(read[2].peBlue, 4);
    // Start 255 with count 2 runs past the 256th entry. Count 257 is more entries than the palette
    // has.
    EXPECT_EQ(Call(Interface::IDirectDrawPalette, palette, "SetEntries", {0, 255, 2, entries}), g::DDERR_INVALIDPARAMS);
    EXPECT_EQ(Call(Interface::IDirectDrawPalette, palette, "GetEntries", {0, 0, 257, back}), g::DDERR_INVALIDPARAMS);
    uint32_t caps = Out();
    ASSERT_EQ(Call(Interface::IDirectDrawPalette, palette, "GetCaps", {caps}), g::DD_OK);
    EXPECT_NE(guest.U32(caps) & g::DDPCAPS_8BIT, 0u);

    uint32_t got = Out();
    ASSERT_EQ(Surf(primary, "GetPalette", {got}), g::DD_OK);
    EXPECT_EQ(guest.U32(got), palette);
    // The count returned after this Release is 3.
    EXPECT_EQ(Call(Interface::IDirectDrawPalette, palette, "Release"), 3u) << "the program, two surfaces, GetPalette";
    // A 4-bit palette is refused with DDERR_UNSUPPORTED.
    EXPECT_EQ(Dd(dd, "CreatePalette", {g::DDPCAPS_4BIT, table, out, 0}), g::DDERR_UNSUPPORTED);

    ASSERT_EQ(Dd(dd, "SetDisplayMode", {320, 240, 16}), g::DD_OK);
    uint32_t deep = OffScreen(dd, 8, 8);
    // At 16 bits a surface has no palette to take, so SetPalette answers DDERR_NOTPALETTIZED.
    EXPECT_EQ(Surf(deep, "SetPalette", {palette}), g::DDERR_NOTPALETTIZED);
}

// A clipper with a full-screen window clips to the whole display: its clip
// list is that one rectangle, and a blit reaching past the display's edge
// draws the part that shows. BltFast does not clip.
TEST_F(DdrawSurfaceTest, AFullScreenWindowsClipperClipsToTheDisplay) {
    uint32_t dd = FullScreen(160, 120, 16);
    uint32_t out = Out();
    // The arguments are flags 0, the out pointer and a final 0.
    ASSERT_EQ(Dd(dd, "CreateClipper", {0, out, 0}), g::DD_OK);
    uint32_t clipper = guest.U32(out);
    auto clip = [&](std::string_view method, std::vector<uint32_t> args) {
        return Call(Interface::IDirectDrawClipper, clipper, method, std::move(args));
    };
    uint32_t size = Put(uint32_t{0});
    // Region address 0 asks only for the size, but before SetHWnd there is no clip list.
    EXPECT_EQ(clip("GetClipList", {0, 0, size}), g::DDERR_NOCLIPLIST) << "no window yet";
    ASSERT_EQ(clip("SetHWnd", {0, kWindow}), g::DD_OK);
    uint32_t window = Out();
    ASSERT_EQ(clip("GetHWnd", {window}), g::DD_OK);
    EXPECT_EQ(guest.U32(window), kWindow);

    ASSERT_EQ(clip("GetClipList", {0, 0, size}), g::DD_OK);
    // The size is a 32-byte region header plus one 16-byte rectangle: 48.
    EXPECT_EQ(guest.U32(size), 32u + 16u);
    uint32_t region = guest.Allocate(64);
    // With 16 bytes offered, the call answers DDERR_REGIONTOOSMALL and rewrites the size to the 48
    // it needs.
    uint32_t tooSmall = 16;
    guest.Write(size, &tooSmall, 4);
    EXPECT_EQ(clip("GetClipList", {0, region, size}), g::DDERR_REGIONTOOSMALL);
    EXPECT_EQ(guest.U32(size), 48u);
    ASSERT_EQ(clip("GetClipList", {0, region, size}), g::DD_OK);
    g::DDRAW_RGNDATAHEADER header = Get<g::DDRAW_RGNDATAHEADER>(region);
    // The rectangles follow the 32-byte header.
    g::DDRAW_RECT rect = Get<g::DDRAW_RECT>(region + 32);
    EXPECT_EQ(header.nCount, 1u);
    EXPECT_EQ(rect.right, 160);
    EXPECT_EQ(rect.bottom, 120);
    // The asked-for rectangle is cut to the display: 150 to 300 across becomes 150 to 160.
    ASSERT_EQ(clip("GetClipList", {Put(g::DDRAW_RECT{150, 100, 300, 300}), region, size}), g::DD_OK);
    rect = Get<g::DDRAW_RECT>(region + 32);
    EXPECT_EQ(rect.left, 150);
    EXPECT_EQ(rect.right, 160);

    uint32_t primary = CreateSurface(dd, Desc(g::DDSD_CAPS, g::DDSCAPS_PRIMARYSURFACE));
    uint32_t sprite = OffScreen(dd, 16, 16);
    Picture screen = RandomPicture(160, 120, 16, 7), image = RandomPicture(16, 16, 16, 8);
    WriteSurface(primary, screen);
    WriteSurface(sprite, image);
    ASSERT_EQ(Surf(primary, "SetClipper", {clipper}), g::DD_OK);
    // The destination runs 16 pixels from (150, 110). Only 10 by 10 of it lies on the 160 by 120
    // display, so the model copies the source's top-left 10 by 10.
    uint32_t dstRect = Put(g::DDRAW_RECT{150, 110, 166, 126});
    ASSERT_EQ(Surf(primary, "Blt", {dstRect, sprite, 0, g::DDBLT_WAIT, 0}), g::DD_OK);
    ApplyReference(screen, {.dst = {150, 110, 160, 120}, .src = &image, .srcRect = {0, 0, 10, 10}});
    EXPECT_EQ(ReadSurface(primary).bytes, screen.bytes);
    // A rectangle wholly past the right edge is still accepted, and nothing is drawn.
    ASSERT_EQ(Surf(primary, "Blt", {Put(g::DDRAW_RECT{170, 0, 180, 10}), sprite, 0, g::DDBLT_WAIT, 0}), g::DD_OK)
        << "wholly clipped away: nothing to draw";
    // A 32 by 32 destination from a 16 by 16 source is a stretch. Cut by the clipper, it is
    // refused.
    EXPECT_EQ(Surf(primary, "Blt", {Put(g::DDRAW_RECT{150, 110, 182, 142}), sprite, 0, g::DDBLT_WAIT, 0}),
              g::DDERR_UNSUPPORTED) << "a stretch cut by its clipper";
    // With a clipper attached, BltFast answers DDERR_BLTFASTCANTCLIP.
    EXPECT_EQ(Surf(primary, "BltFast", {0, 0, sprite, 0, g::DDBLTFAST_WAIT}), g::DDERR_BLTFASTCANTCLIP);

    uint32_t got = Out();
    ASSERT_EQ(Surf(primary, "GetClipper", {got}), g::DD_OK);
    EXPECT_EQ(guest.U32(got), clipper);
    // SetClipper with 0 detaches the clipper, and GetClipper then finds none attached.
    ASSERT_EQ(Surf(primary, "SetClipper", {0}), g::DD_OK);
    EXPECT_EQ(Surf(primary, "GetClipper", {got}), g::DDERR_NOCLIPPERATTACHED);
}

}  // namespace
}  // namespace orvo::test
