// What the remote protocol asks of the program it debugs, apart from how
// that program runs: threads, registers in gdb's i386 numbering, memory, and
// the places to stop at. Every call is made while the target is stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::gdb {

// A Z/z packet's type: 0 software breakpoint, 1 hardware breakpoint, 2 write,
// 3 read and 4 access watchpoint.
enum class StopPoint { Software = 0, Hardware = 1, Write = 2, Read = 3, Access = 4 };

class DebugTarget {
public:
    virtual ~DebugTarget() = default;

    // The threads alive, each a positive id.
    virtual std::vector<int> Threads() const = 0;
    // A short description of a thread for `info threads`.
    virtual std::string ThreadName(int thread) const = 0;

    // regno below kI386RegisterCount; bytes as kI386Registers says. False when
    // the register cannot be read or written.
    virtual bool ReadRegister(int thread, int regno, uint8_t* out) = 0;
    virtual bool WriteRegister(int thread, int regno, const uint8_t* in) = 0;

    // The thread's view of memory. False, with nothing done, when any byte of
    // the range cannot be reached so.
    virtual bool ReadMemory(int thread, uint32_t address, uint8_t* out, uint32_t bytes) = 0;
    virtual bool WriteMemory(int thread, uint32_t address, const uint8_t* in, uint32_t bytes) = 0;

    // False when it cannot be placed (or was not there to remove).
    virtual bool InsertStopPoint(StopPoint type, uint32_t address, uint32_t length) = 0;
    virtual bool RemoveStopPoint(StopPoint type, uint32_t address, uint32_t length) = 0;

    // A `monitor` command (qRcmd) as typed after the word; what it prints,
    // each line ending in a newline.
    virtual std::string Monitor(std::string_view command) = 0;
};

}  // namespace orvo::gdb
