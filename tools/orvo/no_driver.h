// A driver that publishes nothing: DirectDraw does every request itself, as
// the software reference a driver's pixels are compared with.
#pragma once

#include <memory>
#include <stdexcept>

#include "runtime/driver_module.h"

namespace orvo {

class NoDriver : public DriverModule {
public:
    void Load() override {}
    std::unique_ptr<DriverModule> NewProcess() override { return std::make_unique<NoDriver>(); }
    uint32_t Entry(uint32_t) override { return 1; }
    uint32_t DriverInit(uint32_t) override { return 1; }
    uint32_t Call(uint32_t, uint32_t) override { throw std::logic_error("no driver to call"); }
    uint32_t ModuleHandle() const override { return 0; }
};

}  // namespace orvo
