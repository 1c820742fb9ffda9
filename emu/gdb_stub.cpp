#include "emu/gdb_stub.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "emu/guest_layout.h"
#include "gdb/i386_registers.h"
#include "sim/memory_map.h"
#include "sim/register_map.h"

namespace orvo::emu {
namespace {

// gdb's i386 registers (gdb/i386_registers.h) as the emulator names them.
constexpr int kUnicornRegisters[] = {
    UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX,  UC_X86_REG_EBX,   UC_X86_REG_ESP, UC_X86_REG_EBP,
    UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EIP,  UC_X86_REG_EFLAGS, UC_X86_REG_CS, UC_X86_REG_SS,
    UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_FS,   UC_X86_REG_GS,    UC_X86_REG_FP0, UC_X86_REG_FP1,
    UC_X86_REG_FP2, UC_X86_REG_FP3, UC_X86_REG_FP4,  UC_X86_REG_FP5,   UC_X86_REG_FP6, UC_X86_REG_FP7,
    UC_X86_REG_FPCW, UC_X86_REG_FPSW, UC_X86_REG_FPTAG, UC_X86_REG_FCS, UC_X86_REG_FIP, UC_X86_REG_FDS,
    UC_X86_REG_FDP, UC_X86_REG_FOP,
};
static_assert(std::size(kUnicornRegisters) == gdb::kI386RegisterCount);
// gdb may change the general registers, EIP and EFLAGS; the segment
// registers and the x87 unit it may only write back as they are.
constexpr int kWritableRegisters = 10;
constexpr int kFlagsRegister = 9;
// Of EFLAGS, only what user code may change itself: the arithmetic flags,
// the trap and direction flags. The interrupt flag, the I/O privilege level
// and the virtual-8086 mode stay as the processor has them.
constexpr uint32_t kUserFlags = 0x0001 | 0x0004 | 0x0010 | 0x0040 | 0x0080 | 0x0100 | 0x0400 | 0x0800;
static_assert(kUnicornRegisters[kFlagsRegister] == UC_X86_REG_EFLAGS);

// A look for Ctrl-C reads at most this much input, and keeps this many
// events other than interrupts.
constexpr uint64_t kMostReadPerLook = 64ull << 20;
constexpr size_t kKeptWhileRunning = 64;

}  // namespace

struct GdbStub::Process {
    GdbStub* stub;
    GuestCpu* cpu;
    int thread;
    uc_hook invalid = 0;         // for an invalid instruction, while gdb is there
    std::vector<uc_hook> hooks;  // on code and memory, as Rehook last placed them
};

struct GdbStub::Hooks {
    static void Code(uc_engine*, uint64_t address, uint32_t, void* process) {
        auto* p = static_cast<Process*>(process);
        p->stub->Instruction(*p, static_cast<uint32_t>(address));
    }
    static void Memory(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* process) {
        GdbStub& stub = *static_cast<Process*>(process)->stub;
        stub.Accessed(type == UC_MEM_WRITE, static_cast<uint32_t>(address), static_cast<uint32_t>(size));
    }
    // The emulator then ends the call with its invalid-instruction error, as without a debugger.
    static bool InvalidInstruction(uc_engine*, void* process) {
        auto* p = static_cast<Process*>(process);
        if (p->stub->mode_ != Mode::Gone) {
            p->stub->Stop(*p, {gdb::StopEvent::Kind::Signal, gdb::Signal::Illegal, p->thread});
        }
        return false;
    }
};

GdbStub::GdbStub(const gdb::ListenAddress& address)
    : listener_(std::make_unique<gdb::TcpListener>(address)), session_(*this) {}

GdbStub::~GdbStub() = default;

void GdbStub::Started(GuestCpu& cpu) {
    auto process = std::make_unique<Process>();
    process->stub = this;
    process->cpu = &cpu;
    process->thread = nextThread_++;
    processes_.push_back(std::move(process));
    Rehook(*processes_.back());
}

bool GdbStub::Ended(GuestCpu& cpu) {
    auto it = std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p->cpu == &cpu; });
    if (it == processes_.end()) return true;
    const bool clean = (*it)->hooks.empty();
    for (uc_hook hook : (*it)->hooks) uc_hook_del(cpu.Unicorn(), hook);
    if ((*it)->invalid != 0) uc_hook_del(cpu.Unicorn(), (*it)->invalid);
    processes_.erase(it);
    return clean;
}

