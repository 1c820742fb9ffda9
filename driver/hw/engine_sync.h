// Engine synchronisation: the two busy tests and the three waits. Every wait
// is a tight poll without a time-out, as the hardware expects.
#pragma once

#include <cstdint>

uint32_t DrawBusy();
uint32_t SetupBusy();
void WaitSetupReady(uint32_t base);
void WaitDrawIdle(uint32_t base);
void WaitHostIdle(uint32_t base);
