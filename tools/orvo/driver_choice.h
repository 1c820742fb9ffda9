#pragma once

#include <memory>
#include <string>

#include "emu/guest_cpu.h"
#include "runtime/driver_module.h"
#include "standins/host_system.h"

namespace orvo {

// "native": the library built for the host; "dll": a DLL under the CPU
// emulator, the file dll names when it is not empty, else the shipped one
// (installed_files.h), with the debugger attached if one is given. Null for
// any other name.
std::unique_ptr<DriverModule> MakeDriver(const std::string& name, HostSystem& system, const std::string& dll = "",
                                         emu::GuestDebugger* debugger = nullptr);

// How a run names the DLL it ran: "FILE (sha256 HEX)".
std::string DescribeDll(const std::string& path);

}  // namespace orvo