// The hooks a process needs for what is set, and no more: every instruction
// while gdb waits to connect, steps or watches (a stop is reported before
// the instruction after the access), else each breakpoint's instruction; the
// memory watched outside the register window, whose watches the board's
// accesses fire (RegisterAccessed); an invalid instruction while gdb is
// there. Nothing once gdb has gone.
void GdbStub::Rehook(Process& process) {
    uc_engine* uc = process.cpu->Unicorn();
    const bool hadHooks = !process.hooks.empty();
    for (uc_hook hook : process.hooks) uc_hook_del(uc, hook);
    process.hooks.clear();
    auto add = [&](int type, void* callback, uint64_t begin, uint64_t end) {
        uc_hook hook;
        if (uc_hook_add(uc, &hook, type, callback, &process, begin, end) != UC_ERR_OK)
            throw std::runtime_error("CPU emulator: cannot hook the processor for gdb");
        return hook;
    };
    if (mode_ == Mode::Gone && process.invalid != 0) {
        uc_hook_del(uc, std::exchange(process.invalid, 0));
    } else if (mode_ != Mode::Gone && process.invalid == 0) {
        process.invalid = add(UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(Hooks::InvalidInstruction), 1, 0);
    }
    if (mode_ != Mode::Gone) {
        auto* code = reinterpret_cast<void*>(Hooks::Code);
        if (Everywhere()) {
            process.hooks.push_back(add(UC_HOOK_CODE, code, 1, 0));  // from address 1 to 0: everywhere
        } else {
            for (const Breakpoint& b : breakpoints_) process.hooks.push_back(add(UC_HOOK_CODE, code, b.address, b.address));
        }
        const uint64_t window = process.cpu->Machine().RegisterBase();
        for (const Watch& w : watches_) {
            if (w.address >= window && w.address < window + sim::kRegisterWindowBytes) continue;
            const int type = w.type == gdb::StopPoint::Write  ? UC_HOOK_MEM_WRITE
                             : w.type == gdb::StopPoint::Read ? UC_HOOK_MEM_READ
                                                              : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
            process.hooks.push_back(
                add(type, reinterpret_cast<void*>(Hooks::Memory), w.address, uint64_t{w.address} + w.length - 1));
        }
    }
    if (hadHooks || !process.hooks.empty()) process.cpu->Retranslate();
}

// Whether every instruction must pass the stub's code hook.
bool GdbStub::Everywhere() const {
    return mode_ == Mode::Waiting || mode_ == Mode::Stepping || armed_ || !watches_.empty();
}

// Called after gdb changed what is set or how the guest goes on.
void GdbStub::RehookAll() {
    for (const auto& p : processes_) Rehook(*p);
}

void GdbStub::Faulted(GuestCpu& cpu, const GuestFault&) {
    auto it = std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p->cpu == &cpu; });
    if (it == processes_.end() || mode_ == Mode::Gone) return;
    Stop(**it, {gdb::StopEvent::Kind::Signal, gdb::Signal::Segv, (*it)->thread});
}

void GdbStub::RegisterAccessed(GuestCpu& cpu, uint32_t offset, bool write) {
    if (watches_.empty()) return;
    Accessed(write, static_cast<uint32_t>(cpu.Machine().RegisterBase() + offset), 4);
}

// From the watchdog's thread: a look at the connection, nothing read.
bool GdbStub::InputWaiting() {
    std::lock_guard<std::mutex> hold(connectionLock_);
    return connection_ != nullptr && connection_->Waiting();
}

