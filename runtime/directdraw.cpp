// The runtime's start-up, display modes and surfaces: where each surface's
// records and image come from, how they are given back, and what a mode
// change does to them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "runtime/directdraw_state.h"
#include "runtime/driver_fault.h"

namespace orvo {
namespace {

// DDSURFACEDESC's leading fields, which the shared record layout keeps as
// reserved words: dwSize, dwFlags, dwHeight, dwWidth.
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;

uint32_t RoundUp(uint32_t value, uint32_t alignment) {
    return static_cast<uint32_t>((uint64_t{value} + alignment - 1) / alignment * alignment);
}

uint32_t VideoPitch(uint32_t width, uint32_t bpp) { return RoundUp(width * (bpp / 8), 16); }

}  // namespace

DirectDraw::DirectDraw(HostSystem& system, DriverModule& driver)
    : system_(system), driver_(driver), state_(std::make_unique<State>(std::make_shared<DisplayShared>(system), driver)) {
    state_->display->applications.push_back(state_.get());
}

DirectDraw::DirectDraw(DirectDraw& first, DriverModule& driver)
    : system_(first.system_), driver_(driver), state_(std::make_unique<State>(first.state_->display, driver)) {
    state_->display->applications.push_back(state_.get());
}

// Surfaces the driver created hold its memory: give every surface of this
// application back while the driver is still there, and the primary chain
// with the last application. Nothing may escape a destructor.
DirectDraw::~DirectDraw() {
    State& s = *state_;
    DisplayShared& display = *s.display;
    auto& apps = display.applications;
    apps.erase(std::remove(apps.begin(), apps.end(), &s), apps.end());
    try {
        bool handled = false;
        std::vector<SurfaceId> mine;
        for (const auto& [id, surface] : display.surfaces)
            if (surface.owner == &s || (apps.empty() && surface.owner == nullptr)) mine.push_back(id);
        for (SurfaceId id : mine) s.Release(id, true, &handled);
        s.FreeObjectRecords();
    } catch (const std::exception&) {
    }
}

uint32_t DirectDraw::Initialize(bool colorKeyAvailable) {
    State& s = *state_;
    if (s.initialized) return DD_OK;
    DisplayShared& display = *s.display;
    if (!s.OwnsDisplay() && !display.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (!s.NewObjectRecords()) return s.Refuse(DDERR_OUTOFMEMORY);
    if (s.OwnsDisplay()) {
        uint32_t segmented = system_.Display().Enable(colorKeyAvailable);
        driver_.Load();
        if (s.DriverInit(segmented) != 1) {
            s.FreeObjectRecords();
            return s.Refuse(DDERR_GENERIC);
        }
        system_.Display().CompleteHalInfo();
        s.ReadHalInfo();
    } else {
        // The library is already initialised for the display; this process
        // only maps it and finds the shared state as the others left it.
        driver_.Load();
    }
    s.initialized = true;
    display.initialized = true;
    return DD_OK;
}

bool DirectDraw::State::NewObjectRecords() {
    object = system.TryNewRecord(64);
    params = system.TryNewRecord(kParamBytes);
    surfaceDesc = system.TryNewRecord(sizeof(DDSURFACEDESC));
    surfaceList = system.TryNewRecord(sizeof(uint32_t));
    if (object != 0 && params != 0 && surfaceDesc != 0 && surfaceList != 0) return true;
    FreeObjectRecords();
    return false;
}

void DirectDraw::State::FreeObjectRecords() {
    for (uint32_t* record : {&object, &params, &surfaceDesc, &surfaceList}) {
        if (*record != 0) system.RecordHeap().Release(*record);
        *record = 0;
    }
}

// DirectDraw keeps its own copy of the tables and capabilities, reached
// through the HAL description the display driver handed over.
// The tables must lie in DriverData, where the driver fills them: the host
// reads nothing from an address the driver merely names.
void DirectDraw::State::ReadHalInfo() {
    const DDHALINFO& info = system.Display().Record().halInfo;
    HalCopy& hal = display->hal;
    auto table = [&](uint32_t address, uint32_t bytes, const char* field) {
        uint32_t record = system.Display().DriverDataAddress();
        if (address != 0 && (address < record || uint64_t{address} - record + bytes > DisplayDriver::kRecordBytes)) {
            char text[160];
            std::snprintf(text, sizeof text, "DriverInit's %s 0x%08X does not point into DriverData (0x%08X to 0x%08X)",
                          field, address, record, record + DisplayDriver::kRecordBytes);
            throw DriverFault(text);
        }
        return address;
    };
    uint32_t callbacks = table(info.lpDDCallbacks, sizeof(DDHAL_DDCALLBACKS), "lpDDCallbacks");
    uint32_t surfaceCallbacks =
        table(info.lpDDSurfaceCallbacks, sizeof(DDHAL_DDSURFACECALLBACKS), "lpDDSurfaceCallbacks");
    hal.callbacks = callbacks != 0 ? *system.At<DDHAL_DDCALLBACKS>(callbacks) : DDHAL_DDCALLBACKS{};
    hal.surfaceCallbacks =
        surfaceCallbacks != 0 ? *system.At<DDHAL_DDSURFACECALLBACKS>(surfaceCallbacks) : DDHAL_DDSURFACECALLBACKS{};
    hal.caps = info.ddCaps.dwCaps;
    hal.ckeyCaps = info.ddCaps.dwCKeyCaps;
    hal.fxCaps = info.ddCaps.dwFXCaps;
    std::copy(std::begin(info.ddCaps.dwRops), std::end(info.ddCaps.dwRops), hal.rops);
    hal.offscreenAlign = std::max<uint32_t>(info.vmiData.dwOffscreenAlign, 1);
}

uint32_t DirectDraw::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp) {
    State& s = *state_;
    DisplayMode mode{width, height, bpp, 0};
    uint32_t refused = s.ModeRefused(mode);
    if (refused != DD_OK) return s.Refuse(refused);
    return s.ChangeMode(mode, false);
}

uint32_t DirectDraw::SetModeAndChain(const DisplayMode& mode) {
    State& s = *state_;
    uint32_t refused = s.ModeRefused(mode);
    if (refused != DD_OK) return s.Refuse(refused);
    std::vector<SurfaceRecords> chain;
    if (!s.NewChainRecords(mode.backBuffers + 1, &chain)) return s.Refuse(DDERR_OUTOFMEMORY);
    uint32_t result = s.ChangeMode({mode.width, mode.height, mode.bpp, 0}, true);
    if (result == DD_OK) result = s.CreateChain(chain);
    if (result != DD_OK) s.FreeChainRecords(&chain);
    return result;
}

uint32_t DirectDraw::State::ModeRefused(const DisplayMode& mode) const {
    if (!initialized) return DDERR_NOTINITIALIZED;
    if (!OwnsDisplay()) return DDERR_NOEXCLUSIVEMODE;
    if (mode.width > 0xFFFF || mode.height > 0xFFFF || !system.Display().Accepts(mode)) return DDERR_INVALIDMODE;
    return DD_OK;
}

// The order a mode change keeps: every video-memory image is given back
// while the driver still describes the old mode, then the display driver
// sets the new one, heap 0 is laid afresh over what it leaves free, and
// DriverInit describes the new mode before anything is created in it. The
// chain is lost like the rest, or given back whole when the caller makes a
// new one.
uint32_t DirectDraw::State::ChangeMode(const DisplayMode& mode, bool releaseChain) {
    for (State* app : display->applications) app->LoseVideoMemory();
    if (releaseChain) ReleaseChain();
    else LoseChain();

    system.Display().SetMode(mode);
    system.ResetVideoHeap();
    uint32_t segmented = system.Display().SegmentedAddress();
    if (DriverInit(segmented) != 1) return Refuse(DDERR_GENERIC);
    system.Display().CompleteHalInfo();
    ReadHalInfo();
    ++display->lifecycle.modeChanges;
    ++display->lifecycle.halRefills;
    return DD_OK;
}

bool DirectDraw::State::NewChainRecords(uint32_t surfaces, std::vector<SurfaceRecords>* records) {
    for (uint32_t i = 0; i < surfaces; ++i) {
        SurfaceRecords made;
        if (!TryNewSurfaceRecords(system, {}, &made)) {
            FreeChainRecords(records);
            return false;
        }
        records->push_back(made);
    }
    return true;
}

void DirectDraw::State::FreeChainRecords(std::vector<SurfaceRecords>* records) {
    for (const SurfaceRecords& r : *records) FreeSurfaceRecords(system, r);
    records->clear();
}

uint32_t DirectDraw::CreatePrimary(uint32_t backBuffers, SurfaceId* out) {
    State& s = *state_;
    s.routeReason = nullptr;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (out == nullptr) return s.Refuse(DDERR_INVALIDPARAMS);
    *out = 0;
    if (!s.display->chain.empty()) return s.Refuse(DDERR_PRIMARYSURFACEALREADYEXISTS);
    if (backBuffers > 0 && !s.OwnsDisplay()) return s.Refuse(DDERR_NOEXCLUSIVEMODE);
    // A chain larger than video memory is refused before records are taken for it.
    DisplayMode whole = system_.Display().Mode();
    whole.backBuffers = backBuffers;
    if (DisplayDriver::ModeBytes(whole) > system_.Machine().VideoBytes()) return s.Refuse(DDERR_OUTOFVIDEOMEMORY);
    std::vector<SurfaceRecords> chain;
    if (!s.NewChainRecords(backBuffers + 1, &chain)) return s.Refuse(DDERR_OUTOFMEMORY);
    uint32_t result = s.CreateChain(chain);
    if (result != DD_OK) {
        s.FreeChainRecords(&chain);
        return result;
    }
    s.Count(&RuntimeCounters::fallback);
    *out = s.display->chain.front();
    return DD_OK;
}

// The chain in the mode in force, in those records: the primary surface is
// the display driver's buffer 0, the back buffers follow (PlaceChain).
uint32_t DirectDraw::State::CreateChain(const std::vector<SurfaceRecords>& records) {
    const DisplayMode& mode = system.Display().Mode();
    std::vector<RuntimeSurface> made;
    bool flips = records.size() > 1;
    for (size_t i = 0; i < records.size(); ++i) {
        SurfaceShape shape;
        shape.caps = i == 0 ? DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY | (flips ? DDSCAPS_FLIP : 0)
                            : DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY;
        shape.width = static_cast<uint16_t>(mode.width);
        shape.height = static_cast<uint16_t>(mode.height);
        RuntimeSurface surface;
        surface.records = records[i];
        ShapeSurfaceRecords(system, surface.records, shape);
        surface.width = mode.width;
        surface.height = mode.height;
        surface.bpp = mode.bpp;
        surface.modeWidth = mode.width;
        surface.modeHeight = mode.height;
        made.push_back(surface);
    }
    std::vector<RuntimeSurface*> chain;
    for (RuntimeSurface& surface : made) chain.push_back(&surface);
    uint32_t result = PlaceChain(chain);
    if (result != DD_OK) return result;
    display->chain.clear();
    for (const RuntimeSurface& surface : made) {
        display->surfaces.emplace(display->nextId, surface);
        display->chain.push_back(display->nextId++);
    }
    return DD_OK;
}

// The primary surface is what the display shows from the mode's start, the
// display driver's buffer 0. The back buffers are the display driver's
// buffers after it while heap 0 holds nothing (it is laid afresh past them),
// so that a program that makes its chain first gets the display's memory in
// one piece; otherwise each is a block of heap 0. Nothing is kept when a
// back buffer finds no room.
uint32_t DirectDraw::State::PlaceChain(const std::vector<RuntimeSurface*>& chain) {
    DisplayDriver& screen = system.Display();
    uint32_t backBuffers = static_cast<uint32_t>(chain.size()) - 1;
    bool reserved = system.VideoHeap().LiveBlocks() == 0 && screen.ReserveBackBuffers(backBuffers);
    if (reserved) system.ResetVideoHeap();
    uint32_t pitch = screen.Pitch();
    uint64_t imageBytes = uint64_t{pitch} * screen.Mode().height;
    for (size_t i = 0; i < chain.size(); ++i) {
        RuntimeSurface& surface = *chain[i];
        uint32_t address = screen.BufferAddress(static_cast<uint32_t>(i));
        if (i > 0 && !reserved) {
            uint64_t bytes = imageBytes + Hal().offscreenAlign - 1;
            uint32_t block = bytes <= UINT32_MAX ? system.VideoHeap().Allocate(static_cast<uint32_t>(bytes)) : 0;
            if (block == 0) {
                for (size_t k = 1; k < i; ++k) {
                    system.VideoHeap().Release(chain[k]->ownBlock);
                    chain[k]->ownBlock = 0;
                }
                return Refuse(DDERR_OUTOFVIDEOMEMORY);
            }
            surface.ownBlock = block;
            address = RoundUp(block, Hal().offscreenAlign);
        }
        DDRAWI_DDRAWSURFACE_GBL& g = Global(surface);
        g.fpVidMem = address;
        g.lPitch = static_cast<int32_t>(pitch);
        g.dwReserved1 = 0;
    }
    return DD_OK;
}

// Given back whole, records and all; the display driver's buffers go back
// to heap 0 once nothing lies there.
void DirectDraw::State::ReleaseChain() {
    bool handled = false;
    for (SurfaceId id : std::vector<SurfaceId>(display->chain)) Release(id, true, &handled);
    if (system.VideoHeap().LiveBlocks() == 0 && system.Display().Mode().backBuffers != 0 &&
        system.Display().ReserveBackBuffers(0))
        system.ResetVideoHeap();
}

// Its memory goes with the mode: records and handles remain, as for every
// video-memory surface.
void DirectDraw::State::LoseChain() {
    for (SurfaceId id : display->chain) LoseSurface(id, display->surfaces.at(id));
}

SurfaceId DirectDraw::Primary() const {
    const auto& chain = state_->display->chain;
    return chain.empty() ? 0 : chain[0];
}

SurfaceId DirectDraw::BackBuffer(uint32_t index) const {
    const auto& chain = state_->display->chain;
    return index >= 1 && index < chain.size() ? chain[index] : 0;
}

uint32_t DirectDraw::CreateSurface(uint32_t width, uint32_t height, Placement placement, SurfaceId* out) {
    State& s = *state_;
    s.routeReason = nullptr;  // requests that are not blits, locks or queries give none
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (out == nullptr || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
        (placement != Placement::Video && placement != Placement::System)) {
        return s.Refuse(DDERR_INVALIDPARAMS);
    }
    *out = 0;
    return s.NewSurface(width, height, placement, out);
}

uint32_t DirectDraw::State::NewSurface(uint32_t width, uint32_t height, Placement placement, SurfaceId* out) {
    RuntimeSurface surface;
    surface.placement = placement;
    surface.width = width;
    surface.height = height;
    surface.owner = this;
    surface.bpp = DisplayBpp();
    surface.modeWidth = system.Display().Mode().width;
    surface.modeHeight = system.Display().Mode().height;
    uint32_t caps = DDSCAPS_OFFSCREENPLAIN | (placement == Placement::Video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
    if (!TryNewSurfaceRecords(system, {caps, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, 0},
                              &surface.records)) {
        return Refuse(DDERR_OUTOFMEMORY);
    }
    uint32_t result = placement == Placement::Video ? PlaceInVideo(&surface) : PlaceInSystem(&surface, width, height);
    if (result != DD_OK) {
        FreeSurfaceRecords(system, surface.records);
        return result;
    }
    display->surfaces.emplace(display->nextId, surface);
    *out = display->nextId++;
    return DD_OK;
}

// Pixels in DirectDraw's own memory; the driver never sees the creation.
uint32_t DirectDraw::State::PlaceInSystem(RuntimeSurface* surface, uint32_t width, uint32_t height) {
    uint32_t pitch = RoundUp(width * (surface->bpp / 8), 8);
    uint64_t bytes = uint64_t{pitch} * height;
    uint32_t pixels = bytes <= UINT32_MAX ? system.RecordHeap().Allocate(static_cast<uint32_t>(bytes)) : 0;
    if (pixels == 0) return Refuse(DDERR_OUTOFMEMORY);
    std::memset(system.At<uint8_t>(pixels), 0, bytes);
    DDRAWI_DDRAWSURFACE_GBL& g = Global(*surface);
    g.fpVidMem = pixels;
    g.lPitch = static_cast<int32_t>(pitch);
    surface->ownBlock = pixels;
    Count(&RuntimeCounters::fallback);
    return DD_OK;
}

// The driver first; when it leaves the surface to DirectDraw, DirectDraw
// places it in heap 0 itself, in the block size the driver asked for if it
// asked for one. The records are a new surface's or a lost one's: the image
// fields start as DirectDraw hands them to CreateSurface.
uint32_t DirectDraw::State::PlaceInVideo(RuntimeSurface* surface) {
    DDRAWI_DDRAWSURFACE_GBL& g = Global(*surface);
    uint32_t pitch = VideoPitch(surface->width, surface->bpp);
    uint64_t imageBytes = uint64_t{pitch} * surface->height;
    g.fpVidMem = 0;
    g.lPitch = static_cast<int32_t>(pitch);
    g.dwBlockSizeX = 0;
    g.dwBlockSizeY = 0;
    g.dwReserved1 = 0;
    // Larger than heap 0 could ever hold: no driver is asked to size it.
    if (imageBytes > system.VideoHeap().Bytes()) return Refuse(DDERR_OUTOFVIDEOMEMORY);

    uint32_t result = DD_OK;
    if (DriverCreates(*surface, &result)) {
        Count(&RuntimeCounters::driverHandled);
        surface->driverCreated = result == DD_OK;
        // Where the driver placed the image is checked at once, so that a
        // bad place is reported with the callback that chose it.
        if (surface->driverCreated) ImageOf(*surface);
        return result;
    }

    uint64_t bytes = imageBytes + Hal().offscreenAlign - 1;
    if (g.fpVidMem == DDHAL_PLEASEALLOC_BLOCKSIZE)
        bytes = std::max<uint64_t>(bytes, uint64_t{g.dwBlockSizeX} * std::max<uint32_t>(g.dwBlockSizeY, 1));
    uint32_t block = bytes <= UINT32_MAX ? system.VideoHeap().Allocate(static_cast<uint32_t>(bytes)) : 0;
    if (block == 0) return Refuse(DDERR_OUTOFVIDEOMEMORY);
    g.fpVidMem = RoundUp(block, Hal().offscreenAlign);
    g.lPitch = static_cast<int32_t>(pitch);
    surface->ownBlock = block;
    surface->driverCreated = false;
    Count(&RuntimeCounters::fallback);
    return DD_OK;
}

bool DirectDraw::State::DriverCreates(const RuntimeSurface& surface, uint32_t* result) {
    auto* desc = system.At<DDSURFACEDESC>(surfaceDesc);
    std::memset(desc, 0, sizeof(DDSURFACEDESC));
    desc->reserved0[0] = sizeof(DDSURFACEDESC);
    desc->reserved0[1] = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc->reserved0[2] = surface.height;
    desc->reserved0[3] = surface.width;
    desc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;

    if (uint32_t can = DdCallback(DDHAL_CB32_CANCREATESURFACE, Hal().callbacks.CanCreateSurface)) {
        auto& query = Params<DDHAL_CANCREATESURFACEDATA>();
        query.lpDDSurfaceDesc = surfaceDesc;
        if (Call(can) == DDHAL_DRIVER_HANDLED && query.ddRVal != DD_OK) {
            *result = query.ddRVal;
            return true;
        }
    }
    uint32_t create = DdCallback(DDHAL_CB32_CREATESURFACE, Hal().callbacks.CreateSurface);
    if (create == 0) return false;
    *system.At<uint32_t>(surfaceList) = surface.records.local;
    auto& request = Params<DDHAL_CREATESURFACEDATA>();
    request.lpDDSurfaceDesc = surfaceDesc;
    request.lplpSList = surfaceList;
    request.dwSCnt = 1;
    if (Call(create) != DDHAL_DRIVER_HANDLED) return false;
    *result = request.ddRVal;
    return true;
}

uint32_t DirectDraw::Destroy(SurfaceId surface) {
    State& s = *state_;
    s.routeReason = nullptr;
    if (s.Find(surface) == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    // The back buffers go only with their primary surface.
    const auto& chain = s.display->chain;
    auto member = std::find(chain.begin(), chain.end(), surface);
    if (member != chain.end() && member != chain.begin()) return s.Refuse(DDERR_INVALIDPARAMS);
    if (member != chain.end()) {
        s.ReleaseChain();
        s.Count(&RuntimeCounters::fallback);
        return DD_OK;
    }
    bool handled = false;
    uint32_t result = s.Release(surface, false, &handled);
    s.Count(handled ? &RuntimeCounters::driverHandled : &RuntimeCounters::fallback);
    return result;
}

// The driver is asked about every video surface while it serves requests,
// and always about the ones it created: only it can free what it holds.
uint32_t DirectDraw::State::ReleaseImage(RuntimeSurface& surface, bool force, bool* handled) {
    *handled = false;
    if (surface.lost) return DD_OK;
    // Video memory goes back only once the engine no longer draws into it:
    // a blit still under way would land in whatever surface gets it next.
    if (surface.placement == Placement::Video) WaitEngineIdle(surface);
    uint32_t destroy = Published(Hal().surfaceCallbacks.dwFlags, DDHAL_SURFCB32_DESTROYSURFACE,
                                 Hal().surfaceCallbacks.DestroySurface);
    if (surface.placement == Placement::Video && destroy != 0 && (driverEnabled || surface.driverCreated)) {
        auto& request = Params<DDHAL_DESTROYSURFACEDATA>();
        request.lpDDSurface = surface.records.local;
        *handled = Call(destroy) == DDHAL_DRIVER_HANDLED;
        if (*handled && request.ddRVal != DD_OK && !force) return request.ddRVal;
    }
    if (surface.ownBlock != 0) {
        FirstFitHeap& heap = surface.placement == Placement::Video ? system.VideoHeap() : system.RecordHeap();
        heap.Release(surface.ownBlock);
        surface.ownBlock = 0;
    }
    surface.driverCreated = false;
    return DD_OK;
}

uint32_t DirectDraw::State::Release(SurfaceId id, bool force, bool* handled) {
    RuntimeSurface& surface = display->surfaces.at(id);
    uint32_t result = ReleaseImage(surface, force, handled);
    if (result != DD_OK) return result;
    FreeSurfaceRecords(system, surface.records);
    display->surfaces.erase(id);
    EndLocks(id);
    auto& chain = display->chain;
    chain.erase(std::remove(chain.begin(), chain.end(), id), chain.end());
    return DD_OK;
}

// The records stay, so the application's handle remains; the image is
// given back through this application's own process of the driver.
void DirectDraw::State::LoseVideoMemory() {
    for (auto& [id, surface] : display->surfaces)
        if (surface.owner == this && surface.placement == Placement::Video) LoseSurface(id, surface);
}

void DirectDraw::State::LoseSurface(SurfaceId id, RuntimeSurface& surface) {
    if (surface.lost) return;
    bool handled = false;
    ReleaseImage(surface, true, &handled);
    Global(surface).fpVidMem = 0;
    surface.lost = true;
    EndLocks(id);
    ++display->lifecycle.surfacesLost;
}

// A lock points into memory: it ends with the memory.
void DirectDraw::State::EndLocks(SurfaceId id) {
    for (State* app : display->applications) app->locked.erase(id);
}

uint32_t DirectDraw::Restore(SurfaceId surface) {
    State& s = *state_;
    s.routeReason = nullptr;
    RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    if (!found->lost) return DD_OK;
    // Its pixel format and pitch were the old mode's: only that mode takes it back.
    const DisplayMode& mode = system_.Display().Mode();
    if (mode.width != found->modeWidth || mode.height != found->modeHeight || mode.bpp != found->bpp)
        return s.Refuse(DDERR_WRONGMODE);
    const auto& chain = s.display->chain;
    if (std::find(chain.begin(), chain.end(), surface) != chain.end()) return s.RestoreChain();
    uint32_t result = s.PlaceInVideo(found);
    if (result != DD_OK) {
        s.Global(*found).fpVidMem = 0;
        return result;
    }
    s.Restored(*found);
    return DD_OK;
}

// The chain comes back whole, the primary surface where the display starts
// showing in the mode.
uint32_t DirectDraw::State::RestoreChain() {
    std::vector<RuntimeSurface*> members;
    for (SurfaceId id : display->chain) members.push_back(&display->surfaces.at(id));
    uint32_t result = PlaceChain(members);
    if (result != DD_OK) {
        for (RuntimeSurface* member : members) Global(*member).fpVidMem = 0;
        return result;
    }
    for (RuntimeSurface* member : members) Restored(*member);
    Count(&RuntimeCounters::fallback);
    return DD_OK;
}

// Video memory holds whatever the last mode left there: cleared, a
// restored surface reads the same on every run.
void DirectDraw::State::Restored(RuntimeSurface& surface) {
    surface.lost = false;
    ++display->lifecycle.restores;
    soft::Image image = ImageOf(surface);
    size_t rowBytes = size_t{surface.width} * (surface.bpp / 8);
    for (uint32_t y = 0; y < surface.height; ++y)
        std::memset(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch, 0, rowBytes);
}

void DirectDraw::State::WaitEngineIdle(const RuntimeSurface& s) {
    uint32_t status = Published(Hal().surfaceCallbacks.dwFlags, DDHAL_SURFCB32_GETBLTSTATUS,
                                Hal().surfaceCallbacks.GetBltStatus);
    if (status == 0) return;
    AskAgain poll(system.Board());
    for (;;) {
        auto& query = Params<DDHAL_GETBLTSTATUSDATA>();
        query.lpDDSurface = s.records.local;
        query.dwFlags = DDGBS_ISBLTDONE;
        poll.Asking();
        if (Call(status) != DDHAL_DRIVER_HANDLED || query.ddRVal != DDERR_WASSTILLDRAWING) return;
        poll.StillDrawing("GetBltStatus");
    }
}

bool DirectDraw::Exists(SurfaceId surface) const { return state_->Find(surface) != nullptr; }

SurfaceInfo DirectDraw::Describe(SurfaceId surface) const {
    const RuntimeSurface* s = state_->Find(surface);
    if (s == nullptr) return {};
    const auto& local = *system_.At<DDRAWI_DDRAWSURFACE_LCL>(s->records.local);
    SurfaceInfo info{s->width, s->height, 0, 0, s->placement, local.ddsCaps.dwCaps, s->bpp, s->lost};
    if (!s->lost) {
        soft::Image image = state_->ImageOf(*s);
        info.pitch = image.pitch;
        info.address = static_cast<uint32_t>(image.pixels - system_.At<uint8_t>(0));
    }
    return info;
}

std::vector<uint8_t> DirectDraw::ReadPixels(SurfaceId surface) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr || found->lost) return {};
    if (found->placement == Placement::Video) s.WaitEngineIdle(*found);
    soft::Image image = s.ImageOf(*found);
    size_t rowBytes = size_t{found->width} * (found->bpp / 8);
    std::vector<uint8_t> pixels(rowBytes * found->height);
    for (uint32_t y = 0; y < found->height; ++y)
        std::memcpy(&pixels[y * rowBytes], image.pixels + static_cast<ptrdiff_t>(y) * image.pitch, rowBytes);
    return pixels;
}

uint32_t DirectDraw::WritePixels(SurfaceId surface, const std::vector<uint8_t>& pixels) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    if (found->lost) return s.Refuse(DDERR_SURFACELOST);
    size_t rowBytes = size_t{found->width} * (found->bpp / 8);
    if (pixels.size() != rowBytes * found->height) return s.Refuse(DDERR_INVALIDPARAMS);
    if (found->placement == Placement::Video) s.WaitEngineIdle(*found);
    soft::Image image = s.ImageOf(*found);
    for (uint32_t y = 0; y < found->height; ++y)
        std::memcpy(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch, &pixels[y * rowBytes], rowBytes);
    return DD_OK;
}

