// Flip, Lock and the status queries: the driver answers where it published a
// callback; otherwise DirectDraw does what it can without seeing the board.
#include <algorithm>

#include "runtime/directdraw_state.h"

namespace orvo {

uint32_t DirectDraw::Flip(uint32_t flags) {
    State& s = *state_;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if ((flags & ~DDFLIP_WAIT) != 0) return s.Refuse(DDERR_INVALIDPARAMS);
    if (!s.OwnsDisplay()) return s.Refuse(DDERR_NOEXCLUSIVEMODE);
    const std::vector<SurfaceId>& chain = s.display->chain;
    if (chain.size() < 2) return s.Refuse(DDERR_NOTFLIPPABLE);
    // Memory the application is writing through a lock must not change roles.
    for (SurfaceId id : chain)
        if (s.locked.count(id) != 0) return s.Refuse(DDERR_SURFACEBUSY);
    RuntimeSurface& current = *s.Find(chain[0]);
    RuntimeSurface& target = *s.Find(chain[1]);
    return s.Request<DDHAL_FLIPDATA>(
        {&current, &target}, s.SurfaceCallback(DDHAL_SURFCB32_FLIP, s.Hal().surfaceCallbacks.Flip),
        (flags & DDFLIP_WAIT) != 0,
        [&](DDHAL_FLIPDATA& data) {
            data.lpSurfCurr = current.records.local;
            data.lpSurfTarg = target.records.local;
            data.dwFlags = flags;
        },
        [&](const DDHAL_FLIPDATA& data) {
            if (data.ddRVal == DD_OK) s.RotateChain();
        },
        [&] {
            s.RotateChain();
            return DD_OK;
        });
}

// The surfaces keep their roles and pass their memory along: the primary
// surface takes the first back buffer's, the last back buffer the primary's.
void DirectDraw::State::RotateChain() {
    std::vector<DDRAWI_DDRAWSURFACE_GBL*> globals;
    for (SurfaceId id : display->chain) globals.push_back(&Global(display->surfaces.at(id)));
    uint32_t shownMemory = globals.front()->fpVidMem;
    uint32_t shownPrivate = globals.front()->dwReserved1;
    for (size_t i = 0; i + 1 < globals.size(); ++i) {
        globals[i]->fpVidMem = globals[i + 1]->fpVidMem;
        globals[i]->dwReserved1 = globals[i + 1]->dwReserved1;
    }
    globals.back()->fpVidMem = shownMemory;
    globals.back()->dwReserved1 = shownPrivate;
}

uint32_t DirectDraw::Lock(SurfaceId surface, const Rect* rect, uint32_t flags, uint32_t* address) {
    State& s = *state_;
    RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    if (address == nullptr || (flags & ~DDLOCK_WAIT) != 0) return s.Refuse(DDERR_INVALIDPARAMS);
    // An empty rectangle locks; one turned inside out or reaching past the
    // surface is a bad parameter, as DirectDraw answers it.
    if (rect != nullptr && (rect->left < 0 || rect->top < 0 || rect->left > rect->right || rect->top > rect->bottom ||
                            static_cast<uint32_t>(rect->right) > found->width ||
                            static_cast<uint32_t>(rect->bottom) > found->height))
        return s.Refuse(DDERR_INVALIDPARAMS);
    if (s.locked.count(surface) != 0) return s.Refuse(DDERR_SURFACEBUSY);
    Rect area = rect != nullptr ? *rect : Rect{0, 0, static_cast<int32_t>(found->width), static_cast<int32_t>(found->height)};

    bool video = found->placement == Placement::Video;
    uint32_t result = s.Request<DDHAL_LOCKDATA>(
        {found},
        video ? Route{s.SurfaceCallback(DDHAL_SURFCB32_LOCK, s.Hal().surfaceCallbacks.Lock)}
              : Route{0, "a system-memory surface: DirectDraw locks it itself"},
        (flags & DDLOCK_WAIT) != 0,
        [&](DDHAL_LOCKDATA& data) {
            data.lpDDSurface = found->records.local;
            data.bHasRect = rect != nullptr ? 1 : 0;
            if (rect != nullptr) data.rArea = ToDdRect(*rect);
            data.dwFlags = flags;
        },
        [&](const DDHAL_LOCKDATA& data) {
            if (data.ddRVal == DD_OK) *address = s.LockedAddress(*found, area, data.lpSurfData);
        },
        [&] {
            if (video) s.WaitEngineIdle(*found);
            soft::Image image = s.ImageOf(*found);
            *address = static_cast<uint32_t>(image.pixels - s.system.At<uint8_t>(0)) +
                       static_cast<uint32_t>(area.top) * static_cast<uint32_t>(image.pitch) +
                       static_cast<uint32_t>(area.left) * (found->bpp / 8);
            return DD_OK;
        });
    if (result == DD_OK) s.locked.insert(surface);
    return result;
}

// The driver publishes no Unlock: DirectDraw keeps the record of locks. A
// lock a mode change ended is answered as the surface's loss.
uint32_t DirectDraw::Unlock(SurfaceId surface) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    if (s.locked.erase(surface) != 0) return DD_OK;
    return s.Refuse(found->lost ? DDERR_SURFACELOST : DDERR_NOTLOCKED);
}