bool GdbStub::Interrupted(GuestCpu& cpu) {
    auto it = std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p->cpu == &cpu; });
    if (it == processes_.end() || mode_ == Mode::Gone) return false;
    const bool asked = InterruptAsked();
    if (mode_ == Mode::Gone) {
        // gdb went away while the guest ran: its hooks go too.
        try {
            RehookAll();
        } catch (...) {
            cpu.Abandon(std::current_exception());
        }
        return false;
    }
    if (!asked) return false;
    Stop(**it, {gdb::StopEvent::Kind::Signal, gdb::Signal::Interrupt, (*it)->thread});
    return true;
}

void GdbStub::Instruction(Process& process, uint32_t eip) {
    using Kind = gdb::StopEvent::Kind;
    // The instruction the emulation went on at after a stop was stopped at already.
    if (std::optional<uint32_t> resumed = process.cpu->TakeResumedAt(); resumed && *resumed == eip) return;
    // The sentinel a call returns to ends it; it is no code of the driver's.
    if (mode_ == Mode::Gone || eip == kReturnSentinel) return;
    if (mode_ == Mode::Waiting) {
        Stop(process, {Kind::Signal, gdb::Signal::Trap, process.thread});
        return;
    }
    // The access of the instruction before, stepped over or run through.
    if (watchHit_) {
        gdb::StopEvent event = *watchHit_;
        watchHit_.reset();
        event.thread = process.thread;
        Stop(process, event);
        return;
    }
    if (mode_ == Mode::Stepping || armed_) {
        armed_ = false;
        Stop(process, {Kind::Signal, gdb::Signal::Trap, process.thread});
        return;
    }
    for (const Breakpoint& b : breakpoints_) {
        if (b.address == eip) {
            gdb::StopEvent event{Kind::Breakpoint, gdb::Signal::Trap, process.thread};
            event.point = b.type;
            Stop(process, event);
            return;
        }
    }
}

void GdbStub::Accessed(bool write, uint32_t address, uint32_t size) {
    if (mode_ == Mode::Gone || watchHit_) return;
    for (const Watch& watch : watches_) {
        if (!(address < uint64_t{watch.address} + watch.length && watch.address < uint64_t{address} + size)) continue;
        if ((watch.type == gdb::StopPoint::Write && !write) || (watch.type == gdb::StopPoint::Read && write)) continue;
        gdb::StopEvent event{gdb::StopEvent::Kind::Watchpoint, gdb::Signal::Trap};
        event.point = watch.type;
        event.dataAddress = std::max(address, watch.address);
        // Reported before the next instruction, once this one has made its access.
        watchHit_ = event;
        return;
    }
}

void GdbStub::Stop(Process& process, gdb::StopEvent event) {
    process.cpu->PauseBudget();
    const Mode before = mode_;
    const bool everywhere = Everywhere();
    // Called inside the emulator: nothing may be thrown through it. What
    // fails here (gdb never able to connect, memory) ends the call instead.
    try {
        bool announce = true;
        if (mode_ == Mode::Waiting) {
            // gdb's first '?' is answered with this stop.
            std::unique_ptr<gdb::TcpConnection> accepted = listener_->Accept();
            std::lock_guard<std::mutex> hold(connectionLock_);
            connection_ = std::move(accepted);
            listener_.reset();
            announce = false;
        }
        session_.Stopped(event);
        bool connected = (!announce || Send(gdb::StopReply(event))) && Serve(process);
        if (!connected) Disconnect();
    } catch (...) {
        Disconnect();
        process.cpu->Abandon(std::current_exception());
    }
    // The hooks follow what gdb set and how it lets the guest go on.
    if (everywhere != Everywhere() || (before == Mode::Gone) != (mode_ == Mode::Gone) || stopPointsChanged_) {
        stopPointsChanged_ = false;
        try {
            RehookAll();
        } catch (...) {
            Disconnect();
            process.cpu->Abandon(std::current_exception());
        }
    }
    process.cpu->ResumeBudget();
}

