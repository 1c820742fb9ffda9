// The host aperture: switched to direct processor access for the duration of
// one copy, then handed back to the display driver exactly as it was.
#pragma once

#include <cstdint>

enum HostDirection : uint32_t {
    HostWrite,  // the processor stores into video memory
    HostRead,   // the processor loads from video memory
};

struct HostWindowState {
    uint32_t hostConfig;
    uint32_t hostOffsetA;
    uint32_t hostOffsetB;
    uint32_t hostMask;
};

HostWindowState HostWindowOpen(HostDirection direction);
void HostWindowClose(const HostWindowState& saved);
