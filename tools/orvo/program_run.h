// `orvo exe`: a Win32 program run on the emulated machine, with the run's
// driver and DirectDraw.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "emu/guest_cpu.h"
#include "report/recorder.h"
#include "tools/orvo/program_recording.h"
#include "runtime/directdraw.h"
#include "standins/host_system.h"
#include "tools/orvo/cli_options.h"

namespace orvo {

// What a run shows of the program besides its own output.
struct ProgramWatch {
    report::Recorder* recorder = nullptr;  // each outermost DirectDraw call a step
    ProgramFrames* frames = nullptr;       // told of every call that may change the display
    bool quiet = false;  // a run made to be compared with: its output and orvo's words about it dropped
    std::vector<DrawingCall> drawing;           // filled as the program runs
    std::map<std::string, uint64_t> unsupported;  // methods not performed, by calls
};

// The program's exit status, or 1 (with a message on standard error) when it
// faulted, called a function the system lacks or ran out of time. With a
// debugger, the program's processor is one of its threads.
int RunProgram(const cli::Options& options, HostSystem& system, DirectDraw& directDraw,
               emu::GuestDebugger* debugger = nullptr, ProgramWatch* watch = nullptr);

}  // namespace orvo
