// The host modules a program's imports are bound to. Standard() lists the
// simulated system's DLLs; another module is added in one line:
//
//     ModuleRegistry modules = ModuleRegistry::Standard();
//     modules.Add(DirectDrawModule());
#pragma once

#include <string_view>
#include <vector>

#include "winapi/host_module.h"

namespace orvo::winapi {

class ModuleRegistry {
public:
    // kernel32, user32, gdi32, msvcrt and winmm.
    static ModuleRegistry Standard();

    void Add(const HostModule& module) { modules_.push_back(&module); }
    // Null when no module has that name (compared without regard to case,
    // with or without ".dll").
    const HostModule* Find(std::string_view name) const;
    const std::vector<const HostModule*>& Modules() const { return modules_; }

private:
    std::vector<const HostModule*> modules_;
};

// The standard modules (winapi/kernel32.cpp...).
const HostModule& Kernel32Module();
const HostModule& User32Module();
const HostModule& Gdi32Module();
const HostModule& MsvcrtModule();
const HostModule& WinmmModule();

// Module names compare without regard to case and without ".dll".
bool SameModuleName(std::string_view a, std::string_view b);

}  // namespace orvo::winapi
