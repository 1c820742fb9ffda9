// The retrace tracker. RETRACE_STATUS bit 0 is set once a vertical retrace has
// begun since the last clear, bit 1 once one has ended; read together they
// count a retrace's progress from 0 to 3.
#include "display/retrace.h"

#include "entry/driver_globals.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"
#include "hw/registers.h"

namespace {

// Until the library first clears the status it may hold bits set long ago;
// the first wait or test clears them before relying on the value.
void Arm() {
    if (DriverGlobals.retraceArmed == 0) {
        ClearRetraceStatus();
        DriverGlobals.retraceArmed = 1;
    }
}

void ReadUntilAtLeast(uint32_t value) {
    while (ReadRetraceStatus() < value) {
    }
}

}  // namespace

uint32_t ReadRetraceStatus() { return Reg(RegisterBase(), RETRACE_STATUS) & RETRACE_MASK; }

void ClearRetraceStatus() {
    uint32_t base = RegisterBase();
    SetReg(base, RETRACE_STATUS, Reg(base, RETRACE_STATUS) & ~RETRACE_MASK);
}

// Returns at the beginning of a retrace, never inside one already under way.
void WaitRetraceBegin() {
    Arm();
    uint32_t status = ReadRetraceStatus();
    if (status == 0) {
        // A retrace that ended unseen is cleared so the count starts afresh.
        for (;;) {
            uint32_t now = ReadRetraceStatus();
            if (now >= 2) ClearRetraceStatus();
            if (now >= 1) break;
        }
    } else if (status == 1) {
        ReadUntilAtLeast(2);
        ClearRetraceStatus();
        ReadUntilAtLeast(1);
    } else {
        ClearRetraceStatus();
        ReadUntilAtLeast(1);
    }
}

// Returns at the end of a retrace, with the status cleared and no flip left
// pending: the display has latched whatever start a flip wrote.
void WaitRetraceEnd() {
    Arm();
    uint32_t status = ReadRetraceStatus();
    if (status == 0) {
        uint32_t now;
        do {
            now = ReadRetraceStatus();
        } while (now < 1);
        if (now < 2) ReadUntilAtLeast(2);
    } else if (status == 1) {
        ReadUntilAtLeast(2);
    } else {
        ClearRetraceStatus();
        ReadUntilAtLeast(2);
    }
    ClearRetraceStatus();
    DriverGlobals.retraceArmed = 1;
    DriverGlobals.flipPending = 0;
}

uint32_t ORVO_STDCALL WaitForVerticalBlank(uint32_t record) {
    auto& data = *Linear<DDHAL_WAITFORVERTICALBLANKDATA>(record);
    switch (data.dwFlags) {
        case DDWAITVB_BLOCKBEGIN:
            WaitRetraceBegin();
            break;
        case DDWAITVB_BLOCKEND:
            WaitRetraceEnd();
            DriverGlobals.flipPending = 0;
            break;
        case DDWAITVB_I_TESTVB:
            // Never blocks. A status at 3 has seen a whole retrace since the
            // last clear and says nothing about now, so it starts afresh.
            if (DriverGlobals.retraceArmed == 0 || ReadRetraceStatus() == 3) {
                ClearRetraceStatus();
                DriverGlobals.retraceArmed = 1;
                data.bIsInVB = 0;
            } else {
                data.bIsInVB = ReadRetraceStatus() & RETRACE_BEGUN;
            }
            break;
        default:
            return DDHAL_DRIVER_NOTHANDLED;
    }
    data.ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
