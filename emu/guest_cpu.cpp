#include "emu/guest_cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "emu/guest_layout.h"
#include "emu/guest_paging.h"
#include "emu/privileged_instruction.h"
#include "emu/store_lock_backport.h"
#include "emu/user_privilege.h"
#include "emu/wide_instruction.h"
#include "sim/memory_map.h"

namespace orvo::emu {
namespace {

static_assert(kProtRead == UC_PROT_READ && kProtWrite == UC_PROT_WRITE && kProtExecute == UC_PROT_EXEC);

constexpr uint32_t kInitialFlags = 0x202;  // interrupts enabled, direction flag clear
constexpr uint32_t kGeneralProtection = 13;
constexpr uint32_t kPageFault = 14;
constexpr uint32_t kLongestInstruction = 15;
constexpr size_t kMaxCallArguments = 4;  // DllEntry takes the most: three
constexpr size_t kMaxGuestArguments = 64;  // a program's callbacks (CallGuest)

// The registers stdcall preserves, each set to a value the callee must hand back.
struct Preserved {
    int id;
    const char* name;
    uint32_t canary;
};
constexpr Preserved kPreserved[] = {
    {UC_X86_REG_EBX, "EBX", 0x0EB00001},
    {UC_X86_REG_ESI, "ESI", 0x0E510002},
    {UC_X86_REG_EDI, "EDI", 0x0ED10003},
    {UC_X86_REG_EBP, "EBP", 0x0EB90004},
};

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

void Check(uc_err err, const std::string& what) {
    if (err != UC_ERR_OK) throw std::runtime_error("CPU emulator: " + what + ": " + uc_strerror(err));
}

}  // namespace

// An emulator engine with one set of code mapped from its own copies. A
// GuestCpu takes a free engine whose code is the same as its own, or opens
// one; when it is done it unmaps its process's memory and hands the engine
// back, translations and all, so that the next process of the same image
// (every sequence of a stress campaign builds a new system) does not
// translate the driver again. The hooks stay installed and serve whichever
// GuestCpu holds the engine.
struct GuestCpu::Engine {
    struct Copy {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };
    uc_struct* uc = nullptr;
    std::vector<Copy> code;
    std::unique_ptr<GuestPaging> paging;
    std::unique_ptr<UserPrivilege> privilege;
    // The processor as it was, at user privilege, before it ran anything.
    // The emulator reports a processor exception without delivering it, so
    // the processor still thinks it is delivering one: the next would be
    // taken for a double fault. Going back to this state after an exception
    // forgets it; every process starts from it (control registers, the
    // descriptor table register and the segments included).
    uc_context* clean = nullptr;
    GuestCpu* user = nullptr;
    // A block hook reports every block run to the user's coverage sink.
    bool covers = false;
    // Memory an earlier process mapped and left: kept while the next process
    // maps the same host memory at the same place (a machine built after
    // another lies at the same host addresses), unmapped otherwise.
    std::vector<Mapping> standing;

    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // The page tables' memory goes after the emulator that maps it.
    ~Engine() {
        if (clean != nullptr) uc_context_free(clean);
        if (uc != nullptr) uc_close(uc);
    }
    bool Runs(const std::vector<CodeRegion>& regions) const {
        return std::equal(code.begin(), code.end(), regions.begin(), regions.end(), [](const Copy& c, const CodeRegion& r) {
            return c.address == r.address && c.bytes.size() == r.bytes &&
                   std::equal(c.bytes.begin(), c.bytes.end(), r.contents);
        });
    }
};

namespace {

// Free engines, the most recently handed back last; a few are kept.
constexpr size_t kFreeEngines = 4;
std::vector<std::unique_ptr<GuestCpu::Engine>>& FreeEngines() {
    static std::vector<std::unique_ptr<GuestCpu::Engine>> engines;
    return engines;
}

}  // namespace

struct GuestCpu::Hooks {
    static GuestCpu* User(void* engine) { return static_cast<Engine*>(engine)->user; }
    static void Stub(uc_engine*, uint64_t address, uint32_t, void* engine) {
        User(engine)->ServeStub(static_cast<uint32_t>(address));
    }
    static bool BadAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* engine) {
        return User(engine)->NoteBadAccess(type, static_cast<uint32_t>(address), size);
    }
    static void HostCall(uc_engine*, uint64_t address, uint32_t, void* engine) {
        User(engine)->NoteHostCall(static_cast<uint32_t>(address));
    }
    static void Interrupt(uc_engine*, uint32_t number, void* engine) { User(engine)->NoteException(number); }
    static void Block(uc_engine*, uint64_t address, uint32_t size, void* engine) {
        const CoverageSink& sink = User(engine)->coverage_;
        sink.blocks->Ran(static_cast<uint32_t>(address) - sink.base, size);
    }
    // The emulator serves port instructions and system calls through hooks
    // whatever the privilege: a process may run none of them.
    static uint32_t PortIn(uc_engine*, uint32_t port, int size, void* engine) {
        User(engine)->NotePort(true, port, size);
        return 0;
    }
    static void PortOut(uc_engine*, uint32_t port, int size, uint32_t, void* engine) {
        User(engine)->NotePort(false, port, size);
    }
    static void SystemCall(uc_engine*, void* engine) { User(engine)->NoteSystemCall(); }
    static uint64_t RegisterRead(uc_engine*, uint64_t offset, unsigned size, void* self) {
        return static_cast<GuestCpu*>(self)->ReadRegisterWindow(static_cast<uint32_t>(offset), size);
    }
    static void RegisterWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
        static_cast<GuestCpu*>(self)->WriteRegisterWindow(static_cast<uint32_t>(offset), size,
                                                          static_cast<uint32_t>(value));
    }
};

