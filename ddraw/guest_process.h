// The program a DirectDraw serves, as the COM layer reaches it: its memory
// through a checked accessor, blocks of it to place objects in, code
// addresses that call back into the host, and calls into the program's own
// code (the callbacks of the enumerations).
#pragma once

#include <cstdint>
#include <vector>

namespace ddraw {

class GuestProcess {
public:
    virtual ~GuestProcess() = default;
    // Copy bytes out of and into the program's memory; false, copying
    // nothing, when any byte of the range is not the program's to touch
    // (no bytes always succeed).
    virtual bool Read(uint32_t address, void* out, uint32_t bytes) = 0;
    virtual bool Write(uint32_t address, const void* in, uint32_t bytes) = 0;
    // A block of the program's memory, zeroed, or 0 when none is left.
    virtual uint32_t Allocate(uint32_t bytes) = 0;
    virtual void Free(uint32_t address) = 0;
    // A code address which, when the program calls it, has the host serve
    // Dispatch(entry, the call's stdcall arguments).
    virtual uint32_t CodeAddress(uint32_t entry) = 0;
    // Calls the program's stdcall function at address; its return value.
    virtual uint32_t CallGuest(uint32_t address, const std::vector<uint32_t>& args) = 0;
};

}  // namespace ddraw
