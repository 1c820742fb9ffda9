// The gdb command `orvo` prints while it waits for gdb: the one that loads
// the debug image belonging to the DLL that runs. A .dbg belongs to a DLL
// when both carry the same build id (the link's, in the debug directory);
// only the .dbg beside the DLL, of the same name, is looked at.
#pragma once

#include <string>

namespace orvo {

// "gdb -ex 'set architecture i386' -ex 'file DBG' -ex 'target remote WHERE'"
// when the .dbg beside dll matches it; otherwise a sentence saying why none
// is given, and the command without symbols.
std::string GdbCommandFor(const std::string& dll, const std::string& where);
// The command for a program, whose symbols are in the program file itself.
std::string GdbCommandForProgram(const std::string& program, const std::string& where);

}  // namespace orvo
