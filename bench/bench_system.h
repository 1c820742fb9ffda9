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
    // A debugger, if given, is attached to the DLL's processes; with
    // coverage, the DLL reports the blocks it runs into it.
    explicit BenchSystem(DisplayMode mode, BenchDriver kind = BenchDriver::Native,
                         emu::GuestDebugger* debugger = nullptr, emu::BlockCoverage* coverage = nullptr)
        : driver(kind == BenchDriver::Dll ? Emulated(system, debugger, coverage)
                                          : std::make_unique<NativeDriver>(system)) {
        dd.Initialize();
        dd.SetModeAndChain(mode);
    }
    // Waits until the engine has drawn everything it was given.
    void WaitIdle(SurfaceId surface) {
        while (dd.GetBltStatus(surface, DDGBS_ISBLTDONE) != DD_OK) {
        }
    }
    static std::unique_ptr<DriverModule> Emulated(HostSystem& system, emu::GuestDebugger* debugger,
                                                  emu::BlockCoverage* coverage) {
        auto driver = std::make_unique<emu::EmulatedDriver>(system, emu::BuiltDllPath());
        driver->SetDebugger(debugger);
        if (coverage != nullptr) driver->SetCoverage(coverage);
        return driver;
    }
    HostSystem system{BenchMachine()};
    std::unique_ptr<DriverModule> driver;
    DirectDraw dd{system, *driver};
};

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace orvo::bench