bool GdbStub::Send(const std::string& payload) {
    lastReply_ = gdb::FramePacket(payload);
    return connection_->Send(lastReply_);
}

bool GdbStub::Serve(Process& process) {
    using Kind = gdb::FrameEvent::Kind;
    using Action = gdb::RemoteSession::Action;
    while (true) {
        while (events_.empty()) {
            std::string bytes;
            if (connection_->Receive(bytes, -1) == gdb::TcpConnection::Received::Closed) return false;
            reader_.Feed(bytes, events_);
        }
        gdb::FrameEvent event = std::move(events_.front());
        events_.erase(events_.begin());
        bool sent = true;
        switch (event.kind) {
            case Kind::Ack:
            case Kind::Interrupt: break;  // already stopped
            case Kind::Nack: sent = connection_->Send(lastReply_); break;
            case Kind::BadChecksum: sent = connection_->Send("-"); break;
            case Kind::Overlong: sent = connection_->Send("+") && Send("E01"); break;
            case Kind::Packet: {
                if (!connection_->Send("+")) return false;
                gdb::RemoteSession::Answer answer = session_.Handle(event.payload);
                if (answer.hasReply && !Send(answer.reply)) return false;
                switch (answer.action) {
                    case Action::None: break;
                    case Action::Continue: mode_ = Mode::Running; return true;
                    case Action::Step: mode_ = Mode::Stepping; return true;
                    case Action::Detach: return false;
                    case Action::Kill:
                        process.cpu->Abandon(std::make_exception_ptr(std::runtime_error("gdb killed the run")));
                        return false;
                }
                break;
            }
        }
        if (!sent) return false;
    }
}

// Everything pending is read at each look, so that an interrupt behind a
// flood of other input is acted on at once. While the guest runs gdb sends
// nothing but interrupts: of anything else only the first few events are
// kept, to be served once it stops.
bool GdbStub::InterruptAsked() {
    bool interrupt = false;
    std::vector<gdb::FrameEvent> fresh;
    for (uint64_t read = 0; read < kMostReadPerLook;) {
        std::string bytes;
        const gdb::TcpConnection::Received got = connection_->Receive(bytes, 0);
        if (got == gdb::TcpConnection::Received::Closed) {
            Disconnect();
            return false;
        }
        if (got == gdb::TcpConnection::Received::Nothing) break;
        read += bytes.size();
        reader_.Feed(bytes, fresh);
        for (gdb::FrameEvent& event : fresh) {
            if (event.kind == gdb::FrameEvent::Kind::Interrupt) {
                interrupt = true;
            } else if (events_.size() < kKeptWhileRunning) {
                events_.push_back(std::move(event));
            }
        }
        fresh.clear();
    }
    return interrupt;
}

// gdb has gone: its stop points go with it and the run goes on alone.
void GdbStub::Disconnect() {
    {
        std::lock_guard<std::mutex> hold(connectionLock_);
        mode_ = Mode::Gone;
        connection_.reset();
    }
    listener_.reset();
    watches_.clear();
    breakpoints_.clear();
    watchHit_.reset();
    events_.clear();
}

void GdbStub::Exited(int status) {
    if (connection_ == nullptr || mode_ == Mode::Gone) return;
    gdb::StopEvent event;
    event.kind = gdb::StopEvent::Kind::Exited;
    event.status = status & 0xFF;
    if (Send(gdb::StopReply(event))) {
        // Closed only once gdb has taken the reply: an acknowledgement
        // arriving at a closed socket could reset the connection before gdb
        // reads it.
        for (int waits = 0; waits < 10; ++waits) {
            std::string bytes;
            if (connection_->Receive(bytes, 100) == gdb::TcpConnection::Received::Closed) break;
            reader_.Feed(bytes, events_);
            if (std::any_of(events_.begin(), events_.end(),
                            [](const gdb::FrameEvent& e) { return e.kind == gdb::FrameEvent::Kind::Ack; }))
                break;
        }
    }
    Disconnect();
}

