// Flip, Lock and the status queries: the driver answers where it published a
// callback; otherwise DirectDraw does what it can without seeing the board.
#include <algorithm>

#include "runtime/directdraw_state.h"

namespace orvo {

uint32_t DirectDraw::Flip(uint32_t flags) {
    State& s = *state_;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if ((flags & ~DDFLIP_WAIT) != 0) return s.Refuse(DDERR_INVALIDPARAMS);
    if (s.chain.size() < 2) return s.Refuse(DDERR_NOTFLIPPABLE);
    if (uint32_t code = s.SurfaceCallback(DDHAL_SURFCB32_FLIP, s.surfaceCallbacks.Flip)) {
        for (;;) {
            auto& data = s.Params<DDHAL_FLIPDATA>();
            data.lpDD = s.object;
            data.lpSurfCurr = s.surfaces.at(s.chain[0]).records.local;
            data.lpSurfTarg = s.surfaces.at(s.chain[1]).records.local;
            data.dwFlags = flags;
            if (s.Call(code) != DDHAL_DRIVER_HANDLED) break;
            if (data.ddRVal == DDERR_WASSTILLDRAWING && (flags & DDFLIP_WAIT) != 0) continue;
            ++s.counters.driverHandled;
            if (data.ddRVal == DD_OK) s.RotateChain();
            return data.ddRVal;
        }
    }
    s.RotateChain();
    ++s.counters.fallback;
    return DD_OK;
}

// The surfaces keep their roles and pass their memory along: the primary
// surface takes the first back buffer's, the last back buffer the primary's.
void DirectDraw::State::RotateChain() {
    std::vector<DDRAWI_DDRAWSURFACE_GBL*> globals;
    for (SurfaceId id : chain) globals.push_back(&Global(surfaces.at(id)));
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
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    if (address == nullptr || (flags & ~DDLOCK_WAIT) != 0) return s.Refuse(DDERR_INVALIDPARAMS);
    const DDRAWI_DDRAWSURFACE_GBL& g = s.Global(*found);
    if (rect != nullptr && !RectInside(*rect, g)) return s.Refuse(DDERR_INVALIDRECT);

    bool video = found->placement == Placement::Video;
    if (uint32_t code = video ? s.SurfaceCallback(DDHAL_SURFCB32_LOCK, s.surfaceCallbacks.Lock) : 0) {
        for (;;) {
            auto& data = s.Params<DDHAL_LOCKDATA>();
            data.lpDD = s.object;
            data.lpDDSurface = found->records.local;
            data.bHasRect = rect != nullptr ? 1 : 0;
            if (rect != nullptr) data.rArea = ToDdRect(*rect);
            data.dwFlags = flags;
            if (s.Call(code) != DDHAL_DRIVER_HANDLED) break;
            if (data.ddRVal == DDERR_WASSTILLDRAWING && (flags & DDLOCK_WAIT) != 0) continue;
            ++s.counters.driverHandled;
            if (data.ddRVal == DD_OK) *address = data.lpSurfData;
            return data.ddRVal;
        }
    }
    if (video) s.WaitEngineIdle(*found);
    uint32_t x = rect != nullptr ? static_cast<uint32_t>(rect->left) : 0;
    uint32_t y = rect != nullptr ? static_cast<uint32_t>(rect->top) : 0;
    *address = static_cast<uint32_t>(g.fpVidMem + int64_t{y} * g.lPitch + x * (s.Bpp() / 8));
    ++s.counters.fallback;
    return DD_OK;
}

// The driver publishes no Unlock and keeps no record of locks.
uint32_t DirectDraw::Unlock(SurfaceId surface) {
    State& s = *state_;
    return s.Find(surface) == nullptr ? s.Refuse(DDERR_INVALIDOBJECT) : DD_OK;
}

// Software blits are finished when they return, and the engine never draws
// into system memory: without a driver answer, everything is done.
uint32_t DirectDraw::GetBltStatus(SurfaceId surface, uint32_t flags) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    if (flags != DDGBS_CANBLT && flags != DDGBS_ISBLTDONE) return s.Refuse(DDERR_INVALIDPARAMS);
    uint32_t code = s.SurfaceCallback(DDHAL_SURFCB32_GETBLTSTATUS, s.surfaceCallbacks.GetBltStatus);
    if (code != 0 && found->placement == Placement::Video) {
        auto& data = s.Params<DDHAL_GETBLTSTATUSDATA>();
        data.lpDD = s.object;
        data.lpDDSurface = found->records.local;
        data.dwFlags = flags;
        if (s.Call(code) == DDHAL_DRIVER_HANDLED) {
            ++s.counters.driverHandled;
            return data.ddRVal;
        }
    }
    ++s.counters.fallback;
    return DD_OK;
}

uint32_t DirectDraw::GetFlipStatus(SurfaceId surface, uint32_t flags) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    if (s.chain.size() < 2 || std::find(s.chain.begin(), s.chain.end(), surface) == s.chain.end())
        return s.Refuse(DDERR_NOTFLIPPABLE);
    if (flags != DDGFS_CANFLIP && flags != DDGFS_ISFLIPDONE) return s.Refuse(DDERR_INVALIDPARAMS);
    if (uint32_t code = s.SurfaceCallback(DDHAL_SURFCB32_GETFLIPSTATUS, s.surfaceCallbacks.GetFlipStatus)) {
        auto& data = s.Params<DDHAL_GETFLIPSTATUSDATA>();
        data.lpDD = s.object;
        data.lpDDSurface = found->records.local;
        data.dwFlags = flags;
        if (s.Call(code) == DDHAL_DRIVER_HANDLED) {
            ++s.counters.driverHandled;
            return data.ddRVal;
        }
    }
    ++s.counters.fallback;
    return DD_OK;
}

// Only the driver can see the retrace: unanswered, the wait is unsupported.
uint32_t DirectDraw::WaitForVerticalBlank(uint32_t flags) {
    State& s = *state_;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKBEGINEVENT && flags != DDWAITVB_BLOCKEND)
        return s.Refuse(DDERR_INVALIDPARAMS);
    if (uint32_t code = s.DdCallback(DDHAL_CB32_WAITFORVERTICALBLANK, s.callbacks.WaitForVerticalBlank)) {
        auto& data = s.Params<DDHAL_WAITFORVERTICALBLANKDATA>();
        data.lpDD = s.object;
        data.dwFlags = flags;
        if (s.Call(code) == DDHAL_DRIVER_HANDLED) {
            ++s.counters.driverHandled;
            return data.ddRVal;
        }
    }
    return s.Refuse(DDERR_UNSUPPORTED);
}

uint32_t DirectDraw::GetVerticalBlankStatus(bool* inBlank) {
    State& s = *state_;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (inBlank == nullptr) return s.Refuse(DDERR_INVALIDPARAMS);
    if (uint32_t code = s.DdCallback(DDHAL_CB32_WAITFORVERTICALBLANK, s.callbacks.WaitForVerticalBlank)) {
        auto& data = s.Params<DDHAL_WAITFORVERTICALBLANKDATA>();
        data.lpDD = s.object;
        data.dwFlags = DDWAITVB_I_TESTVB;
        if (s.Call(code) == DDHAL_DRIVER_HANDLED) {
            ++s.counters.driverHandled;
            *inBlank = data.bIsInVB != 0;
            return data.ddRVal;
        }
    }
    return s.Refuse(DDERR_UNSUPPORTED);
}

}  // namespace orvo
