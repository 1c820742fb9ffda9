// `orvo exe`: a Win32 program run on the emulated machine, with the run's
// driver and DirectDraw.
#pragma once

#include "emu/guest_cpu.h"
#include "runtime/directdraw.h"
#include "standins/host_system.h"
#include "tools/orvo/cli_options.h"

namespace orvo {

// The program's exit status, or 1 (with a message on standard error) when it
// faulted, called a function the system lacks or ran out of time. With a
// debugger, the program's processor is one of its threads.
int RunProgram(const cli::Options& options, HostSystem& system, DirectDraw& directDraw,
               emu::GuestDebugger* debugger = nullptr);

}  // namespace orvo