GuestCpu::GuestCpu(HostSystem& system, std::vector<const HostImport*> stubs, const std::vector<CodeRegion>& code,
                   Describer describe, GuestDebugger* debugger, CoverageSink coverage)
    : system_(system), stubs_(std::move(stubs)), describe_(std::move(describe)), debugger_(debugger),
      coverage_(coverage) {
    auto& free = FreeEngines();
    const bool covers = coverage_.blocks != nullptr;
    auto warm = std::find_if(free.rbegin(), free.rend(),
                             [&](const auto& e) { return e->covers == covers && e->Runs(code); });
    if (warm != free.rend()) {
        engine_ = std::move(*warm);
        free.erase(std::next(warm).base());
    } else {
        engine_ = OpenEngine(code, covers);
    }
    uc_ = engine_->uc;
    engine_->user = this;
    // Every process starts from the state a new processor has, whatever an
    // earlier process of this engine left.
    if (uc_context_restore(uc_, engine_->clean) != UC_ERR_OK) {
        Release(false);
        throw std::runtime_error("CPU emulator: cannot reset the processor");
    }
    engine_->privilege->Check();
    for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                   UC_X86_REG_EBP}) {
        SetRegister(id, 0);
    }
    try {
        sim::Machine& machine = system_.Machine();
        auto mapArena = [&](uint32_t address, uint32_t bytes) {
            uint32_t pages = (bytes + sim::kPageSize - 1) & ~(sim::kPageSize - 1);
            Map(address, pages, machine.Memory().Host(address), kProtRead | kProtWrite);
        };
        mapArena(sim::kSystemBase, sim::kSystemBytes);
        mapArena(sim::kRecordBase, sim::kRecordBytes);
        mapArena(machine.VideoBase(), machine.VideoBytes());
        Check(uc_mmio_map(uc_, machine.RegisterBase(), sim::kRegisterWindowBytes, Hooks::RegisterRead, this,
                          Hooks::RegisterWrite, this),
              "cannot map the register window");
    } catch (...) {
        Release(true);
        throw;
    }
    watchdog_ = std::thread([this] { Watch(); });
}

std::unique_ptr<GuestCpu::Engine> GuestCpu::OpenEngine(const std::vector<CodeRegion>& code, bool covers) {
    auto engine = std::make_unique<Engine>();
    Check(uc_open(UC_ARCH_X86, UC_MODE_32, &engine->uc), "cannot open an i386 processor");
    uc_struct* uc = engine->uc;
    void* user = engine.get();
    PrepareStoreLockBackport();
    for (const CodeRegion& r : code) {
        engine->code.push_back({r.address, std::vector<uint8_t>(r.contents, r.contents + r.bytes)});
        Check(uc_mem_map_ptr(uc, r.address, r.bytes, kProtRead | kProtExecute, engine->code.back().bytes.data()),
              "cannot map code at " + Hex(r.address));
    }
    engine->paging = std::make_unique<GuestPaging>(uc);
    engine->privilege = std::make_unique<UserPrivilege>(uc);
    std::vector<PagedRegion> regions;
    for (const Engine::Copy& c : engine->code) regions.push_back({c.address, static_cast<uint32_t>(c.bytes.size()), false});
    if (std::none_of(code.begin(), code.end(), [](const CodeRegion& r) { return r.address == kStubPage; })) {
        throw std::logic_error("CPU emulator: the code must include the stub page");
    }
    engine->paging->Describe(regions);
    engine->privilege->Enter(kStopAddress);
    Check(uc_context_alloc(uc, &engine->clean), "cannot keep the processor's state");
    Check(uc_context_save(uc, engine->clean), "cannot keep the processor's state");
    uc_hook hook;
    Check(uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(Hooks::BadAccess), user, 1, 0),
          "cannot watch for faults");
    Check(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(Hooks::Interrupt), user, 1, 0),
          "cannot watch for processor exceptions");
    // The whole stub page, the return sentinel included.
    Check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::Stub), user, kStubPage,
                      kStubPage + sim::kPageSize - 1),
          "cannot hook the import stubs");
    if (std::any_of(code.begin(), code.end(), [](const CodeRegion& r) { return r.address == kHostCallBase; })) {
        Check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::HostCall), user, kHostCallBase,
                          kHostCallBase + kHostCallBytes - 1),
              "cannot hook the host calls");
    }
    Check(uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(Hooks::PortIn), user, 1, 0, UC_X86_INS_IN),
          "cannot hook port instructions");
    Check(uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(Hooks::PortOut), user, 1, 0, UC_X86_INS_OUT),
          "cannot hook port instructions");
    for (int instruction : {UC_X86_INS_SYSCALL, UC_X86_INS_SYSENTER}) {
        Check(uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(Hooks::SystemCall), user, 1, 0, instruction),
              "cannot hook system calls");
    }
    // Installed before anything is translated, so every block calls it.
    if (covers) {
        Check(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(Hooks::Block), user, 1, 0),
              "cannot hook translated blocks");
        engine->covers = true;
    }
    return engine;
}

// Hands the engine back with this process's memory left mapped for the next
// one (the register window, which calls this GuestCpu, is unmapped); an
// engine that cannot be cleaned up is closed instead, and so is one whose
// hooks a debugger changed since it last ran: the emulator lets go of a
// removed hook only at the end of a run, and may translate code with it
// until then.
void GuestCpu::Release(bool hooksClean) {
    engine_->user = nullptr;
    bool clean = uc_mem_unmap(uc_, system_.Machine().RegisterBase(), sim::kRegisterWindowBytes) == UC_ERR_OK;
    engine_->standing.insert(engine_->standing.end(), mapped_.begin(), mapped_.end());
    mapped_.clear();
    if (!clean || !hooksClean || retranslate_ || hooksLingered_) {
        engine_.reset();
        return;
    }
    auto& free = FreeEngines();
    if (free.size() == kFreeEngines) free.erase(free.begin());
    free.push_back(std::move(engine_));
}

