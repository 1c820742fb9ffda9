// The runtime's start-up, display modes and surfaces: where each surface's
// records and image come from and how they are given back.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/directdraw_state.h"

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

}  // namespace

DirectDraw::DirectDraw(HostSystem& system, DriverModule& driver)
    : system_(system), driver_(driver), state_(std::make_unique<State>(system, driver)) {}

// Surfaces the driver created hold its memory: give every surface back while
// the driver is still there. Nothing may escape a destructor.
DirectDraw::~DirectDraw() {
    try {
        bool handled = false;
        while (!state_->surfaces.empty()) state_->Release(state_->surfaces.begin()->first, true, &handled);
    } catch (const std::exception&) {
    }
}

uint32_t DirectDraw::Initialize(bool colorKeyAvailable) {
    State& s = *state_;
    if (s.initialized) return DD_OK;
    uint32_t segmented = system_.Display().Enable(colorKeyAvailable);
    driver_.Load();
    if (driver_.DriverInit(segmented) != 1) return s.Refuse(DDERR_GENERIC);
    system_.Display().CompleteHalInfo();
    s.ReadHalInfo();
    s.object = system_.NewRecord(64);
    s.params = system_.NewRecord(State::kParamBytes);
    s.surfaceDesc = system_.NewRecord(sizeof(DDSURFACEDESC));
    s.surfaceList = system_.NewRecord(sizeof(uint32_t));
    s.initialized = true;
    s.CreatePrimaryChain();
    return DD_OK;
}

// DirectDraw keeps its own copy of the tables and capabilities, reached
// through the HAL description the display driver handed over.
void DirectDraw::State::ReadHalInfo() {
    const DDHALINFO& hal = system.Display().Record().halInfo;
    callbacks = hal.lpDDCallbacks != 0 ? *system.At<DDHAL_DDCALLBACKS>(hal.lpDDCallbacks) : DDHAL_DDCALLBACKS{};
    surfaceCallbacks = hal.lpDDSurfaceCallbacks != 0
                           ? *system.At<DDHAL_DDSURFACECALLBACKS>(hal.lpDDSurfaceCallbacks)
                           : DDHAL_DDSURFACECALLBACKS{};
    caps = hal.ddCaps.dwCaps;
    ckeyCaps = hal.ddCaps.dwCKeyCaps;
    fxCaps = hal.ddCaps.dwFXCaps;
    std::copy(std::begin(hal.ddCaps.dwRops), std::end(hal.ddCaps.dwRops), rops);
    offscreenAlign = std::max<uint32_t>(hal.vmiData.dwOffscreenAlign, 1);
}

uint32_t DirectDraw::SetDisplayMode(const DisplayMode& mode) {
    State& s = *state_;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (mode.width > 0xFFFF || mode.height > 0xFFFF) return s.Refuse(DDERR_INVALIDMODE);
    try {
        system_.Display().SetMode(mode);
    } catch (const std::invalid_argument&) {
        return s.Refuse(DDERR_INVALIDMODE);
    }
    bool handled = false;
    while (!s.surfaces.empty()) s.Release(s.surfaces.begin()->first, true, &handled);
    system_.ResetVideoHeap();
    s.CreatePrimaryChain();
    return DD_OK;
}

// The display driver's buffers: the primary surface at buffer 0, the back
// buffers after it. Their memory is the display driver's, not heap 0's.
void DirectDraw::State::CreatePrimaryChain() {
    const DisplayMode& mode = system.Display().Mode();
    chain.clear();
    for (uint32_t i = 0; i <= mode.backBuffers; ++i) {
        SurfaceShape shape;
        shape.caps = i == 0 ? DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY |
                                  (mode.backBuffers > 0 ? DDSCAPS_FLIP : 0)
                            : DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY;
        shape.width = static_cast<uint16_t>(mode.width);
        shape.height = static_cast<uint16_t>(mode.height);
        shape.pitch = static_cast<int32_t>(system.Display().Pitch());
        shape.fpVidMem = system.Display().BufferAddress(i);
        RuntimeSurface surface;
        surface.records = NewSurfaceRecords(system, shape);
        surfaces.emplace(nextId, surface);
        chain.push_back(nextId++);
    }
}

SurfaceId DirectDraw::Primary() const { return state_->chain.empty() ? 0 : state_->chain[0]; }

SurfaceId DirectDraw::BackBuffer(uint32_t index) const {
    return index >= 1 && index < state_->chain.size() ? state_->chain[index] : 0;
}

uint32_t DirectDraw::CreateSurface(uint32_t width, uint32_t height, Placement placement, SurfaceId* out) {
    State& s = *state_;
    if (!s.initialized) return s.Refuse(DDERR_NOTINITIALIZED);
    if (out == nullptr || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
        (placement != Placement::Video && placement != Placement::System)) {
        return s.Refuse(DDERR_INVALIDPARAMS);
    }
    *out = 0;
    RuntimeSurface surface;
    surface.placement = placement;
    uint32_t result = placement == Placement::Video ? s.CreateVideoSurface(width, height, &surface)
                                                    : s.CreateSystemSurface(width, height, &surface);
    if (result != DD_OK) return result;
    s.surfaces.emplace(s.nextId, surface);
    *out = s.nextId++;
    return DD_OK;
}

