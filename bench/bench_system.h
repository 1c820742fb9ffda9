// A booted system with the runtime on the native driver, for benchmarks.
#pragma once

#include <chrono>

#include "runtime/directdraw.h"
#include "runtime/native_driver.h"
#include "standins/host_system.h"

namespace orvo::bench {

inline sim::MachineConfig BenchMachine() {
    sim::MachineConfig config;
    config.videoBytes = 16u << 20;
    return config;
}

struct BenchSystem {
    explicit BenchSystem(DisplayMode mode) {
        dd.Initialize();
        dd.SetDisplayMode(mode);
    }
    // Waits until the engine has drawn everything it was given.
    void WaitIdle(SurfaceId surface) {
        while (dd.GetBltStatus(surface, DDGBS_ISBLTDONE) != DD_OK) {
        }
    }
    HostSystem system{BenchMachine()};
    NativeDriver driver{system};
    DirectDraw dd{system, driver};
};

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace orvo::bench