GuestCpu::~GuestCpu() {
    {
        std::lock_guard<std::mutex> lock(watch_);
        closing_ = true;
    }
    wake_.notify_one();
    watchdog_.join();
    bool hooksClean = debugger_ == nullptr || !started_ || debugger_->Ended(*this);
    Release(hooksClean);
}

void GuestCpu::SetTimeBudget(std::chrono::microseconds budget) {
    {
        std::lock_guard<std::mutex> lock(watch_);
        timeBudget_ = budget;
    }
    wake_.notify_one();
}

void GuestCpu::Watch() {
    std::unique_lock<std::mutex> lock(watch_);
    while (!closing_) {
        auto now = std::chrono::steady_clock::now();
        // A stop that lands before the emulator has started is forgotten by
        // it, so a call past its budget is stopped again at every look
        // until it has really ended; time stopped in the debugger does not count.
        if (callStart_ && !pausedAt_ && (timedOut_ || now - *callStart_ > timeBudget_)) {
            timedOut_ = true;
            uc_emu_stop(uc_);
        }
        // The debugger's client is looked at here rather than at every
        // instruction, which would cost the guest a hook everywhere.
        if (callStart_ && !pausedAt_ && !timedOut_ && debugger_ != nullptr &&
            (interrupted_ || debugger_->InputWaiting())) {
            interrupted_ = true;
            uc_emu_stop(uc_);
        }
        wake_.wait_for(lock, std::clamp<std::chrono::microseconds>(timeBudget_ / 4, std::chrono::milliseconds(1),
                                                                   std::chrono::milliseconds(100)));
    }
}

void GuestCpu::PauseBudget() {
    std::lock_guard<std::mutex> lock(watch_);
    if (callStart_ && !pausedAt_) pausedAt_ = std::chrono::steady_clock::now();
}

void GuestCpu::ResumeBudget() {
    std::lock_guard<std::mutex> lock(watch_);
    if (callStart_ && pausedAt_) *callStart_ += std::chrono::steady_clock::now() - *pausedAt_;
    pausedAt_.reset();
}

void GuestCpu::Map(uint32_t address, uint32_t bytes, uint8_t* host, uint32_t protection) {
    const Mapping mapping{address, bytes, host, protection};
    std::vector<Mapping>& standing = engine_->standing;
    auto same = std::find(standing.begin(), standing.end(), mapping);
    if (same != standing.end()) {
        standing.erase(same);
    } else {
        for (auto it = standing.begin(); it != standing.end();) {
            bool overlaps = it->address < address + uint64_t{bytes} && address < it->address + uint64_t{it->bytes};
            if (!overlaps) {
                ++it;
                continue;
            }
            Check(uc_mem_unmap(uc_, it->address, it->bytes), "cannot unmap memory at " + Hex(it->address));
            it = standing.erase(it);
        }
        Check(uc_mem_map_ptr(uc_, address, bytes, protection, host), "cannot map memory at " + Hex(address));
    }
    mapped_.push_back(mapping);
}

void GuestCpu::Mapped() {
    if (!ForgetStanding()) throw std::runtime_error("CPU emulator: cannot unmap an earlier process's memory");
    std::vector<PagedRegion> regions;
    for (const Engine::Copy& c : engine_->code) regions.push_back({c.address, static_cast<uint32_t>(c.bytes.size()), false});
    for (const Mapping& m : mapped_) {
        if (m.protection != 0) regions.push_back({m.address, m.bytes, (m.protection & kProtWrite) != 0});
    }
    regions.push_back({system_.Machine().RegisterBase(), sim::kRegisterWindowBytes, true});
    engine_->paging->Describe(std::move(regions));
    if (debugger_ != nullptr && !started_) {
        debugger_->Started(*this);
        started_ = true;
    }
}

// Unmaps whatever an earlier process left that this one has not mapped again.
bool GuestCpu::ForgetStanding() {
    bool clean = true;
    for (const Mapping& m : engine_->standing) clean = uc_mem_unmap(uc_, m.address, m.bytes) == UC_ERR_OK && clean;
    engine_->standing.clear();
    return clean;
}

uint32_t GuestCpu::CallStdcall(uint32_t address, std::initializer_list<uint32_t> arguments, uint32_t stackTop) {
    if (arguments.size() > kMaxCallArguments) throw std::logic_error("CPU emulator: too many arguments for a call");
    const uint32_t esp = PushCall({arguments.begin(), arguments.size()}, stackTop);
    const auto frameBytes = static_cast<uint32_t>(4 * (1 + arguments.size()));
    StartRun();
    called_ = address;
    const auto err = static_cast<uc_err>(Emulate(address));
    called_ = 0;
    Settle();
    bool timedOut;
    std::chrono::microseconds budget;
    {
        std::lock_guard<std::mutex> lock(watch_);
        callStart_.reset();
        timedOut = timedOut_;
        budget = timeBudget_;
    }
    stopping_ = false;
    ThrowFault();

    // A return reached the sentinel, where ServeStub stopped the emulation.
    const uint32_t eip = Register(UC_X86_REG_EIP);
    const bool returned = eip == kReturnSentinel;
    if (timedOut && !returned) {
        throw GuestFault(GuestFault::Kind::Runaway, GuestFault::Access::None, address, eip,
                         Where(address) + " ran for more than " + std::to_string(budget.count() / 1000) +
                             " ms without returning; stopped at " + Where(eip));
    }
    if (err != UC_ERR_OK) {
        throw GuestFault(GuestFault::Kind::Instruction, GuestFault::Access::None, eip, eip,
                         std::string("guest stopped by ") + uc_strerror(err) + " at " + Where(eip));
    }
    if (!returned) {
        throw GuestFault(GuestFault::Kind::Instruction, GuestFault::Access::None, eip, eip,
                         "guest stopped at " + Where(eip) + " without returning");
    }
    auto offBy = static_cast<int32_t>(Register(UC_X86_REG_ESP) - (esp + frameBytes));
    if (offBy != 0) {
        throw GuestFault(GuestFault::Kind::Convention, GuestFault::Access::None, address, address,
                         Where(address) + " returned with ESP " + std::to_string(offBy) +
                             " bytes from where stdcall leaves it (the callee removes its " +
                             std::to_string(frameBytes - 4) + " bytes of arguments)");
    }
    CheckPreserved(address, "stdcall");
    return Register(UC_X86_REG_EAX);
}

