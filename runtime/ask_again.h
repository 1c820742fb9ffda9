// A request asked again while the driver answers DDERR_WASSTILLDRAWING is a
// poll, and bounded as the board bounds its polls: a driver that goes on
// answering still drawing while the board has nothing under way (the engine
// idle, no new display start waiting for a blank) or while the board's
// clock stands (the callback never touches it, so nothing can change) for
// as many answers as the board's poll budget would hang the host, since
// each callback returns at once and no time budget ever runs out. That is
// a driver fault naming the callback. A driver that waits on a busy board
// is not counted.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace orvo {

class AskAgain {
public:
    explicit AskAgain(const sim::Board& board) : board_(board) {}
    // Before each call of the callback.
    void Asking() { tick_ = board_.Now(); }
    // After each answer of still drawing; throws DriverFault once the answers
    // given with nothing under way reach the board's poll budget.
    void StillDrawing(const char* callback);

private:
    const sim::Board& board_;
    uint64_t tick_ = 0;
    uint64_t idle_ = 0;
};

}  // namespace orvo
