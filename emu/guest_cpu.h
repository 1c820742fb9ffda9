// One emulated i386 processor with one process's address space. The
// simulated machine's system, record and video memory are mapped in place
// (the guest and the host share the same bytes), the register window is
// device memory served by the board, and the import stubs call the host.
// Guest functions are called with the stdcall convention.
//
// Nothing thrown on the host side (a board hang, a stand-in's error) unwinds
// through the emulator's C frames: it is caught in the callback, the
// emulation is stopped, and it is thrown again once the emulator has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emu/block_coverage.h"
#include "emu/host_imports.h"
#include "standins/host_system.h"

struct uc_struct;

namespace orvo::emu {

class GuestCpu;
class GuestFault;

// A debugger attached to the processors of a run (emu/gdb_stub.h). It puts
// its own hooks into a processor only where it has something to stop at, and
// tells the processor (Retranslate) whenever it changes them; a processor
// without hooks runs as fast as one without a debugger.
class GuestDebugger {
public:
    virtual ~GuestDebugger() = default;
    // A processor whose memory is all mapped, before it runs anything; and
    // one about to go, which takes out every hook the debugger put in: true
    // when none was left to take out (the processor's engine then serves
    // later processes, as without a debugger).
    virtual void Started(GuestCpu& cpu) = 0;
    virtual bool Ended(GuestCpu& cpu) = 0;
    // The guest faulted at the instruction the fault names; called inside
    // the emulator, before the fault ends the call.
    virtual void Faulted(GuestCpu& cpu, const GuestFault& fault) = 0;
    // The guest's access to a board register reached the board (offset in
    // the register window); called inside the emulator.
    virtual void RegisterAccessed(GuestCpu& cpu, uint32_t offset, bool write) = 0;
    // Asked by the watchdog's thread while a call runs: whether the
    // debugger's client has sent something (an interrupt, perhaps). If so
    // the call is stopped between two instructions and Interrupted is
    // called on the call's thread, outside the emulator: true when the
    // debugger held the guest there. The call then goes on where it stopped.
    virtual bool InputWaiting() = 0;
    virtual bool Interrupted(GuestCpu& cpu) = 0;
};

// The guest did something a real processor would have faulted on, or broke
// the calling convention. The message names the address and the instruction.
class GuestFault : public std::runtime_error {
public:
    enum class Kind {
        Unmapped,        // read, write or jump to an address nothing is mapped at
        Protected,       // an access the page's protection forbids
        Instruction,     // an invalid instruction or an unhandled processor exception
        Privileged,      // an instruction a process at user privilege may not run
        Convention,      // ESP or a callee-saved register not as stdcall leaves them
        Stub,            // a jump into the middle of an import stub
        Runaway,         // still running when its time budget ran out
    };
    enum class Access { None, Read, Write, Fetch };

    GuestFault(Kind kind, Access access, uint32_t address, uint32_t instruction, const std::string& message)
        : std::runtime_error(message), kind(kind), access(access), address(address), instruction(instruction) {}

    Kind kind;
    Access access;
    uint32_t address;      // the address accessed
    uint32_t instruction;  // the instruction that did it
};

// Where a processor reports the blocks of the image it runs, when coverage
// is asked for: the image's code from base on, by offset.
struct CoverageSink {
    BlockCoverage* blocks = nullptr;
    uint32_t base = 0;
};

// Code the processor runs: read-only, the same bytes in every process that
// maps it at that address.
struct CodeRegion {
    uint32_t address;
    uint32_t bytes;  // page aligned
    const uint8_t* contents;
};

class GuestCpu {
public:
    // Names a guest address for messages ("FillHalInfo()+0x13"), or "".
    using Describer = std::function<std::string(uint32_t address)>;

    // stubs[i] is served at kFirstStub + i * kStubBytes. The code is mapped
    // from copies the emulator keeps with its translations: a later process
    // with the same code reuses both (see Engine in guest_cpu.cpp). With a
    // debugger too: an engine the debugger leaves with hooks in it is closed
    // instead of reused. With a coverage sink, it gets an engine with a
    // block hook (kept apart from those without one, which run as before).
    GuestCpu(HostSystem& system, std::vector<const HostImport*> stubs, const std::vector<CodeRegion>& code,
             Describer describe, GuestDebugger* debugger = nullptr, CoverageSink coverage = {});
    ~GuestCpu();
    GuestCpu(const GuestCpu&) = delete;
    GuestCpu& operator=(const GuestCpu&) = delete;

