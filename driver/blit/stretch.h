// Enlarging copies. The processor widens each source row from the shadow
// into the scratch line; the engine's stretch line transfer draws it into
// the destination and repeats it down.
#pragma once

#include <cstdint>

#include "blit/blit_descriptor.h"

// Every pixel hFactor times, every row vFactor times.
void StretchInteger(BlitDescriptor* blit);
// Every column and row as often as the source's replication tables say.
void StretchTable(BlitDescriptor* blit);
// 1 when the stretch of these rectangles can run at all: a depth of 8, 16 or
// 32 bits, a scratch line wide enough for the destination row, and (for a
// table-driven stretch) repeat counts that fit the tables. Decided before
// any image moves or table changes.
uint32_t StretchFits(const BlitDescriptor* blit);
