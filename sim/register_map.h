// The board's register file as the hardware decodes it (byte offsets from the
// start of the register window). The driver has its own copy of these names:
// the board knows nothing of the driver.
#pragma once

#include <cstdint>

namespace orvo::sim::reg {

enum : uint32_t {
    DISPLAY_START = 0x0028,
    HOST_STATUS = 0x2000,
    HOST_CONFIG = 0x2028,
    HOST_OFFSET_A = 0x2034,
    HOST_OFFSET_B = 0x2038,
    HOST_MASK = 0x204C,
    DRAW_BUSY = 0x4008,
    SETUP_BUSY = 0x400C,
    MODE_CONTROL = 0x4020,
    SRC_ORIGIN = 0x4028,
    DST_ORIGIN = 0x402C,
    KEY_ORIGIN = 0x4030,
    KEY_COLOR = 0x4038,
    KEY_CONTROL = 0x403C,
    SRC_PITCH = 0x4040,
    DST_PITCH = 0x4044,
    COMMAND = 0x4048,
    FORE_COLOR = 0x4068,
    CLIP_TOP_LEFT = 0x4080,
    CLIP_BOTTOM_RIGHT = 0x4084,
    XY_SRC = 0x4088,
    XY_DST = 0x408C,
    XY_SIZE = 0x4090,
    XY_DIR = 0x4094,
    XY_ZOOM = 0x4098,
    RETRACE_STATUS = 0x8000,
};

constexpr uint32_t kHostIdle = 0x100;  // HOST_STATUS bit 8

// Engine registers that may not be written while SETUP_BUSY is set.
constexpr bool IsSetupRegister(uint32_t offset) {
    switch (offset) {
        case MODE_CONTROL: case SRC_ORIGIN: case DST_ORIGIN: case KEY_ORIGIN:
        case KEY_COLOR: case KEY_CONTROL: case SRC_PITCH: case DST_PITCH:
        case COMMAND: case FORE_COLOR: case CLIP_TOP_LEFT: case CLIP_BOTTOM_RIGHT:
        case XY_SRC: case XY_SIZE: case XY_DIR: case XY_ZOOM:
            return true;
        default:
            return false;
    }
}

// Registers whose reads report the board's state rather than what was written.
constexpr bool IsStatusRegister(uint32_t offset) {
    return offset == DRAW_BUSY || offset == SETUP_BUSY || offset == HOST_STATUS || offset == RETRACE_STATUS;
}

constexpr bool IsHostApertureRegister(uint32_t offset) {
    return offset == HOST_CONFIG || offset == HOST_OFFSET_A || offset == HOST_OFFSET_B ||
           offset == HOST_MASK;
}

const char* Name(uint32_t offset);  // "XY_DST", or null for an unnamed offset

}  // namespace orvo::sim::reg