// The frame a call instruction leaves, below stackTop: the return sentinel,
// then the arguments from first to last; and the registers a call starts
// with, the preserved ones holding canaries. Gives the frame's address.
uint32_t GuestCpu::PushCall(std::span<const uint32_t> arguments, uint32_t stackTop) {
    uint32_t frame[1 + kMaxGuestArguments];
    if (arguments.size() > kMaxGuestArguments) throw std::logic_error("CPU emulator: too many arguments for a call");
    frame[0] = kReturnSentinel;
    std::copy(arguments.begin(), arguments.end(), frame + 1);
    const auto frameBytes = static_cast<uint32_t>(4 * (1 + arguments.size()));
    const uint32_t esp = (stackTop & ~15u) - frameBytes;
    Write(esp, frame, frameBytes);
    SetRegister(UC_X86_REG_ESP, esp);
    for (const Preserved& p : kPreserved) SetRegister(p.id, p.canary);
    SetRegister(UC_X86_REG_EFLAGS, kInitialFlags);
    SetRegister(UC_X86_REG_EAX, 0);
    return esp;
}

// Clears what an earlier run left and starts the budget's clock.
void GuestCpu::StartRun() {
    hostError_ = nullptr;
    fault_.reset();
    stopping_ = false;
    lastAccess_.reset();
    wide_.reset();
    // The x87 unit's pointers say which instruction made a wide access
    // (NoteRegisterAccess): none yet in this run.
    for (int id : {UC_X86_REG_FIP, UC_X86_REG_FDP}) SetRegister(id, 0);
    std::lock_guard<std::mutex> lock(watch_);
    callStart_ = std::chrono::steady_clock::now();
    pausedAt_.reset();
    timedOut_ = false;
    interrupted_ = false;
}

// The callee-saved registers still hold the canaries PushCall put there.
void GuestCpu::CheckPreserved(uint32_t address, const char* convention) const {
    for (const Preserved& p : kPreserved) {
        if (Register(p.id) != p.canary) {
            throw GuestFault(GuestFault::Kind::Convention, GuestFault::Access::None, address, address,
                             Where(address) + " changed " + p.name + ", which " + convention + " preserves");
        }
    }
}

// Runs the guest from address until the call ends. A stop for the
// debugger's sake (its hooks changed, its client sent something) goes on at
// the instruction it stopped at, with what was translated before gone when
// the hooks changed.
int GuestCpu::Emulate(uint32_t address) {
    if (std::exchange(retranslate_, false)) ForgetTranslations();
    while (true) {
        emulating_ = true;
        const uc_err err = uc_emu_start(uc_, address, kStopAddress, 0, 0);
        emulating_ = false;
        if (debugger_ == nullptr) return err;
        // Hooks removed while the processor was idle lingered in the
        // emulator until now, the end of a run, and went into what it
        // translated in it.
        if (std::exchange(hooksLingered_, false)) ForgetTranslations();
        bool interrupted;
        {
            std::lock_guard<std::mutex> lock(watch_);
            interrupted = std::exchange(interrupted_, false);
            if (timedOut_) return err;
        }
        if (err != UC_ERR_OK || stopping_ || fault_ || hostError_ || exceptionTaken_) return err;
        // A stop for new hooks comes from a hook, which has seen its
        // instruction; one for input came between two instructions and sees
        // the next only if the debugger held the guest there.
        const bool held = interrupted && debugger_->Interrupted(*this);
        if (stopping_ || (!interrupted && !retranslate_)) return err;
        if (std::exchange(retranslate_, false)) ForgetTranslations();
        address = Register(UC_X86_REG_EIP);  // gdb may have moved it
        resumedAt_.reset();
        if (held || !interrupted) resumedAt_ = address;
    }
}

// Code is translated only where it is mapped to run: in the code regions.
// (The emulator's flush of all it translated would cost seconds.)
void GuestCpu::ForgetTranslations() {
    for (const Engine::Copy& c : engine_->code) uc_ctl_remove_cache(uc_, uint64_t{c.address}, c.address + uint64_t{c.bytes.size()});
}

void GuestCpu::Retranslate() {
    retranslate_ = true;
    if (emulating_) {
        uc_emu_stop(uc_);
    } else {
        hooksLingered_ = true;
    }
}

// What the emulator left to be done once it has returned: the pages mapped
// to take a fault, the instruction a fault names, and a processor that took
// an exception, which is reset.
void GuestCpu::Settle() {
    ForgetFaultPages();
    if (port_) FindPortInstruction();
    if (wide_ && !fault_ && !hostError_) WideAccess();
    if (std::exchange(exceptionTaken_, false)) {
        uint32_t eip = Register(UC_X86_REG_EIP);
        Check(uc_context_restore(uc_, engine_->clean), "cannot reset the processor");
        SetRegister(UC_X86_REG_EIP, eip);
    }
}

void GuestCpu::ThrowFault() {
    if (hostError_) std::rethrow_exception(std::exchange(hostError_, nullptr));
    if (fault_) {
        GuestFault fault = *fault_;
        fault_.reset();
        throw fault;
    }
}

void GuestCpu::SetThreadBlock(uint32_t base) { engine_->privilege->SetThreadBlock(base); }

