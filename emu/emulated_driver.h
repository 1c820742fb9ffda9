// The shipped i686 OrvoDD32.dll, run by the CPU emulator on the simulated
// machine: one emulated process that has the DLL loaded. Several processes
// may share one SystemImage; they then share the DLL's shared section (and
// with it DriverGlobals) as processes on Windows 95 do, while each keeps its
// own copy of the DLL's other writable data.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "emu/guest_cpu.h"
#include "emu/system_image.h"
#include "runtime/driver_module.h"

namespace orvo::emu {

// The OrvoDD32.dll this build cross-compiles; empty when it builds none.
std::string BuiltDllPath();

class EmulatedDriver : public DriverModule {
public:
    // A process of a DLL image that other processes may hold too.
    explicit EmulatedDriver(std::shared_ptr<SystemImage> image);
    // The only process of the DLL read from path, loaded at its preferred base.
    EmulatedDriver(HostSystem& system, const std::string& path);
    ~EmulatedDriver() override;
    EmulatedDriver(const EmulatedDriver&) = delete;
    EmulatedDriver& operator=(const EmulatedDriver&) = delete;

    void Load() override;
    std::unique_ptr<DriverModule> NewProcess() override;
    uint32_t Entry(uint32_t reason) override;
    uint32_t DriverInit(uint32_t segmentedDriverData) override;
    uint32_t Call(uint32_t codeAddress, uint32_t record) override;
    // Windows gives a module's base address as its handle.
    uint32_t ModuleHandle() const override { return image_->Base(); }
    void SetApplication(const std::string& name) override;

    bool Loaded() const { return cpu_ != nullptr; }
    const SystemImage& Image() const { return *image_; }
    // Memory as this process sees it.
    void ReadGuest(uint32_t address, void* out, uint32_t bytes) const;
    void WriteGuest(uint32_t address, const void* in, uint32_t bytes);
    // Sends the DLL's kernel and DirectDraw calls to platform, which passes
    // them on to the system (a log, say), from now on and in later loads;
    // null sends them to the system again.
    void RouteImports(host::Platform* platform);
    // How long one call may run before it is stopped, from now on and in
    // later loads (GuestCpu::kDefaultTimeBudget until set).
    void SetTimeBudget(std::chrono::microseconds budget);
    // Attaches a debugger to this process's processor and to those of later
    // loads and of processes made from this one; set before Load.
    void SetDebugger(GuestDebugger* debugger) { debugger_ = debugger; }
    // Reports the blocks of the image that run into coverage, in this
    // process, later loads and processes made from this one; set before Load.
    void SetCoverage(BlockCoverage* coverage) { coverage_ = coverage; }

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    void Unload();
    GuestCpu& Cpu() const;

    std::shared_ptr<SystemImage> image_;
    uint32_t slot_;
    uint32_t driverInit_;
    std::vector<std::unique_ptr<uint8_t, FreeDeleter>> privatePages_;
    std::unique_ptr<GuestCpu> cpu_;
    host::Platform* imports_ = nullptr;
    std::chrono::microseconds timeBudget_ = GuestCpu::kDefaultTimeBudget;
    GuestDebugger* debugger_ = nullptr;
    BlockCoverage* coverage_ = nullptr;
    std::string application_;
};

}  // namespace orvo::emu
