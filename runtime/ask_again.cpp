/*
 * Counts the still-drawing answers that could not end on their own, and throws once that count
 * reaches the board's poll budget.
 */
#include "runtime/ask_again.h"

#include <string>

#include "runtime/driver_fault.h"

namespace orvo {

void AskAgain::StillDrawing(const char* callback) {
    const bool underWay = board_.EngineBusy() || board_.DisplayStartPending();
    // A busy board whose clock moved since Asking is a real wait and is not counted; the count is
    // never reset.
    if (underWay && board_.Now() != tick_) return;
    if (++idle_ < board_.Timing().pollBudget) return;
    throw DriverFault(std::string(callback) + " answered DDERR_WASSTILLDRAWING " + std::to_string(idle_) +
                      " times with the engine idle and no flip pending (or without reaching the board): the "
                      "request would be asked again for ever");
}

}  // namespace orvo
