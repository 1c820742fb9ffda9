#pragma once

#include <memory>
#include <string>

#include "runtime/driver_module.h"
#include "standins/host_system.h"

namespace orvo {

// "native": the library built for the host; "dll": the shipped i686 DLL under
// the CPU emulator, the one installed beside the program or else the one this
// build made. Null for any other name.
std::unique_ptr<DriverModule> MakeDriver(const std::string& name, HostSystem& system);

}  // namespace orvo