    // Maps bytes of host memory (page aligned) at a guest address, for this
    // process only; then Mapped, once the process's memory is all mapped and
    // before anything runs.
    void Map(uint32_t address, uint32_t bytes, uint8_t* host, uint32_t protection);
    void Mapped();

    // A call that has not returned after this long is stopped with a
    // Runaway fault: a guest that loops without touching the board would
    // otherwise hang its caller. The real callbacks take milliseconds at most.
    static constexpr std::chrono::microseconds kDefaultTimeBudget = std::chrono::seconds(20);
    void SetTimeBudget(std::chrono::microseconds budget);

    // Calls the stdcall function at address with the stack growing down from
    // stackTop, runs it until it returns and gives its EAX.
    uint32_t CallStdcall(uint32_t address, std::initializer_list<uint32_t> arguments, uint32_t stackTop);

    // A program's calls into the host: the emulation stops at a host-call
    // slot (guest_layout.h; the code must include the range), and handler
    // serves it outside the emulator with the processor as the call left
    // it. It sets EAX, ESP and EIP as the host function returns, and may
    // call CallGuest. What it throws ends the call that runs, and every
    // call it is nested in.
    using HostCallHandler = std::function<void(uint32_t slot)>;
    void ServeHostCalls(HostCallHandler handler) { hostCalls_ = std::move(handler); }
    // Calls the function at address with the arguments pushed below
    // stackTop and runs it until it returns, serving host calls, and gives
    // its EAX. stdcall: the callee removes its arguments; cdecl: the caller
    // does. Called from a host call, it saves the processor's state first
    // and restores it after, so the guest that made the host call resumes
    // as it was. Faults end it as they end CallStdcall; the time budget
    // counts each stretch of guest code between two host calls.
    uint32_t CallGuest(uint32_t address, std::span<const uint32_t> arguments, uint32_t stackTop, bool stdcall);
    // How deep host and guest calls nest now: 0 outside CallGuest.
    uint32_t Depth() const { return depth_; }
    // Points FS at a program's thread block (one page).
    void SetThreadBlock(uint32_t base);
    uint32_t Register(int id) const;
    void SetRegister(int id, uint32_t value);

    // This process's view of memory, the one accessor for whatever reaches
    // guest memory from outside the guest (the stubs' arguments, the
    // debugger, the tests): only what the process maps, never the
    // emulator's own structures (its tables, its descriptors) nor the
    // register window. Throws for a range the process does not map whole.
    // The host may write where the guest may only read (code, as a loader
    // does); Maps says what the guest itself may do.
    void Read(uint32_t address, void* out, uint32_t bytes) const;
    void Write(uint32_t address, const void* in, uint32_t bytes);
    bool Maps(uint32_t address, uint32_t bytes, bool writable) const;

    // Where the import stubs' calls go: the system itself unless another
    // platform that passes them on to it is set (null sets the system again).
    void RouteImports(host::Platform* platform) { imports_ = platform != nullptr ? platform : &system_; }

    // For the debugger: the emulator itself, to hook and to read and write
    // registers in; the board behind the register window; a stop of the time
    // budget's clock while the guest is held in the debugger; and an end of
    // the call that runs, with the error the call then throws.
    uc_struct* Unicorn() const { return uc_; }
    // The application this process serves, as the debugger names its thread;
    // empty when none was given.
    const std::string& Application() const { return application_; }
    // The function the call that runs was made to, or 0 between calls; an
    // address named as messages name it ("0x10003830 (Blt)").
    uint32_t Called() const { return called_; }
    std::string Named(uint32_t address) const { return Where(address); }
    void SetApplication(const std::string& name) { application_ = name; }
    sim::Machine& Machine() const { return system_.Machine(); }
    void PauseBudget();
    void ResumeBudget();
    void Abandon(std::exception_ptr error) { Stop(std::move(error)); }
    // The debugger changed its hooks: what the emulator translated with the
    // old ones goes before the next guest instruction runs. Called inside
    // the emulator (from a hook, before the instruction it is called for),
    // the emulation stops there and goes on at that instruction, which then
    // runs without its hooks being called again.
    void Retranslate();
    // Where the emulation went on after a Retranslate or an interrupt, until
    // the first hook the debugger is called from after it takes it.
    std::optional<uint32_t> TakeResumedAt() { return std::exchange(resumedAt_, std::nullopt); }

private:
    struct Hooks;  // the emulator's callbacks, with its own types
    friend struct Hooks;

public:
    struct Engine;  // defined and pooled in guest_cpu.cpp

private:
    std::string application_;
    struct Mapping {
        uint32_t address;
        uint32_t bytes;
        uint8_t* host;
        uint32_t protection;
        bool operator==(const Mapping&) const = default;
    };

