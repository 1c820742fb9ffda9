// IDirectDraw's display side as a program uses it: the cooperative level,
// display modes set, restored, listed and described, the driver's
// capabilities and video memory, and the sizes a program may state for a
// record. On the driver under test.
#include "tests/ddraw_fixture.h"

namespace orvo::test {
namespace {

// Adds nothing to DdrawTest; the tests below use its helpers and its guest, runtime and system as
// they stand.
class DdrawDisplayTest : public DdrawTest {};

TEST_F(DdrawDisplayTest, CooperativeLevels) {
    // Neither flag is accepted alone, so the table names the pair once.
    constexpr uint32_t kExclusive = g::DDSCL_EXCLUSIVE | g::DDSCL_FULLSCREEN;
    struct Case {
        uint32_t window;
        uint32_t flags;
        uint32_t expected;
    };
    // The rows accept normal mode with or without a window, and exclusive mode with optional
    // extras. They refuse exclusive mode without a window, either exclusive flag alone, NORMAL
    // mixed with exclusive, no flags at all and an unknown high bit.
    const Case cases[] = {
        {kWindow, g::DDSCL_NORMAL, g::DD_OK},
        {0, g::DDSCL_NORMAL, g::DD_OK},
        {kWindow, kExclusive, g::DD_OK},
        {kWindow, kExclusive | g::DDSCL_ALLOWREBOOT | g::DDSCL_ALLOWMODEX, g::DD_OK},
        {0, kExclusive, g::DDERR_INVALIDPARAMS},  // exclusive mode belongs to a window
        {kWindow, g::DDSCL_EXCLUSIVE, g::DDERR_INVALIDPARAMS},
        {kWindow, g::DDSCL_FULLSCREEN, g::DDERR_INVALIDPARAMS},
        {kWindow, kExclusive | g::DDSCL_NORMAL, g::DDERR_INVALIDPARAMS},
        {kWindow, 0, g::DDERR_INVALIDPARAMS},
        {kWindow, g::DDSCL_NORMAL | 0x80000000, g::DDERR_INVALIDPARAMS},
    };
    for (const Case& c : cases) {
        uint32_t dd = CreateDirectDraw();
        EXPECT_EQ(Dd(dd, "SetCooperativeLevel", {c.window, c.flags}), c.expected) << std::hex << c.flags;
        // Releasing each case's DirectDraw keeps one case's exclusive hold from refusing the next.
        Dd(dd, "Release");
    }

    // One DirectDraw at a time holds the display; normal mode changes no mode.
    uint32_t first = CreateDirectDraw(), second = CreateDirectDraw();
    ASSERT_EQ(Dd(first, "SetCooperativeLevel", {kWindow, kExclusive}), g::DD_OK);
    // While first holds exclusive mode, a second request is refused.
    EXPECT_EQ(Dd(second, "SetCooperativeLevel", {kWindow, kExclusive}), g::DDERR_EXCLUSIVEMODEALREADYSET);
    // Second has no cooperative level yet, and that error comes before any check of the mode.
    EXPECT_EQ(Dd(second, "SetDisplayMode", {320, 240, 8}), g::DDERR_NOCOOPERATIVELEVELSET);
    ASSERT_EQ(Dd(second, "SetCooperativeLevel", {kWindow, g::DDSCL_NORMAL}), g::DD_OK);
    // At normal level the error becomes NOEXCLUSIVEMODE, because changing the mode needs exclusive
    // mode.
    EXPECT_EQ(Dd(second, "SetDisplayMode", {320, 240, 8}), g::DDERR_NOEXCLUSIVEMODE);
    uint32_t out = Out();
    // The caps ask for a primary flipping chain, but DDSD_BACKBUFFERCOUNT is not among the flags,
    // so the caps are refused.
    EXPECT_EQ(Dd(second, "CreateSurface", {Put(Desc(g::DDSD_CAPS | g::DDSD_BACKBUFFERCOUNT, g::DDSCAPS_PRIMARYSURFACE | g::DDSCAPS_FLIP | g::DDSCAPS_COMPLEX)), out, 0}),
              g::DDERR_INVALIDCAPS) << "a flipping chain needs a back buffer count";
    // Leaving exclusive mode lets the other take it.
    ASSERT_EQ(Dd(first, "SetCooperativeLevel", {kWindow, g::DDSCL_NORMAL}), g::DD_OK);
    // Once first drops to normal level, second's exclusive request succeeds.
    EXPECT_EQ(Dd(second, "SetCooperativeLevel", {kWindow, kExclusive}), g::DD_OK);
}

// SetDisplayMode through either interface, GetDisplayMode describing the
// mode in force, RestoreDisplayMode going back to the mode DirectDraw found.
TEST_F(DdrawDisplayTest, ModesAreSetDescribedAndRestored) {
    uint32_t dd = CreateDirectDraw();
    // The mode in force before any change, so RestoreDisplayMode can be checked against it.
    DisplayMode start = runtime.Mode();
    ASSERT_EQ(Dd(dd, "SetCooperativeLevel", {kWindow, g::DDSCL_EXCLUSIVE | g::DDSCL_FULLSCREEN}), g::DD_OK);
    struct Case {
        uint32_t width, height, bpp;
        uint32_t expected;
        g::DDPIXELFORMAT format;
    };
    // Each accepted row gives the pixel format GetDisplayMode must return byte for byte: 8 bpp is
    // palette-indexed with no masks, 16 bpp uses 5:6:5 masks and 32 bpp 8:8:8. A depth of 24 bpp
    // and a 4096x4096 mode are refused.
    const Case cases[] = {
        {640, 480, 8, g::DD_OK, {32, g::DDPF_RGB | g::DDPF_PALETTEINDEXED8, 0, 8, 0, 0, 0, 0}},
        {320, 200, 16, g::DD_OK, {32, g::DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0}},
        {800, 600, 32, g::DD_OK, {32, g::DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}},
        {640, 480, 24, g::DDERR_INVALIDMODE, {}},
        {4096, 4096, 32, g::DDERR_INVALIDMODE, {}},
    };
    // One record serves every GetDisplayMode, which overwrites it each time.
    uint32_t descAddress = Put(Desc(0, 0));
    for (const Case& c : cases) {
        ASSERT_EQ(Dd(dd, "SetDisplayMode", {c.width, c.height, c.bpp}), c.expected) << c.width << "x" << c.bpp;
        if (c.expected != g::DD_OK) continue;
        ASSERT_EQ(Dd(dd, "GetDisplayMode", {descAddress}), g::DD_OK);
        g::DDSURFACEDESC d = Get<g::DDSURFACEDESC>(descAddress);
        EXPECT_EQ(d.dwWidth, c.width);
        EXPECT_EQ(d.dwHeight, c.height);
        // The pitch must equal DisplayDriver::ModePitch for the same mode.
        EXPECT_EQ(d.lPitch, static_cast<int32_t>(DisplayDriver::ModePitch({c.width, c.height, c.bpp, 0})));
        // memcmp compares every field of the format, including those the rows leave zero.
        EXPECT_EQ(std::memcmp(&d.ddpfPixelFormat, &c.format, sizeof c.format), 0) << c.bpp;
    }
    uint32_t dd2 = 0;
    {
        uint32_t out = Out();
        // IDirectDraw2 comes from QueryInterface; its SetDisplayMode also takes a refresh rate and
        // flags.
        ASSERT_EQ(Dd(dd, "QueryInterface", {Put(ddraw::Describe(Interface::IDirectDraw2).iid), out}), g::DD_OK);
        dd2 = guest.U32(out);
    }
    // The arguments are width, height, bpp, refresh and flags; a refresh of 0 is accepted.
    EXPECT_EQ(Call(Interface::IDirectDraw2, dd2, "SetDisplayMode", {1024, 768, 16, 0, 0}), g::DD_OK);
    EXPECT_EQ(runtime.Mode().width, 1024u);
    // A refresh rate of 85 makes the mode invalid.
    EXPECT_EQ(Call(Interface::IDirectDraw2, dd2, "SetDisplayMode", {640, 480, 16, 85, 0}), g::DDERR_INVALIDMODE);
    // Restore returns to the mode found at the start, not to the mode before the last change:
    // 800x600 was set before 1024x768.
    EXPECT_EQ(Dd(dd, "RestoreDisplayMode"), g::DD_OK);
    EXPECT_EQ(runtime.Mode().width, start.width);
    EXPECT_EQ(runtime.Mode().height, start.height);
    EXPECT_EQ(runtime.Mode().bpp, start.bpp);
}

// The modes the display driver offers, through the program's callback, in
// order, as far as the callback wants them and the filter lets them.
TEST_F(DdrawDisplayTest, EnumDisplayModesListsWhatTheDisplayDriverAccepts) {
    uint32_t dd = CreateDirectDraw();
    std::vector<std::string> seen;
    uint32_t answer = g::DDENUMRET_OK;
    // Records each mode as WxHxBPP and checks that the context comes through as the second
    // argument. It returns answer, so the last part can stop the listing.
    uint32_t callback = guest.Function([&](const std::vector<uint32_t>& args) {
        g::DDSURFACEDESC d = Get<g::DDSURFACEDESC>(args[0]);
        EXPECT_EQ(args[1], 0xC0FFEEu);
        seen.push_back(std::to_string(d.dwWidth) + "x" + std::to_string(d.dwHeight) + "x" +
                       std::to_string(d.ddpfPixelFormat.dwRGBBitCount));
        return answer;
    });
    // The arguments are flags 0, no filter record, the context and the callback.
    ASSERT_EQ(Dd(dd, "EnumDisplayModes", {0, 0, 0xC0FFEE, callback}), g::DD_OK);
    std::vector<std::string> expected;
    // Sizes ascend in the outer loop and depths in the inner one, so 5 sizes times 3 depths give
    // 15 modes in this order.
    for (const char* size : {"320x200", "320x240", "640x480", "800x600", "1024x768"})
        for (const char* bpp : {"8", "16", "32"}) expected.push_back(std::string(size) + "x" + bpp);
    // The largest, 1024x768 at 4 bytes a pixel, needs 3,145,728 bytes, under 4 MiB.
    EXPECT_EQ(seen, expected) << "all fit in the board's 4 MiB";

    seen.clear();
    // Only width and bit count are compared, so both 320-wide heights pass at 32 bpp.
    g::DDSURFACEDESC filter = Desc(g::DDSD_PIXELFORMAT | g::DDSD_WIDTH, 0);
    filter.dwWidth = 320;
    filter.ddpfPixelFormat.dwRGBBitCount = 32;
    ASSERT_EQ(Dd(dd, "EnumDisplayModes", {0, Put(filter), 0xC0FFEE, callback}), g::DD_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"320x200x32", "320x240x32"}));

