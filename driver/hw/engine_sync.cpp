/*
 * Polls the engine's busy bit and the host aperture's idle bit; the busy tests fetch the register
 * base themselves, while the waits take it from the caller.
 */
#include "hw/engine_sync.h"

#include "hw/registers.h"

uint32_t DrawBusy() { return (Reg(RegisterBase(), DRAW_BUSY) & ENGINE_BUSY) != 0 ? 1 : 0; }

uint32_t SetupBusy() { return (Reg(RegisterBase(), SETUP_BUSY) & ENGINE_BUSY) != 0 ? 1 : 0; }

void WaitSetupReady(uint32_t base) {
    while ((Reg(base, SETUP_BUSY) & ENGINE_BUSY) != 0) {
    }
}

void WaitDrawIdle(uint32_t base) {
    while ((Reg(base, DRAW_BUSY) & ENGINE_BUSY) != 0) {
    }
}

void WaitHostIdle(uint32_t base) {
    while ((Reg(base, HOST_STATUS) & HOST_STATUS_IDLE) == 0) {
    }
}
