// A gdb remote stub for the DLL under the CPU emulator. It listens on the
// address given, and at the first guest instruction of the run waits for gdb
// and stops there. Each emulated process is a gdb thread (ids from 1, in the
// order the processes start, never reused); one process runs at a time, and
// a stop is in whichever runs. Between callbacks no guest code runs: a
// continue or a step goes on at the next guest instruction executed, in the
// next callback.
//
// Breakpoints and watchpoints are emulator hooks, not patched code, so the
// guest's bytes never change. A watchpoint stops after the instruction that
// made the access, as the processor's debug registers do; on the register
// window it is the driver's access to the board's register that fires it.
// gdb reads the register window as the board's registers stand, without a
// bus cycle (the run's register trace stays the same), and may not write it.
// Hooks are placed only where something is set (see Rehook), none once gdb
// has gone, and Ctrl-C is looked for by the processor's watchdog: a run
// with nothing set goes as fast as one without a debugger.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emu/guest_cpu.h"
#include "gdb/debug_target.h"
#include "gdb/listen_address.h"
#include "gdb/packet_framing.h"
#include "gdb/remote_session.h"
#include "gdb/tcp_transport.h"

namespace orvo::emu {

class GdbStub : public GuestDebugger, private gdb::DebugTarget {
public:
    // Listens now; throws std::runtime_error when it cannot.
    explicit GdbStub(const gdb::ListenAddress& address);
    ~GdbStub() override;
    GdbStub(const GdbStub&) = delete;
    GdbStub& operator=(const GdbStub&) = delete;

    // Where gdb connects, with the port chosen when 0 was asked for.
    const gdb::ListenAddress& Address() const { return listener_->Address(); }

    // The run ended with this exit status: gdb is told and let go.
    void Exited(int status);

    // The run is about to make a request: place names it ("tour.scene:12:
    // blt primary ..." or "op 7 (...)"), number is its line in the scene or
    // its operation in the stress sequence. `monitor stop-at NUMBER` stops
    // at the first driver instruction from that request on.
    void Entering(const std::string& place, uint32_t number);
    // How `monitor regs` shows a register's value ("XY_DST = (12, 40)");
    // without one, by name and in hex.
    using RegisterDecoder = std::function<std::string(uint32_t offset, uint32_t value)>;
    void SetRegisterDecoder(RegisterDecoder decode) { decode_ = std::move(decode); }

    void Started(GuestCpu& cpu) override;
    bool Ended(GuestCpu& cpu) override;
    void Faulted(GuestCpu& cpu, const GuestFault& fault) override;
    void RegisterAccessed(GuestCpu& cpu, uint32_t offset, bool write) override;
    bool InputWaiting() override;
    bool Interrupted(GuestCpu& cpu) override;

    struct Process;
    struct Hooks;

private:
    enum class Mode {
        Waiting,   // gdb has not connected yet
        Running,   // until a stop point, a fault or an interrupt
        Stepping,  // until the next instruction
        Gone,      // gdb detached or disconnected: the run goes on alone
    };

    bool Everywhere() const;
    void Rehook(Process& process);
    void RehookAll();
    void Instruction(Process& process, uint32_t eip);
    void Accessed(bool write, uint32_t address, uint32_t size);
    // Holds the guest and serves gdb until it lets the guest run again.
    void Stop(Process& process, gdb::StopEvent event);
    bool Send(const std::string& payload);
    bool Serve(Process& process);
    bool InterruptAsked();
    void Disconnect();
    Process* Find(int thread) const;

    // gdb::DebugTarget
    std::vector<int> Threads() const override;
    std::string ThreadName(int thread) const override;
    bool ReadRegister(int thread, int regno, uint8_t* out) override;
    bool WriteRegister(int thread, int regno, const uint8_t* in) override;
    bool ReadMemory(int thread, uint32_t address, uint8_t* out, uint32_t bytes) override;
    bool WriteMemory(int thread, uint32_t address, const uint8_t* in, uint32_t bytes) override;
    bool InsertStopPoint(gdb::StopPoint type, uint32_t address, uint32_t length) override;
    bool RemoveStopPoint(gdb::StopPoint type, uint32_t address, uint32_t length) override;
    std::string Monitor(std::string_view command) override;
    std::string Where() const;
    std::string Registers(Process* process) const;

    std::unique_ptr<gdb::TcpListener> listener_;
    std::unique_ptr<gdb::TcpConnection> connection_;
    gdb::PacketReader reader_;
    std::vector<gdb::FrameEvent> events_;  // read, not yet handled
    std::string lastReply_;                // framed, for a resend
    gdb::RemoteSession session_;
    Mode mode_ = Mode::Waiting;
    std::vector<std::unique_ptr<Process>> processes_;
    int nextThread_ = 1;
    struct Breakpoint {
        gdb::StopPoint type;
        uint32_t address;
    };
    std::vector<Breakpoint> breakpoints_;
    struct Watch {
        gdb::StopPoint type;
        uint32_t address;
        uint32_t length;
    };
    std::vector<Watch> watches_;
    bool stopPointsChanged_ = false;          // since the hooks were placed
    std::string place_;                       // of the request the run makes
    std::optional<uint32_t> stopAt_;          // monitor stop-at's line or operation
    bool armed_ = false;                      // stop at the next driver instruction
    RegisterDecoder decode_;
    std::optional<gdb::StopEvent> watchHit_;  // reported at the next instruction
    // Held to replace connection_ or to look at it from the watchdog's thread.
    std::mutex connectionLock_;
};

}  // namespace orvo::emu
