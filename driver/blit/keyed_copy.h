#pragma once

#include "blit/blit_descriptor.h"

// Copies srcWidth x srcHeight pixels under a colour key, in two engine passes
// over the same rectangles. Never scales. Both images must be in video
// memory, in different surfaces.
void KeyedCopy(BlitDescriptor* blit);