    static std::unique_ptr<Engine> OpenEngine(const std::vector<CodeRegion>& code, bool covers);
    void Release(bool hooksClean);
    bool ForgetStanding();
    void ServeStub(uint32_t address);
    void NoteHostCall(uint32_t address);
    uint32_t PushCall(std::span<const uint32_t> arguments, uint32_t stackTop);
    void StartRun();
    void CheckPreserved(uint32_t address, const char* convention) const;
    int RunGuest(uint32_t from);  // the emulator's uc_err
    void Settle();
    void ThrowFault();
    bool NoteBadAccess(int type, uint32_t address, int size);
    void NoteException(uint32_t number);
    void NoteSystemCall();
    void NotePort(bool in, uint32_t port, int size);
    void FindPortInstruction();
    std::string InstructionAt(uint32_t address) const;
    static const char* EmulatorsOwn(uint32_t address);
    std::string AccessMessage(GuestFault::Kind kind, GuestFault::Access access, uint32_t address, int size,
                              uint32_t instruction) const;
    std::string JumpMessage(GuestFault::Kind kind, uint32_t address) const;
    bool MapFaultPage(uint32_t address);
    void ForgetFaultPages();
    bool NoteRegisterAccess(uint32_t offset, bool write);
    bool WideAccess();
    uint32_t X87Pointer(int id) const;
    int Emulate(uint32_t address);
    void ForgetTranslations();  // the emulator's uc_err
    uint32_t ReadRegisterWindow(uint32_t offset, unsigned size);
    void WriteRegisterWindow(uint32_t offset, unsigned size, uint32_t value);
    void Stop(std::exception_ptr error);
    std::string Where(uint32_t address) const;
    void Watch();

    HostSystem& system_;
    host::Platform* imports_ = &system_;
    std::vector<const HostImport*> stubs_;
    HostCallHandler hostCalls_;
    std::optional<uint32_t> pendingSlot_;  // the host call the emulation stopped at
    uint32_t depth_ = 0;
    Describer describe_;
    GuestDebugger* debugger_;
    CoverageSink coverage_;
    std::unique_ptr<Engine> engine_;
    uc_struct* uc_ = nullptr;
    std::vector<Mapping> mapped_;  // this process's memory
    // The watchdog: a thread that stops a call running past its budget. The
    // emulator's own timeout starts a thread for every call, which costs
    // more than many a callback; this one is started once and looks in a few
    // times a second.
    std::mutex watch_;
    std::condition_variable wake_;
    std::chrono::microseconds timeBudget_ = kDefaultTimeBudget;
    std::optional<std::chrono::steady_clock::time_point> callStart_;  // set while a call runs
    std::optional<std::chrono::steady_clock::time_point> pausedAt_;   // set while held in the debugger
    bool timedOut_ = false;
    bool interrupted_ = false;  // the debugger has input waiting
    bool closing_ = false;
    std::thread watchdog_;
    // Set inside a callback; examined once the emulator has returned.
    std::exception_ptr hostError_;
    std::optional<GuestFault> fault_;
    int faultSize_ = 0;                // bytes of the access fault_ names
    bool exceptionTaken_ = false;      // the processor must be reset before it runs again
    std::vector<uint32_t> faultPages_;  // blank pages mapped to take a fault to the paging unit
    struct PortAccess {
        bool in;
        uint32_t port;
        int size;
    };
    std::optional<PortAccess> port_;  // the port instruction fault_ names, not yet found exactly
    struct RegisterAccess {
        uint32_t offset;
        bool write;
    };
    struct WideSuspect {
        uint32_t offset;     // of the pair's first register
        bool write;
        uint32_t fipBefore;  // the x87 unit's last instruction and its data before the pair
        uint32_t fdpBefore;
    };
    std::optional<RegisterAccess> lastAccess_;  // this call's last register access
    std::optional<WideSuspect> wide_;
    bool stopping_ = false;
    bool started_ = false;  // the debugger was told of this processor
    uint32_t called_ = 0;
    bool emulating_ = false;      // inside the emulator
    bool retranslate_ = false;    // the debugger's hooks changed since the last translations
    bool hooksLingered_ = false;  // changed while idle: the emulator holds removed ones until a run ends
    std::optional<uint32_t> resumedAt_;
};

}  // namespace orvo::emu
