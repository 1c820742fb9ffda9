/*
 * Compares two runs of the same requests, one on each driver, state by state. Each Side takes, for
 * every step it is told of, the answer, the bytes of each listed surface and the scanout image.
 * While the board's engine is busy it holds that back and completes it on EngineFinished or
 * Finish. Lockstep::Compare then walks the steps from its cursor, stopping at the first step
 * either Side has not taken, and keeps the other run's latest state. The free Compare reports only
 * the first difference it finds, checking answer, route, surface sets, shapes, lost flags, pixels
 * and then the display.
 */
#include "tools/orvo/lockstep.h"

#include <cstdio>
#include <cstring>

#include "report/recorder.h"

namespace orvo::lockstep {
namespace {

std::string Hex(uint32_t value, uint32_t digits) {
    char text[16];
    // The width is capped at 8 digits, all a 32-bit value needs, so the 16-byte buffer always
    // fits; for example 4 digits and 0x7E0 give "0x07E0".
    std::snprintf(text, sizeof text, "0x%0*X", static_cast<int>(digits > 8 ? 8 : digits), value);
    return text;
}

uint32_t PixelAt(const std::vector<uint8_t>& bytes, size_t index, uint32_t bytesPerPixel) {
    uint32_t v = 0;
    // Bytes are read little-endian: 0x34 then 0x12 at 2 bytes per pixel give 0x1234.
    for (uint32_t b = 0; b < bytesPerPixel; ++b) v |= uint32_t{bytes[index * bytesPerPixel + b]} << (8 * b);
    return v;
}

uint32_t RgbAt(const Image& image, size_t index) {
    const Rgb8& p = image.pixels[index];
    // Packs a pixel as 0xRRGGBB, so two displays compare one integer per pixel and print as 6 hex
    // digits.
    return uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b;
}

// "'tile'", "'badge' of viewer", "the primary surface's 'primary'".
std::string Named(const std::string& application, const std::string& name) {
    if (application.empty() || application == "main") return "'" + name + "'";
    return "'" + name + "' of " + application;
}

std::string Shape(const SurfaceState& s) {
    return std::to_string(s.width) + " x " + std::to_string(s.height) + " x " + std::to_string(s.bpp);
}

// Surfaces match by application and name together; the first match in list order wins.
const SurfaceState* Find(const State& state, const SurfaceState& like) {
    for (const SurfaceState& s : state.surfaces)
        if (s.application == like.application && s.name == like.name) return &s;
    return nullptr;
}

}  // namespace

std::string Route(const RuntimeCounters& before, const RuntimeCounters& after) {
    // Only counts that grew matter. A refusal is looked at only when neither the driver nor the
    // software served, and driverRefused tells the driver's refusal from DirectDraw's own.
    bool driver = after.driverHandled > before.driverHandled;
    bool software = after.fallback > before.fallback;
    if (driver && software) return "the driver and DirectDraw's software";
    if (driver) return "the driver";
    if (software) return "DirectDraw's software";
    if (after.refused > before.refused) return after.driverRefused > before.driverRefused ? "the driver, refusing"
                                                                                          : "DirectDraw, refusing";
    return "no one";
}

Side::Side(HostSystem& system, sim::Scanout& scanout, SurfaceLister surfaces)
    : system_(system), scanout_(scanout), surfaces_(std::move(surfaces)) {}

void Side::Ended(size_t step, const Answer& answer) {
    // The surfaces are listed now, while this request is the latest one, even when their pixels
    // are read later.
    Ending pending{step, answer, {}};
    bool busy = system_.Board().EngineBusy();
    for (const NamedSurface& named : surfaces_()) {
        // A surface whose owner is unset or no longer has its id is left out, so it is in neither
        // state.
        if (named.owner == nullptr || !named.owner->Exists(named.id)) continue;
        Where where{named, named.owner->Describe(named.id), false, {}};
        // While the engine is busy, only system-memory surfaces that are not lost are read at
        // once; the others wait, since the engine may still be drawing into them.
        if (busy && where.info.placement == Placement::System && !where.info.lost) {
            report::ReadBytes(system_, where.info, &where.pixels);
            where.read = true;
        }
        pending.surfaces.push_back(std::move(where));
    }
    // With the engine idle the state is complete now; otherwise the Ending waits in pending_ for
    // EngineFinished or Finish.
    if (busy) {
        pending_.push_back(std::move(pending));
    } else {
        Take(pending);
    }
}

void Side::EngineFinished(uint64_t) {
    // A finish reported while the engine is busy again leaves the pending endings for a later
    // finish.
    if (pending_.empty() || system_.Board().EngineBusy()) return;
    std::vector<Ending> pending;
    // Swapping first leaves pending_ empty before any Take, and every ending waiting is taken at
    // once, as the engine has drawn all they waited for.
    pending.swap(pending_);
    for (const Ending& p : pending) Take(p);
}

void Side::Finish() {
    // Draining first lets the endings still waiting be read with the engine's work in them.
    system_.Board().Drain();
    std::vector<Ending> pending;
    pending.swap(pending_);
    for (const Ending& p : pending) Take(p);
}

void Side::Take(const Ending& pending) {
    State state;
    state.answer = pending.answer;
    for (const Where& where : pending.surfaces) {
        SurfaceState s{where.named.application, where.named.name, where.info.width, where.info.height, where.info.bpp,
                       where.info.lost, where.pixels};
        // Lost surfaces keep empty pixels; system-memory surfaces read at Ended keep those earlier
        // bytes rather than being read again.
        if (!s.lost && !where.read) report::ReadBytes(system_, where.info, &s.pixels);
        state.surfaces.push_back(std::move(s));
    }
    state.display = scanout_.Snapshot();
    // Keyed by step, so a second Ended for the same step replaces the first state.
    taken_[pending.step] = std::move(state);
}

const State* Side::Taken(size_t step) const {
    auto it = taken_.find(step);
    return it == taken_.end() ? nullptr : &it->second;
}

// The checks run in a fixed order and only the first difference is reported, so a differing answer
// hides any difference in pixels or display.
std::optional<Parting> Compare(const State& here, const State& other) {
    if (here.answer.answer != other.answer.answer)
        return Parting{"answered " + here.answer.answer + " with this driver and " + other.answer.answer +
                       " with the other"};
    if (here.answer.route != other.answer.route)
        return Parting{"served by " + here.answer.route + " with this driver and by " + other.answer.route +
                       " with the other"};
    // Surfaces present only in the other run are named first, in the other run's order; then this
    // run's surfaces, in its own order.
    for (const SurfaceState& o : other.surfaces)
        if (Find(here, o) == nullptr) return Parting{Named(o.application, o.name) + " exists with the other driver only"};
    for (const SurfaceState& h : here.surfaces) {
        const SurfaceState* o = Find(other, h);
        std::string name = Named(h.application, h.name);
        if (o == nullptr) return Parting{name + " exists with this driver only"};
        if (h.width != o->width || h.height != o->height || h.bpp != o->bpp)
            return Parting{name + " is " + Shape(h) + " with this driver and " + Shape(*o) + " with the other"};
        if (h.lost != o->lost)
            return Parting{name + " is " + (h.lost ? "lost" : "not lost") + " with this driver and " +
                           (o->lost ? "lost" : "not lost") + " with the other"};
        // Equal byte vectors skip the pixel-by-pixel count.
        if (h.pixels == o->pixels) continue;
        uint32_t bytesPerPixel = h.bpp / 8;
        // Byte vectors of different lengths, or a bpp under 8, cannot be compared pixel by pixel.
        if (h.pixels.size() != o->pixels.size() || bytesPerPixel == 0)
            return Parting{name + " holds pixels with one driver only"};
        size_t count = 0, first = 0;
        // Walks from the last pixel down, counting each difference, so first ends on the lowest
        // differing index; with width 4, index 17 is x 1, y 4.
        for (size_t p = h.pixels.size() / bytesPerPixel; p-- > 0;) {
            if (std::memcmp(&h.pixels[p * bytesPerPixel], &o->pixels[p * bytesPerPixel], bytesPerPixel) == 0) continue;
            ++count;
            first = p;
        }
        uint32_t x = static_cast<uint32_t>(first % h.width), y = static_cast<uint32_t>(first / h.width);
        return Parting{name + ": " + std::to_string(count) + (count == 1 ? " pixel differs" : " pixels differ") +
                           ", the first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                           Hex(PixelAt(h.pixels, first, bytesPerPixel), bytesPerPixel * 2) + " with this driver, " +
                           Hex(PixelAt(o->pixels, first, bytesPerPixel), bytesPerPixel * 2) + " with the other"};
    }
    const Image& a = here.display;
    const Image& b = other.display;
    // Display sizes are compared before any display pixel, and the walk below runs over this run's
    // pixels on the same indices of the other.
    if (a.width != b.width || a.height != b.height)
        return Parting{"the display shows " + std::to_string(a.width) + " x " + std::to_string(a.height) +
                       " with this driver and " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                       " with the other"};
    size_t count = 0, first = 0;
    for (size_t p = a.pixels.size(); p-- > 0;) {
        if (RgbAt(a, p) == RgbAt(b, p)) continue;
        ++count;
        first = p;
    }
    // No difference anywhere: the two states agree.
    if (count == 0) return std::nullopt;
    uint32_t x = static_cast<uint32_t>(first % a.width), y = static_cast<uint32_t>(first / a.width);
    return Parting{"the display: " + std::to_string(count) + (count == 1 ? " pixel differs" : " pixels differ") +
                       ", the first at " + std::to_string(x) + "," + std::to_string(y) + ": RGB " + Hex(RgbAt(a, first), 6) +
                       " with this driver, RGB " + Hex(RgbAt(b, first), 6) + " with the other"};
}

// Called as the runs go on: next_ carries over between calls, so each step is compared once and in
// order, and a step that one side has not taken yet ends this call until a later one.
void Lockstep::Compare(Side& here, Side& other, const std::function<std::string(size_t step)>& label) {
    for (;;) {
        const State* a = here.Taken(next_);
        const State* b = other.Taken(next_);
        if (a == nullptr || b == nullptr) return;
        if (std::optional<Parting> parting = lockstep::Compare(*a, *b)) {
            // Only the first parting is named and its step kept; later ones only raise the count.
            if (!firstStep_) {
                firstStep_ = next_;
                first_ = label(next_) + ": the drivers part: " + parting->what;
            }
            ++parted_;
        }
        ++compared_;
        // The other run's state is copied before both sides forget it, and the one kept for the
        // step before is dropped, so kept_ holds only the latest compared step.
        kept_[next_] = *b;
        // Forgetting compared steps keeps each Side's map from growing over a long run.
        here.Forget(next_);
        other.Forget(next_);
        if (next_ > 0) kept_.erase(next_ - 1);
        ++next_;
    }
}

const State* Lockstep::Other(size_t step) const {
    auto it = kept_.find(step);
    return it == kept_.end() ? nullptr : &it->second;
}

}  // namespace orvo::lockstep
