// Programs on the emulated machine: a small program from its start to its
// end (ProgramStartToEnd, against the same machine built and left with no
// program, MachineOnly), and the cost of a call from the guest into the host
// (HostCalls) against a call of the program's own function (GuestCalls),
// the same loop otherwise.
#include <benchmark/benchmark.h>

#include <string>

#include "standins/host_system.h"
#include "winapi/process.h"

namespace orvo::bench {
namespace {

bool HavePrograms(benchmark::State& state) {
    if (*ORVO_PROGRAMS_DIR != '\0') return true;
    state.SkipWithError("this configuration builds no programs");
    return false;
}

uint32_t Run(HostSystem& system, const std::string& name, std::vector<std::string> arguments) {
    winapi::ProcessOptions options;
    options.program = std::string(ORVO_PROGRAMS_DIR) + "/" + name;
    options.arguments = std::move(arguments);
    options.system = &system;
    options.output = [](int, std::string_view) {};
    options.debugOutput = [](std::string_view) {};
    winapi::Process process(std::move(options));
    return process.Run();
}

void MachineOnly(benchmark::State& state) {
    for (auto _ : state) {
        HostSystem system;
        benchmark::DoNotOptimize(system.Board().Now());
    }
}

void ProgramStartToEnd(benchmark::State& state) {
    if (!HavePrograms(state)) return;
    for (auto _ : state) {
        HostSystem system;
        if (Run(system, "thread_block.exe", {}) != 0) state.SkipWithError("the program failed");
    }
}

void Calls(benchmark::State& state, const char* into) {
    if (!HavePrograms(state)) return;
    const auto n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        HostSystem system;
        if (Run(system, "calls.exe", {std::to_string(n), into}) != 0) state.SkipWithError("the program failed");
    }
    state.counters["calls_per_second"] =
        benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}

void HostCalls(benchmark::State& state) { Calls(state, "host"); }
void GuestCalls(benchmark::State& state) { Calls(state, "guest"); }

BENCHMARK(MachineOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProgramStartToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HostCalls)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GuestCalls)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo::bench