void DirectDraw::SetDriverEnabled(bool enabled) { state_->driverEnabled = enabled; }

const char* DirectDraw::LastRouteReason() const { return state_->routeReason; }

void DirectDraw::Observe(CallbackObserver* observer) { state_->observer = observer; }

// The published slots: name, code address and where the record keeps the result.
std::array<DirectDraw::State::Slot, 9> DirectDraw::State::Slots() const {
    const HalCopy& hal = Hal();
    return {{
        {"CanCreateSurface", hal.callbacks.CanCreateSurface, offsetof(DDHAL_CANCREATESURFACEDATA, ddRVal)},
        {"CreateSurface", hal.callbacks.CreateSurface, offsetof(DDHAL_CREATESURFACEDATA, ddRVal)},
        {"WaitForVerticalBlank", hal.callbacks.WaitForVerticalBlank,
         offsetof(DDHAL_WAITFORVERTICALBLANKDATA, ddRVal)},
        {"DestroySurface", hal.surfaceCallbacks.DestroySurface, offsetof(DDHAL_DESTROYSURFACEDATA, ddRVal)},
        {"Flip", hal.surfaceCallbacks.Flip, offsetof(DDHAL_FLIPDATA, ddRVal)},
        {"Lock", hal.surfaceCallbacks.Lock, offsetof(DDHAL_LOCKDATA, ddRVal)},
        {"Blt", hal.surfaceCallbacks.Blt, offsetof(DDHAL_BLTDATA, ddRVal)},
        {"GetBltStatus", hal.surfaceCallbacks.GetBltStatus, offsetof(DDHAL_GETBLTSTATUSDATA, ddRVal)},
        {"GetFlipStatus", hal.surfaceCallbacks.GetFlipStatus, offsetof(DDHAL_GETFLIPSTATUSDATA, ddRVal)},
    }};
}

