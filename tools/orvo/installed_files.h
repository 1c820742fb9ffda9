// Where orvo finds its DLL and example scenes. The program the build made,
// run where the build left it, uses the DLL the build made; an installed
// program uses only what `cmake --install` laid out beside it:
// PREFIX/bin/orvo, PREFIX/lib/orvo/OrvoDD32.dll and PREFIX/share/orvo/scenes/.
#pragma once

#include <filesystem>
#include <string>

namespace orvo {

// PREFIX/relative for the running program when that file exists, else empty.
std::filesystem::path InstalledFile(const std::filesystem::path& relative);
// Where PREFIX/relative would be for the running program, whether or not it
// exists; empty when the program cannot tell where it runs from.
std::filesystem::path InstalledPlace(const std::filesystem::path& relative);

// The DLL this program runs with --driver dll: the build's for the program
// in the build tree, else the one installed beside the program. Throws
// naming the file when there is none.
std::string DllPath();

}  // namespace orvo