// Pixels in DirectDraw's own memory; the driver never sees the creation.
uint32_t DirectDraw::State::CreateSystemSurface(uint32_t width, uint32_t height, RuntimeSurface* surface) {
    uint32_t pitch = RoundUp(width * (Bpp() / 8), 8);
    uint64_t bytes = uint64_t{pitch} * height;
    uint32_t pixels = bytes <= UINT32_MAX ? system.RecordHeap().Allocate(static_cast<uint32_t>(bytes)) : 0;
    if (pixels == 0) return Refuse(DDERR_OUTOFMEMORY);
    std::memset(system.At<uint8_t>(pixels), 0, bytes);
    if (!TryNewSurfaceRecords(system,
                              {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, static_cast<uint16_t>(width),
                               static_cast<uint16_t>(height), static_cast<int32_t>(pitch), pixels, 0},
                              &surface->records)) {
        system.RecordHeap().Release(pixels);
        return Refuse(DDERR_OUTOFMEMORY);
    }
    surface->ownBlock = pixels;
    ++counters.fallback;
    return DD_OK;
}

// The driver first; when it leaves the surface to DirectDraw, DirectDraw
// places it in heap 0 itself, in the block size the driver asked for if it
// asked for one.
uint32_t DirectDraw::State::CreateVideoSurface(uint32_t width, uint32_t height, RuntimeSurface* surface) {
    uint32_t pitch = RoundUp(width * (Bpp() / 8), 16);
    uint64_t imageBytes = uint64_t{pitch} * height;
    // Larger than heap 0 could ever hold: no driver is asked to size it.
    if (imageBytes > system.VideoHeap().Bytes()) return Refuse(DDERR_OUTOFVIDEOMEMORY);
    if (!TryNewSurfaceRecords(system,
                              {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, static_cast<uint16_t>(width),
                               static_cast<uint16_t>(height), static_cast<int32_t>(pitch), 0, 0},
                              &surface->records)) {
        return Refuse(DDERR_OUTOFMEMORY);
    }

    uint32_t result = DD_OK;
    if (DriverCreates(*surface, &result)) {
        ++counters.driverHandled;
        if (result != DD_OK) FreeSurfaceRecords(system, surface->records);
        surface->driverCreated = result == DD_OK;
        return result;
    }

    DDRAWI_DDRAWSURFACE_GBL& g = Global(*surface);
    uint64_t bytes = imageBytes + offscreenAlign - 1;
    if (g.fpVidMem == DDHAL_PLEASEALLOC_BLOCKSIZE)
        bytes = std::max<uint64_t>(bytes, uint64_t{g.dwBlockSizeX} * std::max<uint32_t>(g.dwBlockSizeY, 1));
    uint32_t block = bytes <= UINT32_MAX ? system.VideoHeap().Allocate(static_cast<uint32_t>(bytes)) : 0;
    if (block == 0) {
        FreeSurfaceRecords(system, surface->records);
        return Refuse(DDERR_OUTOFVIDEOMEMORY);
    }
    g.fpVidMem = RoundUp(block, offscreenAlign);
    g.lPitch = static_cast<int32_t>(pitch);
    surface->ownBlock = block;
    ++counters.fallback;
    return DD_OK;
}

bool DirectDraw::State::DriverCreates(const RuntimeSurface& surface, uint32_t* result) {
    const DDRAWI_DDRAWSURFACE_GBL& g = Global(surface);
    auto* desc = system.At<DDSURFACEDESC>(surfaceDesc);
    std::memset(desc, 0, sizeof(DDSURFACEDESC));
    desc->reserved0[0] = sizeof(DDSURFACEDESC);
    desc->reserved0[1] = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc->reserved0[2] = g.wHeight;
    desc->reserved0[3] = g.wWidth;
    desc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;

    if (uint32_t can = DdCallback(DDHAL_CB32_CANCREATESURFACE, callbacks.CanCreateSurface)) {
        auto& query = Params<DDHAL_CANCREATESURFACEDATA>();
        query.lpDD = object;
        query.lpDDSurfaceDesc = surfaceDesc;
        if (Call(can) == DDHAL_DRIVER_HANDLED && query.ddRVal != DD_OK) {
            *result = query.ddRVal;
            return true;
        }
    }
    uint32_t create = DdCallback(DDHAL_CB32_CREATESURFACE, callbacks.CreateSurface);
    if (create == 0) return false;
    *system.At<uint32_t>(surfaceList) = surface.records.local;
    auto& request = Params<DDHAL_CREATESURFACEDATA>();
    request.lpDD = object;
    request.lpDDSurfaceDesc = surfaceDesc;
    request.lplpSList = surfaceList;
    request.dwSCnt = 1;
    if (Call(create) != DDHAL_DRIVER_HANDLED) return false;
    *result = request.ddRVal;
    return true;
}