    seen.clear();
    // CANCEL after the first mode ends the listing, and the call still answers DD_OK.
    answer = g::DDENUMRET_CANCEL;
    ASSERT_EQ(Dd(dd, "EnumDisplayModes", {0, 0, 0xC0FFEE, callback}), g::DD_OK);
    EXPECT_EQ(seen.size(), 1u) << "the callback stops the listing";
    // Without a callback the call is refused.
    EXPECT_EQ(Dd(dd, "EnumDisplayModes", {0, 0, 0, 0}), g::DDERR_INVALIDPARAMS);
}

TEST_F(DdrawDisplayTest, EnumDisplayModesLeavesOutWhatVideoMemoryCannotHold) {
    // A second machine with 1 MiB of video memory, with its own driver, runtime, guest and
    // program, so the fixture's are not touched.
    sim::MachineConfig config;
    config.videoBytes = 1u << 20;
    HostSystem small(config);
    std::unique_ptr<DriverModule> smallDriver = NewDriverUnderTest(small);
    DirectDraw smallRuntime{small, *smallDriver};
    PlainGuest smallGuest{small};
    ddraw::Program smallProgram{smallGuest, smallRuntime};
    uint32_t out = smallGuest.Allocate(4);
    // The arguments are a null GUID, the out pointer and no outer object.
    ASSERT_EQ(smallProgram.Call(ddraw::ExportEntry(ddraw::Export::DirectDrawCreate), {0, out, 0}), g::DD_OK);
    std::vector<uint32_t> bytes;
    uint32_t callback = smallGuest.Function([&](const std::vector<uint32_t>& args) {
        g::DDSURFACEDESC d{};
        smallGuest.Read(args[0], &d, sizeof d);
        // The frame a mode needs is its height times its pitch.
        bytes.push_back(d.dwHeight * static_cast<uint32_t>(d.lPitch));
        return 1u;
    });
    ASSERT_EQ(CallMethod(smallGuest, smallProgram, Interface::IDirectDraw, smallGuest.U32(out), "EnumDisplayModes",
                         {0, 0, 0, callback}),
              g::DD_OK);
    ASSERT_FALSE(bytes.empty());
    // Some modes are listed, but fewer than the 15 the larger board offers.
    EXPECT_LT(bytes.size(), 15u);
    for (uint32_t b : bytes) EXPECT_LE(b, 1u << 20);
}

