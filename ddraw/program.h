// DirectDraw's COM interface for one program: DirectDrawCreate and
// DirectDrawEnumerateA, and the IDirectDraw, surface, palette and clipper
// objects they lead to, kept in the program's own memory (an interface
// pointer is a block holding its vtable) over the run's DirectDraw runtime.
// Every call arrives as an entry (ddraw/entries.h) with its stdcall
// arguments; every record and pointer a program passes is checked before use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ddraw/entries.h"
#include "ddraw/guest_process.h"
#include "runtime/directdraw.h"

namespace ddraw {

class Program {
public:
    // runtime is the application's DirectDraw; it is initialised by the
    // first DirectDrawCreate.
    Program(GuestProcess& guest, orvo::DirectDraw& runtime);
    // Gives back every object the program left, as Windows does at exit.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Serves one call; args are the stdcall arguments as the program pushed
    // them, `this` first for a method.
    uint32_t Call(uint32_t entry, const std::vector<uint32_t>& args);

    // Calls of methods this DirectDraw does not perform, by method
    // ("IDirectDrawSurface::UpdateOverlay"), each answered DDERR_UNSUPPORTED.
    const std::map<std::string, uint64_t>& Unsupported() const;
    // The surface behind an interface pointer, or 0 for none (another
    // object's, a stale or made-up pointer).
    orvo::SurfaceId SurfaceBehind(uint32_t pointer) const;
    // Objects alive and interface pointers handed out and not released.
    size_t LiveObjects() const;
    size_t LiveInterfaces() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Serves a call of ddraw.dll's code: Program::Call.
inline uint32_t Dispatch(Program& program, uint32_t entry, const std::vector<uint32_t>& args) {
    return program.Call(entry, args);
}

}  // namespace ddraw
