// What the debug information of a DLL says about its code: the source line
// of every byte of its code sections and its functions, read through BFD
// (binutils' library, which reads DWARF from PE images) from the image with
// debug information the build made beside the DLL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emu/pe_image.h"

namespace orvo::coverage {

// A line of a source file, the file by its index in DebugLines::Files().
struct SourceLine {
    uint32_t file = 0;
    uint32_t line = 0;  // 0: the byte has no line
    bool operator==(const SourceLine&) const = default;
};

struct Function {
    std::string name;  // as the linker has it, without PE's decoration: "_Z3Bltj", "DriverInit"
    uint32_t rva = 0;  // of its first instruction
    SourceLine start;  // where its code starts, in its own file (not in a function inlined there)
    // The lines of its own code in that file, ascending: where link-time
    // optimisation inlined it into its callers, those copies run these lines.
    std::vector<uint32_t> lines;
};

class DebugLines {
public:
    // Reads debugPath, which must hold the very code of the DLL that ran and
    // a DWARF line table for it. Throws std::runtime_error naming the file
    // and what is wrong.
    static DebugLines Read(const std::string& debugPath, const emu::PeImage& ran);

    // Source files by index: absolute, as the compiler named them, normalised.
    const std::vector<std::string>& Files() const { return files_; }
    // The line of the code byte at rva; line 0 where the table has none.
    SourceLine At(uint32_t rva) const;
    // Every function of the symbol table whose code has a line, by address.
    const std::vector<Function>& Functions() const { return functions_; }
    // The code sections: each [rva, rva + bytes).
    struct Code {
        uint32_t rva;
        std::vector<SourceLine> lines;  // one a byte
    };
    const std::vector<Code>& CodeSections() const { return code_; }

private:
    std::vector<std::string> files_;
    std::vector<Code> code_;
    std::vector<Function> functions_;
};

// The image with debug information for the DLL at dllPath: NAME.dbg beside
// NAME.dll where there is one, else the DLL itself (a build not stripped).
std::string DebugImageFor(const std::string& dllPath);

}  // namespace orvo::coverage
