// The functions an emulated DLL may import: the kernel calls and DirectDraw's
// heap, served by the same host::Platform methods the natively built driver
// reaches through its seam. All of them are stdcall: the callee removes its
// arguments from the stack.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host_binding.h"

namespace orvo::emu {

// No import takes more arguments than this.
constexpr uint32_t kMaxImportArguments = 4;

struct HostImport {
    std::string_view module;
    std::string_view function;
    uint32_t argumentCount;
    uint32_t (*call)(host::Platform& platform, const uint32_t* arguments);
};

// Null when the simulated system does not provide the function. Module names
// compare without regard to case, as the Windows loader compares them.
const HostImport* FindHostImport(std::string_view module, std::string_view function);

}  // namespace orvo::emu