uint32_t DirectDraw::Destroy(SurfaceId surface) {
    State& s = *state_;
    if (s.Find(surface) == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    // The primary surface and its back buffers belong to the display mode.
    if (std::find(s.chain.begin(), s.chain.end(), surface) != s.chain.end())
        return s.Refuse(DDERR_INVALIDPARAMS);
    bool handled = false;
    uint32_t result = s.Release(surface, false, &handled);
    ++(handled ? s.counters.driverHandled : s.counters.fallback);
    return result;
}

// The driver is asked about every video surface while it serves requests,
// and always about the ones it created: only it can free what it holds.
uint32_t DirectDraw::State::Release(SurfaceId id, bool force, bool* handled) {
    RuntimeSurface surface = surfaces.at(id);
    *handled = false;
    uint32_t destroy = Published(surfaceCallbacks.dwFlags, DDHAL_SURFCB32_DESTROYSURFACE,
                                 surfaceCallbacks.DestroySurface);
    if (surface.placement == Placement::Video && destroy != 0 && (driverEnabled || surface.driverCreated)) {
        auto& request = Params<DDHAL_DESTROYSURFACEDATA>();
        request.lpDD = object;
        request.lpDDSurface = surface.records.local;
        *handled = Call(destroy) == DDHAL_DRIVER_HANDLED;
        if (*handled && request.ddRVal != DD_OK && !force) return request.ddRVal;
    }
    if (surface.ownBlock != 0) {
        FirstFitHeap& heap = surface.placement == Placement::Video ? system.VideoHeap() : system.RecordHeap();
        heap.Release(surface.ownBlock);
    }
    FreeSurfaceRecords(system, surface.records);
    surfaces.erase(id);
    chain.erase(std::remove(chain.begin(), chain.end(), id), chain.end());
    return DD_OK;
}

void DirectDraw::State::WaitEngineIdle(const RuntimeSurface& s) {
    uint32_t status = Published(surfaceCallbacks.dwFlags, DDHAL_SURFCB32_GETBLTSTATUS,
                                surfaceCallbacks.GetBltStatus);
    if (status == 0) return;
    for (;;) {
        auto& query = Params<DDHAL_GETBLTSTATUSDATA>();
        query.lpDD = object;
        query.lpDDSurface = s.records.local;
        query.dwFlags = DDGBS_ISBLTDONE;
        if (Call(status) != DDHAL_DRIVER_HANDLED || query.ddRVal != DDERR_WASSTILLDRAWING) return;
    }
}

bool DirectDraw::Exists(SurfaceId surface) const { return state_->Find(surface) != nullptr; }

SurfaceInfo DirectDraw::Describe(SurfaceId surface) const {
    const RuntimeSurface* s = state_->Find(surface);
    if (s == nullptr) return {};
    const DDRAWI_DDRAWSURFACE_GBL& g = state_->Global(*s);
    const auto& local = *system_.At<DDRAWI_DDRAWSURFACE_LCL>(s->records.local);
    return {g.wWidth, g.wHeight, g.lPitch, g.fpVidMem, s->placement, local.ddsCaps.dwCaps};
}

std::vector<uint8_t> DirectDraw::ReadPixels(SurfaceId surface) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return {};
    if (found->placement == Placement::Video) s.WaitEngineIdle(*found);
    const DDRAWI_DDRAWSURFACE_GBL& g = s.Global(*found);
    soft::Image image = s.ImageOf(*found);
    size_t rowBytes = size_t{g.wWidth} * (s.Bpp() / 8);
    std::vector<uint8_t> pixels(rowBytes * g.wHeight);
    for (uint32_t y = 0; y < g.wHeight; ++y)
        std::memcpy(&pixels[y * rowBytes], image.pixels + static_cast<ptrdiff_t>(y) * image.pitch, rowBytes);
    return pixels;
}

uint32_t DirectDraw::WritePixels(SurfaceId surface, const std::vector<uint8_t>& pixels) {
    State& s = *state_;
    const RuntimeSurface* found = s.Find(surface);
    if (found == nullptr) return s.Refuse(DDERR_INVALIDOBJECT);
    const DDRAWI_DDRAWSURFACE_GBL& g = s.Global(*found);
    size_t rowBytes = size_t{g.wWidth} * (s.Bpp() / 8);
    if (pixels.size() != rowBytes * g.wHeight) return s.Refuse(DDERR_INVALIDPARAMS);
    if (found->placement == Placement::Video) s.WaitEngineIdle(*found);
    soft::Image image = s.ImageOf(*found);
    for (uint32_t y = 0; y < g.wHeight; ++y)
        std::memcpy(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch, &pixels[y * rowBytes], rowBytes);
    return DD_OK;
}

void DirectDraw::SetDriverEnabled(bool enabled) { state_->driverEnabled = enabled; }

RuntimeCounters DirectDraw::Counters() const {
    RuntimeCounters c = state_->counters;
    sim::Board& board = system_.Board();
    c.engineOperations = board.EngineOperations();
    c.registerReads = board.RegisterReads();
    c.registerWrites = board.RegisterWrites();
    c.framesScanned = board.FramesScanned();
    return c;
}

const DisplayMode& DirectDraw::Mode() const { return system_.Display().Mode(); }

}  // namespace orvo
