// One gdb connection's commands, apart from the transport and from how the
// target runs: each packet gdb sends is parsed and answered against a
// DebugTarget, and a command that lets the target run is handed back as an
// action for the caller to carry out. Malformed packets are answered with an
// error; packets this stub does not know with the empty reply gdb expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gdb/debug_target.h"

namespace orvo::gdb {

// gdb's own signal numbers, which the protocol uses whatever the host.
enum class Signal { Interrupt = 2, Illegal = 4, Trap = 5, Segv = 11 };

// Why the target stopped (or ended), for a stop reply.
struct StopEvent {
    enum class Kind {
        Signal,      // a stop with a signal
        Breakpoint,  // a Z0 or Z1 stop point reached: a trap
        Watchpoint,  // a Z2, Z3 or Z4 stop point's access done: a trap
        Exited,      // the run ended with status
    };
    Kind kind = Kind::Signal;
    Signal signal = Signal::Trap;
    int thread = 1;
    StopPoint point = StopPoint::Software;  // Breakpoint, Watchpoint
    uint32_t dataAddress = 0;               // Watchpoint
    int status = 0;                         // Exited
};

std::string StopReply(const StopEvent& event);

class RemoteSession {
public:
    enum class Action {
        None,      // send the reply, read the next packet
        Continue,  // send nothing now: run until the next stop
        Step,      // send nothing now: run one instruction of the thread stepped
        Detach,    // send the reply, let the target run on without the debugger
        Kill,      // send nothing: end the run
    };
    struct Answer {
        std::string reply;
        Action action = Action::None;
        bool hasReply = true;
    };

    explicit RemoteSession(DebugTarget& target) : target_(target) {}

    // The target stopped: '?' answers with this, and the stopped thread
    // becomes the one registers and memory are read from.
    void Stopped(const StopEvent& event);
    Answer Handle(std::string_view packet);

    // The thread whose registers and memory gdb looks at now.
    int CurrentThread() const { return registerThread_; }

private:
    std::string ReadRegisters();
    std::string WriteRegisters(std::string_view hex);
    std::string ReadOneRegister(std::string_view args);
    std::string WriteOneRegister(std::string_view args);
    std::string ReadMemory(std::string_view args);
    std::string WriteMemory(std::string_view args, bool binary);
    std::string StopPointPacket(std::string_view args, bool insert);
    Answer Resume(char command, std::string_view args);
    Answer ContinueOrStep(std::string_view actions);
    std::string Query(std::string_view packet);
    std::string SetThread(std::string_view args);
    bool Alive(int thread) const;

    DebugTarget& target_;
    StopEvent last_;
    int registerThread_ = 1;
};

}  // namespace orvo::gdb
