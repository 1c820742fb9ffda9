// The driver as DirectDraw holds it: a loaded module with an entry point, the
// DriverInit export and callbacks reached only through the code addresses the
// module publishes. The natively built library and the emulated i686 DLL are
// both one of these, so one runtime drives either.
#pragma once

#include <cstdint>

namespace orvo {

class DriverModule {
public:
    virtual ~DriverModule() = default;
    // Maps a fresh copy of the module (all static state zero) and runs its
    // entry point for process attach.
    virtual void Load() = 0;
    virtual uint32_t Entry(uint32_t reason) = 0;
    virtual uint32_t DriverInit(uint32_t segmentedDriverData) = 0;
    // Calls the callback published at codeAddress with one record address.
    virtual uint32_t Call(uint32_t codeAddress, uint32_t record) = 0;
    // The module handle the loader passed to the entry point.
    virtual uint32_t ModuleHandle() const = 0;
};

}  // namespace orvo