// GetCaps fills each record at the size the program states, every size
// DDCAPS has had, and writes nothing past it; any other size is refused.
TEST_F(DdrawDisplayTest, GetCapsTakesEverySizeDdcapsHasHad) {
    uint32_t dd = CreateDirectDraw();
    // The caps the driver publishes, which GetCaps must pass on unchanged.
    const DDCORECAPS& hal = system.Display().Record().halInfo.ddCaps;
    struct Case {
        uint32_t size;
        uint32_t expected;
    };
    // Sizes 172, 316, 364 and 380 pass. Their neighbours 171 and 381 fail, as do 0, 108 and 1024.
    const Case cases[] = {{172, g::DD_OK},  {316, g::DD_OK},  {364, g::DD_OK},
                          {380, g::DD_OK},  {0, g::DDERR_INVALIDPARAMS}, {108, g::DDERR_INVALIDPARAMS},
                          {171, g::DDERR_INVALIDPARAMS}, {381, g::DDERR_INVALIDPARAMS},
                          {1024, g::DDERR_INVALIDPARAMS}};
    for (const Case& c : cases) {
        // Both records are filled with 0xA5 and carry the stated size in their first four bytes,
        // so any write past that size, or any write on refusal, shows as a changed byte.
        std::vector<uint8_t> filled(512, 0xA5);
        std::memcpy(filled.data(), &c.size, 4);
        uint32_t driver = guest.Allocate(512), software = guest.Allocate(512);
        guest.Write(driver, filled.data(), 512);
        guest.Write(software, filled.data(), 512);
        ASSERT_EQ(Dd(dd, "GetCaps", {driver, software}), c.expected) << c.size;
        std::vector<uint8_t> after(512);
        guest.Read(driver, after.data(), 512);
        if (c.expected != g::DD_OK) {
            EXPECT_EQ(after, filled) << "nothing written for size " << c.size;
            continue;
        }
        // Every byte from the stated size up to 512 must still hold 0xA5.
        for (uint32_t i = c.size; i < 512; ++i) ASSERT_EQ(after[i], 0xA5) << "byte " << i << " past " << c.size;
        g::DDCAPS caps{};
        // Only the stated size is copied; the rest of caps stays zero.
        std::memcpy(&caps, after.data(), c.size);
        EXPECT_EQ(caps.dwSize, c.size);
        EXPECT_EQ(caps.dwCaps, hal.dwCaps) << "the driver's published caps";
        EXPECT_EQ(caps.dwCKeyCaps, hal.dwCKeyCaps);
        EXPECT_EQ(caps.dwFXCaps, hal.dwFXCaps);
        EXPECT_EQ(std::memcmp(caps.dwRops, hal.dwRops, sizeof caps.dwRops), 0);
        EXPECT_EQ(caps.dwVidMemTotal, system.VideoHeap().Bytes());
        g::DDCAPS emulated{};
        guest.Read(software, &emulated, c.size);
        EXPECT_NE(emulated.dwCaps & g::DDCAPS_BLT, 0u);
        // ROPs are a bitmap indexed by SRCCOPY >> 16, which is 0xCC (204). Index >> 5 picks dword
        // 6 and index & 31 picks bit 12.
        EXPECT_EQ(emulated.dwRops[SRCCOPY >> 16 >> 5] >> ((SRCCOPY >> 16) & 31) & 1, 1u);
    }
    // Null records are refused.
    EXPECT_EQ(Dd(dd, "GetCaps", {0, 0}), g::DDERR_INVALIDPARAMS);
}

