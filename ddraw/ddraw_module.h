// ddraw.dll for Win32 programs on the emulated machine: a host module whose
// exports and COM vtables are served by the DirectDraw COM layer
// (ddraw/program.h), over the run's DirectDraw (winapi::ProcessOptions::
// directDraw), in the program's own process.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "winapi/host_module.h"
#include "winapi/process.h"

namespace ddraw {

const orvo::winapi::HostModule& DirectDrawModule();

// The calls of methods this DirectDraw does not perform that the program has
// made, by method; empty when it never used DirectDraw.
std::map<std::string, uint64_t> UnsupportedCalls(orvo::winapi::Process& process);

}  // namespace ddraw
