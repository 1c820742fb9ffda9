#pragma once

#include "runtime/driver_module.h"
#include "standins/host_system.h"

namespace orvo {

// Boots the machine, loads the driver, calls DriverInit and prints what the
// driver published. 0 when it initialised without a protocol fault.
int SelfCheck(HostSystem& system, DriverModule& driver);

}  // namespace orvo
