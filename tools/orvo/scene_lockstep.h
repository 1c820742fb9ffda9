// `orvo run SCENE --against OTHER`: the scene run on another driver in step
// with this run, line by line, and the two compared after every request
// (tools/orvo/lockstep.h). The other run leads: each line runs there just
// before it runs here, so that by the time this run's pixels of a line are
// final, the other's are too. It reads what every line reads, so it waits
// where this run waits, but writes no file and checks no expectation: those
// are this run's.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/directdraw.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "tools/orvo/lockstep.h"
#include "tools/orvo/scene_run.h"

namespace orvo::scene {

using DriverFactory = std::function<std::unique_ptr<DriverModule>(HostSystem&)>;

class SceneLockstep : public CommandHooks {
public:
    // here: this run's runner, on its system and scan-out; other: makes the
    // other driver on the other run's system.
    SceneLockstep(SceneRunner& here, HostSystem& system, sim::Scanout& scanout, const Scene& scene,
                  const RunOptions& options, const DriverFactory& other);
    ~SceneLockstep() override;
    SceneLockstep(const SceneLockstep&) = delete;
    SceneLockstep& operator=(const SceneLockstep&) = delete;

    // Observes this run's board (add it to the board's observers).
    sim::BoardObserver& Here() { return here_; }

    void Before(const Command& c) override;
    void After(const Command& c, const std::string& error) override;
    // The end of the run: both engines finish and the last lines are compared.
    void Finish();

    const lockstep::Lockstep& Result() const { return lockstep_; }
    size_t Lines() const { return step_; }
    // Why the other run stopped before this one's end, if it did.
    const std::string& OtherStopped() const { return otherStopped_; }
    // The other run's pixels of a surface after a step, as the scene names
    // it in the application acting then, while they are kept.
    const std::vector<uint8_t>* OtherPixels(size_t step, const std::string& application, const std::string& name) const;

private:
    std::string Label(size_t step) const;

    SceneRunner& runner_;
    const Scene& scene_;
    std::vector<int> lines_;  // of each step
    HostSystem otherSystem_;
    std::unique_ptr<DriverModule> otherDriver_;
    DirectDraw other_;
    sim::Scanout otherScanout_{otherSystem_.Machine()};
    SceneRunner otherRunner_;
    lockstep::Side here_, there_;
    lockstep::Lockstep lockstep_;
    size_t step_ = 0;
    RuntimeCounters before_;
    std::string otherStopped_;
};

}  // namespace orvo::scene