// One stretch of guest code, from an address until the emulation stops:
// at the return sentinel, a host call, a fault or the budget's end.
int GuestCpu::RunGuest(uint32_t from) {
    StartRun();
    const auto err = static_cast<uc_err>(Emulate(from));
    Settle();
    {
        std::lock_guard<std::mutex> lock(watch_);
        callStart_.reset();
        if (timedOut_ && !pendingSlot_ && Register(UC_X86_REG_EIP) != kReturnSentinel && !fault_ && !hostError_) {
            const uint32_t eip = Register(UC_X86_REG_EIP);
            fault_.emplace(GuestFault::Kind::Runaway, GuestFault::Access::None, eip, eip,
                           "guest code ran for more than " + std::to_string(timeBudget_.count() / 1000) +
                               " ms without calling the system or returning; stopped at " + Where(eip));
        }
    }
    stopping_ = false;
    return err;
}

uint32_t GuestCpu::CallGuest(uint32_t address, std::span<const uint32_t> arguments, uint32_t stackTop, bool stdcall) {
    // A nested call leaves the processor as the host call found it.
    struct Saved {
        uc_struct* uc;
        uc_context* context = nullptr;
        uint32_t& depth;
        Saved(uc_struct* u, uint32_t& d) : uc(u), depth(d) {
            if (depth > 0) {
                Check(uc_context_alloc(uc, &context), "cannot keep the processor's state");
                if (uc_context_save(uc, context) != UC_ERR_OK) {
                    uc_context_free(context);
                    throw std::runtime_error("CPU emulator: cannot keep the processor's state");
                }
            }
            ++depth;
        }
        ~Saved() {
            --depth;
            if (context != nullptr) {
                uc_context_restore(uc, context);
                uc_context_free(context);
            }
        }
    } saved(uc_, depth_);

    const uint32_t esp = PushCall(arguments, stackTop);
    const auto frameBytes = static_cast<uint32_t>(4 * (1 + arguments.size()));

    uint32_t from = address;
    uc_err err = UC_ERR_OK;
    for (;;) {
        err = static_cast<uc_err>(RunGuest(from));
        ThrowFault();
        if (!pendingSlot_) break;
        const uint32_t slot = *std::exchange(pendingSlot_, std::nullopt);
        hostCalls_(slot);
        from = Register(UC_X86_REG_EIP);
    }
    const uint32_t eip = Register(UC_X86_REG_EIP);
    if (err != UC_ERR_OK) {
        throw GuestFault(GuestFault::Kind::Instruction, GuestFault::Access::None, eip, eip,
                         std::string("guest stopped by ") + uc_strerror(err) + " at " + Where(eip));
    }
    if (eip != kReturnSentinel) {
        throw GuestFault(GuestFault::Kind::Instruction, GuestFault::Access::None, eip, eip,
                         "guest stopped at " + Where(eip) + " without returning");
    }
    const uint32_t expected = esp + (stdcall ? frameBytes : 4);
    if (auto offBy = static_cast<int32_t>(Register(UC_X86_REG_ESP) - expected); offBy != 0) {
        throw GuestFault(GuestFault::Kind::Convention, GuestFault::Access::None, address, address,
                         Where(address) + " returned with ESP " + std::to_string(offBy) + " bytes from where " +
                             (stdcall ? "stdcall" : "cdecl") + " leaves it");
    }
    CheckPreserved(address, "the calling convention");
    return Register(UC_X86_REG_EAX);
}

// A host-call slot reached: the emulation stops there, before its halt,
// and CallGuest serves it. Anywhere else in the range is no code.
void GuestCpu::NoteHostCall(uint32_t address) {
    if (stopping_) return;
    const uint32_t offset = address - kHostCallBase;
    stopping_ = true;
    uc_emu_stop(uc_);
    if (offset % kHostCallSlotBytes != 0 || !hostCalls_) {
        fault_.emplace(GuestFault::Kind::Stub, GuestFault::Access::Fetch, address, address,
                       "guest jumped to " + Where(address) + ", inside a host call slot");
        if (debugger_ != nullptr) debugger_->Faulted(*this, *fault_);
        return;
    }
    pendingSlot_ = offset / kHostCallSlotBytes;
}

bool GuestCpu::Maps(uint32_t address, uint32_t bytes, bool writable) const {
    const uint64_t end = uint64_t{address} + bytes;
    uint64_t covered = address;
    // Mappings may adjoin: a range is mapped when each byte lies in one.
    while (covered < end) {
        uint64_t next = covered;
        for (const Mapping& m : mapped_) {
            bool allows = m.protection != 0 && (!writable || (m.protection & kProtWrite) != 0);
            if (allows && m.address <= covered && covered < uint64_t{m.address} + m.bytes) next = uint64_t{m.address} + m.bytes;
        }
        for (const Engine::Copy& c : engine_->code) {
            if (!writable && c.address <= covered && covered < c.address + uint64_t{c.bytes.size()})
                next = c.address + uint64_t{c.bytes.size()};
        }
        if (next == covered) return false;
        covered = next;
    }
    return true;
}

void GuestCpu::Read(uint32_t address, void* out, uint32_t bytes) const {
    // The message is made only when it is needed: this runs on every call.
    if (!Maps(address, bytes, false))
        throw std::runtime_error("CPU emulator: cannot read guest memory at " + Hex(address) + ": the process maps none");
    if (uc_err err = uc_mem_read(uc_, address, out, bytes); err != UC_ERR_OK)
        Check(err, "cannot read guest memory at " + Hex(address));
}

void GuestCpu::Write(uint32_t address, const void* in, uint32_t bytes) {
    if (!Maps(address, bytes, false))
        throw std::runtime_error("CPU emulator: cannot write guest memory at " + Hex(address) + ": the process maps none");
    if (uc_err err = uc_mem_write(uc_, address, in, bytes); err != UC_ERR_OK)
        Check(err, "cannot write guest memory at " + Hex(address));
    // Code written runs as written: what the emulator translated from it goes.
    const uint64_t end = uint64_t{address} + bytes;
    for (const Engine::Copy& c : engine_->code) {
        if (address < c.address + c.bytes.size() && c.address < end) {
            uc_ctl_remove_cache(uc_, uint64_t{address}, end);
            break;
        }
    }
}

