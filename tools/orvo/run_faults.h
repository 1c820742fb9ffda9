// What the host kept of a driver's misdeeds over a whole run of run, demo
// or selfcheck, told at its end on standard error: the board's protocol
// faults, and the errors of the heaps (the driver's frees of what is no
// live block) as driver faults. Each list names its first few and counts
// the rest, as the board and the heaps keep them.
#pragma once

#include "standins/host_system.h"

namespace orvo {

// True when there was anything to tell: the run then exits 1.
bool TellRunFaults(HostSystem& system);

}  // namespace orvo
