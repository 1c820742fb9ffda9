// Part of the platform seam: rows widened through a replication table by the
// processor's byte shuffles, where it has them. A plan is made once per
// stretch and kept for the next one of the same rows; without one the caller
// widens pixel by pixel.
#pragma once

#include <cstdint>

#if defined(_WIN32)

// The DLL's processor is the plain i686, which has no byte shuffle.
inline bool PlanRowShuffle(const uint8_t*, uint32_t, uint32_t, uint32_t) { return false; }
inline void ShuffleRow(const uint8_t*, uint8_t*) {}

#else

// Plans rows of `pixels` source pixels of pixelBytes bytes, pixel i stored
// counts[i] times and the last one `surplus` times more. False when the
// processor has no byte shuffle or a row is too short for one vector; the
// plan then stays empty.
bool PlanRowShuffle(const uint8_t* counts, uint32_t pixels, uint32_t pixelBytes, uint32_t surplus);
// The same with shuffles of at most `widest` bytes (16 or 64), so that the
// tests can widen each way on a processor that has both.
bool PlanRowShuffleWithin(uint32_t widest, const uint8_t* counts, uint32_t pixels, uint32_t pixelBytes,
                          uint32_t surplus);
// Widens one source row by the plan, writing exactly the planned bytes.
void ShuffleRow(const uint8_t* from, uint8_t* to);

#endif