// Every instruction on the stub page. A return reaches the sentinel, where
// the call ends (and a process sits between calls, as a debugger shows it).
// A call through the import address table lands on a stub with the return
// address on top of the stack and the arguments above it: the host function
// runs, and the stub returns as a stdcall callee does (EAX set, return
// address and arguments removed). Anywhere else on the page is no code.
void GuestCpu::ServeStub(uint32_t address) {
    if (stopping_ || address == kReturnSentinel) {
        stopping_ = true;
        uc_emu_stop(uc_);
        return;
    }
    try {
        const uint32_t offset = address - kFirstStub;
        if (offset >= stubs_.size() * kStubBytes || offset % kStubBytes != 0) {
            const bool inside = offset < stubs_.size() * kStubBytes;
            fault_.emplace(GuestFault::Kind::Stub, GuestFault::Access::Fetch, address, address,
                           "guest jumped to " + Where(address) +
                               (inside ? ", inside an import stub" : ", on the import stubs' page where no stub is"));
            stopping_ = true;
            if (debugger_ != nullptr) debugger_->Faulted(*this, *fault_);
            uc_emu_stop(uc_);
            return;
        }
        const HostImport& import = *stubs_[offset / kStubBytes];
        uint32_t frame[1 + kMaxCallArguments];
        uint32_t esp = Register(UC_X86_REG_ESP);
        Read(esp, frame, 4 * (1 + import.argumentCount));
        uint32_t result = import.call(*imports_, frame + 1);
        SetRegister(UC_X86_REG_EAX, result);
        SetRegister(UC_X86_REG_ESP, esp + 4 * (1 + import.argumentCount));
        SetRegister(UC_X86_REG_EIP, frame[0]);
    } catch (...) {
        Stop(std::current_exception());
    }
}

// An access the emulator's own map refuses. A jump names its target, so it
// ends the call at once. A read or write is handed on to the paging unit,
// which faults at the instruction that made it (NoteException): a write to a
// read-only page meets a read-only entry, and an unmapped page is given a
// blank page of the emulator's own so that the access reaches its entry,
// which is not present. The emulator itself knows only the translated block
// the access lies in by then, which is all a fault names where nothing can
// be handed on (a read of a section mapped without read access, which the
// paging unit would allow).
bool GuestCpu::NoteBadAccess(int type, uint32_t address, int size) {
    using Kind = GuestFault::Kind;
    using Access = GuestFault::Access;
    if (fault_) return false;
    Kind kind = Kind::Protected;
    Access access = Access::None;
    switch (type) {
        case UC_MEM_READ_UNMAPPED: kind = Kind::Unmapped; access = Access::Read; break;
        case UC_MEM_WRITE_UNMAPPED: kind = Kind::Unmapped; access = Access::Write; break;
        case UC_MEM_FETCH_UNMAPPED: kind = Kind::Unmapped; access = Access::Fetch; break;
        case UC_MEM_READ_PROT: access = Access::Read; break;
        case UC_MEM_WRITE_PROT: access = Access::Write; break;
        case UC_MEM_FETCH_PROT: access = Access::Fetch; break;
        default: break;
    }
    stopping_ = true;
    if (access == Access::Fetch) {
        fault_.emplace(kind, access, address, address, JumpMessage(kind, address));
        if (debugger_ != nullptr) debugger_->Faulted(*this, *fault_);
        return false;
    }
    const uint32_t instruction = Register(UC_X86_REG_EIP);
    faultSize_ = size;
    fault_.emplace(kind, access, address, instruction, AccessMessage(kind, access, address, size, instruction));
    bool handedOn = (kind == Kind::Protected && access == Access::Write) || (kind == Kind::Unmapped && MapFaultPage(address));
    if (!handedOn) {
        if (debugger_ != nullptr) debugger_->Faulted(*this, *fault_);
        return false;
    }
    // Should the paging unit let the access through after all, the call
    // still ends with this block.
    uc_emu_stop(uc_);
    return true;
}

// A processor exception. A page fault restores EIP to the instruction that
// faulted and leaves the address in CR2; one the emulator's map did not see
// first reached memory the tables keep from the process: the emulator's own
// pages, which the emulator maps for itself. A general protection fault is
// most often a privileged instruction, named from its bytes.
void GuestCpu::NoteException(uint32_t number) {
    using Kind = GuestFault::Kind;
    using Access = GuestFault::Access;
    const uint32_t eip = Register(UC_X86_REG_EIP);
    exceptionTaken_ = true;
    stopping_ = true;
    uc_emu_stop(uc_);
    if (fault_ && number != kPageFault) return;
    if (number == kGeneralProtection) {
        const std::string privileged = InstructionAt(eip);
        if (privileged.empty()) {
            fault_.emplace(Kind::Instruction, Access::None, eip, eip, "general protection fault at " + Where(eip));
        } else {
            fault_.emplace(Kind::Privileged, Access::None, eip, eip,
                           "privileged instruction `" + privileged + "` at " + Where(eip) +
                               ", which a process at user privilege may not run");
        }
    } else if (number != kPageFault) {
        fault_.emplace(Kind::Instruction, Access::None, eip, eip,
                       "guest stopped by processor exception " + std::to_string(number) + " at " + Where(eip));
    } else if (fault_) {
        GuestFault seen = *fault_;
        fault_.emplace(seen.kind, seen.access, seen.address, eip,
                       AccessMessage(seen.kind, seen.access, seen.address, faultSize_, eip));
    } else if (const uint32_t address = Register(UC_X86_REG_CR2); address == eip) {
        // The paging unit sees a jump before the emulator's map does.
        fault_.emplace(Kind::Unmapped, Access::Fetch, address, address, JumpMessage(Kind::Unmapped, address));
    } else if (EmulatorsOwn(address) != nullptr) {
        fault_.emplace(Kind::Protected, Access::None, address, eip,
                       AccessMessage(Kind::Protected, Access::None, address, 0, eip));
    } else {
        fault_.emplace(Kind::Unmapped, Access::None, address, eip,
                       AccessMessage(Kind::Unmapped, Access::None, address, 0, eip));
    }
    if (debugger_ != nullptr) debugger_->Faulted(*this, *fault_);
}

