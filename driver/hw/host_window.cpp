/*
 * Saves the four host-aperture registers, reprograms them for a processor copy in one direction,
 * and writes the saved values back on close. Each HostWindowOpen must be paired with a
 * HostWindowClose that takes the state the open returned.
 */
#include "hw/host_window.h"

#include "hw/engine_sync.h"
#include "hw/registers.h"

namespace {
constexpr uint32_t kKeepConfig = 0xF3FFFFFF;  // clears bits 26 and 27
constexpr uint32_t kWriteBits = 0x00000030;
constexpr uint32_t kReadBits = 0x03000000;
}  // namespace

HostWindowState HostWindowOpen(HostDirection direction) {
    uint32_t base = RegisterBase();
    HostWindowState saved;
    saved.hostConfig = Reg(base, HOST_CONFIG);
    saved.hostOffsetA = Reg(base, HOST_OFFSET_A);
    saved.hostOffsetB = Reg(base, HOST_OFFSET_B);
    saved.hostMask = Reg(base, HOST_MASK);

    // Only the direction bits change; the rest of the saved configuration carries over into the
    // new value.
    uint32_t config = (saved.hostConfig & kKeepConfig) | (direction == HostWrite ? kWriteBits : kReadBits);
    // The aperture must be idle before any of its registers are rewritten, here and again before
    // restoring.
    WaitHostIdle(base);
    SetReg(base, HOST_CONFIG, config);
    SetReg(base, HOST_OFFSET_A, 0);
    SetReg(base, HOST_OFFSET_B, 0);
    SetReg(base, HOST_MASK, 0xFFFFFFFF);
    return saved;
}

void HostWindowClose(const HostWindowState& saved) {
    uint32_t base = RegisterBase();
    WaitHostIdle(base);
    SetReg(base, HOST_CONFIG, saved.hostConfig);
    SetReg(base, HOST_OFFSET_A, saved.hostOffsetA);
    SetReg(base, HOST_OFFSET_B, saved.hostOffsetB);
    SetReg(base, HOST_MASK, saved.hostMask);
}
