// IDirectDrawSurface, 2 and 3: blits with the surfaces' colour keys, flips,
// locks, descriptions, colour keys, and the palette and clipper a surface
// holds.
#include <algorithm>

#include "ddraw/program_state.h"

namespace ddraw {
namespace {

// Blit flags this DirectDraw performs, and those it knows but does not.
constexpr uint32_t kBltDone = g::DDBLT_ASYNC | g::DDBLT_COLORFILL | g::DDBLT_KEYDEST | g::DDBLT_KEYDESTOVERRIDE |
                              g::DDBLT_KEYSRC | g::DDBLT_KEYSRCOVERRIDE | g::DDBLT_ROP | g::DDBLT_WAIT;
constexpr uint32_t kBltAlphaFlags = 0x000001FF;
constexpr uint32_t kBltZBufferFlags = 0x00F80000;
// Flags DirectDraw defines but this code does not perform; Blt checks for bits outside kBltDone
// and kBltNotDone first (DDERR_INVALIDPARAMS) and only then for these (DDERR_UNSUPPORTED).
constexpr uint32_t kBltNotDone = kBltAlphaFlags | kBltZBufferFlags | g::DDBLT_DDFX | g::DDBLT_DDROPS |
                                 g::DDBLT_ROTATIONANGLE;
// Only when one of these is set does Blt read the caller's DDBLTFX; otherwise fx keeps its
// defaults and fxAddress is never read. The named keys DDBLT_KEYSRC and DDBLT_KEYDEST are absent
// because their colours come from the surfaces.
constexpr uint32_t kBltNeedsFx = g::DDBLT_COLORFILL | g::DDBLT_ROP | g::DDBLT_KEYDESTOVERRIDE |
                                 g::DDBLT_KEYSRCOVERRIDE | g::DDBLT_DDFX | g::DDBLT_DDROPS | g::DDBLT_ROTATIONANGLE;

// Lock refuses any flag outside this set, but of these only DDLOCK_WAIT reaches the runtime.
constexpr uint32_t kLockKnown = g::DDLOCK_WAIT | g::DDLOCK_READONLY | g::DDLOCK_WRITEONLY | g::DDLOCK_NOSYSLOCK;

// The interface of the caller's kind on another surface object.
uint32_t ReferenceLike(Program::State& s, uint32_t id, Interface kind) { return s.Reference(id, kind); }

// The surface's full extent, used wherever the caller gave no rectangle; a 640 by 480 surface
// gives {0, 0, 640, 480}.
orvo::Rect Whole(Program::State& s, const Object& o) {
    orvo::SurfaceInfo info = s.runtime.Describe(o.surface);
    return {0, 0, static_cast<int32_t>(info.width), static_cast<int32_t>(info.height)};
}

// The colour keys a blit asks for by name become the runtime's override keys.
uint32_t ResolveKeys(const Object& dst, const Object* src, uint32_t* flags, orvo::BltFx* fx) {
    // A named source key is swapped for the override flag carrying the source surface's stored
    // key, so the runtime only ever sees override keys. Naming a key and also overriding it is
    // refused, as is a source key with no source surface.
    if ((*flags & g::DDBLT_KEYSRC) != 0) {
        if ((*flags & g::DDBLT_KEYSRCOVERRIDE) != 0 || src == nullptr) return g::DDERR_INVALIDPARAMS;
        // Only the low value was stored by SetColorKey, so the key is one colour.
        if (!src->srcKey) return g::DDERR_NOCOLORKEY;
        fx->srcKey = *src->srcKey;
        *flags = (*flags & ~g::DDBLT_KEYSRC) | g::DDBLT_KEYSRCOVERRIDE;
    }
    // The destination key comes from the destination object, c.object in both callers.
    if ((*flags & g::DDBLT_KEYDEST) != 0) {
        if ((*flags & g::DDBLT_KEYDESTOVERRIDE) != 0) return g::DDERR_INVALIDPARAMS;
        if (!dst.dstKey) return g::DDERR_NOCOLORKEY;
        fx->dstKey = *dst.dstKey;
        *flags = (*flags & ~g::DDBLT_KEYDEST) | g::DDBLT_KEYDESTOVERRIDE;
    }
    return g::DD_OK;
}

// Validates flags, reads both rectangles and any DDBLTFX, resolves the source object and named
// keys, and clips the destination before one call to the runtime. args[1] to args[5] are
// destination rectangle, source pointer, source rectangle, flags and DDBLTFX address.
uint32_t Blt(Program::State& s, MethodCall& c) {
    uint32_t dstRectAddress = c.args[1], srcPointer = c.args[2], srcRectAddress = c.args[3];
    uint32_t flags = c.args[4], fxAddress = c.args[5];
    if ((flags & ~(kBltDone | kBltNotDone)) != 0) return g::DDERR_INVALIDPARAMS;
    if ((flags & kBltNotDone) != 0) return g::DDERR_UNSUPPORTED;
    std::optional<orvo::Rect> dstRect, srcRect;
    if (!s.ReadRect(dstRectAddress, &dstRect) || !s.ReadRect(srcRectAddress, &srcRect)) return g::DDERR_INVALIDPARAMS;
    orvo::BltFx fx;
    if ((flags & kBltNeedsFx) != 0) {
        g::DDBLTFX given;
        if (!s.ReadStated(fxAddress, "DDBLTFX", &given)) return g::DDERR_INVALIDPARAMS;
        fx.rop = given.dwROP;
        fx.fillColor = given.dwFillColor;
        fx.srcKey = given.ddckSrcColorkey.dwColorSpaceLowValue;
        fx.dstKey = given.ddckDestColorkey.dwColorSpaceLowValue;
    }
    Object* src = nullptr;
    // A null source is accepted here, as a colour fill needs none; a non-null pointer that is not
    // a surface is refused.
    if (srcPointer != 0 && (src = s.ObjectOf(srcPointer, Family::Surface)) == nullptr) return g::DDERR_INVALIDOBJECT;
    uint32_t result = ResolveKeys(c.object, src, &flags, &fx);
    if (result != g::DD_OK) return result;

    // A clipper clips the destination to its window, the whole display here.
    if (c.object.clipper != 0) {
        const Object* clipper = s.ObjectOf(c.object.clipper, Family::Clipper);
        // A clipper pointer that no longer resolves to a clipper is treated as having an empty
        // list.
        std::vector<orvo::Rect> list = clipper != nullptr ? s.ClipList(*clipper) : std::vector<orvo::Rect>{};
        if (list.empty()) return g::DDERR_NOCLIPLIST;
        orvo::Rect d = dstRect.value_or(Whole(s, c.object));
        orvo::Rect cut = d;
        // Each pass replaces cut with d intersected with one rectangle. With one 640 by 480
        // rectangle, d {600, 400, 700, 500} gives cut {600, 400, 640, 480}.
        for (const orvo::Rect& r : list) {  // one rectangle: a full-screen window
            cut = {std::max(d.left, r.left), std::max(d.top, r.top), std::min(d.right, r.right),
                   std::min(d.bottom, r.bottom)};
        }
        // A destination entirely outside the clip list succeeds with nothing drawn.
        if (cut.left >= cut.right || cut.top >= cut.bottom) return g::DD_OK;  // nothing of it shows
        if (cut.left != d.left || cut.top != d.top || cut.right != d.right || cut.bottom != d.bottom) {
            if (src != nullptr) {
                // With equal sizes each destination pixel maps to one source pixel, so the source
                // can be cut by the same edge offsets.
                orvo::Rect sr = srcRect.value_or(Whole(s, *src));
                // A stretched blit cut by its clipper is not performed here.
                if (sr.right - sr.left != d.right - d.left || sr.bottom - sr.top != d.bottom - d.top)
                    return g::DDERR_UNSUPPORTED;
                // Continuing the example with sr {0, 0, 100, 100}: right 100 + 640 - 700 = 40,
                // bottom 100 + 480 - 500 = 80, giving {0, 0, 40, 80}.
                srcRect = orvo::Rect{sr.left + cut.left - d.left, sr.top + cut.top - d.top,
                                     sr.right + cut.right - d.right, sr.bottom + cut.bottom - d.bottom};
            }
            dstRect = cut;
        }
    }
    // An absent rectangle goes to the runtime as a null pointer; by now flags carry only override
    // keys.
    return s.runtime.Blt(c.object.surface, dstRect ? &*dstRect : nullptr, src != nullptr ? src->surface : 0,
                         srcRect ? &*srcRect : nullptr, flags, fx);
}

// args[1] and args[2] are read as signed destination coordinates, so negative positions pass
// through.
uint32_t BltFast(Program::State& s, MethodCall& c) {
    int32_t x = static_cast<int32_t>(c.args[1]), y = static_cast<int32_t>(c.args[2]);
    uint32_t srcPointer = c.args[3], srcRectAddress = c.args[4], trans = c.args[5];
    uint32_t keys = g::DDBLTFAST_SRCCOLORKEY | g::DDBLTFAST_DESTCOLORKEY;
    // Any bit other than the two keys and DDBLTFAST_WAIT, or both keys at once, is invalid.
    if ((trans & ~(keys | g::DDBLTFAST_WAIT)) != 0 || (trans & keys) == keys) return g::DDERR_INVALIDPARAMS;
    // Unlike Blt, a source surface is required.
    Object* src = s.ObjectOf(srcPointer, Family::Surface);
    if (src == nullptr) return g::DDERR_INVALIDOBJECT;
    // Any attached clipper refuses the call before the source rectangle is read.
    if (c.object.clipper != 0) return g::DDERR_BLTFASTCANTCLIP;
    std::optional<orvo::Rect> srcRect;
    if (!s.ReadRect(srcRectAddress, &srcRect)) return g::DDERR_INVALIDPARAMS;
    orvo::Rect sr = srcRect.value_or(Whole(s, *src));
    // The destination takes the source's size at (x, y): x 10, y 20 and sr {0, 0, 32, 16} give
    // {10, 20, 42, 36}.
    orvo::Rect dr{x, y, x + (sr.right - sr.left), y + (sr.bottom - sr.top)};
    // BltFast flags become Blt flags so ResolveKeys turns them into override keys exactly as for
    // Blt.
    uint32_t flags = (trans & g::DDBLTFAST_WAIT) != 0 ? g::DDBLT_WAIT : 0;
    if ((trans & g::DDBLTFAST_SRCCOLORKEY) != 0) flags |= g::DDBLT_KEYSRC;
    if ((trans & g::DDBLTFAST_DESTCOLORKEY) != 0) flags |= g::DDBLT_KEYDEST;
    orvo::BltFx fx;
    uint32_t result = ResolveKeys(c.object, src, &flags, &fx);
    if (result != g::DD_OK) return result;
    return s.runtime.Blt(c.object.surface, &dr, src->surface, &sr, flags, fx);
}

uint32_t Flip(Program::State& s, MethodCall& c) {
    uint32_t target = c.args[1], flags = c.args[2];
    // Only the surface at the head of its chain may be flipped.
    if (c.object.chain.empty() || c.object.chain[0] != c.objectId) return g::DDERR_NOTFLIPPABLE;
    if (target != 0) {
        uint32_t id = 0;
        // An explicit target must be the surface right after the head of the chain.
        if (s.ObjectOf(target, Family::Surface, &id) == nullptr) return g::DDERR_INVALIDOBJECT;
        // The runtime shows the next back buffer; another target is not one it can.
        if (id != c.object.chain[1]) return g::DDERR_INVALIDPARAMS;
    }
    // The caller's flags go to the runtime unchanged.
    return s.runtime.Flip(flags);
}

uint32_t GetAttachedSurface(Program::State& s, MethodCall& c) {
    uint32_t capsAddress = c.args[1], out = c.args[2];
    g::DDSCAPS caps;
    // The out pointer is zeroed first, so every later failure leaves the caller a null pointer.
    if (!s.Write(out, uint32_t{0}) || !s.Read(capsAddress, &caps)) return g::DDERR_INVALIDPARAMS;
    const std::vector<uint32_t>& chain = c.object.chain;
    // In a flipping chain each surface has the next attached, the last the front.
    auto at = std::find(chain.begin(), chain.end(), c.objectId);
    if (at == chain.end()) return g::DDERR_NOTFOUND;
    // The chain wraps: for [A, B, C], A gives B, B gives C and C gives A.
    uint32_t next = (at + 1 == chain.end()) ? chain.front() : *(at + 1);
    // Every requested capability bit must be set on that surface, or the call answers
    // DDERR_NOTFOUND.
    if ((s.SurfaceCaps(next) & caps.dwCaps) != caps.dwCaps) return g::DDERR_NOTFOUND;
    // The reference is of the caller's interface kind; a zero result is reported as out of memory.
    uint32_t pointer = ReferenceLike(s, next, c.kind);
    if (pointer == 0) return g::DDERR_OUTOFMEMORY;
    s.Write(out, pointer);
    return g::DD_OK;
}

uint32_t Lock(Program::State& s, MethodCall& c) {
    uint32_t rectAddress = c.args[1], descAddress = c.args[2], flags = c.args[3], event = c.args[4];
    g::DDSURFACEDESC given;
    // The caller's description is read before anything else, though only the rebuilt one is
    // written back.
    if (!s.ReadStated(descAddress, "DDSURFACEDESC", &given)) return g::DDERR_INVALIDPARAMS;
    // A nonzero event argument is refused.
    if ((flags & ~kLockKnown) != 0 || event != 0) return g::DDERR_INVALIDPARAMS;
    std::optional<orvo::Rect> rect;
    if (!s.ReadRect(rectAddress, &rect)) return g::DDERR_INVALIDPARAMS;
    uint32_t address = 0;
    // Of the accepted flags only DDLOCK_WAIT reaches the runtime.
    uint32_t result = s.runtime.Lock(c.object.surface, rect ? &*rect : nullptr, flags & g::DDLOCK_WAIT, &address);
    if (result != g::DD_OK) return result;
    g::DDSURFACEDESC d = s.SurfaceDesc(c.objectId);
    d.dwFlags |= g::DDSD_LPSURFACE;
    d.lpSurface = address;
    // If the description cannot be written back, the lock is undone so the surface is not left
    // locked with the caller never told where.
    if (!s.Write(descAddress, d)) {
        s.runtime.Unlock(c.object.surface);
        return g::DDERR_INVALIDPARAMS;
    }
    return g::DD_OK;
}

// The rectangle argument is not read.
uint32_t Unlock(Program::State& s, MethodCall& c) { return s.runtime.Unlock(c.object.surface); }

uint32_t GetSurfaceDesc(Program::State& s, MethodCall& c) {
    g::DDSURFACEDESC given;
    // The caller's structure is only checked, then overwritten whole; a failed write still answers
    // DD_OK.
    if (!s.ReadStated(c.args[1], "DDSURFACEDESC", &given)) return g::DDERR_INVALIDPARAMS;
    s.Write(c.args[1], s.SurfaceDesc(c.objectId));
    return g::DD_OK;
}

uint32_t GetPixelFormat(Program::State& s, MethodCall& c) {
    g::DDPIXELFORMAT given;
    if (!s.ReadStated(c.args[1], "DDPIXELFORMAT", &given)) return g::DDERR_INVALIDPARAMS;
    // The format follows from the surface's current bit depth alone.
    s.Write(c.args[1], s.PixelFormat(s.runtime.Describe(c.object.surface).bpp));
    return g::DD_OK;
}

uint32_t GetCaps(Program::State& s, MethodCall& c) {
    g::DDSCAPS caps{s.SurfaceCaps(c.objectId)};
    return s.Write(c.args[1], caps) ? g::DD_OK : g::DDERR_INVALIDPARAMS;
}

// The blit keys only: overlays are no part of this DirectDraw.
std::optional<uint32_t>* KeyOf(Object& o, uint32_t flags) {
    // DDCKEY_COLORSPACE is set aside; the remaining bits must be exactly one blit key, so any
    // combination yields null.
    uint32_t kind = flags & ~g::DDCKEY_COLORSPACE;
    if (kind == g::DDCKEY_SRCBLT) return &o.srcKey;
    if (kind == g::DDCKEY_DESTBLT) return &o.dstKey;
    return nullptr;
}

uint32_t SetColorKey(Program::State& s, MethodCall& c) {
    uint32_t flags = c.args[1], keyAddress = c.args[2];
    std::optional<uint32_t>* key = KeyOf(c.object, flags);
    // Overlay keys answer DDERR_UNSUPPORTED, any other unknown kind DDERR_INVALIDPARAMS.
    if (key == nullptr)
        return (flags & (g::DDCKEY_SRCOVERLAY | g::DDCKEY_DESTOVERLAY)) != 0 ? g::DDERR_UNSUPPORTED
                                                                            : g::DDERR_INVALIDPARAMS;
    // A null key pointer clears the key, after which a blit naming it fails with DDERR_NOCOLORKEY.
    if (keyAddress == 0) {
        key->reset();
        return g::DD_OK;
    }
    g::DDCOLORKEY given;
    if (!s.Read(keyAddress, &given)) return g::DDERR_INVALIDPARAMS;
    // One colour is a key; a range of them the driver cannot match.
    if ((flags & g::DDCKEY_COLORSPACE) != 0 && given.dwColorSpaceLowValue != given.dwColorSpaceHighValue)
        return g::DDERR_UNSUPPORTED;
    *key = given.dwColorSpaceLowValue;
    return g::DD_OK;
}

uint32_t GetColorKey(Program::State& s, MethodCall& c) {
    uint32_t flags = c.args[1], out = c.args[2];
    std::optional<uint32_t>* key = KeyOf(c.object, flags);
    // A request with DDCKEY_COLORSPACE set is refused here, though SetColorKey accepts it.
    if (key == nullptr || (flags & g::DDCKEY_COLORSPACE) != 0) return g::DDERR_INVALIDPARAMS;
    if (!key->has_value()) return g::DDERR_NOCOLORKEY;
    // One colour is stored, so both ends of the range are that colour.
    g::DDCOLORKEY k{**key, **key};
    return s.Write(out, k) ? g::DD_OK : g::DDERR_INVALIDPARAMS;
}

uint32_t IsLost(Program::State& s, MethodCall& c) {
    return s.runtime.Describe(c.object.surface).lost ? g::DDERR_SURFACELOST : g::DD_OK;
}

uint32_t Restore(Program::State& s, MethodCall& c) { return s.runtime.Restore(c.object.surface); }
uint32_t GetBltStatus(Program::State& s, MethodCall& c) { return s.runtime.GetBltStatus(c.object.surface, c.args[1]); }
uint32_t GetFlipStatus(Program::State& s, MethodCall& c) { return s.runtime.GetFlipStatus(c.object.surface, c.args[1]); }

// There is no GDI behind this DirectDraw to draw into a surface with, and
// Windows answers a surface it cannot make a device context for so.
uint32_t GetDC(Program::State& s, MethodCall& c) {
    // The out handle is zeroed before the failure is returned.
    if (!s.Write(c.args[1], uint32_t{0})) return g::DDERR_INVALIDPARAMS;
    return g::DDERR_CANTCREATEDC;
}

uint32_t SetPalette(Program::State& s, MethodCall& c) {
    uint32_t pointer = c.args[1], id = 0;
    // The palette pointer is checked before the surface's depth, so a bad object answers
    // DDERR_INVALIDOBJECT on any surface.
    if (pointer != 0 && s.ObjectOf(pointer, Family::Palette, &id) == nullptr) return g::DDERR_INVALIDOBJECT;
    if (s.runtime.Describe(c.object.surface).bpp != 8) return g::DDERR_NOTPALETTIZED;
    uint32_t old = c.object.palette;
    // Adding the new reference before releasing the old keeps a palette set again on the same
    // surface from being released in between.
    if (pointer != 0) s.AddRef(pointer);
    c.object.palette = pointer;
    if (old != 0) s.Release(old);
    // A new palette is shown at once; detaching one leaves the display as it is.
    if (pointer != 0) s.ShowPalette(id);
    return g::DD_OK;
}

uint32_t GetPalette(Program::State& s, MethodCall& c) {
    if (!s.Write(c.args[1], uint32_t{0})) return g::DDERR_INVALIDPARAMS;
    if (c.object.palette == 0) return g::DDERR_NOPALETTEATTACHED;
    // The caller receives its own reference.
    s.AddRef(c.object.palette);
    s.Write(c.args[1], c.object.palette);
    return g::DD_OK;
}

uint32_t SetClipper(Program::State& s, MethodCall& c) {
    uint32_t pointer = c.args[1];
    if (pointer != 0 && s.ObjectOf(pointer, Family::Clipper) == nullptr) return g::DDERR_INVALIDOBJECT;
    uint32_t old = c.object.clipper;
    // Same order as SetPalette: take the new reference, then release the old.
    if (pointer != 0) s.AddRef(pointer);
    c.object.clipper = pointer;
    if (old != 0) s.Release(old);
    return g::DD_OK;
}

uint32_t GetClipper(Program::State& s, MethodCall& c) {
    if (!s.Write(c.args[1], uint32_t{0})) return g::DDERR_INVALIDPARAMS;
    if (c.object.clipper == 0) return g::DDERR_NOCLIPPERATTACHED;
    // The caller receives its own reference.
    s.AddRef(c.object.clipper);
    s.Write(c.args[1], c.object.clipper);
    return g::DD_OK;
}

}  // namespace

void AddSurfaceMethods(MethodTable& t) {
    // Entries are keyed by family and method name only, and a repeated name replaces the earlier
    // entry.
    auto add = [&](const char* name, Method m) { t[{Family::Surface, name}] = std::move(m); };
    add("Blt", Blt);
    add("BltFast", BltFast);
    add("Flip", Flip);
    add("GetAttachedSurface", GetAttachedSurface);
    add("Lock", Lock);
    add("Unlock", Unlock);
    add("GetSurfaceDesc", GetSurfaceDesc);
    add("GetPixelFormat", GetPixelFormat);
    add("GetCaps", GetCaps);
    add("SetColorKey", SetColorKey);
    add("GetColorKey", GetColorKey);
    add("IsLost", IsLost);
    add("Restore", Restore);
    add("GetBltStatus", GetBltStatus);
    add("GetFlipStatus", GetFlipStatus);
    add("GetDC", GetDC);
    add("SetPalette", SetPalette);
    add("GetPalette", GetPalette);
    add("SetClipper", SetClipper);
    add("GetClipper", GetClipper);
}

}  // namespace ddraw
