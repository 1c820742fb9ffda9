// The driver library built for the host, bound to a HostSystem. The host
// process has one copy of the library's static state, so every process of
// it on one system shares DriverGlobals, as processes share the DLL's shared
// section.
#pragma once

#include "runtime/driver_module.h"
#include "standins/host_system.h"

namespace orvo {

class NativeDriver : public DriverModule {
public:
    explicit NativeDriver(HostSystem& system, uint32_t moduleHandle = 0x10000000);
    ~NativeDriver() override;

    void Load() override;
    std::unique_ptr<DriverModule> NewProcess() override;
    uint32_t Entry(uint32_t reason) override;
    uint32_t DriverInit(uint32_t segmentedDriverData) override;
    uint32_t Call(uint32_t codeAddress, uint32_t record) override;
    uint32_t ModuleHandle() const override { return moduleHandle_; }

private:
    void Unload();

    HostSystem& system_;
    uint32_t moduleHandle_;
    bool loaded_ = false;
};

}  // namespace orvo
