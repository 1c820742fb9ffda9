#pragma once

#include <cstdint>

#include "hal/ddraw_records.h"

// Allocates the stretch blits' one-row buffer from heap 0. 1 on success.
uint32_t AllocScratchLine(uint32_t lpDD, DDRAWI_DDRAWSURFACE_GBL* g);
