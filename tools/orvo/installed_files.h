// Where an installed orvo finds what was installed beside it: the tree
// `cmake --install` lays out, PREFIX/bin/orvo, PREFIX/lib/orvo/OrvoDD32.dll
// and PREFIX/share/orvo/scenes/.
#pragma once

#include <filesystem>
#include <string>

namespace orvo {

// PREFIX/relative for the running program when that file exists, else empty.
std::filesystem::path InstalledFile(const std::filesystem::path& relative);

// The DLL installed beside the program, or else the one this build made.
std::string DllPath();

}  // namespace orvo
