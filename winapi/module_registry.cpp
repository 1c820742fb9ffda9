/*
 * Matches module names and looks up host exports. ModuleRegistry::Find walks the registered
 * modules in the order they were added, using SameModuleName. HostModule::Find resolves a function
 * by exact name or, for "#n", by ordinal.
 */
#include "winapi/module_registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace orvo::winapi {

bool SameModuleName(std::string_view a, std::string_view b) {
    // A trailing ".dll" is dropped in any case, but only from names longer than four characters.
    // "USER32.DLL" and "user32" therefore compare equal, while ".dll" alone is left whole.
    auto stem = [](std::string_view name) {
        if (name.size() > 4) {
            std::string_view tail = name.substr(name.size() - 4);
            if (std::equal(tail.begin(), tail.end(), ".dll", [](char x, char y) {
                    return std::tolower(static_cast<unsigned char>(x)) == y;
                }))
                name.remove_suffix(4);
        }
        return name;
    };
    a = stem(a);
    b = stem(b);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

ModuleRegistry ModuleRegistry::Standard() {
    ModuleRegistry registry;
    for (const HostModule* m : {&Kernel32Module(), &User32Module(), &Gdi32Module(), &MsvcrtModule(), &WinmmModule()})
        registry.Add(*m);
    return registry;
}

const HostModule* ModuleRegistry::Find(std::string_view name) const {
    // The first registered module that matches wins.
    for (const HostModule* m : modules_)
        if (SameModuleName(m->name, name)) return m;
    return nullptr;
}

const Export* HostModule::Find(std::string_view function) const {
    if (!function.empty() && function[0] == '#') {
        // "#12" gives 12. Text that is no number gives 0, which matches nothing because ordinal 0
        // is skipped.
        const unsigned long ordinal = std::strtoul(std::string(function.substr(1)).c_str(), nullptr, 10);
        for (const Export& e : exports)
            if (e.ordinal != 0 && e.ordinal == ordinal) return &e;
        return nullptr;
    }
    for (const Export& e : exports)
        if (e.name == function) return &e;
    return nullptr;
}

}  // namespace orvo::winapi
