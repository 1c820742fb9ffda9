// `orvo demo --against OTHER`: the demo drawn by another driver in step
// with this run, frame by frame, and the two compared after every frame
// (tools/orvo/lockstep.h): each frame's answer, who served its requests,
// every surface's pixels and the display.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/directdraw.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "tools/orvo/demo.h"
#include "tools/orvo/lockstep.h"

namespace orvo::demo {

using DriverFactory = std::function<std::unique_ptr<DriverModule>(HostSystem&)>;

class DemoLockstep {
public:
    // here: this run's demo on dd, its system and scan-out; other: makes the
    // other driver on the other run's system.
    DemoLockstep(DirectDraw& dd, sim::Scanout& scanout, const DemoRun& here, const DemoOptions& options,
                 const DriverFactory& other);
    ~DemoLockstep();
    DemoLockstep(const DemoLockstep&) = delete;
    DemoLockstep& operator=(const DemoLockstep&) = delete;

    // Observes this run's board (add it to the board's observers).
    sim::BoardObserver& Here() { return here_; }
    // This run's frame (the first with the set-up) ended with this answer,
    // served as its counts say: the other run draws it, and they are compared.
    void Frame(uint32_t frame, uint32_t result, const RuntimeCounters& before, const RuntimeCounters& after);
    // The end of the run: both engines finish and the last frames are compared.
    void Finish();

    const lockstep::Lockstep& Result() const { return lockstep_; }
    uint32_t Frames() const { return frames_; }
    const std::string& OtherStopped() const { return otherStopped_; }

private:
    static std::string Label(size_t frame) { return "frame " + std::to_string(frame + 1); }

    HostSystem otherSystem_;
    std::unique_ptr<DriverModule> otherDriver_;
    DirectDraw other_;
    sim::Scanout otherScanout_{otherSystem_.Machine()};
    DemoRun otherRun_;
    lockstep::Side here_, there_;
    lockstep::Lockstep lockstep_;
    uint32_t frames_ = 0;
    std::string otherStopped_;
};

}  // namespace orvo::demo
