// The retrace tracker: the two low bits of RETRACE_STATUS, and the waits for a
// vertical retrace to begin or end.
#pragma once

#include <cstdint>

uint32_t ReadRetraceStatus();
void ClearRetraceStatus();
void WaitRetraceBegin();
void WaitRetraceEnd();