// Software blits are finished when they return, and the engine never draws
// into system memory: without a driver answer, everything is done.
uint32_t DirectDraw::GetBltStatus(SurfaceId surface, uint32_t flags) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    if (flags != DDGBS_CANBLT && flags != DDGBS_ISBLTDONE) return s.Refuse(DDERR_INVALIDPARAMS);
    bool video = found->placement == Placement::Video;
    return s.Request<DDHAL_GETBLTSTATUSDATA>(
        {found}, video ? s.SurfaceCallback(DDHAL_SURFCB32_GETBLTSTATUS, s.Hal().surfaceCallbacks.GetBltStatus) : 0,
        false,
        [&](DDHAL_GETBLTSTATUSDATA& data) {
            data.lpDDSurface = found->records.local;
            data.dwFlags = flags;
        },
        [](const DDHAL_GETBLTSTATUSDATA&) {}, [] { return DD_OK; });
}

uint32_t DirectDraw::GetFlipStatus(SurfaceId surface, uint32_t flags) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    const std::vector<SurfaceId>& chain = s.display->chain;
    if (chain.size() < 2 || std::find(chain.begin(), chain.end(), surface) == chain.end())
        return s.Refuse(DDERR_NOTFLIPPABLE);
    if (flags != DDGFS_CANFLIP && flags != DDGFS_ISFLIPDONE) return s.Refuse(DDERR_INVALIDPARAMS);
    return s.Request<DDHAL_GETFLIPSTATUSDATA>(
        {found}, s.SurfaceCallback(DDHAL_SURFCB32_GETFLIPSTATUS, s.Hal().surfaceCallbacks.GetFlipStatus), false,
        [&](DDHAL_GETFLIPSTATUSDATA& data) {
            data.lpDDSurface = found->records.local;
            data.dwFlags = flags;
        },
        [](const DDHAL_GETFLIPSTATUSDATA&) {}, [] { return DD_OK; });
}

// Only the driver can see the retrace: unanswered, the wait is unsupported.
uint32_t DirectDraw::WaitForVerticalBlank(uint32_t flags) {
    State& s = *state_;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKBEGINEVENT && flags != DDWAITVB_BLOCKEND)
        return s.Refuse(DDERR_INVALIDPARAMS);
    return s.Request<DDHAL_WAITFORVERTICALBLANKDATA>(
        {}, s.DdCallback(DDHAL_CB32_WAITFORVERTICALBLANK, s.Hal().callbacks.WaitForVerticalBlank), false,
        [&](DDHAL_WAITFORVERTICALBLANKDATA& data) { data.dwFlags = flags; },
        [](const DDHAL_WAITFORVERTICALBLANKDATA&) {}, [] { return DDERR_UNSUPPORTED; });
}

uint32_t DirectDraw::GetVerticalBlankStatus(bool* inBlank) {
    State& s = *state_;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (inBlank == nullptr) return s.Refuse(DDERR_INVALIDPARAMS);
    return s.Request<DDHAL_WAITFORVERTICALBLANKDATA>(
        {}, s.DdCallback(DDHAL_CB32_WAITFORVERTICALBLANK, s.Hal().callbacks.WaitForVerticalBlank), false,
        [](DDHAL_WAITFORVERTICALBLANKDATA& data) { data.dwFlags = DDWAITVB_I_TESTVB; },
        [&](const DDHAL_WAITFORVERTICALBLANKDATA& data) { *inBlank = data.bIsInVB != 0; },
        [] { return DDERR_UNSUPPORTED; });
}

}  // namespace orvo
