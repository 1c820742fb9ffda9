// Unkeyed copies: PlainCopy routes each one by its BlitMode to the engine, to
// the processor or to one of the stretches.
#pragma once

#include "blit/blit_descriptor.h"

// Saves the origins and pitches, runs one copy method, hands them back.
void PlainCopy(BlitDescriptor* blit);
// Sets ropCode from rop: the COMMAND raster-operation nibble in bits 8-11.
void TranslateRop(BlitDescriptor* blit);
// Same-size copy on the engine between images in video memory, overlapping
// rectangles of one surface included. Saves nothing: PlainCopy does.
void EngineCopy(BlitDescriptor* blit);
// Same-size copy by the processor out of a shadow, through the host aperture.
void HostCopy(BlitDescriptor* blit);
