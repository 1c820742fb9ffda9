// The Orvo accelerator's register file: byte offsets from registerBase.
// Every access is an aligned 32-bit read or write through Reg()/SetReg().
//
//   0x0000 display     DISPLAY_START
//   0x2000 host access HOST_STATUS .. HOST_MASK     (the host aperture)
//   0x4000 engine      DRAW_BUSY .. XY_ZOOM         (writing XY_DST starts it)
//   0x8000 retrace     RETRACE_STATUS
#pragma once

#include <cstdint>

#include "entry/driver_globals.h"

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

// Status bits.
constexpr uint32_t HOST_STATUS_IDLE = 0x100;
constexpr uint32_t ENGINE_BUSY = 0x1;  // DRAW_BUSY and SETUP_BUSY bit 0
constexpr uint32_t RETRACE_BEGUN = 0x1;
constexpr uint32_t RETRACE_ENDED = 0x2;
constexpr uint32_t RETRACE_MASK = 0x3;

// COMMAND words:
//   bits 0-7 operation (1 = rectangle transfer), bits 8-11 raster-operation
//   nibble over source S and destination D, bit 16 solid source (FORE_COLOR),
//   bit 22 stretch line transfer (one source row repeated by XY_ZOOM).
constexpr uint32_t CMD_RECT = 0x00000001;
constexpr uint32_t CMD_SOLID = 0x00010000;
constexpr uint32_t CMD_STRETCH_LINE = 0x00400000;
constexpr uint32_t ROP_SRCCOPY = 0xC00;
constexpr uint32_t ROP_DST = 0xA00;  // destination unchanged
constexpr uint32_t CMD_FILL = CMD_SOLID | ROP_SRCCOPY | CMD_RECT;          // 0x00010C01
constexpr uint32_t CMD_STRETCH = CMD_STRETCH_LINE | ROP_SRCCOPY | CMD_RECT;  // 0x00400C01

// XY_DIR bits and XY_ZOOM encoding.
constexpr uint32_t DIR_BOTTOM_UP = 0x1;
constexpr uint32_t DIR_RIGHT_TO_LEFT = 0x2;
constexpr uint32_t ZOOM_REPEAT = 0x10000;  // OR the row count, 0 to 8

// Packed point or size: x (or width) in bits 16-31, y (or height) in bits 0-15.
constexpr uint32_t Packed(uint32_t x, uint32_t y) { return (x << 16) | (y & 0xFFFF); }

inline uint32_t RegisterBase() { return SharedRecord().registerBase; }
inline uint32_t Reg(uint32_t base, uint32_t offset) { return ReadRegister(base + offset); }
inline void SetReg(uint32_t base, uint32_t offset, uint32_t value) {
    WriteRegister(base + offset, value);
}