// A system call, which the emulator hands to a hook instead of faulting.
void GuestCpu::NoteSystemCall() {
    if (stopping_) return;
    const uint32_t eip = Register(UC_X86_REG_EIP);
    stopping_ = true;
    uc_emu_stop(uc_);
    fault_.emplace(GuestFault::Kind::Instruction, GuestFault::Access::None, eip, eip,
                   "system call instruction at " + Where(eip) + ": the simulated system takes no system calls");
    if (debugger_ != nullptr) debugger_->Faulted(*this, *fault_);
}

// A port instruction, which the emulator hands to a hook whatever the
// privilege. EIP is then where the emulator last set it, often the start of
// the translated block the instruction lies in; FindPortInstruction finds
// the instruction itself once the emulator has returned.
void GuestCpu::NotePort(bool in, uint32_t port, int size) {
    if (stopping_) return;
    const uint32_t eip = Register(UC_X86_REG_EIP);
    stopping_ = true;
    uc_emu_stop(uc_);
    port_ = PortAccess{in, port, size};
    fault_.emplace(GuestFault::Kind::Privileged, GuestFault::Access::None, eip, eip,
                   std::string("privileged instruction `") + (in ? "in" : "out") + "` in the code from " + Where(eip) +
                       ", which a process at user privilege may not run");
    if (debugger_ != nullptr) debugger_->Faulted(*this, *fault_);
}

// The block the emulator translated from the address the fault names holds
// the port instruction; where exactly one of its bytes starts an instruction
// that makes that access, that is it.
void GuestCpu::FindPortInstruction() {
    const PortAccess access = *std::exchange(port_, std::nullopt);
    const uint32_t from = fault_->instruction;
    uc_tb block{};
    if (uc_ctl_request_cache(uc_, uint64_t{from}, &block) != UC_ERR_OK || block.pc != from) return;
    std::vector<uint8_t> bytes(block.size + kLongestInstruction);
    uint32_t readable = 0;
    while (readable < bytes.size() && uc_mem_read(uc_, from + readable, &bytes[readable], 1) == UC_ERR_OK) ++readable;
    const std::string width = access.size == 1 ? "al" : access.size == 2 ? "ax" : "eax";
    const std::string suffix = access.size == 1 ? "b" : access.size == 2 ? "w" : "d";
    char port[8];
    std::snprintf(port, sizeof port, "0x%02X", access.port);
    const std::vector<std::string> names =
        access.in ? std::vector<std::string>{"in " + width + ", dx", "in " + width + ", " + port, "ins" + suffix}
                  : std::vector<std::string>{"out dx, " + width, "out " + std::string(port) + ", " + width, "outs" + suffix};
    std::optional<std::pair<uint32_t, std::string>> found;
    for (uint32_t at = 0; at < block.size && at < readable; ++at) {
        if (IsInstructionPrefix(bytes[at])) continue;
        uint32_t start = at;  // with the prefixes before it
        while (start > 0 && at - start < kLongestInstruction - 1 && IsInstructionPrefix(bytes[start - 1])) --start;
        const std::string name = PrivilegedInstruction(&bytes[start], readable - start);
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        if (found) return;  // more than one: the fault keeps naming the block
        found.emplace(from + start, name);
    }
    if (!found) return;
    fault_.emplace(GuestFault::Kind::Privileged, GuestFault::Access::None, found->first, found->first,
                   "privileged instruction `" + found->second + "` at " + Where(found->first) +
                       ", which a process at user privilege may not run");
}

// The privileged instruction at address, named; "" for any other.
std::string GuestCpu::InstructionAt(uint32_t address) const {
    uint8_t bytes[kLongestInstruction];
    uint32_t readable = 0;
    // An instruction may end just before an unmapped page.
    while (readable < sizeof bytes && uc_mem_read(uc_, address + readable, bytes + readable, 1) == UC_ERR_OK) ++readable;
    return PrivilegedInstruction(bytes, readable);
}

// Which of the emulator's own structures an address lies in, or null.
const char* GuestCpu::EmulatorsOwn(uint32_t address) {
    if (address - kPagingBase < kPagingBytes) return "page tables";
    if (address - kDescriptorPage < sim::kPageSize) return "descriptor table";
    return nullptr;
}

// Nothing ran at the target; what called it is on top of the stack.
std::string GuestCpu::JumpMessage(GuestFault::Kind kind, uint32_t address) const {
    uint32_t returnAddress = 0;
    bool known = uc_mem_read(uc_, Register(UC_X86_REG_ESP), &returnAddress, 4) == UC_ERR_OK;
    return std::string("guest jumped to ") + (kind == GuestFault::Kind::Unmapped ? "unmapped" : "non-executable") +
           " address " + Where(address) + (known ? "; the return address on the stack is " + Where(returnAddress) : "");
}

