#pragma once

#include <memory>
#include <string>

#include "emu/guest_cpu.h"
#include "runtime/driver_module.h"
#include "standins/host_system.h"

namespace orvo {

// "native": the library built for the host; "dll": the shipped i686 DLL under
// the CPU emulator, the one installed beside the program or else the one this
// build made, with the debugger attached if one is given. Null for any other
// name.
std::unique_ptr<DriverModule> MakeDriver(const std::string& name, HostSystem& system,
                                         emu::GuestDebugger* debugger = nullptr);

}  // namespace orvo