GdbStub::Process* GdbStub::Find(int thread) const {
    for (const auto& p : processes_)
        if (p->thread == thread) return p.get();
    return nullptr;
}

std::vector<int> GdbStub::Threads() const {
    std::vector<int> threads;
    for (const auto& p : processes_) threads.push_back(p->thread);
    return threads;
}

// The application the process serves, as the run names it everywhere else.
std::string GdbStub::ThreadName(int thread) const {
    Process* p = Find(thread);
    if (p != nullptr && !p->cpu->Application().empty()) return p->cpu->Application();
    return "emulated process " + std::to_string(thread);
}

bool GdbStub::ReadRegister(int thread, int regno, uint8_t* out) {
    Process* p = Find(thread);
    if (p == nullptr || regno < 0 || regno >= gdb::kI386RegisterCount) return false;
    uint8_t value[16] = {};
    if (uc_reg_read(p->cpu->Unicorn(), kUnicornRegisters[regno], value) != UC_ERR_OK) return false;
    std::memcpy(out, value, gdb::kI386Registers[regno].bytes);
    return true;
}

bool GdbStub::WriteRegister(int thread, int regno, const uint8_t* in) {
    Process* p = Find(thread);
    if (p == nullptr || regno < 0 || regno >= gdb::kI386RegisterCount) return false;
    const uint32_t bytes = gdb::kI386Registers[regno].bytes;
    if (regno >= kWritableRegisters) {
        uint8_t now[gdb::kLargestRegisterBytes];
        return ReadRegister(thread, regno, now) && std::memcmp(now, in, bytes) == 0;
    }
    uint32_t value;
    std::memcpy(&value, in, sizeof value);
    if (regno == kFlagsRegister) {
        uint32_t now = 0;
        if (uc_reg_read(p->cpu->Unicorn(), UC_X86_REG_EFLAGS, &now) != UC_ERR_OK) return false;
        value = (now & ~kUserFlags) | (value & kUserFlags);
    }
    return uc_reg_write(p->cpu->Unicorn(), kUnicornRegisters[regno], &value) == UC_ERR_OK;
}

bool GdbStub::ReadMemory(int thread, uint32_t address, uint8_t* out, uint32_t bytes) {
    Process* p = Find(thread);
    if (p == nullptr) return false;
    sim::Machine& machine = p->cpu->Machine();
    const uint64_t window = machine.RegisterBase(), windowEnd = window + sim::kRegisterWindowBytes;
    const uint64_t end = uint64_t{address} + bytes;
    uint64_t at = address;
    while (at < end) {
        if (at >= window && at < windowEnd) {
            // The registers as they stand, with no bus cycle.
            for (; at < end && at < windowEnd; ++at) {
                auto offset = static_cast<uint32_t>(at - window);
                out[at - address] = static_cast<uint8_t>(machine.Orvo().Peek(offset & ~3u) >> (8 * (offset & 3)));
            }
            continue;
        }
        uint64_t stop = at < window ? std::min(end, window) : end;
        const auto from = static_cast<uint32_t>(at), bytesHere = static_cast<uint32_t>(stop - at);
        if (!p->cpu->Maps(from, bytesHere, false)) return false;
        p->cpu->Read(from, out + (at - address), bytesHere);
        at = stop;
    }
    return true;
}

// Only memory the guest may write itself: never its code, the emulator's
// own structures or the board's registers, which only the driver's bus
// cycles write.
bool GdbStub::WriteMemory(int thread, uint32_t address, const uint8_t* in, uint32_t bytes) {
    Process* p = Find(thread);
    if (p == nullptr || !p->cpu->Maps(address, bytes, true)) return false;
    p->cpu->Write(address, in, bytes);
    return true;
}

bool GdbStub::InsertStopPoint(gdb::StopPoint type, uint32_t address, uint32_t length) {
    if (type == gdb::StopPoint::Software || type == gdb::StopPoint::Hardware) {
        breakpoints_.push_back({type, address});
    } else {
        watches_.push_back({type, address, length});
    }
    stopPointsChanged_ = true;
    return true;
}

