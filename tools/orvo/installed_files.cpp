/*
 * Finds orvo's files from the running program's own path, read through /proc/self/exe, taking
 * PREFIX as two levels above the executable. DllPath picks the build's DLL when the running
 * program is the very file the build produced, else the installed one, and throws when neither is
 * there.
 */
#include "tools/orvo/installed_files.h"

#include <stdexcept>
#include <system_error>

#include "emu/emulated_driver.h"

namespace orvo {
namespace {

std::filesystem::path RunningProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Any failure to read the link gives an empty path, which every caller here takes as "place
    // unknown".
    return error ? std::filesystem::path() : program;
}

// The program as the build made it, where the build left it.
bool InBuildTree() {
    std::error_code error;
    std::filesystem::path program = RunningProgram();
    // equivalent compares the files themselves, so another spelling of the built path still
    // counts; an error, such as a missing built file, makes it false.
    return !program.empty() && std::filesystem::equivalent(program, ORVO_BUILT_PROGRAM, error);
}

constexpr const char* kInstalledDll = "lib/orvo/OrvoDD32.dll";

}  // namespace

std::filesystem::path InstalledPlace(const std::filesystem::path& relative) {
    std::filesystem::path program = RunningProgram();
    if (program.empty()) return {};
    // PREFIX/bin/orvo gives PREFIX/relative: the first parent_path drops the file name, the second
    // drops bin.
    return program.parent_path().parent_path() / relative;
}

std::filesystem::path InstalledFile(const std::filesystem::path& relative) {
    std::filesystem::path file = InstalledPlace(relative);
    std::error_code error;
    return !file.empty() && std::filesystem::is_regular_file(file, error) ? file : std::filesystem::path();
}

std::string DllPath() {
    if (InBuildTree()) {
        if (emu::BuiltDllPath().empty()) throw std::runtime_error("this build made no DLL to run");
        return emu::BuiltDllPath();
    }
    std::filesystem::path installed = InstalledFile(kInstalledDll);
    if (installed.empty())
        throw std::runtime_error("there is no DLL to run: an installed orvo runs the one installed beside it, " +
                                 InstalledPlace(kInstalledDll).string() + ", and that is missing");
    return installed.string();
}

}  // namespace orvo
