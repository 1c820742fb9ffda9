/*
 * Holds the fixed table of host functions an emulated DLL may import, and finds one by module and
 * function name. Each entry's call takes the guest's arguments from an array, passes them to the
 * matching host::Platform method and returns the value for EAX. The search is linear and returns a
 * pointer into the static table.
 */
#include "emu/host_imports.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace orvo::emu {
namespace {

// Lambdas without captures convert to the plain function pointer in HostImport::call. Each one
// reads exactly argumentCount words.
constexpr HostImport kImports[] = {
    {"KERNEL32.dll", "MapSLFix", 1, [](host::Platform& p, const uint32_t* a) { return p.MapSLFix(a[0]); }},
    {"KERNEL32.dll", "DisableThreadLibraryCalls", 1,
     [](host::Platform& p, const uint32_t* a) { return p.DisableThreadLibraryCalls(a[0]); }},
    {"KERNEL32.dll", "GlobalAlloc", 2, [](host::Platform& p, const uint32_t* a) { return p.GlobalAlloc(a[0], a[1]); }},
    {"KERNEL32.dll", "GlobalFree", 1, [](host::Platform& p, const uint32_t* a) { return p.GlobalFree(a[0]); }},
    {"DDRAW.dll", "DDHAL32_VidMemAlloc", 4,
     [](host::Platform& p, const uint32_t* a) { return p.VidMemAlloc(a[0], a[1], a[2], a[3]); }},
    {"DDRAW.dll", "DDHAL32_VidMemFree", 3,
     [](host::Platform& p, const uint32_t* a) {
         p.VidMemFree(a[0], a[1], a[2]);
         return 0u;  // a void function leaves EAX undefined; zero is as good as any
     }},
};

// A caller that copies kMaxImportArguments words for any import therefore always has enough for
// it.
static_assert(std::all_of(std::begin(kImports), std::end(kImports),
                          [](const HostImport& i) { return i.argumentCount <= kMaxImportArguments; }));

// Only names of equal length can match, since std::equal is given both ends: "kernel32.dll"
// matches "KERNEL32.dll", but "KERNEL32" does not.
bool SameModule(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

const HostImport* FindHostImport(std::string_view module, std::string_view function) {
    auto it = std::find_if(std::begin(kImports), std::end(kImports), [&](const HostImport& i) {
        // Function names must match exactly, case included, and the first matching entry wins.
        return SameModule(i.module, module) && i.function == function;
    });
    return it != std::end(kImports) ? it : nullptr;
}

}  // namespace orvo::emu
