// Two drivers run in step, request by request, and compared after each: the
// answer each request got, who served it (the driver or DirectDraw's
// software), the pixels of every surface and what the display shows. The
// first request where they part is named with the surface and its first
// differing pixel, both raw values, and how many differ.
//
// Each run is a Side: it takes its state once a request has ended and the
// engine has drawn what the request started (at once when the engine is
// idle, else when the board says it has finished, which may be in the next
// request; system memory, which a later request may write without waiting
// for the engine, as the request ends), so nothing is waited for that the
// run would not wait for, and the run goes on exactly as it would
// uncompared. What makes the requests
// (a scene's runner, the demo, a program) only tells each Side when a
// request ended, with its answer, and names the surfaces alive.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "runtime/directdraw.h"
#include "sim/board.h"
#include "sim/scanout.h"
#include "standins/host_system.h"

namespace orvo::lockstep {

// A surface as a run names it: the application whose it is ("" for the
// display's primary surface and back buffers) and its name there.
struct NamedSurface {
    std::string application;
    std::string name;
    DirectDraw* owner = nullptr;  // the application's DirectDraw in this run
    SurfaceId id = 0;
};
using SurfaceLister = std::function<std::vector<NamedSurface>()>;

// What a request got and who served it, as compared.
struct Answer {
    std::string answer;  // "DD_OK", a refusal by name, or the error that stopped the request
    std::string route;   // "the driver", "DirectDraw's software", both, or "no one"
};
// The route of a request from the display's counts before and after it.
std::string Route(const RuntimeCounters& before, const RuntimeCounters& after);

struct SurfaceState {
    std::string application, name;
    uint32_t width = 0, height = 0, bpp = 0;
    bool lost = false;
    std::vector<uint8_t> pixels;  // rows of width x bytes per pixel; empty when lost
};

// A run's state after a request.
struct State {
    Answer answer;
    std::vector<SurfaceState> surfaces;  // in the order the run lists them
    Image display;                       // what the display scans out
};

// One of the two runs. It observes its board (add it to the board's
// observers) for the engine's finishing.
class Side : public sim::BoardObserver {
public:
    Side(HostSystem& system, sim::Scanout& scanout, SurfaceLister surfaces);

    // The request `step` ended with this answer: its state is taken now if
    // the engine is idle, else once it finishes.
    void Ended(size_t step, const Answer& answer);
    // The end of the run: the engine finishes what it draws and what is
    // still to be taken is taken.
    void Finish();
    // The state taken after `step`, if it has been; Forget lets it go.
    const State* Taken(size_t step) const;
    void Forget(size_t step) { taken_.erase(step); }

    void Access(const sim::RegisterAccess&, uint64_t) override {}
    void EngineFinished(uint64_t tick) override;

private:
    // Where each surface lay as its request ended: it stays there until the
    // engine no longer draws (a mode change or a destroy waits for that).
    // System memory, which the engine never draws into but a later request
    // may write without waiting for it, is read as the request ends.
    struct Where {
        NamedSurface named;
        SurfaceInfo info;
        bool read = false;
        std::vector<uint8_t> pixels;
    };
    struct Ending {
        size_t step;
        Answer answer;
        std::vector<Where> surfaces;
    };
    void Take(const Ending& ending);

    HostSystem& system_;
    sim::Scanout& scanout_;
    SurfaceLister surfaces_;
    std::vector<Ending> pending_;
    std::map<size_t, State> taken_;
};

// Where two states part first, and how much, as "'tile' of viewer: 19
// pixels differ, the first at 3,4: 0x1234 with this driver, 0x1235 with the
// other"; nothing when they agree.
struct Parting {
    std::string what;
};
std::optional<Parting> Compare(const State& here, const State& other);

// What a comparison of two runs found, step by step.
class Lockstep {
public:
    // step is the index the sides were told; label names it ("s.scene:12",
    // "frame 3"). Compares every step both sides have taken so far, in order.
    void Compare(Side& here, Side& other, const std::function<std::string(size_t step)>& label);
    size_t Compared() const { return compared_; }
    size_t Parted() const { return parted_; }
    // The first parting, as "LABEL: what", and the step it was after.
    const std::string& First() const { return first_; }
    std::optional<size_t> FirstStep() const { return firstStep_; }
    // Of the other run, the state after a step, kept until the step after it
    // has been compared (a report shows the other driver's pixels beside).
    const State* Other(size_t step) const;

private:
    size_t next_ = 0;  // the next step to compare
    size_t compared_ = 0, parted_ = 0;
    std::string first_;
    std::optional<size_t> firstStep_;
    std::map<size_t, State> kept_;
};

}  // namespace orvo::lockstep
