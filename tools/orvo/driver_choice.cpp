#include "tools/orvo/driver_choice.h"

#include "emu/emulated_driver.h"
#include "runtime/native_driver.h"
#include "tools/orvo/installed_files.h"

namespace orvo {

std::unique_ptr<DriverModule> MakeDriver(const std::string& name, HostSystem& system,
                                         emu::GuestDebugger* debugger) {
    if (name == "native") return std::make_unique<NativeDriver>(system);
    if (name != "dll") return nullptr;
    auto driver = std::make_unique<emu::EmulatedDriver>(system, DllPath());
    driver->SetDebugger(debugger);
    return driver;
}

}  // namespace orvo
