// IDirectDraw::CreateSurface: the primary surface alone or as a flipping
// chain, and off-screen plain surfaces in video or system memory, each in the
// display's pixel format; and what a surface tells of itself.
#include "ddraw/program_state.h"

namespace ddraw {
namespace {

constexpr uint32_t kSurfaceTypes = g::DDSCAPS_PRIMARYSURFACE | g::DDSCAPS_OFFSCREENPLAIN;
// Any requested cap outside this set answers DDERR_UNSUPPORTED.
constexpr uint32_t kKnownCaps = kSurfaceTypes | g::DDSCAPS_FLIP | g::DDSCAPS_COMPLEX | g::DDSCAPS_SYSTEMMEMORY |
                                g::DDSCAPS_VIDEOMEMORY | g::DDSCAPS_LOCALVIDMEM | g::DDSCAPS_VISIBLE |
                                g::DDSCAPS_FRONTBUFFER | g::DDSCAPS_BACKBUFFER;

// Kind flags and bit count must match; masks are compared only for formats that are not
// palette-indexed, so two 8-bit paletted formats match whatever their masks say.
bool SameFormat(const g::DDPIXELFORMAT& a, const g::DDPIXELFORMAT& b) {
    uint32_t kinds = g::DDPF_RGB | g::DDPF_PALETTEINDEXED8;
    return (a.dwFlags & kinds) == (b.dwFlags & kinds) && a.dwRGBBitCount == b.dwRGBBitCount &&
           ((a.dwFlags & g::DDPF_PALETTEINDEXED8) != 0 ||
            (a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask));
}

// owner is the creating DirectDraw object's id; chain and heldByChain are left for the caller to
// set.
uint32_t NewSurfaceObject(Program::State& s, uint32_t owner, orvo::SurfaceId surface, uint32_t caps) {
    uint32_t id = s.NewObject(Family::Surface, owner);
    Object& o = s.objects.at(id);
    o.surface = surface;
    o.caps = caps;
    return id;
}

}  // namespace

uint32_t CreateSurface(Program::State& s, MethodCall& c) {
    uint32_t descAddress = c.args[1], out = c.args[2], outer = c.args[3];
    g::DDSURFACEDESC d;
    // out is cleared first so the program holds a null pointer on every failure; the description
    // is read at its stated size, zero past it.
    if (!s.Write(out, uint32_t{0}) || !s.ReadStated(descAddress, "DDSURFACEDESC", &d)) return g::DDERR_INVALIDPARAMS;
    if (outer != 0) return g::CLASS_E_NOAGGREGATION;
    if (c.object.level == 0) return g::DDERR_NOCOOPERATIVELEVELSET;
    if ((d.dwFlags & g::DDSD_CAPS) == 0) return g::DDERR_INVALIDPARAMS;
    uint32_t caps = d.ddsCaps.dwCaps;
    // Overlays, textures, depth buffers and the rest are no part of this
    // DirectDraw; asking for them is not a mistake of the program.
    if ((caps & ~kKnownCaps) != 0) return g::DDERR_UNSUPPORTED;
    if ((caps & g::DDSCAPS_SYSTEMMEMORY) != 0 && (caps & g::DDSCAPS_VIDEOMEMORY) != 0) return g::DDERR_INVALIDCAPS;
    const orvo::DisplayMode mode = s.runtime.Mode();
    // Surfaces are always in the display's format, so a stated format is only checked against it,
    // never used to choose one.
    if ((d.dwFlags & g::DDSD_PIXELFORMAT) != 0 && !SameFormat(d.ddpfPixelFormat, s.PixelFormat(mode.bpp)))
        return g::DDERR_INVALIDPIXELFORMAT;

    std::vector<uint32_t> made;
    if ((caps & g::DDSCAPS_PRIMARYSURFACE) != 0) {
        // The primary takes its size from the display and cannot live in system memory.
        if ((d.dwFlags & (g::DDSD_WIDTH | g::DDSD_HEIGHT)) != 0 || (caps & g::DDSCAPS_SYSTEMMEMORY) != 0)
            return g::DDERR_INVALIDPARAMS;
        bool flips = (caps & g::DDSCAPS_FLIP) != 0;
        // dwBackBufferCount counts only when its flag is set; e.g. FLIP without the flag gives 0
        // back buffers and fails the check below.
        uint32_t backs = (d.dwFlags & g::DDSD_BACKBUFFERCOUNT) != 0 ? d.dwBackBufferCount : 0;
        // A flipping chain is a complex surface with back buffers; either
        // without the other is a contradiction.
        if (flips != (backs > 0) || (flips && (caps & g::DDSCAPS_COMPLEX) == 0)) return g::DDERR_INVALIDCAPS;
        if (flips && (c.object.level & g::DDSCL_EXCLUSIVE) == 0) return g::DDERR_NOEXCLUSIVEMODE;
        orvo::SurfaceId primary = 0;
        uint32_t result = s.runtime.CreatePrimary(backs, &primary);
        if (result != g::DD_OK) return result;
        made.push_back(NewSurfaceObject(s, c.objectId, primary, caps));
        for (uint32_t i = 1; i <= backs; ++i) {
            // Back buffers get FLIP and COMPLEX rather than the program's caps; heldByChain keeps
            // them alive though they hold no interface pointer, so Release never destroys one on
            // its own.
            uint32_t id = NewSurfaceObject(s, c.objectId, s.runtime.BackBuffer(i), g::DDSCAPS_FLIP | g::DDSCAPS_COMPLEX);
            s.objects.at(id).heldByChain = true;
            made.push_back(id);
        }
        // Every member holds the same list, front first; Destroy relies on chain.front() to find
        // the member that gives the runtime's surfaces back, and a primary that does not flip
        // keeps an empty chain.
        if (flips)
            for (uint32_t id : made) s.objects.at(id).chain = made;
    } else {
        // Off-screen surfaces need both a width and a height, each above zero, and cannot flip.
        if ((d.dwFlags & (g::DDSD_WIDTH | g::DDSD_HEIGHT)) != (g::DDSD_WIDTH | g::DDSD_HEIGHT) || d.dwWidth == 0 ||
            d.dwHeight == 0 || (caps & (g::DDSCAPS_FLIP | g::DDSCAPS_COMPLEX)) != 0)
            return g::DDERR_INVALIDPARAMS;
        if ((d.dwFlags & g::DDSD_BACKBUFFERCOUNT) != 0) return g::DDERR_INVALIDCAPS;
        orvo::SurfaceId surface = 0;
        uint32_t result = g::DDERR_OUTOFVIDEOMEMORY;
        // Without DDSCAPS_SYSTEMMEMORY, video memory is tried first; only a request naming
        // DDSCAPS_VIDEOMEMORY fails outright when video memory is full.
        if ((caps & g::DDSCAPS_SYSTEMMEMORY) == 0) {
            result = s.runtime.CreateSurface(d.dwWidth, d.dwHeight, orvo::Placement::Video, &surface);
            // Asked for no memory in particular, a surface goes to system
            // memory when video memory is full.
            if (result == g::DDERR_OUTOFVIDEOMEMORY && (caps & g::DDSCAPS_VIDEOMEMORY) == 0)
                result = s.runtime.CreateSurface(d.dwWidth, d.dwHeight, orvo::Placement::System, &surface);
        } else {
            result = s.runtime.CreateSurface(d.dwWidth, d.dwHeight, orvo::Placement::System, &surface);
        }
        if (result != g::DD_OK) return result;
        // DDSCAPS_OFFSCREENPLAIN is added so the object's caps always name its type.
        made.push_back(NewSurfaceObject(s, c.objectId, surface, caps | g::DDSCAPS_OFFSCREENPLAIN));
    }
    // Color keys go on the front object only.
    Object& front = s.objects.at(made.front());
    if ((d.dwFlags & g::DDSD_CKSRCBLT) != 0) front.srcKey = d.ddckCKSrcBlt.dwColorSpaceLowValue;
    if ((d.dwFlags & g::DDSD_CKDESTBLT) != 0) front.dstKey = d.ddckCKDestBlt.dwColorSpaceLowValue;
    // Only the front gets an interface pointer here; when that allocation fails, Destroy on the
    // front also gives back its chain and the runtime's surface.
    uint32_t pointer = s.Reference(made.front(), Interface::IDirectDrawSurface);
    if (pointer == 0) {
        s.Destroy(made.front());
        return g::DDERR_OUTOFMEMORY;
    }
    s.Write(out, pointer);
    return g::DD_OK;
}

// 8 bits is palette-indexed with no masks, 16 is 5-6-5 with red in the top five bits, and any
// other depth gets eight bits each of red, green and blue in the low 24 bits.
g::DDPIXELFORMAT Program::State::PixelFormat(uint32_t bpp) const {
    g::DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwRGBBitCount = bpp;
    if (bpp == 8) {
        f.dwFlags = g::DDPF_RGB | g::DDPF_PALETTEINDEXED8;
    } else if (bpp == 16) {
        f.dwFlags = g::DDPF_RGB;
        f.dwRBitMask = 0xF800;
        f.dwGBitMask = 0x07E0;
        f.dwBBitMask = 0x001F;
    } else {
        f.dwFlags = g::DDPF_RGB;
        f.dwRBitMask = 0x00FF0000;
        f.dwGBitMask = 0x0000FF00;
        f.dwBBitMask = 0x000000FF;
    }
    return f;
}

uint32_t Program::State::SurfaceCaps(uint32_t id) {
    const Object& o = objects.at(id);
    // The memory caps come from where the runtime placed the surface, not from what was asked; a
    // surface that fell back to system memory reports DDSCAPS_SYSTEMMEMORY.
    orvo::SurfaceInfo info = runtime.Describe(o.surface);
    uint32_t memory = info.placement == orvo::Placement::Video ? g::DDSCAPS_VIDEOMEMORY | g::DDSCAPS_LOCALVIDMEM
                                                               : g::DDSCAPS_SYSTEMMEMORY;
    uint32_t caps = (o.caps & ~(g::DDSCAPS_VIDEOMEMORY | g::DDSCAPS_SYSTEMMEMORY | g::DDSCAPS_LOCALVIDMEM)) | memory;
    if (o.chain.empty()) {
        if ((caps & g::DDSCAPS_PRIMARYSURFACE) != 0) caps |= g::DDSCAPS_VISIBLE;
        return caps;
    }
    caps |= g::DDSCAPS_FLIP | g::DDSCAPS_COMPLEX;
    // The front is the visible one; only chain[1], the first back buffer, is marked
    // DDSCAPS_BACKBUFFER, and members after it carry neither mark.
    if (o.chain[0] == id) caps |= g::DDSCAPS_FRONTBUFFER | g::DDSCAPS_VISIBLE;
    if (o.chain.size() > 1 && o.chain[1] == id) caps |= g::DDSCAPS_BACKBUFFER;
    return caps;
}

g::DDSURFACEDESC Program::State::SurfaceDesc(uint32_t id) {
    const Object& o = objects.at(id);
    orvo::SurfaceInfo info = runtime.Describe(o.surface);
    g::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = g::DDSD_CAPS | g::DDSD_WIDTH | g::DDSD_HEIGHT | g::DDSD_PITCH | g::DDSD_PIXELFORMAT;
    d.dwWidth = info.width;
    d.dwHeight = info.height;
    d.lPitch = info.pitch;
    d.ddpfPixelFormat = PixelFormat(info.bpp);
    d.ddsCaps.dwCaps = SurfaceCaps(id);
    // Only the front reports a back buffer count, the chain's size less one; a chain of three
    // reports 2.
    if (!o.chain.empty() && o.chain[0] == id) {
        d.dwFlags |= g::DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = static_cast<uint32_t>(o.chain.size() - 1);
    }
    // A surface keeps one value per key, given as both low and high.
    if (o.srcKey) {
        d.dwFlags |= g::DDSD_CKSRCBLT;
        d.ddckCKSrcBlt = {*o.srcKey, *o.srcKey};
    }
    if (o.dstKey) {
        d.dwFlags |= g::DDSD_CKDESTBLT;
        d.ddckCKDestBlt = {*o.dstKey, *o.dstKey};
    }
    return d;
}

void Program::State::ShowPalette(uint32_t paletteId) {
    const Object* palette = Find(paletteId);
    // Nothing is sent outside 8-bit modes or for an id that is no longer an object.
    if (palette == nullptr || runtime.Mode().bpp != 8) return;
    bool shown = false;
    // A surface holds its palette as an interface pointer, mapped back to the palette's object to
    // compare; any primary surface or chain member holding it counts.
    for (const auto& [id, o] : objects)
        if (o.family == Family::Surface && o.palette != 0 && ObjectIdOf(o.palette) == paletteId &&
            ((o.caps & g::DDSCAPS_PRIMARYSURFACE) != 0 || !o.chain.empty()))
            shown = true;
    if (!shown) return;
    std::vector<orvo::Rgb8> colors;
    for (const g::DDRAW_PALETTEENTRY& e : palette->entries) colors.push_back({e.peRed, e.peGreen, e.peBlue});
    // All 256 entries are sent, starting at index 0.
    runtime.System().Display().SetPalette(0, colors);
}

std::vector<orvo::Rect> Program::State::ClipList(const Object& clipper) const {
    // A clipper without a window clips to nothing; with one, the list is a single rectangle
    // covering the current display mode.
    if (clipper.clipWindow == 0) return {};
    const orvo::DisplayMode& mode = runtime.Mode();
    return {orvo::Rect{0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)}};
}

}  // namespace ddraw
