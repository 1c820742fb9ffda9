/*
 * Holds the per-process KERNEL32 data behind module lookups and the environment. Variables is the
 * fixed name-value list read both by GetEnvironmentVariableA and by Environment, which copies it
 * into guest memory once and returns the same address afterwards. ModuleHandle and ModuleName are
 * inverses over the host-module list: a handle is 0x7F000000 plus index × 0x10000, and ModuleName
 * divides that back.
 */
#include "winapi/kernel32_state.h"

#include "winapi/process.h"

namespace orvo::winapi {
namespace {

// Host modules' handles: addresses no process maps, one 64 KiB apart, as
// module bases are.
constexpr uint32_t kModuleHandleBase = 0x7F000000;
constexpr uint32_t kModuleHandleStride = 0x10000;

}  // namespace

const std::vector<std::pair<std::string, std::string>>& Kernel32State::Variables() {
    static const std::vector<std::pair<std::string, std::string>> variables = {
        {"COMSPEC", "C:\\WINDOWS\\COMMAND.COM"},
        {"PATH", "C:\\WINDOWS;C:\\WINDOWS\\COMMAND"},
        {"TEMP", "C:\\WINDOWS\\TEMP"},
        {"TMP", "C:\\WINDOWS\\TEMP"},
        {"windir", "C:\\WINDOWS"},
    };
    return variables;
}

uint32_t Kernel32State::Environment(Process& process) {
    // The block is built only on the first call, so later calls all return one guest address.
    if (environment != 0) return environment;
    std::string block;
    for (const auto& [k, v] : Variables()) block += k + "=" + v + '\0';
    block += '\0';
    environment = process.NewData(static_cast<uint32_t>(block.size()));
    process.Write(environment, block.data(), static_cast<uint32_t>(block.size()));
    return environment;
}

uint32_t Kernel32State::ModuleHandle(Process& process, const std::string& name) {
    // The program matches by its full name or by its name without the last extension, so GAME.EXE
    // and GAME both give ImageBase.
    if (SameModuleName(name, process.Image().Name()) ||
        SameModuleName(name, process.Image().Name().substr(0, process.Image().Name().rfind('.'))))
        return process.ImageBase();
    const auto& modules = process.Options().modules.Modules();
    for (size_t i = 0; i < modules.size(); ++i) {
        if (SameModuleName(modules[i]->name, name))
            return kModuleHandleBase + static_cast<uint32_t>(i) * kModuleHandleStride;
    }
    return 0;
}

std::string Kernel32State::ModuleName(Process& process, uint32_t handle) const {
    const auto& modules = process.Options().modules.Modules();
    const uint32_t index = (handle - kModuleHandleBase) / kModuleHandleStride;
    // A handle below the base wraps around and either leaves a remainder or gives an index past
    // the list, so it names nothing. 0x7F010000 gives index 1, while 0x7F010004 leaves remainder 4
    // and gives "".
    if ((handle - kModuleHandleBase) % kModuleHandleStride != 0 || index >= modules.size()) return "";
    return std::string(modules[index]->name);
}

}  // namespace orvo::winapi
