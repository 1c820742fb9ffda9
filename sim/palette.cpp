/*
 * Index 0xE0 gives pure red (255, 0, 0); each field is expanded separately.
 */
#include "sim/palette.h"

namespace orvo::sim {

Palette DefaultPalette() {
    Palette palette;
    for (uint32_t i = 0; i < palette.size(); ++i)
        palette[i] = {ExpandBits(i >> 5, 3), ExpandBits((i >> 2) & 7, 3), ExpandBits(i & 3, 2)};
    return palette;
}

}  // namespace orvo::sim
