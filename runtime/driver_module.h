// The driver as DirectDraw holds it: a loaded module with an entry point, the
// DriverInit export and callbacks reached only through the code addresses the
// module publishes. The natively built library and the emulated i686 DLL are
// both one of these, so one runtime drives either.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvo {

class DriverModule {
public:
    virtual ~DriverModule() = default;
    // Maps the module into this process and runs its entry point for
    // process attach. The shared section starts afresh (all zero) only when
    // no other process of the module has it loaded; loading again unloads
    // first.
    virtual void Load() = 0;
    // Another process of the same module, not yet loaded: it shares the
    // module's shared section with this one, as a second application using
    // the driver does.
    virtual std::unique_ptr<DriverModule> NewProcess() = 0;
    virtual uint32_t Entry(uint32_t reason) = 0;
    virtual uint32_t DriverInit(uint32_t segmentedDriverData) = 0;
    // Calls the callback published at codeAddress with one record address.
    virtual uint32_t Call(uint32_t codeAddress, uint32_t record) = 0;
    // The module handle the loader passed to the entry point.
    virtual uint32_t ModuleHandle() const = 0;
    // The application this process serves, by the name the run gives it
    // everywhere (a debugger's thread names it so); nothing by default.
    virtual void SetApplication(const std::string& /*name*/) {}
};

}  // namespace orvo