// Every record a program sizes itself: the sizes DirectDraw has had for it
// pass, any other is DDERR_INVALIDPARAMS.
TEST_F(DdrawDisplayTest, RecordsOfAnotherSizeAreRefused) {
    uint32_t dd = FullScreen();
    uint32_t surface = OffScreen(dd, 8, 8);
    uint32_t target = OffScreen(dd, 8, 8);
    struct Case {
        const char* record;
        uint32_t size;
        std::function<uint32_t(uint32_t)> call;  // given the record's address
    };
    auto surfaceDesc = [&](const char* method) {
        // method is captured by copy because surfaceDesc's parameter is gone once it returns;
        // surface stays a reference to the test's local.
        return [&, method](uint32_t a) { return Surf(surface, method, {a}); };
    };
    auto lock = [&](uint32_t a) {
        // Locks the whole surface and waits; on success it unlocks, so the next case can lock
        // again.
        uint32_t r = Surf(surface, "Lock", {0, a, g::DDLOCK_WAIT, 0});
        if (r == g::DD_OK) Surf(surface, "Unlock", {0});
        return r;
    };
    // A color fill of the whole target, with the DDBLTFX as the fifth argument.
    auto fill = [&](uint32_t a) { return Surf(target, "Blt", {0, 0, 0, g::DDBLT_COLORFILL | g::DDBLT_WAIT, a}); };
    auto mode = [&](uint32_t a) { return Dd(dd, "GetDisplayMode", {a}); };
    const Case cases[] = {
        {"DDSURFACEDESC", 108, surfaceDesc("GetSurfaceDesc")}, {"DDSURFACEDESC", 124, surfaceDesc("GetSurfaceDesc")},
        {"DDSURFACEDESC", 0, surfaceDesc("GetSurfaceDesc")},   {"DDSURFACEDESC", 108, lock},
        {"DDSURFACEDESC", 107, lock},                          {"DDSURFACEDESC", 108, mode},
        {"DDSURFACEDESC", 4, mode},                            {"DDBLTFX", 100, fill},
        {"DDBLTFX", 96, fill},                                 {"DDBLTFX", 0, fill},
        {"DDPIXELFORMAT", 32, surfaceDesc("GetPixelFormat")},  {"DDPIXELFORMAT", 36, surfaceDesc("GetPixelFormat")},
        {"DDPIXELFORMAT", 24, surfaceDesc("GetPixelFormat")},
    };
    for (const Case& c : cases) {
        // The record is all zero except the stated size in its first four bytes.
        std::vector<uint8_t> record(256, 0);
        std::memcpy(record.data(), &c.size, 4);
        uint32_t address = guest.Allocate(256);
        guest.Write(address, record.data(), 256);
        // The expectation comes from StatedSizeAllowed, so the table only picks the sizes to try.
        uint32_t expected = g::StatedSizeAllowed(c.record, c.size) ? g::DD_OK : g::DDERR_INVALIDPARAMS;
        EXPECT_EQ(c.call(address), expected) << c.record << " of " << c.size;
    }
    // A record the program may not touch at all.
    EXPECT_EQ(Surf(surface, "GetSurfaceDesc", {0}), g::DDERR_INVALIDPARAMS);
    // A low address, like the null record before it, is refused.
    EXPECT_EQ(Surf(surface, "GetSurfaceDesc", {0x00001000}), g::DDERR_INVALIDPARAMS);
    // The record would start 50 bytes before the end of guest memory, too close for a
    // DDSURFACEDESC of at least 108 bytes, so it is refused.
    EXPECT_EQ(Surf(surface, "GetSurfaceDesc", {PlainGuest::kBase + PlainGuest::kBytes - 50}), g::DDERR_INVALIDPARAMS);
}

