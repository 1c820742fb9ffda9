#pragma once

#include <memory>
#include <string>

#include "emu/block_coverage.h"
#include "emu/guest_cpu.h"
#include "emu/pe_image.h"
#include "runtime/driver_module.h"
#include "standins/host_system.h"

namespace orvo {

// "native": the library built for the host; "dll": a DLL under the CPU
// emulator, the file dll names when it is not empty, else the shipped one
// (installed_files.h), with the debugger attached if one is given and its
// blocks reported into coverage if that is given. Null for any other name.
std::unique_ptr<DriverModule> MakeDriver(const std::string& name, HostSystem& system, const std::string& dll = "",
                                         emu::GuestDebugger* debugger = nullptr,
                                         emu::BlockCoverage* coverage = nullptr);

// The DLL --driver dll runs: the file dll names when it is not empty, else
// the shipped one; and its image, as every process of the run runs it.
std::string DllFile(const std::string& dll);
const emu::PeImage& DllImage(const std::string& dll);

// How a run names the DLL it ran: "FILE (sha256 HEX)".
std::string DescribeDll(const std::string& path);

// How every output of a run (the summary, the report, the trace, the
// timeline) names the driver that ran, for MakeDriver's name and dll: "the
// library built for the host", or the DLL by its file and SHA-256.
std::string DescribeDriver(const std::string& name, const std::string& dll = "");

}  // namespace orvo
