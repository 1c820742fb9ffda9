#pragma once

#include "blit/blit_descriptor.h"

// Fills the destination rectangle with fillColor on the engine. The
// destination image must be in video memory.
void ColorFill(BlitDescriptor* blit);
