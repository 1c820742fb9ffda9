/*
 * Runs a Win32 program on the emulated machine with the given DirectDraw. Process options are
 * filled from the command line, and the program's two output streams and its debug output are
 * routed to orvo's own. A ProgramSteps observer is attached when a report, frames or a quiet
 * compared run want the calls. After the run, whether it exits or throws a ProgramError, the
 * observer is detached, the unsupported DirectDraw methods are gathered into the watch and, unless
 * the run is quiet, they are listed on standard error.
 */
#include "tools/orvo/program_run.h"

#include <cstdio>

#include "ddraw/call_observer.h"
#include "ddraw/ddraw_module.h"
#include "image/input_file.h"
#include "tools/orvo/exit_status.h"
#include "winapi/key_file.h"
#include "winapi/process.h"

namespace orvo {

int RunProgram(const cli::Options& o, HostSystem& system, DirectDraw& directDraw, emu::GuestDebugger* debugger,
               ProgramWatch* watch) {
    // With no watch given, a local one is used, so the fields below can always be read; what it
    // collects is dropped at return.
    ProgramWatch none;
    if (watch == nullptr) watch = &none;
    const bool quiet = watch->quiet;
    winapi::ProcessOptions options;
    options.program = o.program;
    options.arguments = o.programArguments;
    options.system = &system;
    options.directDraw = &directDraw;
    options.modules.Add(ddraw::DirectDrawModule());
    options.timeLimitSeconds = o.timeLimit;
    options.debugger = debugger;
    if (!o.keys.empty()) {
        // 16u << 20 is 16 MiB, the most of a key file that is read.
        constexpr uint64_t kMaxKeyFile = 16u << 20;
        options.keys = winapi::ParseKeys(ReadRegularFile(o.keys, kMaxKeyFile, "a key file"), o.keys);
    }
    // The two streams keep their order: what the program wrote to one is out
    // before it writes to the other.
    options.output = [quiet](int stream, std::string_view text) {
        if (quiet) return;
        // Stream 2 goes to stderr; any other stream number goes to stdout.
        std::FILE* to = stream == 2 ? stderr : stdout;
        std::fflush(stream == 2 ? stdout : stderr);
        std::fwrite(text.data(), 1, text.size(), to);
    };
    options.debugOutput = [quiet](std::string_view text) {
        if (quiet) return;
        std::fflush(stdout);
        // A newline is added only when the text does not already end in one, so "ready" prints as
        // "orvo: debug output: ready\n" and each message ends its line.
        std::fprintf(stderr, "orvo: debug output: %.*s%s", static_cast<int>(text.size()), text.data(),
                     !text.empty() && text.back() == '\n' ? "" : "\n");
    };
    winapi::Process process(std::move(options));
    ProgramSteps steps(process, directDraw, watch->recorder, watch->drawing);
    if (watch->frames != nullptr) steps.onEnded = [frames = watch->frames] { frames->Changed(); };
    // A quiet run is observed even with no recorder or frames, because its drawing calls must
    // still fill watch->drawing for the comparison.
    if (watch->recorder != nullptr || watch->frames != nullptr || quiet) ddraw::ObserveCalls(process, &steps);
    // DirectDraw's methods the program called that this DirectDraw does not perform.
    auto unsupported = [&process, watch, quiet] {
        // Observation is detached first, so no later call reaches steps, a local that goes out of
        // scope when this function returns.
        ddraw::ObserveCalls(process, nullptr);
        watch->unsupported = ddraw::UnsupportedCalls(process);
        if (quiet) return;
        std::fflush(stdout);
        for (const auto& [method, calls] : watch->unsupported)
            std::fprintf(stderr, "orvo: %s: not performed, DDERR_UNSUPPORTED (%llu call%s)\n", method.c_str(),
                         static_cast<unsigned long long>(calls), calls == 1 ? "" : "s");
    };
    // The unsupported calls are gathered on both the exiting path and the ProgramError path; any
    // other exception type passes through without them.
    try {
        const uint32_t status = process.Run();
        unsupported();
        return static_cast<int>(status);
    } catch (const winapi::ProgramError& e) {
        unsupported();
        if (!quiet) std::fprintf(stderr, "orvo: %s: %s\n", o.program.c_str(), e.what());
        // A fault, a missing function or the time limit arrives as ProgramError and becomes
        // kDiffered instead of an exit status.
        return kDiffered;
    }
}

}  // namespace orvo
