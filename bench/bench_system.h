// A booted system with the runtime on the native driver, or on the shipped
// DLL under the CPU emulator, for benchmarks.
#pragma once

#include <chrono>
#include <memory>

#include "emu/emulated_driver.h"
#include "runtime/directdraw.h"
#include "runtime/native_driver.h"
#include "standins/host_system.h"

namespace orvo::bench {

inline sim::MachineConfig BenchMachine() {
    sim::MachineConfig config;
    config.videoBytes = 16u << 20;
    return config;
}

enum class BenchDriver { Native, Dll };

struct BenchSystem {
    // With coverage, the DLL reports the blocks it runs into it.
    explicit BenchSystem(DisplayMode mode, BenchDriver kind = BenchDriver::Native,
                         emu::BlockCoverage* coverage = nullptr)
        : driver(kind == BenchDriver::Dll
                     ? std::unique_ptr<DriverModule>(std::make_unique<emu::EmulatedDriver>(system, emu::BuiltDllPath()))
                     : std::make_unique<NativeDriver>(system)) {
        if (coverage != nullptr) static_cast<emu::EmulatedDriver&>(*driver).SetCoverage(coverage);
        dd.Initialize();
        dd.SetModeAndChain(mode);
    }
    // Waits until the engine has drawn everything it was given.
    void WaitIdle(SurfaceId surface) {
        while (dd.GetBltStatus(surface, DDGBS_ISBLTDONE) != DD_OK) {
        }
    }
    HostSystem system{BenchMachine()};
    std::unique_ptr<DriverModule> driver;
    DirectDraw dd{system, *driver};
};

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace orvo::bench
