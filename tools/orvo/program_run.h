// `orvo exe`: a Win32 program run on the emulated machine, with the run's
// driver and DirectDraw.
#pragma once

#include "runtime/directdraw.h"
#include "standins/host_system.h"
#include "tools/orvo/cli_options.h"

namespace orvo {

// The program's exit status, or 1 (with a message on standard error) when it
// faulted, called a function the system lacks or ran out of time.
int RunProgram(const cli::Options& options, HostSystem& system, DirectDraw& directDraw);

}  // namespace orvo