void GdbStub::Entering(const std::string& place, uint32_t number) {
    place_ = place;
    if (mode_ == Mode::Gone || stopAt_ != number) return;
    stopAt_.reset();
    armed_ = true;
    RehookAll();
}

std::string GdbStub::Monitor(std::string_view command) {
    while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
    while (!command.empty() && command.back() == ' ') command.remove_suffix(1);
    const std::string_view word = command.substr(0, command.find(' '));
    std::string_view rest = command.substr(word.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (word == "help" || word.empty()) {
        return "monitor where          the request the run makes: its place (scene line or stress operation),\n"
               "                       the application, the driver callback running, the board's tick\n"
               "monitor stop-at N      run on and stop at the first driver instruction of line N of the scene\n"
               "                       (of operation N of a stress replay), once continued\n"
               "monitor regs           the board's registers as they stand, decoded, without a bus cycle\n"
               "monitor help           this list\n";
    }
    if (word == "where" && rest.empty()) return Where();
    if (word == "regs" && rest.empty()) return Registers(Find(session_.CurrentThread()));
    if (word == "stop-at") {
        uint32_t number = 0;
        bool valid = !rest.empty() && rest.size() <= 9;
        for (char c : rest) {
            valid = valid && c >= '0' && c <= '9';
            if (valid) number = number * 10 + static_cast<uint32_t>(c - '0');
        }
        if (!valid) return "monitor stop-at takes a line of the scene or an operation of the replay: a number\n";
        stopAt_ = number;
        return "the run stops at the first driver instruction of request " + std::to_string(number) +
               " (a line of the scene, an operation of a stress replay) once continued\n";
    }
    return "unknown monitor command '" + std::string(command) + "': `monitor help` lists them\n";
}

std::string GdbStub::Where() const {
    Process* process = Find(session_.CurrentThread());
    std::string text = "place: " + (place_.empty() ? std::string("before the first request") : place_) + "\n";
    if (process != nullptr) {
        const std::string& application = process->cpu->Application();
        text += "application: " + (application.empty() ? std::string("(unnamed)") : application) + " (thread " +
                std::to_string(process->thread) + ")\n";
        const uint32_t called = process->cpu->Called();
        text += "request: " + (called != 0 ? "the driver's callback at " + process->cpu->Named(called)
                                           : std::string("between callbacks")) + "\n";
        text += "board tick: " + std::to_string(process->cpu->Machine().Orvo().Now()) + "\n";
    }
    return text;
}

// Every named register, peeked: the board's state stays as it is.
std::string GdbStub::Registers(Process* process) const {
    if (process == nullptr) return "no process to read the board from\n";
    sim::Board& board = process->cpu->Machine().Orvo();
    std::string text;
    for (uint32_t offset = 0; offset < sim::kRegisterWindowBytes; offset += 4) {
        const char* name = sim::reg::Name(offset);
        if (name == nullptr) continue;
        const uint32_t value = board.Peek(offset);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", value);
        text += decode_ ? decode_(offset, value) + " [" + hex + "]" : std::string(name) + " = " + hex;
        text += "\n";
    }
    return text;
}

bool GdbStub::RemoveStopPoint(gdb::StopPoint type, uint32_t address, uint32_t length) {
    if (type == gdb::StopPoint::Software || type == gdb::StopPoint::Hardware) {
        auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                               [&](const Breakpoint& b) { return b.type == type && b.address == address; });
        if (it == breakpoints_.end()) return false;
        breakpoints_.erase(it);
        stopPointsChanged_ = true;
        return true;
    }
    auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) {
        return w.type == type && w.address == address && w.length == length;
    });
    if (it == watches_.end()) return false;
    watches_.erase(it);
    stopPointsChanged_ = true;
    return true;
}

}  // namespace orvo::emu
