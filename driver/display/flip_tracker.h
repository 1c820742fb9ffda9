// The flip tracker shared by Flip, Lock, Blt and the status queries.
#pragma once

#include <cstdint>

// DD_OK, or DDERR_WASSTILLDRAWING while a pending flip holds the memory at
// address (0: any pending flip).
uint32_t CheckFlipDone(uint32_t address);
// Points the display at a linear address in video memory.
void SetDisplayStart(uint32_t address);
