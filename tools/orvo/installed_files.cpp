#include "tools/orvo/installed_files.h"

#include <system_error>

#include "emu/emulated_driver.h"

namespace orvo {

std::filesystem::path InstalledFile(const std::filesystem::path& relative) {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    std::filesystem::path file = program.parent_path().parent_path() / relative;
    return std::filesystem::is_regular_file(file, error) ? file : std::filesystem::path();
}

std::string DllPath() {
    std::filesystem::path installed = InstalledFile("lib/orvo/OrvoDD32.dll");
    return installed.empty() ? emu::BuiltDllPath() : installed.string();
}

}  // namespace orvo