std::string GuestCpu::AccessMessage(GuestFault::Kind kind, GuestFault::Access access, uint32_t address, int size,
                                    uint32_t instruction) const {
    using Kind = GuestFault::Kind;
    using Access = GuestFault::Access;
    std::string what = "access";
    if (access == Access::Read || access == Access::Write) {
        what = std::string(access == Access::Read ? "read" : "write") + " of " + std::to_string(size) +
               (size == 1 ? " byte" : " bytes");
    }
    std::string state;
    if (const char* own = EmulatorsOwn(address)) {
        state = Where(address) + ", the emulator's own " + own + ", which a process may not touch,";
    } else {
        state = std::string(kind == Kind::Unmapped ? "unmapped" : access == Access::Write ? "read-only" : "protected") +
                " address " + Where(address);
    }
    return "guest " + what + " at " + state + " by the instruction at " + Where(instruction);
}

bool GuestCpu::MapFaultPage(uint32_t address) {
    const uint32_t page = address & ~(sim::kPageSize - 1);
    if (uc_mem_map(uc_, page, sim::kPageSize, UC_PROT_READ | UC_PROT_WRITE) != UC_ERR_OK) return false;
    faultPages_.push_back(page);
    return true;
}

void GuestCpu::ForgetFaultPages() {
    for (uint32_t page : faultPages_) uc_mem_unmap(uc_, page, sim::kPageSize);
    faultPages_.clear();
}

// Two 32-bit accesses to adjacent registers in one direction may be one
// wider access of the guest's, which the emulator splits: the pair is a
// suspect until the next register access or the end of the call. By then an
// x87 instruction that made it has left the unit's data pointer at the
// pair's address (only an x87 memory operand sets it), and its instruction
// pointer at itself unless another x87 instruction followed. (The emulator
// splits a misaligned access alike, and any instruction but an x87 one
// leaves no trace: those pass unseen.)
bool GuestCpu::NoteRegisterAccess(uint32_t offset, bool write) {
    if (wide_ && WideAccess()) return false;
    if (lastAccess_ && lastAccess_->write == write && offset == lastAccess_->offset + 4)
        wide_ = WideSuspect{lastAccess_->offset, write, X87Pointer(UC_X86_REG_FIP), X87Pointer(UC_X86_REG_FDP)};
    lastAccess_ = RegisterAccess{offset, write};
    return true;
}

uint32_t GuestCpu::X87Pointer(int id) const {
    uint64_t value = 0;
    uc_reg_read(uc_, id, &value);
    return static_cast<uint32_t>(value);
}

// Whether the suspect pair was one x87 access; if so, the call ends with a
// fault naming the instruction, and the board records what it saw.
bool GuestCpu::WideAccess() {
    const WideSuspect suspect = *std::exchange(wide_, std::nullopt);
    sim::Machine& machine = system_.Machine();
    const uint32_t instruction = X87Pointer(UC_X86_REG_FIP), data = X87Pointer(UC_X86_REG_FDP);
    const bool since = instruction != suspect.fipBefore || data != suspect.fdpBefore;
    const uint32_t address = machine.RegisterBase() + suspect.offset;
    if (!since || data != address) return false;
    uint8_t bytes[kLongestInstruction];
    uint32_t readable = 0;
    while (readable < sizeof bytes && uc_mem_read(uc_, instruction + readable, bytes + readable, 1) == UC_ERR_OK)
        ++readable;
    const std::string name = WideX87Instruction(bytes, readable);
    machine.Orvo().RecordBadAccess(suspect.offset, 0, 8);
    const std::string who = name.empty() ? "guest x87 instruction (the last the unit ran is at " + Where(instruction) + ")"
                                         : "guest `" + name + "` at " + Where(instruction);
    fault_.emplace(GuestFault::Kind::Protected, suspect.write ? GuestFault::Access::Write : GuestFault::Access::Read,
                   address, instruction,
                   who + (suspect.write ? " wrote" : " read") + " more than 4 bytes of the register window at " +
                       Hex(address) + ": the board takes 32-bit accesses only");
    stopping_ = true;
    uc_emu_stop(uc_);
    if (debugger_ != nullptr) debugger_->Faulted(*this, *fault_);
    return true;
}

// The board sees 32-bit accesses only; anything narrower or wider is a
// protocol fault it records, as an unaligned access is.
uint32_t GuestCpu::ReadRegisterWindow(uint32_t offset, unsigned size) {
    if (stopping_) return 0;
    try {
        sim::Machine& machine = system_.Machine();
        if (size != 4) {
            machine.Orvo().RecordBadAccess(offset, 0, size);
            return 0xFFFFFFFF;
        }
        if (!NoteRegisterAccess(offset, false)) return 0xFFFFFFFF;
        const uint32_t value = machine.ReadRegister(machine.RegisterBase() + offset);
        if (debugger_ != nullptr) debugger_->RegisterAccessed(*this, offset, false);
        return value;
    } catch (...) {
        Stop(std::current_exception());
        return 0;
    }
}

void GuestCpu::WriteRegisterWindow(uint32_t offset, unsigned size, uint32_t value) {
    if (stopping_) return;
    try {
        sim::Machine& machine = system_.Machine();
        if (size != 4) {
            machine.Orvo().RecordBadAccess(offset, value, size);
            return;
        }
        if (!NoteRegisterAccess(offset, true)) return;
        machine.WriteRegister(machine.RegisterBase() + offset, value);
        if (debugger_ != nullptr) debugger_->RegisterAccessed(*this, offset, true);
    } catch (...) {
        Stop(std::current_exception());
    }
}

void GuestCpu::Stop(std::exception_ptr error) {
    if (!hostError_) hostError_ = std::move(error);
    stopping_ = true;
    uc_emu_stop(uc_);
}

uint32_t GuestCpu::Register(int id) const {
    uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

void GuestCpu::SetRegister(int id, uint32_t value) { uc_reg_write(uc_, id, &value); }

std::string GuestCpu::Where(uint32_t address) const {
    std::string name = describe_ ? describe_(address) : std::string();
    return name.empty() ? Hex(address) : Hex(address) + " (" + name + ")";
}

}  // namespace orvo::emu