const char* DirectDraw::State::CallbackName(uint32_t code) const {
    if (code == 0) return "none";
    for (const Slot& slot : Slots())
        if (slot.code == code) return slot.name;
    return "an unpublished callback";
}

// The callback named by the slot it was published in, and its result.
uint32_t DirectDraw::State::ObservedCall(uint32_t code) {
    std::array<Slot, 9> slots = Slots();
    const Slot* slot = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.code == code; });
    const char* name = slot != slots.end() ? slot->name : "an unpublished callback";
    observer->CallbackCalled(name);
    observer->CallbackArguments(ArgumentsText(name, false));
    uint32_t answer = driver.Call(code, params);
    observer->CallbackAnswers(ArgumentsText(name, true));
    uint32_t result = slot != slots.end() ? *system.At<uint32_t>(params + static_cast<uint32_t>(slot->result)) : 0;
    observer->CallbackReturned(name, answer == DDHAL_DRIVER_HANDLED, result);
    return answer;
}

uint32_t DirectDraw::State::DriverInit(uint32_t segmented) {
    if (observer != nullptr) observer->CallbackCalled("DriverInit");
    uint32_t answer = driver.DriverInit(segmented);
    if (observer != nullptr) observer->CallbackReturned("DriverInit", answer == 1, answer == 1 ? DD_OK : DDERR_GENERIC);
    return answer;
}

RuntimeCounters DirectDraw::Counters() const {
    RuntimeCounters c = state_->counters;
    sim::Board& board = system_.Board();
    c.engineOperations = board.EngineOperations();
    c.registerReads = board.RegisterReads();
    c.registerWrites = board.RegisterWrites();
    c.framesScanned = board.FramesScanned();
    c.lifecycle = state_->display->lifecycle;
    return c;
}

RuntimeCounters DirectDraw::DisplayCounters() const {
    RuntimeCounters c = Counters();
    c.driverHandled = state_->display->requests.driverHandled;
    c.fallback = state_->display->requests.fallback;
    c.refused = state_->display->requests.refused;
    c.driverRefused = state_->display->requests.driverRefused;
    return c;
}

const DisplayMode& DirectDraw::Mode() const { return system_.Display().Mode(); }

}  // namespace orvo
