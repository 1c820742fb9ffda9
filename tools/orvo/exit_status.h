// orvo's exit statuses, as diff and cmp give theirs, so that CI can tell a
// driver that regressed from a run that could not say.
#pragma once

#include <exception>

namespace orvo {

enum ExitStatus : int {
    kHeld = 0,      // everything held
    kDiffered = 1,  // the driver did otherwise: a failed expectation, a difference, a driver fault
    kTrouble = 2,   // usage, a scene or a file: nothing was found out about the driver
};

// Whether what ended a run is the driver's doing: a driver fault the host
// caught, or a fault of the emulated DLL (an access it may not make, an
// invalid instruction, a callback that did not return). Null: nothing.
bool DriverDidIt(const std::exception_ptr& error);

// The status of a run that ended with the error.
inline ExitStatus StatusOf(const std::exception_ptr& error) { return DriverDidIt(error) ? kDiffered : kTrouble; }

}  // namespace orvo
