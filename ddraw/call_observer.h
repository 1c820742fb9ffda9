// What a program asks of DirectDraw, call by call, for a caller that records
// the run: each call of an export or a method as it begins (the method's
// name, where the program called it from, the surface it was called
// through) and as it ends. Calls a program makes from inside a callback of
// another call nest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/directdraw.h"
#include "winapi/process.h"

namespace ddraw {

struct ProgramCall {
    std::string method;        // "IDirectDrawSurface::Blt", "DirectDrawCreate"
    uint32_t returnAddress = 0;  // in the program: the instruction after its call
    orvo::SurfaceId surface = 0;  // the surface called through, 0 for other objects
};

class CallObserver {
public:
    virtual ~CallObserver() = default;
    virtual void Began(const ProgramCall& call) = 0;
    // result: what the program was answered; none when the call ended the
    // run (the program exited or faulted in a callback).
    virtual void Ended(std::optional<uint32_t> result) = 0;
};

// Reports the process's DirectDraw calls to observer from now on (null: to
// no one). The observer must outlive the process's calls.
void ObserveCalls(orvo::winapi::Process& process, CallObserver* observer);

}  // namespace ddraw
