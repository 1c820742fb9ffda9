// IDirectDraw and IDirectDraw2: cooperative level, display modes, the
// driver's capabilities and video memory, and the objects it makes.
#include "ddraw/program_state.h"

namespace ddraw {
namespace {

// The modes offered, where the display driver accepts them in its video memory.
constexpr uint32_t kModeSizes[][2] = {{320, 200}, {320, 240}, {640, 480}, {800, 600}, {1024, 768}};
// EnumDisplayModes walks each size, smallest first, through these depths in turn: 320×200 at 8, 16
// and 32 bits, then 320×240, and so on.
constexpr uint32_t kModeDepths[] = {8, 16, 32};

// Any flag bit outside these makes SetCooperativeLevel fail with DDERR_INVALIDPARAMS.
constexpr uint32_t kKnownLevels = g::DDSCL_FULLSCREEN | g::DDSCL_ALLOWREBOOT | g::DDSCL_NOWINDOWCHANGES |
                                  g::DDSCL_NORMAL | g::DDSCL_EXCLUSIVE | g::DDSCL_ALLOWMODEX;

bool Exclusive(const Object& dd) { return (dd.level & g::DDSCL_EXCLUSIVE) != 0; }

uint32_t SetCooperativeLevel(Program::State& s, MethodCall& c) {
    uint32_t window = c.args[1], flags = c.args[2];
    bool exclusive = (flags & g::DDSCL_EXCLUSIVE) != 0, fullscreen = (flags & g::DDSCL_FULLSCREEN) != 0;
    bool normal = (flags & g::DDSCL_NORMAL) != 0;
    // Exclusive and fullscreen must come together, and exactly one of exclusive and normal must be
    // set. So DDSCL_NORMAL alone passes and FULLSCREEN|EXCLUSIVE passes, while EXCLUSIVE alone
    // fails, as does NORMAL|FULLSCREEN|EXCLUSIVE.
    if ((flags & ~kKnownLevels) != 0 || exclusive != fullscreen || exclusive == normal) return g::DDERR_INVALIDPARAMS;
    if (exclusive) {
        if (window == 0) return g::DDERR_INVALIDPARAMS;
        // One object id holds exclusivity across the shared state, and the holder may set it
        // again.
        if (s.exclusiveOwner != 0 && s.exclusiveOwner != c.objectId) return g::DDERR_EXCLUSIVEMODEALREADYSET;
        s.exclusiveOwner = c.objectId;
    } else if (s.exclusiveOwner == c.objectId) {
        s.exclusiveOwner = 0;
    }
    // A nonzero level is what SetDisplayMode and CreatePalette treat as a cooperative level having
    // been set.
    c.object.level = flags;
    c.object.window = window;
    return g::DD_OK;
}

uint32_t SetDisplayMode(Program::State& s, MethodCall& c) {
    uint32_t width = c.args[1], height = c.args[2], bpp = c.args[3];
    // Six argument words mean the IDirectDraw2 form, which has refresh rate and flags. Five words
    // mean the IDirectDraw form, which has neither.
    if (c.args.size() == 6) {
        // IDirectDraw2: one refresh rate, the board's, asked for as 0; no flags.
        if (c.args[4] != 0) return g::DDERR_INVALIDMODE;
        if (c.args[5] != 0) return g::DDERR_INVALIDPARAMS;
    }
    if (c.object.level == 0) return g::DDERR_NOCOOPERATIVELEVELSET;
    if (!Exclusive(c.object)) return g::DDERR_NOEXCLUSIVEMODE;
    uint32_t result = s.runtime.SetDisplayMode(width, height, bpp);
    // modeSet records that RestoreDisplayMode has a change by this object to undo.
    if (result == g::DD_OK) c.object.modeSet = true;
    return result;
}

uint32_t RestoreDisplayMode(Program::State& s, MethodCall& c) {
    if (s.exclusiveOwner != 0 && s.exclusiveOwner != c.objectId) return g::DDERR_NOEXCLUSIVEMODE;
    // If this object never changed the mode, there is nothing to restore and the call succeeds.
    if (!c.object.modeSet) return g::DD_OK;
    const orvo::DisplayMode& start = c.object.startMode;
    uint32_t result = s.runtime.SetDisplayMode(start.width, start.height, start.bpp);
    if (result == g::DD_OK) c.object.modeSet = false;
    return result;
}

// The refresh rate is flagged as present but left at 0 by the zero initialisation. The pitch comes
// from the display driver's rule for the mode.
g::DDSURFACEDESC ModeDesc(Program::State& s, uint32_t width, uint32_t height, uint32_t bpp) {
    g::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = g::DDSD_WIDTH | g::DDSD_HEIGHT | g::DDSD_PITCH | g::DDSD_PIXELFORMAT | g::DDSD_REFRESHRATE;
    d.dwWidth = width;
    d.dwHeight = height;
    d.lPitch = static_cast<int32_t>(orvo::DisplayDriver::ModePitch({width, height, bpp, 0}));
    d.ddpfPixelFormat = s.PixelFormat(bpp);
    return d;
}

uint32_t GetDisplayMode(Program::State& s, MethodCall& c) {
    g::DDSURFACEDESC given;
    // The program's DDSURFACEDESC must pass ReadStated before the current mode is written over it.
    if (!s.ReadStated(c.args[1], "DDSURFACEDESC", &given)) return g::DDERR_INVALIDPARAMS;
    const orvo::DisplayMode& mode = s.runtime.Mode();
    s.Write(c.args[1], ModeDesc(s, mode.width, mode.height, mode.bpp));
    return g::DD_OK;
}

uint32_t EnumDisplayModes(Program::State& s, MethodCall& c) {
    // With no filter, the zeroed DDSURFACEDESC has no DDSD_ flags set, so every offered mode the
    // driver accepts is reported.
    uint32_t filterAddress = c.args[2], context = c.args[3], callback = c.args[4];
    if (callback == 0) return g::DDERR_INVALIDPARAMS;
    g::DDSURFACEDESC filter{};
    if (filterAddress != 0 && !s.ReadStated(filterAddress, "DDSURFACEDESC", &filter)) return g::DDERR_INVALIDPARAMS;
    // One guest block is reused for every callback: each mode overwrites it before the call, and
    // it is freed once the walk ends, cancelled or not.
    uint32_t block = s.guest.Allocate(sizeof(g::DDSURFACEDESC));
    if (block == 0) return g::DDERR_OUTOFMEMORY;
    bool more = true;
    for (const auto& size : kModeSizes)
        for (uint32_t bpp : kModeDepths) {
            // This break leaves only the inner loop. After a cancel, the outer loop still runs,
            // but each inner loop stops at once.
            if (!more) break;
            if ((filter.dwFlags & g::DDSD_WIDTH) != 0 && filter.dwWidth != size[0]) continue;
            if ((filter.dwFlags & g::DDSD_HEIGHT) != 0 && filter.dwHeight != size[1]) continue;
            if ((filter.dwFlags & g::DDSD_PIXELFORMAT) != 0 && filter.ddpfPixelFormat.dwRGBBitCount != bpp) continue;
            if (!s.runtime.System().Display().Accepts({size[0], size[1], bpp, 0})) continue;
            s.Write(block, ModeDesc(s, size[0], size[1], bpp));
            // The walk stops only when the callback answers DDENUMRET_CANCEL; every other answer
            // continues it.
            more = s.guest.CallGuest(callback, {block, context}) != g::DDENUMRET_CANCEL;
        }
    s.guest.Free(block);
    return g::DD_OK;
}

// The raster operations as the ROP3 bit array has them: bit n for code n.
void AddRop(uint32_t (&rops)[8], uint32_t rop) {
    // The code is bits 16 to 23 of the raster operation. For example, 0x00CC0020 gives index 204,
    // which is word 6, bit 12.
    uint32_t index = (rop >> 16) & 0xFF;
    rops[index / 32] |= 1u << (index % 32);
}

uint32_t GetCaps(Program::State& s, MethodCall& c) {
    uint32_t driver = c.args[1], software = c.args[2];
    // Either pointer may be null, but not both. Each given pointer must pass ReadStated, which
    // supplies the size that is then written back as dwSize, with exactly that many bytes written.
    if (driver == 0 && software == 0) return g::DDERR_INVALIDPARAMS;
    g::DDCAPS scratch;
    uint32_t driverSize = 0, softwareSize = 0;
    if (driver != 0 && !s.ReadStated(driver, "DDCAPS", &scratch, &driverSize)) return g::DDERR_INVALIDPARAMS;
    if (software != 0 && !s.ReadStated(software, "DDCAPS", &scratch, &softwareSize)) return g::DDERR_INVALIDPARAMS;

    orvo::HostSystem& system = s.runtime.System();
    uint32_t total = system.VideoHeap().Bytes();
    // Free video memory is the heap's size less its live bytes, and it is reported the same way in
    // both records.
    uint32_t free = total - static_cast<uint32_t>(system.VideoHeap().LiveBytes());
    if (driver != 0) {
        // What the driver's HAL description publishes.
        const DDCORECAPS& hal = system.Display().Record().halInfo.ddCaps;
        g::DDCAPS caps{};
        caps.dwSize = driverSize;
        caps.dwCaps = hal.dwCaps;
        caps.dwCKeyCaps = hal.dwCKeyCaps;
        caps.dwFXCaps = hal.dwFXCaps;
        for (int i = 0; i < 8; ++i) caps.dwRops[i] = hal.dwRops[i];
        caps.ddsOldCaps.dwCaps = hal.ddsCaps;
        caps.ddsCaps.dwCaps = hal.ddsCaps;
        caps.dwVidMemTotal = total;
        caps.dwVidMemFree = free;
        s.guest.Write(driver, &caps, driverSize);
    }
    if (software != 0) {
        // What DirectDraw's own software does of what the driver leaves.
        g::DDCAPS caps{};
        caps.dwSize = softwareSize;
        caps.dwCaps = g::DDCAPS_BLT | g::DDCAPS_BLTCOLORFILL | g::DDCAPS_BLTSTRETCH | g::DDCAPS_COLORKEY;
        caps.dwCKeyCaps = g::DDCKEYCAPS_SRCBLT | g::DDCKEYCAPS_DESTBLT;
        // The software record offers only these three raster operations, alongside blits, colour
        // fill, stretching and colour keys.
        for (uint32_t rop : {SRCCOPY, BLACKNESS, WHITENESS}) AddRop(caps.dwRops, rop);
        caps.dwVidMemTotal = total;
        caps.dwVidMemFree = free;
        s.guest.Write(software, &caps, softwareSize);
    }
    return g::DD_OK;
}

uint32_t GetAvailableVidMem(Program::State& s, MethodCall& c) {
    uint32_t capsAddress = c.args[1], total = c.args[2], free = c.args[3];
    g::DDSCAPS caps;
    if (!s.Read(capsAddress, &caps)) return g::DDERR_INVALIDPARAMS;
    // The caps are checked before the output pointers, so system-memory caps fail with
    // DDERR_INVALIDCAPS even when both pointers are null.
    if ((caps.dwCaps & g::DDSCAPS_SYSTEMMEMORY) != 0) return g::DDERR_INVALIDCAPS;
    if (total == 0 && free == 0) return g::DDERR_INVALIDPARAMS;
    const orvo::FirstFitHeap& heap = s.runtime.System().VideoHeap();
    uint32_t bytes = heap.Bytes(), left = bytes - static_cast<uint32_t>(heap.LiveBytes());
    // Either output may be null. If the second write fails, the first has already been made.
    if ((total != 0 && !s.Write(total, bytes)) || (free != 0 && !s.Write(free, left))) return g::DDERR_INVALIDPARAMS;
    return g::DD_OK;
}

uint32_t GetVerticalBlankStatus(Program::State& s, MethodCall& c) {
    uint32_t out = c.args[1];
    // The zero is written first, so a bad pointer fails before the runtime is asked, and a failed
    // query leaves 0 in place.
    if (!s.Write(out, uint32_t{0})) return g::DDERR_INVALIDPARAMS;
    bool inBlank = false;
    uint32_t result = s.runtime.GetVerticalBlankStatus(&inBlank);
    if (result == g::DD_OK) s.Write(out, uint32_t{inBlank ? 1u : 0u});
    return result;
}

uint32_t WaitForVerticalBlank(Program::State& s, MethodCall& c) {
    // An event to signal is not waited on by this DirectDraw either.
    if (c.args[2] != 0) return g::DDERR_INVALIDPARAMS;
    return s.runtime.WaitForVerticalBlank(c.args[1]);
}

uint32_t CreatePalette(Program::State& s, MethodCall& c) {
    uint32_t flags = c.args[1], table = c.args[2], out = c.args[3], outer = c.args[4];
    // The output pointer is cleared first, so on every later failure the program finds null there.
    if (!s.Write(out, uint32_t{0})) return g::DDERR_INVALIDPARAMS;
    if (outer != 0) return g::CLASS_E_NOAGGREGATION;
    if (c.object.level == 0) return g::DDERR_NOCOOPERATIVELEVELSET;
    // 256 entries of colour, the palettes 8-bit modes take.
    if ((flags & g::DDPCAPS_8BIT) == 0 || (flags & ~(g::DDPCAPS_8BIT | g::DDPCAPS_ALLOW256 | g::DDPCAPS_PRIMARYSURFACE)) != 0)
        return g::DDERR_UNSUPPORTED;
    std::array<g::DDRAW_PALETTEENTRY, 256> entries;
    // All 256 entries must be readable, and this is checked before any object exists.
    if (!s.Read(table, &entries)) return g::DDERR_INVALIDPARAMS;
    uint32_t id = s.NewObject(Family::Palette, c.objectId);
    Object& palette = s.objects.at(id);
    palette.paletteCaps = flags;
    palette.entries = entries;
    uint32_t pointer = s.Reference(id, Interface::IDirectDrawPalette);
    // If no interface pointer can be made, the new object is destroyed so that nothing is left
    // that the program cannot reach.
    if (pointer == 0) {
        s.Destroy(id);
        return g::DDERR_OUTOFMEMORY;
    }
    s.Write(out, pointer);
    return g::DD_OK;
}

uint32_t CreateClipper(Program::State& s, MethodCall& c) {
    uint32_t flags = c.args[1], out = c.args[2], outer = c.args[3];
    // Flags must be 0, and a bad output pointer and nonzero flags give the same error.
    if (!s.Write(out, uint32_t{0}) || flags != 0) return g::DDERR_INVALIDPARAMS;
    if (outer != 0) return g::CLASS_E_NOAGGREGATION;
    uint32_t id = s.NewObject(Family::Clipper, c.objectId);
    uint32_t pointer = s.Reference(id, Interface::IDirectDrawClipper);
    if (pointer == 0) {
        s.Destroy(id);
        return g::DDERR_OUTOFMEMORY;
    }
    s.Write(out, pointer);
    return g::DD_OK;
}

}  // namespace

uint32_t CreateSurface(Program::State& s, MethodCall& c);

void AddDirectDrawMethods(MethodTable& t) {
    // Handlers are keyed by family and method name, so adding a name twice keeps only the later
    // handler.
    auto add = [&](const char* name, Method m) { t[{Family::DirectDraw, name}] = std::move(m); };
    add("SetCooperativeLevel", SetCooperativeLevel);
    add("SetDisplayMode", SetDisplayMode);
    add("RestoreDisplayMode", RestoreDisplayMode);
    add("GetDisplayMode", GetDisplayMode);
    add("EnumDisplayModes", EnumDisplayModes);
    add("GetCaps", GetCaps);
    add("GetAvailableVidMem", GetAvailableVidMem);
    add("GetVerticalBlankStatus", GetVerticalBlankStatus);
    add("WaitForVerticalBlank", WaitForVerticalBlank);
    add("CreatePalette", CreatePalette);
    add("CreateClipper", CreateClipper);
    add("CreateSurface", CreateSurface);
}

}  // namespace ddraw
