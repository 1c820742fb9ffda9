/*
 * Loads a 32-bit PE program into an emulated x86 guest and serves it as the simulated system. The
 * constructor reads the image, and Load places it: Load backs each guest region with host pages,
 * registers read-only code, maps the other sections with their protections, fills the thread and
 * process blocks and binds every import to a host-call slot or a data address. Run calls the TLS
 * callbacks and then the entry point; Exit unwinds by throwing ProcessExit, which Run catches. A
 * guest jump into a slot reaches ServeHostCall, which calls the host function and returns as the
 * calling convention expects.
 */
#include "winapi/process.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>

#include "emu/guest_layout.h"
#include "emu/pe_format.h"
#include "standins/heap.h"

namespace orvo::winapi {
namespace {

using emu::kProtExecute;
using emu::kProtRead;
using emu::kProtWrite;

// The reasons passed to TLS callbacks at the start and the end of the run.
constexpr uint32_t kDllProcessAttach = 1;
constexpr uint32_t kDllProcessDetach = 0;
// The floor for the program's stack, whatever its header asks for.
constexpr uint32_t kMinStackBytes = 1u << 20;
constexpr uint32_t kTicksPerMillisecond = Process::kTicksPerSecond / 1000;
// Limits how deeply calls between guest and host may nest; see CallGuest.
constexpr uint32_t kMaxDepth = 200;

// Thread block offsets, as Win32 code reaches them through FS.
constexpr uint32_t kTebExceptionList = 0x00;
constexpr uint32_t kTebStackBase = 0x04;
constexpr uint32_t kTebStackLimit = 0x08;
constexpr uint32_t kTebSelf = 0x18;
constexpr uint32_t kTebProcessId = 0x20;
constexpr uint32_t kTebThreadId = 0x24;
constexpr uint32_t kTebTlsPointer = 0x2C;
constexpr uint32_t kTebProcessBlock = 0x30;
constexpr uint32_t kTebLastError = 0x34;
constexpr uint32_t kPebImageBase = 0x08;
// Fixed identifiers that the thread block reports for the process and its thread.
constexpr uint32_t kProcessId = 0x00000F00;
constexpr uint32_t kThreadId = 0x00000F04;

std::string Hex(uint32_t value) {
    char text[16];
    // Eight uppercase hex digits: 0x401000 becomes "0x00401000".
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

uint32_t PageRound(uint64_t bytes) {
    // Rounds up to a multiple of sim::kPageSize, which the mask needs to be a power of two. An
    // exact multiple stays as it is, and the sum is taken in 64 bits.
    return static_cast<uint32_t>((bytes + sim::kPageSize - 1) & ~uint64_t{sim::kPageSize - 1});
}

// The code the host-call range and the stub page hold: halts, which never
// run (guest_layout.h).
const uint8_t* Halts() {
    // One static buffer that lives as long as the program, so the code regions pointing at it stay
    // valid for every process.
    static const std::vector<uint8_t> halts(emu::kHostCallBytes, emu::kHaltInstruction);
    return halts.data();
}

}  // namespace

// Zeroed pages of host memory, mapped into the guest.
class Pages {
public:
    explicit Pages(uint32_t bytes) : bytes_(bytes) {
        // Private anonymous pages come zero-filled. MAP_NORESERVE asks the kernel not to reserve
        // backing for the whole size up front, which matters for the large heap and virtual
        // ranges.
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
    }
    // The destructor unmaps the pages, which is why copying is deleted.
    ~Pages() { munmap(data_, bytes_); }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    uint8_t* Data() const { return data_; }
    uint32_t Bytes() const { return bytes_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t bytes_;
};

struct Process::Memory {
    // Host backing for each guest region, plus two allocators that hand out guest addresses inside
    // the heap and virtual ranges. The Pages hold the bytes, and NewData, Allocate and
    // AllocatePages reach them by the offset from the range's base.
    explicit Memory(uint32_t imageBytes, uint32_t stackBytes)
        : image(imageBytes),
          stack(stackBytes),
          thread(emu::kThreadBlockBytes),
          heapPages(emu::kProgramHeapBytes),
          virtualPages(emu::kVirtualBytes),
          heap("the program's heap", emu::kProgramHeapBase, emu::kProgramHeapBytes, 8),
          virtualHeap("the program's virtual memory", emu::kVirtualBase, emu::kVirtualBytes, sim::kPageSize) {}
    Pages image;
    Pages stack;
    Pages thread;
    Pages heapPages;
    Pages virtualPages;
    FirstFitHeap heap;
    FirstFitHeap virtualHeap;
};

Process::Process(ProcessOptions options) : options_(std::move(options)) {
    if (options_.system == nullptr) throw std::logic_error("a process needs the machine it runs on");
    // Without an output sink, stream 2 goes to the host's stderr and every other stream to stdout.
    if (!options_.output) {
        options_.output = [](int stream, std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stream == 2 ? stderr : stdout);
        };
    }
    // The line table is built from the image, so the image is read first; Load then uses both.
    image_ = std::make_unique<emu::PeImage>(emu::PeImage::Read(options_.program, emu::PeImage::Kind::Program));
    lines_ = std::make_unique<emu::LineTable>(*image_);
    Load();
}

Process::~Process() = default;

// Where the program may lie: the free space below the emulator's own pages,
// or the program area above the stacks (guest_layout.h).
static bool FitsAt(uint32_t base, uint32_t bytes) {
    // The end is computed in 64 bits so that a base near 4 GiB cannot wrap and pass: base
    // 0xFFFFF000 with 0x2000 bytes ends at 0x100001000.
    const uint64_t end = uint64_t{base} + bytes;
    return (base >= sim::kNullGuardEnd && end <= emu::kPagingBase) ||
           (base >= emu::kProgramFallbackBase && end <= emu::kProgramAreaEnd);
}

void Process::Load() {
    const emu::PeImage& image = *image_;
    imageBase_ = image.PreferredBase();
    // The preferred base is kept when it fits. Otherwise the image moves to the fallback base,
    // which needs relocations, and a program that fits in neither place is refused.
    if (!FitsAt(imageBase_, image.ImageBytes())) {
        if (!image.Relocatable()) {
            throw ProgramError(image.Name() + " prefers base " + Hex(imageBase_) +
                               ", where the simulated system keeps its own memory, and has no relocations to move it");
        }
        imageBase_ = emu::kProgramFallbackBase;
        if (!FitsAt(imageBase_, image.ImageBytes())) throw ProgramError(image.Name() + " is too large to load");
    }
    // The page-rounded reserve is then clamped: a 64 KiB reserve gives 1 MiB, and anything above
    // the emulator's maximum is cut to it.
    stackBytes_ = std::clamp<uint32_t>(PageRound(image.StackReserve()), kMinStackBytes, emu::kMaxProgramStack);
    memory_ = std::make_unique<Memory>(image.ImageBytes(), stackBytes_);

    // Command line: the program's name, then its arguments, quoted where
    // they hold spaces.
    auto quoted = [](const std::string& word) {
        // A word is quoted when it is empty or holds a space, tab or quote: my file becomes "my
        // file", and an empty argument becomes two quotes.
        if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
        std::string text(1, '"');
        text.append(word);
        text.push_back('"');
        return text;
    };
    commandLine_ = quoted(image.Name());
    for (const std::string& a : options_.arguments) commandLine_ += " " + quoted(a);

    std::vector<uint8_t> laidOut = image.LayOut(imageBase_);
    // TLS set-up edits the laid-out bytes (the index variable becomes 0), so it runs before the
    // copy into the image pages.
    SetUpTls(laidOut);
    std::memcpy(memory_->image.Data(), laidOut.data(), laidOut.size());

    // The program's code is mapped from the engine's copies (shared with a
    // later run of the same program); everything else from this process's pages.
    std::vector<emu::CodeRegion> code{{emu::kHostCallBase, emu::kHostCallBytes, Halts()},
                                      {emu::kStubPage, sim::kPageSize, Halts()}};
    for (const emu::PeImage::Section& s : image.Sections()) {
        // Sections that execute but are not written become code regions pointing into the image
        // pages; the loop below maps every other section.
        if (s.Has(emu::pe::kSectionExecute) && !s.Has(emu::pe::kSectionWrite))
            code.push_back({imageBase_ + s.rva, image.Span(s), memory_->image.Data() + s.rva});
    }
    auto describe = [this](uint32_t address) { return Symbol(address); };
    cpu_ = std::make_unique<emu::GuestCpu>(System(), std::vector<const emu::HostImport*>{}, code, describe,
                                           options_.debugger);
    cpu_->SetTimeBudget(options_.stretchBudget);
    cpu_->SetApplication(image.Name());
    // The headers are mapped read-only, rounded up to whole pages.
    cpu_->Map(imageBase_, PageRound(image.HeaderBytes()), memory_->image.Data(), kProtRead);
    for (const emu::PeImage::Section& s : image.Sections()) {
        if (s.Has(emu::pe::kSectionExecute) && !s.Has(emu::pe::kSectionWrite)) continue;
        uint32_t protection = (s.Has(emu::pe::kSectionRead) ? kProtRead : 0) | (s.Has(emu::pe::kSectionWrite) ? kProtWrite : 0) |
                              (s.Has(emu::pe::kSectionExecute) ? kProtExecute : 0);
        // Every mapped section is readable, whatever its flags say; the write and execute flags
        // carry over.
        cpu_->Map(imageBase_ + s.rva, image.Span(s), memory_->image.Data() + s.rva, protection | kProtRead);
    }
    // The stack lies just below kProgramStackTop and is stackBytes_ long.
    const uint32_t stackBase = emu::kProgramStackTop - stackBytes_;
    cpu_->Map(stackBase, stackBytes_, memory_->stack.Data(), kProtRead | kProtWrite);
    cpu_->Map(emu::kThreadBlock, emu::kThreadBlockBytes, memory_->thread.Data(), kProtRead | kProtWrite);
    cpu_->Map(emu::kProgramHeapBase, emu::kProgramHeapBytes, memory_->heapPages.Data(), kProtRead | kProtWrite);
    cpu_->Map(emu::kVirtualBase, emu::kVirtualBytes, memory_->virtualPages.Data(), kProtRead | kProtWrite);
    cpu_->Mapped();
    // From here on, a guest jump into a host-call slot reaches ServeHostCall with the slot's
    // number.
    cpu_->ServeHostCalls([this](uint32_t slot) { ServeHostCall(slot); });
    // Thread set-up and import binding both write guest memory and allocate process data, so they
    // come after the mappings. A data export's provider may run during BindImports.
    SetUpThread();
    BindImports();

    startTick_ = System().Board().Now();
    // The time limit counts from the end of loading, in board ticks.
    limitTick_ = startTick_ + static_cast<uint64_t>(options_.timeLimitSeconds * kTicksPerSecond);
}

// Every import gets the address of its host function's slot, or of its data;
// one the modules lack gets a slot that ends the run when it is called.
void Process::BindImports() {
    for (const emu::PeImage::Import& import : image_->Imports()) {
        uint32_t address = ExportAddress(import.module, import.function);
        // A missing import gets a slot of its own, named module!function. Calling it throws with
        // that name.
        if (address == 0) address = SlotFor(nullptr, import.module + "!" + import.function, true);
        // The address goes into the import's slot in the image, where the program's indirect calls
        // read it.
        Write<uint32_t>(imageBase_ + import.slotRva, address);
    }
}

uint32_t Process::ExportAddress(std::string_view module, std::string_view function) {
    const HostModule* host = options_.modules.Find(module);
    if (host == nullptr) return 0;
    const Export* e = host->Find(function);
    if (e == nullptr) return 0;
    // The key uses the host's own names, so "MSVCRT", "msvcrt.dll" and an ordinal import such as
    // "#12" share one entry with the named import.
    const std::string name = std::string(host->name) + "!" + std::string(e->name);
    if (e->kind == Export::Kind::Function) return SlotFor(&e->function, name, false);
    // A data export's provider runs once per process; later imports of the same variable get the
    // cached address.
    auto it = dataOf_.find(name);
    if (it != dataOf_.end()) return it->second;
    const uint32_t address = e->data(*this);
    dataOf_.emplace(name, address);
    return address;
}

uint32_t Process::SlotFor(const HostFunction* function, std::string name, bool missing) {
    if (function != nullptr) {
        // A host function that already has a slot gets the same address again, so every import of
        // one function shares a slot. Entries with a null function never share.
        auto it = slotOf_.find(function);
        if (it != slotOf_.end()) return emu::kHostCallBase + it->second * emu::kHostCallSlotBytes;
    }
    if (slots_.size() == emu::kMaxHostCalls) throw ProgramError(image_->Name() + ": too many host functions");
    const auto slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back({function, std::move(name), missing});
    if (function != nullptr) slotOf_.emplace(function, slot);
    // Slot n lies at kHostCallBase + n * kHostCallSlotBytes; slot 3 is three slot widths in.
    return emu::kHostCallBase + slot * emu::kHostCallSlotBytes;
}

uint32_t Process::CodeAddress(const HostFunction& function, std::string_view name) {
    // Gives a host function an address that guest code can call.
    return SlotFor(&function, name.empty() ? "host function" : std::string(name), false);
}

// The TLS directory's template becomes the thread's block 0; its index
// variable is set to 0 and its callbacks are kept for the start and the end.
void Process::SetUpTls(std::vector<uint8_t>& laidOut) {
    const emu::pe::DataDirectory dir = image_->Directory(emu::pe::kDirectoryTls);
    if (dir.size == 0) return;
    // The whole directory must lie inside the laid-out image before it is copied out.
    if (dir.size < sizeof(emu::pe::TlsDirectory32) || dir.virtualAddress > laidOut.size() - sizeof(emu::pe::TlsDirectory32))
        throw ProgramError(image_->Name() + ": the TLS directory lies outside the image");
    emu::pe::TlsDirectory32 tls;
    std::memcpy(&tls, laidOut.data() + dir.virtualAddress, sizeof tls);
    const uint32_t bytes = static_cast<uint32_t>(laidOut.size());
    auto rvaOf = [&](uint32_t address, uint32_t length, const char* what) {
        // The subtraction is unsigned, so an address below the image base wraps to a large rva and
        // fails the check, as does a range that runs past the end.
        const uint32_t rva = address - imageBase_;
        if (rva > bytes || length > bytes - rva)
            throw ProgramError(image_->Name() + ": the TLS directory's " + what + " lies outside the image");
        return rva;
    };
    // A reversed template, or more than 1 MiB of zero fill, is refused.
    if (tls.endAddressOfRawData < tls.startAddressOfRawData || tls.sizeOfZeroFill > (1u << 20))
        throw ProgramError(image_->Name() + ": the TLS directory's template is malformed");
    const uint32_t templateBytes = tls.endAddressOfRawData - tls.startAddressOfRawData;
    // An empty template needs no address check and gets rva 0.
    const uint32_t templateRva = templateBytes != 0 ? rvaOf(tls.startAddressOfRawData, templateBytes, "template") : 0;
    const uint32_t indexRva = rvaOf(tls.addressOfIndex, 4, "index");
    // The block and the array that points to it live in the process's data.
    pendingTls_ = TlsTemplate{templateRva, templateBytes, tls.sizeOfZeroFill, indexRva};
    if (tls.addressOfCallBacks != 0) {
        // The callback array ends at a null entry, and each callback must lie in the image. 256
        // entries without a null end the load.
        for (uint32_t i = 0;; ++i) {
            if (i == 256) throw ProgramError(image_->Name() + ": the TLS callbacks have no end");
            uint32_t callback;
            std::memcpy(&callback, laidOut.data() + rvaOf(tls.addressOfCallBacks + 4 * i, 4, "callbacks"), 4);
            if (callback == 0) break;
            rvaOf(callback, 1, "callback");
            tlsCallbacks_.push_back(callback);
        }
    }
    const uint32_t zero = 0;
    // The program's TLS index variable is written as 0, matching entry 0 of the array SetUpThread
    // builds.
    std::memcpy(laidOut.data() + indexRva, &zero, 4);
}

void Process::SetUpThread() {
    // The process block sits one page after the thread block.
    const uint32_t teb = emu::kThreadBlock, peb = emu::kThreadBlock + sim::kPageSize;
    // An all-ones exception list marks the handler chain as empty.
    Write<uint32_t>(teb + kTebExceptionList, 0xFFFFFFFF);
    Write<uint32_t>(teb + kTebStackBase, emu::kProgramStackTop);
    // The stack bounds match the mapping Load made.
    Write<uint32_t>(teb + kTebStackLimit, emu::kProgramStackTop - stackBytes_);
    Write<uint32_t>(teb + kTebSelf, teb);
    Write<uint32_t>(teb + kTebProcessId, kProcessId);
    Write<uint32_t>(teb + kTebThreadId, kThreadId);
    Write<uint32_t>(teb + kTebProcessBlock, peb);
    Write<uint32_t>(peb + kPebImageBase, imageBase_);
    if (pendingTls_) {
        // The block holds the template followed by its zero fill, which NewData's zeroing
        // provides, and is at least four bytes long.
        const uint32_t block = NewData(std::max<uint32_t>(pendingTls_->templateBytes + pendingTls_->zeroFill, 4));
        std::vector<uint8_t> initial(pendingTls_->templateBytes);
        if (!initial.empty()) Read(imageBase_ + pendingTls_->templateRva, initial.data(), pendingTls_->templateBytes);
        if (!initial.empty()) Write(block, initial.data(), pendingTls_->templateBytes);
        // A 64-entry pointer array: entry 0 is the block and the rest stay null; the TEB's TLS
        // pointer points at it.
        const uint32_t array = NewData(4 * 64);
        Write<uint32_t>(array, block);
        Write<uint32_t>(teb + kTebTlsPointer, array);
    }
    cpu_->SetThreadBlock(teb);
}

void Process::RunTlsCallbacks(uint32_t reason) {
    // Each callback receives the image base, the reason and a null third argument.
    for (uint32_t callback : tlsCallbacks_) CallGuest(callback, {imageBase_, reason, 0});
}

uint32_t Process::StackTop() const {
    // Outside any guest call, the stack starts at the top. During one, a nested call starts 64
    // bytes below the current ESP, so its frame does not overwrite what the interrupted code has
    // on the stack.
    return cpu_->Depth() == 0 ? emu::kProgramStackTop : cpu_->Register(UC_X86_REG_ESP) - 64;
}

uint32_t Process::CallGuest(uint32_t address, std::span<const uint32_t> arguments, Convention convention) {
    // Every level nests the emulator's frames on the host's stack too.
    if (cpu_->Depth() >= kMaxDepth) {
        throw ProgramError("calls between the program and the system nest deeper than " + std::to_string(kMaxDepth) +
                           " (a window procedure that sends itself messages without end?)");
    }
    // Stdcall tells the CPU that the callee removes its own arguments.
    return cpu_->CallGuest(address, arguments, StackTop(), convention == Convention::Stdcall);
}

uint32_t Process::Run() {
    try {
        try {
            RunTlsCallbacks(kDllProcessAttach);
            // The entry point runs with no arguments as stdcall. If it returns, its return value
            // becomes the exit status through Exit.
            const uint32_t status = cpu_->CallGuest(imageBase_ + image_->EntryPoint(), {}, StackTop(), true);
            Exit(status);
        } catch (const ProcessExit& exit) {
            // An exit from anywhere (a TLS callback, a host function or the entry's return)
            // arrives here as ProcessExit.
            return exit.status;
        }
    } catch (const emu::GuestFault& fault) {
        // A guest fault becomes a ProgramError. A ProgramError passes unchanged, and any other
        // runtime_error is wrapped.
        throw ProgramError(std::string("the program faulted: ") + fault.what());
    } catch (const ProgramError&) {
        throw;
    } catch (const std::runtime_error& e) {
        // The system could not serve the program as it stood (a call with
        // its stack pointer where nothing is mapped, say).
        throw ProgramError(std::string("the program ended: ") + e.what());
    }
}

void Process::Exit(uint32_t status) {
    // Detach callbacks run only on the first exit; an exit called from one of them goes straight
    // to the throw.
    if (!exiting_) {
        exiting_ = true;
        RunTlsCallbacks(kDllProcessDetach);
    }
    // Always throws, so a caller never continues after Exit.
    throw ProcessExit{status};
}

void Process::ServeHostCall(uint32_t slotNumber) {
    const uint32_t esp = cpu_->Register(UC_X86_REG_ESP);
    // On entry, ESP points at the return address that the guest's call pushed, and the arguments
    // lie above it.
    const uint32_t returnAddress = Read<uint32_t>(esp);
    // A slot number past the table means the program jumped into the range where no import was
    // bound.
    if (slotNumber >= slots_.size()) {
        throw ProgramError("the program jumped to " + Describe(emu::kHostCallBase + slotNumber * emu::kHostCallSlotBytes) +
                           ", where no host function is, from " + Caller(returnAddress));
    }
    if (slots_[slotNumber].missing) {
        throw ProgramError("the program called " + slots_[slotNumber].name +
                           ", which the simulated system does not provide, from " + Caller(returnAddress));
    }
    // By value and by number: the function may add slots (a COM object's
    // vtable), which can move the table.
    const HostFunction* function = slots_[slotNumber].function;
    Call call(*this, esp);
    uint64_t result;
    try {
        result = function->invoke(call);
    } catch (const ProcessExit&) {
        throw;
    } catch (const ProgramError&) {
        throw;
    } catch (const emu::GuestFault&) {
        throw;
    } catch (const std::exception& e) {
        throw ProgramError(slots_[slotNumber].name + " called from " + Caller(returnAddress) + ": " + e.what());
    }
    // A floating-point result also goes on the x87 stack, besides EAX and EDX.
    if (call.ReturnsFloat()) PushFloat(call.Floating());
    // A 64-bit result is split: the low half goes in EAX and the high half in EDX.
    cpu_->SetRegister(UC_X86_REG_EAX, static_cast<uint32_t>(result));
    cpu_->SetRegister(UC_X86_REG_EDX, static_cast<uint32_t>(result >> 32));
    const uint32_t removed =
        function->convention == Convention::Stdcall ? 4 * function->argumentWords : 0;
    // Pops the return address, plus the arguments for stdcall: three argument words remove 4 + 12
    // = 16 bytes. Cdecl leaves the arguments to the caller.
    cpu_->SetRegister(UC_X86_REG_ESP, esp + 4 + removed);
    cpu_->SetRegister(UC_X86_REG_EIP, returnAddress);
}

// A double result goes on the x87 stack, as a C function returns it: the
// stack's top moves down one register, which then holds the value.
void Process::PushFloat(long double value) {
    uc_struct* uc = cpu_->Unicorn();
    uint64_t status = 0, tags = 0;
    uc_reg_read(uc, UC_X86_REG_FPSW, &status);
    uc_reg_read(uc, UC_X86_REG_FPTAG, &tags);
    // TOP lies in status bits 11 to 13 and is decremented modulo 8: TOP 0 becomes 7.
    const uint64_t top = ((status >> 11) - 1) & 7;
    status = (status & ~uint64_t{0x3800}) | top << 11;
    tags &= ~(uint64_t{3} << (2 * top));  // valid
    uc_reg_write(uc, UC_X86_REG_FPSW, &status);
    uc_reg_write(uc, UC_X86_REG_FPTAG, &tags);
    // The register's 80 bits: the mantissa, then sign and exponent.
    uint8_t bits[16] = {};
    static_assert(sizeof(long double) >= 10);
    std::memcpy(bits, &value, 10);
    uc_reg_write(uc, UC_X86_REG_FP0 + static_cast<int>(top), bits);
}

uint32_t Call::ReturnAddress() const { return process_.Read<uint32_t>(stack_); }
// Argument i lies past the return address: Argument(0) is at stack_ + 4 and Argument(2) at stack_
// + 12.
uint32_t Call::Argument(uint32_t i) const { return process_.Read<uint32_t>(stack_ + 4 + 4 * i); }

void Process::Read(uint32_t address, void* out, uint32_t bytes) const { cpu_->Read(address, out, bytes); }
void Process::Write(uint32_t address, const void* in, uint32_t bytes) { cpu_->Write(address, in, bytes); }
bool Process::Maps(uint32_t address, uint32_t bytes, bool writable) const { return cpu_->Maps(address, bytes, writable); }

std::string Process::ReadString(uint32_t address, uint32_t maxBytes) const {
    std::string text;
    char chunk[256];
    for (;;) {
        // Up to the end of the page, so that a string that ends just before
        // an unmapped page is read.
        const uint32_t toPage = sim::kPageSize - (address + static_cast<uint32_t>(text.size())) % sim::kPageSize;
        const uint32_t n = std::min<uint32_t>(sizeof chunk, toPage);
        const uint32_t at = address + static_cast<uint32_t>(text.size());
        if (!Maps(at, n))
            throw std::runtime_error("a string at " + Hex(address) + " runs into memory the process does not map");
        Read(at, chunk, n);
        const void* nul = std::memchr(chunk, 0, n);
        // take counts the bytes before the NUL, or the whole chunk when there is none.
        const uint32_t take = nul != nullptr ? static_cast<uint32_t>(static_cast<const char*>(nul) - chunk) : n;
        // The limit counts the text without its NUL. A chunk that would pass the limit throws
        // before it is appended.
        if (text.size() + take > maxBytes)
            throw std::runtime_error("a string at " + Hex(address) + " is longer than " + std::to_string(maxBytes) +
                                     " bytes");
        text.append(chunk, take);
        if (nul != nullptr) return text;
    }
}

uint32_t Process::NewData(uint32_t bytes, uint32_t alignment) {
    // Alignments above 8 pad the request by the alignment and round the address up inside the
    // block: with alignment 16, a block at 0x1008 gives (0x1008 + 15) / 16 * 16 = 0x1010. Smaller
    // alignments take the heap's address as it is.
    const uint32_t padded = bytes + (alignment > 8 ? alignment : 0);
    const uint32_t block = memory_->heap.Allocate(std::max<uint32_t>(padded, 1));
    // Unlike Allocate, which returns 0, running out here throws.
    if (block == 0) throw std::runtime_error("the program's heap has no room for " + std::to_string(bytes) + " bytes");
    const uint32_t address = alignment > 8 ? (block + alignment - 1) / alignment * alignment : block;
    // The whole padded block is zeroed, so data from NewData starts as zeros.
    std::memset(memory_->heapPages.Data() + (block - emu::kProgramHeapBase), 0, padded);
    return address;
}

uint32_t Process::NewString(std::string_view text) {
    // Asking for size + 1 bytes, with NewData's zeroing, gives the terminating NUL without writing
    // it.
    const uint32_t address = NewData(static_cast<uint32_t>(text.size()) + 1, 1);
    Write(address, text.data(), static_cast<uint32_t>(text.size()));
    return address;
}

uint32_t Process::Allocate(uint32_t bytes) {
    const uint32_t block = memory_->heap.Allocate(std::max<uint32_t>(bytes, 1));
    // Zeroes the requested bytes, which calloc relies on.
    if (block != 0) std::memset(memory_->heapPages.Data() + (block - emu::kProgramHeapBase), 0, bytes);
    return block;
}

bool Process::Free(uint32_t address) {
    // An address that is no live block returns false without reaching Release.
    return memory_->heap.BlockSize(address) != 0 && memory_->heap.Release(address);
}

uint32_t Process::BlockSize(uint32_t address) const { return memory_->heap.BlockSize(address); }

uint32_t Process::AllocatePages(uint32_t bytes) {
    // The size is page-rounded, and a zero request still takes one page.
    const uint32_t rounded = PageRound(std::max<uint32_t>(bytes, 1));
    const uint32_t block = memory_->virtualHeap.Allocate(rounded);
    if (block != 0) std::memset(memory_->virtualPages.Data() + (block - emu::kVirtualBase), 0, rounded);
    return block;
}

bool Process::FreePages(uint32_t address) {
    return memory_->virtualHeap.BlockSize(address) != 0 && memory_->virtualHeap.Release(address);
}

uint64_t Process::Ticks() const { return System().Board().Now() - startTick_; }
// Whole milliseconds since the start, truncated.
uint64_t Process::Milliseconds() const { return Ticks() / kTicksPerMillisecond; }

void Process::WaitUntilTick(uint64_t tick) {
    // tick counts from the process's start. A target past the limit throws instead of idling, and
    // a target already reached returns at once.
    const uint64_t target = startTick_ + tick;
    if (target > limitTick_) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", options_.timeLimitSeconds);
        throw ProgramError("the program ran out of its time limit: " + std::string(limit) +
                           " s of simulated time (--time-limit)");
    }
    const uint64_t now = System().Board().Now();
    if (target > now) System().Board().Idle(target - now);
}

// Each clock read advances simulated time by one millisecond.
void Process::ClockRead() { WaitUntilTick(Ticks() + kTicksPerMillisecond); }

void Process::Output(int stream, std::string_view text) { options_.output(stream, text); }

void Process::DebugOutput(std::string_view text) {
    // Debug text goes to its own sink when one is set, otherwise to stream 2.
    if (options_.debugOutput) {
        options_.debugOutput(text);
    } else {
        options_.output(2, text);
    }
}

// Kept in the thread block at offset 0x34, so guest code that reads the TEB directly sees the same
// value.
void Process::SetLastError(uint32_t value) { Write<uint32_t>(emu::kThreadBlock + kTebLastError, value); }
uint32_t Process::LastError() const { return Read<uint32_t>(emu::kThreadBlock + kTebLastError); }

std::string Process::Describe(uint32_t address) const {
    const std::string symbol = Symbol(address);
    return symbol.empty() ? Hex(address) : Hex(address) + " (" + symbol + ")";
}

// A return address names the call before it: its line is the call's.
std::string Process::Caller(uint32_t returnAddress) const {
    // Looks up the line of returnAddress - 1, which lies inside the call instruction, so the line
    // reported is the call's and not the next statement's.
    const std::string symbol = Symbol(returnAddress, returnAddress - 1);
    return symbol.empty() ? Hex(returnAddress) : Hex(returnAddress) + " (" + symbol + ")";
}

std::string Process::Symbol(uint32_t address) const { return Symbol(address, address); }

std::string Process::Symbol(uint32_t address, uint32_t lineOf) const {
    // The subtraction is unsigned, so an address below kHostCallBase wraps past kHostCallBytes and
    // skips this branch.
    if (address - emu::kHostCallBase < emu::kHostCallBytes) {
        const uint32_t slot = (address - emu::kHostCallBase) / emu::kHostCallSlotBytes;
        return slot < slots_.size() ? "host function " + slots_[slot].name : "host call slot";
    }
    if (address == emu::kReturnSentinel) return "return to the host";
    const uint32_t rva = address - imageBase_;
    // An address outside the image gives an empty symbol, which Describe and Caller turn into a
    // bare hex address.
    if (image_ == nullptr || rva >= image_->ImageBytes()) return "";
    if (const emu::PeImage::Symbol* symbol = image_->FunctionContaining(rva)) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "+0x%X", rva - symbol->rva);
        // The result is the function's readable name, then "+0x" and the offset when the address
        // is not the function's start, then the image name. The line table adds file:line when it
        // knows the address.
        std::string where = symbol->readable + (rva != symbol->rva ? offset : "") + " in " + image_->Name();
        if (std::optional<emu::LineTable::Line> line = lines_ != nullptr ? lines_->Find(lineOf - imageBase_) : std::nullopt)
            where += ", " + line->file + ":" + std::to_string(line->line);
        return where;
    }
    // An address inside the image but in no known function names only the image.
    return "in " + image_->Name();
}

}  // namespace orvo::winapi
