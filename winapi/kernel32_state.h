// What KERNEL32 keeps for a process: the handles it gave the host modules,
// the environment block, the TLS slots in use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvo::winapi {

class Process;

struct Kernel32State {
    uint32_t commandLine = 0;  // the guest's copy, made on first use
    uint32_t environment = 0;
    uint32_t exceptionFilter = 0;
    uint32_t errorMode = 0;
    std::array<bool, 64> tlsUsed{};
    std::vector<std::string> loaded;  // host modules by handle order

    // The environment every program sees: the same in every run.
    static const std::vector<std::pair<std::string, std::string>>& Variables();
    // The environment block ("A=1\0B=2\0\0") in guest memory.
    uint32_t Environment(Process& process);
    // A host module's handle (the program itself for its own name), or 0.
    uint32_t ModuleHandle(Process& process, const std::string& name);
    // The module a handle names ("" for none); the program's own handle
    // names no host module.
    std::string ModuleName(Process& process, uint32_t handle) const;
};

}  // namespace orvo::winapi
