// Every export and every vtable slot is its own host function, so that the
// machine's call of one tells the COM layer which entry it is; the functions
// come from the same layout description the vtables are built from.
#include "ddraw/ddraw_module.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "ddraw/call_observer.h"
#include "ddraw/entries.h"
#include "ddraw/program.h"

namespace ddraw {
namespace {

using orvo::winapi::Call;
using orvo::winapi::Convention;
using orvo::winapi::HostFunction;
using orvo::winapi::Process;

struct EntryWords {
    uint32_t entry;
    uint32_t words;
};

// Every vtable slot comes first, then every export in Export order. An element's index here is
// also its host function's index in kFunctions, and kExports depends on the exports being the last
// Export::Count elements.
constexpr EntryWords kEntries[] = {
#define DDRAW_MODULE_SLOT(name, method, slot, bytes) {MethodEntry(Interface::name, slot), (bytes) / 4},
    DDRAW_SLOTS(DDRAW_MODULE_SLOT)
#undef DDRAW_MODULE_SLOT
#define DDRAW_MODULE_EXPORT(name, bytes) {ExportEntry(Export::name), (bytes) / 4},
        DDRAW_EXPORTS(DDRAW_MODULE_EXPORT)
#undef DDRAW_MODULE_EXPORT
};
constexpr size_t kEntryCount = std::size(kEntries);

// The program's memory through its process's checked accessors.
class ProcessGuest : public GuestProcess {
public:
    explicit ProcessGuest(Process& process) : process_(process) {}

    // A zero-byte read succeeds without asking about the mapping. Otherwise the whole range must
    // be mapped, or nothing is read and the program's call sees false.
    bool Read(uint32_t address, void* out, uint32_t bytes) override {
        if (bytes == 0) return true;
        if (!process_.Maps(address, bytes)) return false;
        process_.Read(address, out, bytes);
        return true;
    }
    bool Write(uint32_t address, const void* in, uint32_t bytes) override {
        if (bytes == 0) return true;
        if (!process_.Maps(address, bytes, true)) return false;
        process_.Write(address, in, bytes);
        return true;
    }
    // The new block is zero-filled before it is handed back. A result of 0 means there is no
    // block, and nothing is written.
    uint32_t Allocate(uint32_t bytes) override {
        uint32_t block = process_.Allocate(bytes);
        if (block != 0) process_.Write(block, std::vector<uint8_t>(bytes).data(), bytes);
        return block;
    }
    void Free(uint32_t address) override { process_.Free(address); }
    uint32_t CodeAddress(uint32_t entry) override;
    uint32_t CallGuest(uint32_t address, const std::vector<uint32_t>& args) override {
        return process_.CallGuest(address, std::span<const uint32_t>(args.data(), args.size()));
    }

private:
    Process& process_;
};

// What the module keeps for a process: its COM layer, made at its first call.
struct ModuleState {
    std::unique_ptr<ProcessGuest> guest;
    std::unique_ptr<Program> program;  // given back before the guest it uses
    CallObserver* observer = nullptr;
};

// Every thunk runs through here. It builds the COM layer on the first call that finds a display,
// copies `words` stdcall argument words, and dispatches by entry. When an observer is set, it
// brackets the call with Began and Ended.
uint64_t Serve(Call& call, uint32_t entry, uint32_t words) {
    Process& process = call.process();
    ModuleState& state = process.Get<ModuleState>();
    if (!state.program) {
        // A run without DirectDraw has no display driver's device to offer.
        if (process.Display() == nullptr) return entry >= kExportBase ? guest::DDERR_NODIRECTDRAWHW : guest::DDERR_INVALIDOBJECT;
        state.guest = std::make_unique<ProcessGuest>(process);
        state.program = std::make_unique<Program>(*state.guest, *process.Display());
    }
    std::vector<uint32_t> args(words);
    for (uint32_t i = 0; i < words; ++i) args[i] = call.Argument(i);
    // The observer is copied once, so a call that is already under way ends with the same observer
    // it began with, even if ObserveCalls changes it meanwhile.
    CallObserver* observer = state.observer;
    if (observer == nullptr) return state.program->Call(entry, args);
    // For a method, args[0] is the interface pointer the program called through, so the surface
    // behind it is looked up. Exports and calls without arguments report 0.
    const orvo::SurfaceId surface = entry >= kExportBase || args.empty() ? 0 : state.program->SurfaceBehind(args[0]);
    observer->Began({EntryName(entry), call.ReturnAddress(), surface});
    uint32_t result;
    try {
        result = state.program->Call(entry, args);
    } catch (...) {
        observer->Ended(std::nullopt);
        throw;
    }
    observer->Ended(result);
    return result;
}

// Each instantiation is a distinct function, so the host function the machine calls tells by
// itself which entry was meant.
template <size_t I>
uint64_t Thunk(Call& call) {
    return Serve(call, kEntries[I].entry, kEntries[I].words);
}

template <size_t... I>
constexpr std::array<HostFunction, kEntryCount> MakeFunctions(std::index_sequence<I...>) {
    // Each function is stdcall with kEntries[I].words words, so the callee itself removes 4 ×
    // words bytes of arguments.
    return {HostFunction{&Thunk<I>, Convention::Stdcall, kEntries[I].words}...};
}
constexpr std::array<HostFunction, kEntryCount> kFunctions = MakeFunctions(std::make_index_sequence<kEntryCount>());

// This is a linear search, and it returns null for an entry found in neither table.
const HostFunction* FunctionOf(uint32_t entry) {
    for (size_t i = 0; i < kEntryCount; ++i)
        if (kEntries[i].entry == entry) return &kFunctions[i];
    return nullptr;
}

uint32_t ProcessGuest::CodeAddress(uint32_t entry) {
    const HostFunction* function = FunctionOf(entry);
    // The address is registered under a name such as "DDRAW.dll!IDirectDrawSurface::Blt". An entry
    // without a host function gets 0.
    return function == nullptr ? 0 : process_.CodeAddress(*function, "DDRAW.dll!" + EntryName(entry));
}

// Export::name's function sits at kFunctions[kEntryCount - Export::Count + name]. For example,
// with 3 exports among 100 entries, export 1 is at index 98.
constexpr orvo::winapi::Export kExports[] = {
#define DDRAW_MODULE_EXPORT(name, bytes) \
    orvo::winapi::Function(#name, kFunctions[kEntryCount - static_cast<uint32_t>(Export::Count) + static_cast<uint32_t>(Export::name)]),
    DDRAW_EXPORTS(DDRAW_MODULE_EXPORT)
#undef DDRAW_MODULE_EXPORT
};

}  // namespace

const orvo::winapi::HostModule& DirectDrawModule() {
    // This is a function-local static, so it is constructed once, on the first call.
    static const orvo::winapi::HostModule module{"DDRAW.dll", kExports};
    return module;
}

// The change applies from the next call Serve copies the observer in. It can be made before the
// COM layer exists, because ModuleState is created on demand.
void ObserveCalls(Process& process, CallObserver* observer) { process.Get<ModuleState>().observer = observer; }

std::map<std::string, uint64_t> UnsupportedCalls(Process& process) {
    ModuleState& state = process.Get<ModuleState>();
    // Until some call has got past the display check there is no program, so the map is empty.
    return state.program ? state.program->Unsupported() : std::map<std::string, uint64_t>{};
}

}  // namespace ddraw