TEST_F(DdrawDisplayTest, VideoMemoryAndTheVerticalBlank) {
    uint32_t dd = FullScreen(320, 240, 16);
    uint32_t dd2 = 0;
    {
        uint32_t out = Out();
        ASSERT_EQ(Dd(dd, "QueryInterface", {Put(ddraw::Describe(Interface::IDirectDraw2).iid), out}), g::DD_OK);
        dd2 = guest.U32(out);
    }
    uint32_t total = Out(), free = Out();
    // A caps record asking about video memory; GetAvailableVidMem is only on IDirectDraw2.
    uint32_t videoCaps = Put(g::DDSCAPS{g::DDSCAPS_VIDEOMEMORY});
    ASSERT_EQ(Call(Interface::IDirectDraw2, dd2, "GetAvailableVidMem", {videoCaps, total, free}), g::DD_OK);
    uint32_t freeBefore = guest.U32(free);
    EXPECT_EQ(guest.U32(total), system.VideoHeap().Bytes());
    // At the start, free memory equals the total.
    EXPECT_EQ(freeBefore, guest.U32(total));
    OffScreen(dd, 64, 64);
    ASSERT_EQ(Call(Interface::IDirectDraw2, dd2, "GetAvailableVidMem", {videoCaps, total, free}), g::DD_OK);
    // 64 by 64 pixels at 2 bytes in this 16 bpp mode is 8,192 bytes, so free memory must drop by
    // at least that much.
    EXPECT_LE(guest.U32(free), freeBefore - 64u * 64u * 2u);
    // Asking about system memory is refused as invalid caps.
    EXPECT_EQ(Call(Interface::IDirectDraw2, dd2, "GetAvailableVidMem", {Put(g::DDSCAPS{g::DDSCAPS_SYSTEMMEMORY}), total, free}),
              g::DDERR_INVALIDCAPS);

    EXPECT_EQ(Dd(dd, "WaitForVerticalBlank", {g::DDWAITVB_BLOCKBEGIN, 0}), g::DD_OK);
    // Prefilled with 0xFF, so the flag written back must be 0 or 1.
    uint32_t inBlank = Put(uint32_t{0xFF});
    EXPECT_EQ(Dd(dd, "GetVerticalBlankStatus", {inBlank}), g::DD_OK);
    EXPECT_LE(guest.U32(inBlank), 1u);
    // 0x40 is not a known wait flag, so the wait is refused.
    EXPECT_EQ(Dd(dd, "WaitForVerticalBlank", {0x40, 0}), g::DDERR_INVALIDPARAMS);
    EXPECT_EQ(Dd(dd, "GetVerticalBlankStatus", {0}), g::DDERR_INVALIDPARAMS);
}

}  // namespace
}  // namespace orvo::test
