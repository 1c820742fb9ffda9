// A Win32 program's process on the simulated machine: the program's image
// loaded at the base it prefers (relocated where it must move), its imports
// bound to host modules (winapi/host_module.h), its thread block reached
// through FS, its stack, heaps and TLS, all in one emulated address space
// that also maps the machine's system, record and video memory in place
// (so the address a surface's Lock gives is one the program may write).
// The program's code runs at user privilege; host functions run on the host
// and may call back into the guest (a window procedure from
// DispatchMessageA) to any depth.
//
// Time is the board's simulated clock: reading it, waiting, sleeping and
// timers move it on, never the wall clock, so a run gives the same output
// every time.
//
// Everything the program hands the host (strings, pointers, structures) is
// read and written through the checked accessors below, which throw for an
// address range the process does not map.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "emu/guest_cpu.h"
#include "emu/line_table.h"
#include "emu/pe_image.h"
#include "standins/host_system.h"
#include "winapi/host_module.h"
#include "winapi/module_registry.h"

namespace orvo {
class DirectDraw;
}

namespace orvo::winapi {

// A key pressed or released at a simulated time (`--keys FILE`).
struct KeyEvent {
    uint64_t milliseconds = 0;
    bool down = true;
    uint32_t virtualKey = 0;
};

struct ProcessOptions {
    std::string program;                 // the .exe file
    std::vector<std::string> arguments;  // after the program's name
    // The machine the program runs on; required.
    HostSystem* system = nullptr;
    // The run's DirectDraw, for a module that offers it to the program
    // (ddraw.dll); null when the run has none.
    DirectDraw* directDraw = nullptr;
    ModuleRegistry modules = ModuleRegistry::Standard();
    // Simulated seconds the program may run before it is stopped.
    double timeLimitSeconds = 600;
    std::vector<KeyEvent> keys;
    // Where the program's standard output and error go (file descriptors 1
    // and 2), and OutputDebugStringA's text.
    std::function<void(int stream, std::string_view text)> output;
    std::function<void(std::string_view text)> debugOutput;
    emu::GuestDebugger* debugger = nullptr;
    // Wall-clock time a stretch of guest code may run without calling the
    // system before it is taken for a hang.
    std::chrono::microseconds stretchBudget = std::chrono::seconds(60);
};

// How a run ended other than by the program's own exit: a fault, a missing
// import called, the time limit. The message says which and where.
class ProgramError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown through the host and guest frames by ExitProcess and exit; Run
// catches it.
struct ProcessExit {
    uint32_t status;
};

class Process {
public:
    explicit Process(ProcessOptions options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Runs the program to its end: TLS callbacks, the entry point, and the
    // exit handlers. Gives its exit status; throws ProgramError.
    uint32_t Run();

    // --- For host modules ---

    // State a module keeps for this process, made on first use.
    template <typename T>
    T& Get() {
        auto& slot = states_[std::type_index(typeid(T))];
        if (!slot) slot = std::shared_ptr<void>(std::make_shared<T>());
        return *static_cast<T*>(slot.get());
    }

    // A guest address that calls the host function (one slot per function;
    // the same address every time it is asked for). name is for messages.
    uint32_t CodeAddress(const HostFunction& function, std::string_view name = {});
    template <auto F>
    uint32_t StdcallAddress(std::string_view name = {}) {
        static constexpr HostFunction kFunction = Stdcall<F>();
        return CodeAddress(kFunction, name);
    }
    // Calls guest code at address with the arguments, from a host function
    // (a window procedure, a comparison function, a callback), and gives its
    // EAX.
    uint32_t CallGuest(uint32_t address, std::span<const uint32_t> arguments, Convention convention = Convention::Stdcall);
    uint32_t CallGuest(uint32_t address, std::initializer_list<uint32_t> arguments,
                       Convention convention = Convention::Stdcall) {
        return CallGuest(address, std::span<const uint32_t>(arguments.begin(), arguments.size()), convention);
    }

    // Checked guest memory.
    void Read(uint32_t address, void* out, uint32_t bytes) const;
    void Write(uint32_t address, const void* in, uint32_t bytes);
    bool Maps(uint32_t address, uint32_t bytes, bool writable = false) const;
    template <typename T>
    T Read(uint32_t address) const {
        T value;
        Read(address, &value, sizeof value);
        return value;
    }
    template <typename T>
    void Write(uint32_t address, const T& value) {
        Write(address, &value, sizeof value);
    }
    // A NUL-terminated string of at most maxBytes before its NUL; throws
    // when it runs off mapped memory or past the limit.
    std::string ReadString(uint32_t address, uint32_t maxBytes = 1u << 16) const;

    // Guest memory the process owns for the host's data (a module's
    // records, a COM object and its vtable): zeroed, never freed before the
    // process ends. Throws when none is left.
    uint32_t NewData(uint32_t bytes, uint32_t alignment = 8);
    uint32_t NewString(std::string_view text);  // with its NUL
    // The process heap (HeapAlloc, malloc): 0 when none is left.
    uint32_t Allocate(uint32_t bytes);
    bool Free(uint32_t address);
    uint32_t BlockSize(uint32_t address) const;  // 0 for no live block
    // Page-granular memory (VirtualAlloc): 0 when none is left.
    uint32_t AllocatePages(uint32_t bytes);
    bool FreePages(uint32_t address);

    // The machine, and the run's DirectDraw (null when it has none).
    HostSystem& System() const { return *options_.system; }
    DirectDraw* Display() const { return options_.directDraw; }
    const ProcessOptions& Options() const { return options_; }
    uint32_t ImageBase() const { return imageBase_; }
    const emu::PeImage& Image() const { return *image_; }
    const std::string& CommandLine() const { return commandLine_; }
    emu::GuestCpu& Cpu() const { return *cpu_; }

    // Simulated time in milliseconds since the process started, and in
    // board ticks.
    uint64_t Milliseconds() const;
    uint64_t Ticks() const;
    static constexpr uint64_t kTicksPerSecond = 10'000'000;
    // Lets simulated time pass up to the tick given (never back). Throws
    // ProgramError when that is past the time limit.
    void WaitUntilTick(uint64_t tick);
    // A read of the clock lets a little time pass, so that a program
    // spinning on it moves on.
    void ClockRead();

    // The program's standard output and error, and the debugger's.
    void Output(int stream, std::string_view text);
    void DebugOutput(std::string_view text);

    // The last-error value of the thread block.
    void SetLastError(uint32_t value);
    uint32_t LastError() const;

    // Ends the process with this status (ExitProcess): runs the TLS
    // callbacks' detach, then unwinds every host and guest frame.
    [[noreturn]] void Exit(uint32_t status);

    // The address where an export of a host module lies in this process
    // (a host-call slot, or the data), or 0 when the module lacks it. The
    // module is named as a program names it.
    uint32_t ExportAddress(std::string_view module, std::string_view function);

    // "0x00401234 (main+0x12 in prog.exe)": an address as messages name it;
    // Symbol gives the part in brackets, or "".
    std::string Describe(uint32_t address) const;
    std::string Symbol(uint32_t address) const;
    // A return address as messages name the call that left it.
    std::string Caller(uint32_t returnAddress) const;

private:
    struct Memory;
    struct Slot {
        const HostFunction* function = nullptr;
        std::string name;  // "KERNEL32.dll!GetTickCount"
        bool missing = false;
    };

    void Load();
    void Map(uint32_t address, uint32_t bytes, uint32_t protection);
    void BindImports();
    void SetUpThread();
    void SetUpTls(std::vector<uint8_t>& laidOut);
    void RunTlsCallbacks(uint32_t reason);
    uint32_t SlotFor(const HostFunction* function, std::string name, bool missing);
    void ServeHostCall(uint32_t slot);
    void PushFloat(long double value);
    std::string Symbol(uint32_t address, uint32_t lineOf) const;
    uint32_t StackTop() const;

    ProcessOptions options_;
    std::unique_ptr<emu::PeImage> image_;
    std::unique_ptr<emu::LineTable> lines_;
    uint32_t imageBase_ = 0;
    uint32_t stackBytes_ = 0;
    std::string commandLine_;
    std::unique_ptr<Memory> memory_;
    std::unique_ptr<emu::GuestCpu> cpu_;
    std::vector<Slot> slots_;
    std::map<const HostFunction*, uint32_t> slotOf_;
    std::map<std::string, uint32_t> dataOf_;  // "module!name" -> address
    std::map<std::type_index, std::shared_ptr<void>> states_;
    struct TlsTemplate {
        uint32_t templateRva;
        uint32_t templateBytes;
        uint32_t zeroFill;
        uint32_t indexRva;
    };
    std::optional<TlsTemplate> pendingTls_;
    std::vector<uint32_t> tlsCallbacks_;
    uint64_t startTick_ = 0;
    uint64_t limitTick_ = 0;
    bool exiting_ = false;
};

}  // namespace orvo::winapi
