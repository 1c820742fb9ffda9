// Blt as DirectDraw does it: the runtime's own checks first, then the driver
// for what its published capabilities promise, and the software fallback for
// everything else and for whatever the driver leaves unhandled.
#include "runtime/directdraw_state.h"
#include "runtime/raster_operations.h"
#include "runtime/software_blit.h"

namespace orvo {
namespace {

// Shrinking capabilities, by any factor and by whole factors.
constexpr uint32_t DDFXCAPS_BLTSHRINKX = 0x00000400;
constexpr uint32_t DDFXCAPS_BLTSHRINKXN = 0x00000800;
constexpr uint32_t DDFXCAPS_BLTSHRINKY = 0x00001000;
constexpr uint32_t DDFXCAPS_BLTSHRINKYN = 0x00002000;

constexpr uint32_t kKeyFlags = DDBLT_KEYDESTOVERRIDE | DDBLT_KEYSRCOVERRIDE;
constexpr uint32_t kKnownFlags =
    DDBLT_ASYNC | DDBLT_COLORFILL | DDBLT_ROP | DDBLT_WAIT | kKeyFlags;

Rect WholeSurface(const RuntimeSurface& s) {
    return {0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
}

uint32_t Width(const Rect& r) { return static_cast<uint32_t>(r.right - r.left); }
uint32_t Height(const Rect& r) { return static_cast<uint32_t>(r.bottom - r.top); }

// Whether the effect caps cover scaling one axis from `from` to `to` pixels.
bool AxisScales(uint32_t fxCaps, uint32_t from, uint32_t to, uint32_t stretch, uint32_t stretchN,
                uint32_t shrink, uint32_t shrinkN) {
    if (to == from) return true;
    if (to > from) return (fxCaps & stretch) != 0 || ((fxCaps & stretchN) != 0 && to % from == 0);
    return (fxCaps & shrink) != 0 || ((fxCaps & shrinkN) != 0 && from % to == 0);
}

soft::Area AreaOf(const Rect& r) {
    return {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top), Width(r), Height(r)};
}

}  // namespace

uint32_t DirectDraw::Blt(SurfaceId dst, const Rect* dstRect, SurfaceId src, const Rect* srcRect,
                         uint32_t flags, const BltFx& fx) {
    State& s = *state_;
    BltPlan plan;
    uint32_t result = s.PlanBlt(dst, dstRect, src, srcRect, flags, fx, &plan);
    if (result != DD_OK) return s.Refuse(result);
    return s.Request<DDHAL_BLTDATA>(
        {plan.dst, plan.src}, s.BltCallback(plan), (plan.flags & DDBLT_WAIT) != 0,
        [&](DDHAL_BLTDATA& data) {
            data.lpDDDestSurface = plan.dst->records.local;
            data.rDest = ToDdRect(plan.dstRect);
            if (plan.src != nullptr) {
                data.lpDDSrcSurface = plan.src->records.local;
                data.rSrc = ToDdRect(plan.srcRect);
            }
            data.dwFlags = plan.flags;
            data.bltFX.dwSize = sizeof(DDBLTFX);
            if ((plan.flags & DDBLT_ROP) != 0) data.bltFX.dwROP = plan.rop;
            data.bltFX.dwFillColor = plan.fx.fillColor;
            data.bltFX.ddckDestColorkey = {plan.fx.dstKey, plan.fx.dstKey};
            data.bltFX.ddckSrcColorkey = {plan.fx.srcKey, plan.fx.srcKey};
        },
        [](const DDHAL_BLTDATA&) {}, [&] { return s.SoftwareBlt(plan); });
}

// Everything the runtime refuses is refused here, before anything is drawn.
uint32_t DirectDraw::State::PlanBlt(SurfaceId dst, const Rect* dstRect, SurfaceId src,
                                    const Rect* srcRect, uint32_t flags, const BltFx& fx, BltPlan* plan) {
    plan->dst = Find(dst);
    plan->src = src != 0 ? Find(src) : nullptr;
    if (plan->dst == nullptr || (src != 0 && plan->src == nullptr)) return DDERR_INVALIDOBJECT;
    if ((flags & ~kKnownFlags) != 0) return DDERR_INVALIDPARAMS;

    bool fill = (flags & DDBLT_COLORFILL) != 0;
    bool rop = (flags & DDBLT_ROP) != 0;
    if (fill && rop) return DDERR_INVALIDPARAMS;
    // A colour fill has no source to be given.
    if (fill && plan->src != nullptr) return DDERR_INVALIDPARAMS;
    if (!fill && !rop) {
        // A blit from a source without an operation is a copy.
        if (plan->src == nullptr) return DDERR_INVALIDPARAMS;
        flags |= DDBLT_ROP;
        plan->rop = SRCCOPY;
    } else if (rop) {
        if (!IsRasterOperation(fx.rop)) return DDERR_NORASTEROPHW;
        plan->rop = fx.rop;
    }
    plan->flags = flags;
    plan->fx = fx;

    // A colour key compares source or destination pixels against what a
    // source brings; an operation without a source has no use for one.
    bool readsSource = !fill && soft::RopReadsSource(soft::RopNibble(plan->rop));
    if (!readsSource) {
        if ((flags & kKeyFlags) != 0) return DDERR_INVALIDPARAMS;
        // A source the operation ignores is not read, but a rectangle given
        // with it must still be one.
        if (plan->src != nullptr && srcRect != nullptr &&
            (srcRect->left < 0 || srcRect->top < 0 || srcRect->left > srcRect->right || srcRect->top > srcRect->bottom))
            return DDERR_INVALIDRECT;
        plan->src = nullptr;
    } else if (plan->src == nullptr) {
        return DDERR_INVALIDOBJECT;
    }

    // Surfaces that kept an earlier mode's pixel format blit only among
    // themselves: nothing converts between formats.
    if (plan->src != nullptr && plan->src->bpp != plan->dst->bpp) return DDERR_UNSUPPORTED;

    plan->dstRect = dstRect != nullptr ? *dstRect : WholeSurface(*plan->dst);
    if (!RectInside(plan->dstRect, *plan->dst)) return DDERR_INVALIDRECT;
    if (plan->src != nullptr) {
        plan->srcRect = srcRect != nullptr ? *srcRect : WholeSurface(*plan->src);
        if (!RectInside(plan->srcRect, *plan->src)) return DDERR_INVALIDRECT;
    }
    // The application may be writing through its lock as the blit would draw.
    if (locked.count(dst) != 0 || (plan->src != nullptr && locked.count(src) != 0)) return DDERR_SURFACEBUSY;
    return DD_OK;
}

// Only what the published capabilities promise goes to the driver; what
// does not says which promise is missing.
Route DirectDraw::State::BltCallback(const BltPlan& p) const {
    const HalCopy& hal = Hal();
    if (!driverEnabled) return {0, "the driver is disabled: DirectDraw's software alone"};
    uint32_t code = SurfaceCallback(DDHAL_SURFCB32_BLT, hal.surfaceCallbacks.Blt);
    if (code == 0) return {0, "the driver publishes no Blt"};
    if ((hal.caps & DDCAPS_BLT) == 0) return {0, "the driver's caps lack DDCAPS_BLT"};
    // Blits between video-memory surfaces only: no system-memory blit caps.
    if (p.dst->placement != Placement::Video) return {0, "the destination is in system memory (no system-memory blit caps)"};
    if (p.src != nullptr && p.src->placement != Placement::Video)
        return {0, "the source is in system memory (no system-memory blit caps)"};
    if ((p.flags & DDBLT_COLORFILL) != 0)
        return (hal.caps & DDCAPS_BLTCOLORFILL) != 0 ? Route{code} : Route{0, "the driver's caps lack DDCAPS_BLTCOLORFILL"};

    uint32_t index = (p.rop >> 16) & 0xFF;
    if ((hal.rops[index / 32] & (1u << (index % 32))) == 0)
        return {0, "the driver does not publish this raster operation in dwRops"};
    if (p.src == nullptr) return code;

    bool sameSize = Width(p.srcRect) == Width(p.dstRect) && Height(p.srcRect) == Height(p.dstRect);
    uint32_t keys = p.flags & kKeyFlags;
    if (keys != 0) {
        // The key caps describe one key on a plain copy, never a scaled one.
        if (keys == kKeyFlags) return {0, "both colour keys at once (the key caps describe one)"};
        if (p.rop != SRCCOPY) return {0, "a colour key with a raster operation other than SRCCOPY"};
        if (!sameSize) return {0, "a colour key on a scaled copy"};
        if ((hal.caps & DDCAPS_COLORKEY) == 0) return {0, "the driver's caps lack DDCAPS_COLORKEY"};
        bool source = keys == DDBLT_KEYSRCOVERRIDE;
        if ((hal.ckeyCaps & (source ? DDCKEYCAPS_SRCBLT : DDCKEYCAPS_DESTBLT)) == 0)
            return {0, source ? "the driver's key caps lack DDCKEYCAPS_SRCBLT" : "the driver's key caps lack DDCKEYCAPS_DESTBLT"};
        return code;
    }
    if (sameSize) return code;
    // The stretch caps describe scaled copies.
    if (p.rop != SRCCOPY) return {0, "a scaled blit with a raster operation other than SRCCOPY"};
    if ((hal.caps & DDCAPS_BLTSTRETCH) == 0) return {0, "the driver's caps lack DDCAPS_BLTSTRETCH"};
    if (!AxisScales(hal.fxCaps, Width(p.srcRect), Width(p.dstRect), DDFXCAPS_BLTSTRETCHX, DDFXCAPS_BLTSTRETCHXN,
                    DDFXCAPS_BLTSHRINKX, DDFXCAPS_BLTSHRINKXN))
        return {0, "the driver's fx caps do not cover this horizontal scaling"};
    if (!AxisScales(hal.fxCaps, Height(p.srcRect), Height(p.dstRect), DDFXCAPS_BLTSTRETCHY, DDFXCAPS_BLTSTRETCHYN,
                    DDFXCAPS_BLTSHRINKY, DDFXCAPS_BLTSHRINKYN))
        return {0, "the driver's fx caps do not cover this vertical scaling"};
    return code;
}

// DirectDraw's software does colour fills, copies, BLACKNESS and WHITENESS;
// any other operation no driver took is DDERR_NORASTEROPHW, as on Windows.
// The processor draws on the images where they lie now, once the engine has
// finished whatever it was drawing into them.
uint32_t DirectDraw::State::SoftwareBlt(const BltPlan& p) {
    if ((p.flags & DDBLT_ROP) != 0 && !SoftwareDoes(p.rop)) return DDERR_NORASTEROPHW;
    if (p.dst->placement == Placement::Video || (p.src != nullptr && p.src->placement == Placement::Video))
        WaitEngineIdle(*p.dst);
    soft::Blit blit;
    blit.bpp = p.dst->bpp;
    blit.dst = ImageOf(*p.dst);
    blit.dstArea = AreaOf(p.dstRect);
    if ((p.flags & DDBLT_COLORFILL) != 0) {
        blit.solid = p.fx.fillColor;
        blit.rop = soft::RopNibble(SRCCOPY);
    } else {
        blit.rop = soft::RopNibble(p.rop);
    }
    if (p.src != nullptr) {
        blit.hasSource = true;
        blit.src = ImageOf(*p.src);
        blit.srcArea = AreaOf(p.srcRect);
    }
    uint32_t keys = p.flags & kKeyFlags;
    blit.key = keys == kKeyFlags               ? soft::KeyMode::Both
               : keys == DDBLT_KEYSRCOVERRIDE  ? soft::KeyMode::Source
               : keys == DDBLT_KEYDESTOVERRIDE ? soft::KeyMode::Destination
                                               : soft::KeyMode::None;
    blit.srcKey = p.fx.srcKey;
    blit.dstKey = p.fx.dstKey;
    soft::Execute(blit);
    return DD_OK;
}

}  // namespace orvo
