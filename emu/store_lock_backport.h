// Work the CPU emulator's 2.0 library does on every guest store and later
// releases no longer do, taken out by a backport (store_lock_backport.cpp).
#pragma once

#include <cstdint>

namespace orvo::emu {

// Decides, once, whether the backport serves the library loaded (a 2.0
// release) or passes every call on to the library's own functions.
void PrepareStoreLockBackport();

// Whether the library loaded is one the backport serves.
bool StoreLockBackportServes();

// Guest stores that have gone through the backport so far: the library
// called the program's functions and they did nothing. Counted loosely when
// several threads emulate at once; never falsely zero.
uint64_t StoreLocksServed();

// For tests: pass every call on to the library's own functions even where
// the backport would serve.
void PassStoreLocksToTheLibrary(bool pass);

}  // namespace orvo::emu
