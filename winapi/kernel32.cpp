// KERNEL32.dll as a single-threaded program sees it: its module, command line
// and environment, heaps, virtual memory, critical sections, TLS slots, the
// last-error value, time and the end of the process.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "emu/guest_layout.h"
#include "winapi/kernel32_state.h"
#include "winapi/process.h"

namespace orvo::winapi {
namespace {

// Results of the BOOL-returning exports: TRUE is 1 and FALSE is 0.
constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorEnvVarNotFound = 203;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kHeapZeroMemory = 0x00000008;
constexpr uint32_t kGmemZeroInit = 0x0040;
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemReserve = 0x2000;
constexpr uint32_t kMemRelease = 0x8000;
constexpr uint32_t kPageReadWrite = 0x04;
constexpr uint32_t kTlsOutOfIndexes = 0xFFFFFFFF;
// Byte offset of the TLS value array inside the thread block at emu::kThreadBlock, so slot i lives
// at kThreadBlock + 0xE10 + 4 × i; for example, slot 3 is at +0xE1C.
constexpr uint32_t kTebTlsSlots = 0xE10;
// Must equal the 64 entries of Kernel32State::tlsUsed, because the index checks below compare
// against this count before indexing that array.
constexpr uint32_t kTlsSlots = 64;
constexpr uint32_t kProcessHeap = 0x00150000;  // the handle GetProcessHeap gives
// The standard-handle selectors as unsigned values (-10 becomes 0xFFFFFFF6); GetStdHandle returns
// them unchanged as the handles themselves, and WriteFile tests against them.
constexpr uint32_t kStdInput = static_cast<uint32_t>(-10);
constexpr uint32_t kStdOutput = static_cast<uint32_t>(-11);
constexpr uint32_t kStdError = static_cast<uint32_t>(-12);
// Pseudo-handles for the caller's own process and thread; TerminateProcess accepts only the first.
constexpr uint32_t kCurrentProcess = 0xFFFFFFFF;
constexpr uint32_t kCurrentThread = 0xFFFFFFFE;

// --- Modules ---

uint32_t GetModuleHandleA(Call& call, uint32_t name) {
    Process& p = call.process();
    // A null name asks for the program itself and is answered with its image base, without reading
    // guest memory.
    if (name == 0) return p.ImageBase();
    // At most 260 bytes are read; Kernel32State::ModuleHandle then matches the name against the
    // program's own name and the host modules.
    const std::string text = p.ReadString(name, 260);
    if (uint32_t handle = p.Get<Kernel32State>().ModuleHandle(p, text)) return handle;
    p.SetLastError(kErrorModNotFound);
    return 0;
}

uint32_t GetModuleHandleW(Call& call, uint32_t name) {
    Process& p = call.process();
    if (name == 0) return p.ImageBase();
    std::string text;
    // The name is read up to its NUL or 260 units, and each UTF-16 unit is narrowed to one char,
    // with anything outside ASCII turned into '?' before the lookup.
    for (uint32_t i = 0; i < 260; ++i) {
        const auto c = p.Read<uint16_t>(name + 2 * i);
        if (c == 0) break;
        text += static_cast<char>(c < 0x80 ? c : '?');
    }
    if (uint32_t handle = p.Get<Kernel32State>().ModuleHandle(p, text)) return handle;
    p.SetLastError(kErrorModNotFound);
    return 0;
}

// Only modules already known can be loaded: this is the same lookup as GetModuleHandleA, so an
// unknown DLL fails with error 126 and nothing new is loaded.
uint32_t LoadLibraryA(Call& call, uint32_t name) { return GetModuleHandleA(call, name); }
// Nothing was loaded, so nothing is unloaded; the call always reports success.
uint32_t FreeLibrary(Call&, uint32_t) { return kTrue; }

uint32_t GetProcAddress(Call& call, uint32_t module, uint32_t name) {
    Process& p = call.process();
    const std::string moduleName = p.Get<Kernel32State>().ModuleName(p, module);
    // A handle that names no host module (the program's own image base among them) gives an empty
    // name and fails with error 6.
    if (moduleName.empty()) {
        p.SetLastError(kErrorInvalidHandle);
        return 0;
    }
    // A name, or an ordinal in the low word of a pointer-sized value.
    const std::string function = name < 0x10000 ? "#" + std::to_string(name) : p.ReadString(name, 256);
    // Ordinal 17 is looked up as "#17", and a name pointer is read up to 256 bytes; a zero address
    // means no such export and sets error 127.
    const uint32_t address = p.ExportAddress(moduleName, function);
    if (address == 0) p.SetLastError(kErrorProcNotFound);
    return address;
}

uint32_t GetModuleFileNameA(Call& call, uint32_t module, uint32_t buffer, uint32_t size) {
    Process& p = call.process();
    // Only the program's own module has a file name here: a host module or unknown handle gets 0,
    // without touching the buffer or the last error.
    if (module != 0 && module != p.ImageBase()) return 0;
    const std::string path = "C:\\" + p.Image().Name();
    // A size of 0 is refused before size - 1 is computed, since 0 - 1 would wrap to 0xFFFFFFFF and
    // let the whole path be written.
    if (size == 0) return 0;
    // The text is cut to leave room for the NUL, which is always written. For an image named
    // GAME.EXE the path "C:\GAME.EXE" has 11 chars, so size 5 writes "C:\G" plus NUL and returns
    // 4; the count never includes the NUL.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(path.size()), size - 1);
    p.Write(buffer, path.data(), n);
    p.Write<uint8_t>(buffer + n, 0);
    return n;
}

// --- Command line, environment, start-up ---

uint32_t GetCommandLineA(Call& call) {
    Process& p = call.process();
    Kernel32State& s = p.Get<Kernel32State>();
    // The guest copy is made on the first call and cached in Kernel32State, so every call returns
    // the same pointer and a program may keep it.
    if (s.commandLine == 0) s.commandLine = p.NewString(p.CommandLine());
    return s.commandLine;
}

// The same guest block comes back on every call; FreeEnvironmentStringsA does nothing, so the
// block stays valid after it.
uint32_t GetEnvironmentStringsA(Call& call) { return call.process().Get<Kernel32State>().Environment(call.process()); }
uint32_t FreeEnvironmentStringsA(Call&, uint32_t) { return kTrue; }

uint32_t GetEnvironmentVariableA(Call& call, uint32_t name, uint32_t buffer, uint32_t size) {
    Process& p = call.process();
    const std::string key = p.ReadString(name, 32767);
    // Names are compared with exact, case-sensitive string equality, so "path" does not find PATH.
    for (const auto& [k, v] : Kernel32State::Variables()) {
        if (k != key) continue;
        // If the value and its NUL do not fit, nothing is written and the needed size including
        // the NUL is returned; on success the length without the NUL is returned. TEMP holds 15
        // chars, so size 15 returns 16, while size 16 writes 16 bytes and returns 15.
        if (size <= v.size()) return static_cast<uint32_t>(v.size() + 1);
        p.Write(buffer, v.c_str(), static_cast<uint32_t>(v.size() + 1));
        return static_cast<uint32_t>(v.size());
    }
    p.SetLastError(kErrorEnvVarNotFound);
    return 0;
}

// The fields a program reads: cb, and no flags (its window shows as it likes).
void GetStartupInfoA(Call& call, uint32_t info) {
    // Every field starts zeroed; 68, the size of the whole record, goes in the first byte, which
    // is the low byte of the little-endian cb field.
    std::array<uint8_t, 68> record{};
    record[0] = 68;
    call.process().Write(info, record.data(), static_cast<uint32_t>(record.size()));
}

uint32_t GetVersion(Call&) { return 0xC3B60004; }  // Windows 95: 4.0, build 950, not NT

uint32_t GetVersionExA(Call& call, uint32_t info) {
    Process& p = call.process();
    const auto size = p.Read<uint32_t>(info);
    // The caller's size field must cover 148 bytes: five DWORDs (20 bytes) plus the 128-byte
    // string area, which is written as zeros. A larger size is accepted and echoed back, and the
    // bytes past 148 are left untouched.
    if (size < 148) {
        p.SetLastError(kErrorInvalidParameter);
        return kFalse;
    }
    const uint32_t fields[] = {size, 4, 0, 950, 1};  // major, minor, build, VER_PLATFORM_WIN32_WINDOWS
    p.Write(info, fields, sizeof fields);
    std::array<uint8_t, 128> none{};
    p.Write(info + sizeof fields, none.data(), static_cast<uint32_t>(none.size()));
    return kTrue;
}

void ExitProcess(Call& call, uint32_t status) { call.process().Exit(status); }
uint32_t TerminateProcess(Call& call, uint32_t process, uint32_t status) {
    // Only the current-process pseudo-handle is honoured; any other handle gets FALSE.
    if (process != kCurrentProcess) return kFalse;
    call.process().Exit(status);
}

uint32_t SetUnhandledExceptionFilter(Call& call, uint32_t filter) {
    // The previous filter is returned and the new one is only stored; no code in this file calls
    // it.
    return std::exchange(call.process().Get<Kernel32State>().exceptionFilter, filter);
}
// The old mode is returned and the new one is only stored; nothing here reads it.
uint32_t SetErrorMode(Call& call, uint32_t mode) { return std::exchange(call.process().Get<Kernel32State>().errorMode, mode); }
uint32_t IsDebuggerPresent(Call&) { return kFalse; }
uint32_t IsDBCSLeadByteEx(Call&, uint32_t, uint32_t) { return kFalse; }
// Code page 1252 agrees with IsDBCSLeadByteEx never reporting a lead byte: every character is one
// byte.
uint32_t GetACP(Call&) { return 1252; }
uint32_t GetCurrentProcess(Call&) { return kCurrentProcess; }
uint32_t GetCurrentThread(Call&) { return kCurrentThread; }
// Fixed identifiers, the same on every call.
uint32_t GetCurrentProcessId(Call&) { return 0xF00; }
uint32_t GetCurrentThreadId(Call&) { return 0xF04; }
// Always TRUE, whatever the handle.
uint32_t CloseHandle(Call&, uint32_t) { return kTrue; }

void OutputDebugStringA(Call& call, uint32_t text) {
    Process& p = call.process();
    // A null pointer is skipped rather than read.
    if (text != 0) p.DebugOutput(p.ReadString(text));
}

// --- Errors ---

uint32_t GetLastError(Call& call) { return call.process().LastError(); }
void SetLastError(Call& call, uint32_t value) { call.process().SetLastError(value); }

// --- Heaps: every heap is the process heap ---

uint32_t GetProcessHeap(Call&) { return kProcessHeap; }
// Every created heap is the one process heap, so HeapDestroy has nothing of its own to discard and
// only reports success.
uint32_t HeapCreate(Call&, uint32_t, uint32_t, uint32_t) { return kProcessHeap; }
uint32_t HeapDestroy(Call&, uint32_t) { return kTrue; }

// The heap handle and flags are ignored, and every block comes from Process::Allocate; a 0 result
// sets error 8.
uint32_t HeapAlloc(Call& call, uint32_t, uint32_t, uint32_t bytes) {
    const uint32_t block = call.process().Allocate(bytes);
    if (block == 0) call.process().SetLastError(kErrorNotEnoughMemory);
    return block;
}

uint32_t HeapFree(Call& call, uint32_t, uint32_t, uint32_t block) {
    // Freeing null succeeds; a block that Free does not recognise fails with error 87.
    if (block == 0) return kTrue;
    if (call.process().Free(block)) return kTrue;
    call.process().SetLastError(kErrorInvalidParameter);
    return kFalse;
}

uint32_t HeapSize(Call& call, uint32_t, uint32_t, uint32_t block) {
    const uint32_t size = call.process().BlockSize(block);
    // A size of 0 is taken as an unknown block and reported as 0xFFFFFFFF, the failure value.
    return size != 0 ? size : 0xFFFFFFFF;
}

uint32_t Reallocate(Process& p, uint32_t block, uint32_t bytes) {
    // A null block turns the reallocation into a plain allocation.
    if (block == 0) return p.Allocate(bytes);
    const uint32_t old = p.BlockSize(block);
    // An unknown block gives 0 before anything is allocated.
    if (old == 0) return 0;
    const uint32_t fresh = p.Allocate(bytes);
    // A failed allocation returns 0 before anything is freed, so the caller's old block stays
    // valid.
    if (fresh == 0) return 0;
    // The smaller of the two sizes is copied: shrinking a 100-byte block to 40 keeps its first 40
    // bytes, and growing it to 200 copies 100 and leaves the rest as Allocate gave it.
    std::vector<uint8_t> contents(std::min(old, bytes));
    p.Read(block, contents.data(), static_cast<uint32_t>(contents.size()));
    p.Write(fresh, contents.data(), static_cast<uint32_t>(contents.size()));
    // The old block is freed only after the copy, and the result is always a new address, never
    // the old block resized in place.
    p.Free(block);
    return fresh;
}

uint32_t HeapReAlloc(Call& call, uint32_t, uint32_t, uint32_t block, uint32_t bytes) {
    return Reallocate(call.process(), block, bytes);
}

uint32_t LocalAlloc(Call& call, uint32_t, uint32_t bytes) { return call.process().Allocate(bytes); }
// Returns null on success, or for a null block, and the block itself when Free rejects it.
uint32_t LocalFree(Call& call, uint32_t block) { return block == 0 || call.process().Free(block) ? 0 : block; }
uint32_t GlobalAlloc(Call& call, uint32_t flags, uint32_t bytes) {
    (void)kGmemZeroInit;  // every block starts zeroed
    (void)flags;
    return call.process().Allocate(bytes);
}
uint32_t GlobalFree(Call& call, uint32_t block) { return block == 0 || call.process().Free(block) ? 0 : block; }
// Blocks are addressed directly, so a global handle already is the pointer and no lock count is
// kept.
uint32_t GlobalLock(Call&, uint32_t block) { return block; }
uint32_t GlobalUnlock(Call&, uint32_t) { return kTrue; }
// Returns 0 for a block that BlockSize does not know.
uint32_t GlobalSize(Call& call, uint32_t block) { return call.process().BlockSize(block); }

// --- Virtual memory: committed when reserved, read and write ---

uint32_t VirtualAlloc(Call& call, uint32_t address, uint32_t bytes, uint32_t type, uint32_t) {
    Process& p = call.process();
    // A fixed address is accepted only to commit a range that is already mapped, and then the same
    // address comes back; a reserve at a chosen address, or a commit of unmapped pages, fails with
    // error 87.
    if (address != 0) {
        // Committing pages already reserved: they are.
        if ((type & kMemCommit) != 0 && p.Maps(address, bytes, true)) return address;
        p.SetLastError(kErrorInvalidParameter);
        return 0;
    }
    // Without an address, at least one of commit or reserve must be set and the size must be
    // non-zero. Either flag gets fresh pages that are readable and writable at once, and the
    // protection argument goes unused.
    if ((type & (kMemCommit | kMemReserve)) == 0 || bytes == 0) {
        p.SetLastError(kErrorInvalidParameter);
        return 0;
    }
    const uint32_t block = p.AllocatePages(bytes);
    if (block == 0) p.SetLastError(kErrorNotEnoughMemory);
    return block;
}

uint32_t VirtualFree(Call& call, uint32_t address, uint32_t, uint32_t type) {
    if ((type & kMemRelease) == 0) return kTrue;  // a decommit leaves the pages as they are
    // A release passes only the base address to FreePages, and the size argument is unused; an
    // address FreePages rejects fails with error 87.
    if (call.process().FreePages(address)) return kTrue;
    call.process().SetLastError(kErrorInvalidParameter);
    return kFalse;
}

// Protections stay as mapped; the old one is given as read and write.
uint32_t VirtualProtect(Call& call, uint32_t address, uint32_t bytes, uint32_t, uint32_t old) {
    Process& p = call.process();
    // With a size of 0 the page holding the address is still checked, because at least one byte is
    // tested.
    if (!p.Maps(address, std::max<uint32_t>(bytes, 1))) {
        p.SetLastError(kErrorInvalidParameter);
        return kFalse;
    }
    if (old != 0) p.Write<uint32_t>(old, kPageReadWrite);
    return kTrue;
}

// MEMORY_BASIC_INFORMATION for the page: committed, read and write.
uint32_t VirtualQuery(Call& call, uint32_t address, uint32_t info, uint32_t bytes) {
    Process& p = call.process();
    // A buffer smaller than the seven DWORDs (28 bytes) gets 0 and nothing written.
    if (bytes < 28) return 0;
    // The address is rounded down to its page: 0x00401234 gives 0x00401000 as both base and
    // allocation base, and the region size is always one 0x1000-byte page, whatever the mapping's
    // real extent.
    const uint32_t page = address & ~0xFFFu;
    const bool mapped = p.Maps(page, 1);
    // A mapped page and an unmapped page differ only in the last three fields; the allocation
    // protection is read and write for both.
    const uint32_t record[7] = {page, page, kPageReadWrite, 0x1000, mapped ? kMemCommit : 0x10000u,
                                mapped ? kPageReadWrite : 1u, mapped ? 0x20000u : 0u};
    p.Write(info, record, sizeof record);
    return sizeof record;
}

// --- Critical sections: one thread, nothing to wait for ---

void InitializeCriticalSection(Call& call, uint32_t section) {
    // The whole 24-byte record is zeroed before LockCount is set to -1, the unowned value that the
    // first Enter raises to 0.
    std::array<uint8_t, 24> record{};
    call.process().Write(section, record.data(), static_cast<uint32_t>(record.size()));
    call.process().Write<int32_t>(section + 4, -1);  // LockCount
}
void DeleteCriticalSection(Call&, uint32_t) {}
void EnterCriticalSection(Call& call, uint32_t section) {
    Process& p = call.process();
    // No owner is recorded and nothing waits; both counts go up by one. From a fresh section the
    // first Enter leaves LockCount 0 and RecursionCount 1, and a nested Enter leaves 1 and 2.
    p.Write<int32_t>(section + 4, p.Read<int32_t>(section + 4) + 1);
    p.Write<uint32_t>(section + 8, p.Read<uint32_t>(section + 8) + 1);  // RecursionCount
}
void LeaveCriticalSection(Call& call, uint32_t section) {
    Process& p = call.process();
    // The exact reverse of Enter, with no check, so balanced Enter/Leave pairs return the counts
    // to -1 and 0.
    p.Write<int32_t>(section + 4, p.Read<int32_t>(section + 4) - 1);
    p.Write<uint32_t>(section + 8, p.Read<uint32_t>(section + 8) - 1);
}
uint32_t TryEnterCriticalSection(Call& call, uint32_t section) {
    // With one thread the section is always free, so the try always succeeds and counts just as
    // Enter does.
    EnterCriticalSection(call, section);
    return kTrue;
}

// --- TLS slots, in the thread block ---

uint32_t TlsAlloc(Call& call) {
    Kernel32State& s = call.process().Get<Kernel32State>();
    // The lowest free index is taken first; once all 64 are in use, kTlsOutOfIndexes is returned
    // without setting the last error.
    for (uint32_t i = 0; i < kTlsSlots; ++i) {
        if (!s.tlsUsed[i]) {
            s.tlsUsed[i] = true;
            // The slot is zeroed when it is handed out, so a reused index does not show the value
            // its last owner left, because TlsFree does not clear it.
            call.process().Write<uint32_t>(emu::kThreadBlock + kTebTlsSlots + 4 * i, 0);
            return i;
        }
    }
    return kTlsOutOfIndexes;
}

uint32_t TlsFree(Call& call, uint32_t index) {
    Kernel32State& s = call.process().Get<Kernel32State>();
    // An index out of range or not allocated gets FALSE, with no last error set.
    if (index >= kTlsSlots || !s.tlsUsed[index]) return kFalse;
    s.tlsUsed[index] = false;
    return kTrue;
}

uint32_t TlsGetValue(Call& call, uint32_t index) {
    Process& p = call.process();
    // Only the range is checked, not whether the slot is allocated; any index below 64 reads
    // whatever its slot holds.
    if (index >= kTlsSlots) {
        p.SetLastError(kErrorInvalidParameter);
        return 0;
    }
    // The last error is cleared on success because 0 is a legal stored value, and a caller tells
    // it apart from failure through GetLastError.
    p.SetLastError(0);
    return p.Read<uint32_t>(emu::kThreadBlock + kTebTlsSlots + 4 * index);
}

uint32_t TlsSetValue(Call& call, uint32_t index, uint32_t value) {
    Process& p = call.process();
    if (index >= kTlsSlots) {
        p.SetLastError(kErrorInvalidParameter);
        return kFalse;
    }
    p.Write<uint32_t>(emu::kThreadBlock + kTebTlsSlots + 4 * index, value);
    return kTrue;
}

// --- Interlocked operations: one thread ---

uint32_t InterlockedIncrement(Call& call, uint32_t at) {
    // A plain read-modify-write, which is enough for one thread; the new value is returned.
    const uint32_t v = call.process().Read<uint32_t>(at) + 1;
    call.process().Write<uint32_t>(at, v);
    return v;
}
uint32_t InterlockedDecrement(Call& call, uint32_t at) {
    // The arithmetic wraps at 32 bits: decrementing 0 stores and returns 0xFFFFFFFF.
    const uint32_t v = call.process().Read<uint32_t>(at) - 1;
    call.process().Write<uint32_t>(at, v);
    return v;
}
uint32_t InterlockedExchange(Call& call, uint32_t at, uint32_t value) {
    const uint32_t old = call.process().Read<uint32_t>(at);
    call.process().Write<uint32_t>(at, value);
    return old;
}
uint32_t InterlockedCompareExchange(Call& call, uint32_t at, uint32_t value, uint32_t comparand) {
    // Arguments are destination, exchange value, then comparand. The old value is returned whether
    // or not the store happened, so the caller compares it with the comparand to learn whether it
    // did.
    const uint32_t old = call.process().Read<uint32_t>(at);
    if (old == comparand) call.process().Write<uint32_t>(at, value);
    return old;
}

// --- Time: the board's clock ---

uint32_t GetTickCount(Call& call) {
    Process& p = call.process();
    // ClockRead runs before the time is read, and Milliseconds is cut to 32 bits, so the count
    // wraps after 2^32 ms, about 49.7 days of simulated time.
    p.ClockRead();
    return static_cast<uint32_t>(p.Milliseconds());
}

uint32_t QueryPerformanceCounter(Call& call, uint32_t counter) {
    Process& p = call.process();
    p.ClockRead();
    // These are raw ticks, whose rate QueryPerformanceFrequency reports as the same
    // Process::kTicksPerSecond, so the two agree.
    p.Write<uint64_t>(counter, p.Ticks());
    return kTrue;
}

uint32_t QueryPerformanceFrequency(Call& call, uint32_t frequency) {
    call.process().Write<uint64_t>(frequency, Process::kTicksPerSecond);
    return kTrue;
}

void Sleep(Call& call, uint32_t milliseconds) {
    // The wait is counted in simulated ticks from the current tick: the milliseconds times
    // kTicksPerSecond / 1000.
    Process& p = call.process();
    // Sleep(0) gives up the rest of the time slice: a millisecond passes.
    p.WaitUntilTick(p.Ticks() + std::max<uint64_t>(milliseconds, 1) * (Process::kTicksPerSecond / 1000));
}

// A FILETIME of 100 ns intervals since 1601: the run starts at 2000-01-01.
constexpr uint64_t kEpoch2000 = 125911584000000000ull;
void GetSystemTimeAsFileTime(Call& call, uint32_t time) {
    Process& p = call.process();
    // Each tick adds 10'000'000 / kTicksPerSecond hundred-nanosecond units to the fixed start, so
    // the time runs with the simulated clock and not the host's.
    p.Write<uint64_t>(time, kEpoch2000 + p.Ticks() * (10'000'000 / Process::kTicksPerSecond));
}

// --- Console handles: standard output and error ---

uint32_t GetStdHandle(Call&, uint32_t which) {
    // The three standard selectors come back as their own handles; anything else gets 0xFFFFFFFF.
    if (which == kStdInput || which == kStdOutput || which == kStdError) return which;
    return 0xFFFFFFFF;
}

uint32_t WriteFile(Call& call, uint32_t handle, uint32_t data, uint32_t bytes, uint32_t written, uint32_t) {
    Process& p = call.process();
    // The input handle, and every handle other than output and error, is rejected with error 6.
    if (handle != kStdOutput && handle != kStdError) {
        p.SetLastError(kErrorInvalidHandle);
        return kFalse;
    }
    // Exactly the given number of bytes is read, NULs included, and sent to stream 2 for the error
    // handle or 1 for output; the whole count is reported as written.
    std::string text(bytes, '\0');
    p.Read(data, text.data(), bytes);
    p.Output(handle == kStdError ? 2 : 1, text);
    if (written != 0) p.Write<uint32_t>(written, bytes);
    return kTrue;
}

uint32_t WriteConsoleA(Call& call, uint32_t handle, uint32_t data, uint32_t chars, uint32_t written, uint32_t reserved) {
    // ANSI characters are one byte each, so the character count serves as the byte count.
    return WriteFile(call, handle, data, chars, written, reserved);
}

// --- Wide characters: the ANSI page is Latin-1 here ---

uint32_t MultiByteToWideChar(Call& call, uint32_t, uint32_t, uint32_t source, int32_t sourceBytes, uint32_t out,
                             int32_t outChars) {
    Process& p = call.process();
    // A negative byte count means NUL-terminated: the string is read to its end and the NUL is
    // added back, so it is counted. "AB" gives 3 units with -1, but 2 units and no NUL with a
    // count of 2.
    std::string text = sourceBytes < 0 ? p.ReadString(source) + '\0' : std::string(static_cast<size_t>(sourceBytes), '\0');
    if (sourceBytes >= 0) p.Read(source, text.data(), static_cast<uint32_t>(sourceBytes));
    // An output capacity of 0 asks only for the needed count; nothing is written.
    if (outChars == 0) return static_cast<uint32_t>(text.size());
    // A buffer too small for every unit gets 0 and nothing written, with no last error set.
    if (static_cast<size_t>(outChars) < text.size()) return 0;
    // Each byte is zero-extended to one UTF-16 unit, so 0xE9 becomes U+00E9, the Latin-1 mapping.
    for (size_t i = 0; i < text.size(); ++i)
        p.Write<uint16_t>(out + 2 * static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
    return static_cast<uint32_t>(text.size());
}

uint32_t WideCharToMultiByte(Call& call, uint32_t, uint32_t, uint32_t source, int32_t sourceChars, uint32_t out,
                             int32_t outBytes, uint32_t, uint32_t) {
    Process& p = call.process();
    std::u16string text;
    // A negative count reads up to and including the NUL; otherwise exactly sourceChars units are
    // read, NULs included.
    for (uint32_t i = 0; sourceChars < 0 || i < static_cast<uint32_t>(sourceChars); ++i) {
        // A NUL-terminated read with no NUL after about 2^20 units throws instead of reading on
        // through guest memory.
        if (i > (1u << 20)) throw std::runtime_error("a wide string without an end");
        const auto c = p.Read<uint16_t>(source + 2 * i);
        text += static_cast<char16_t>(c);
        if (sourceChars < 0 && c == 0) break;
    }
    // An output capacity of 0 asks only for the needed count; a buffer that is too small gets 0
    // and nothing written.
    if (outBytes == 0) return static_cast<uint32_t>(text.size());
    if (static_cast<size_t>(outBytes) < text.size()) return 0;
    // A unit up to 0xFF becomes that byte and anything above is written as '?'; the
    // default-character arguments are ignored.
    for (size_t i = 0; i < text.size(); ++i)
        p.Write<uint8_t>(out + static_cast<uint32_t>(i), text[i] < 0x100 ? static_cast<uint8_t>(text[i]) : '?');
    return static_cast<uint32_t>(text.size());
}

// Binds each exported name to its handler through the Stdcall wrapper; GetEnvironmentStrings and
// GetEnvironmentStringsA share one handler.
constexpr Export kExports[] = {
    Function("CloseHandle", Stdcall<CloseHandle>()),
    Function("DeleteCriticalSection", Stdcall<DeleteCriticalSection>()),
    Function("EnterCriticalSection", Stdcall<EnterCriticalSection>()),
    Function("ExitProcess", Stdcall<ExitProcess>()),
    Function("FreeEnvironmentStringsA", Stdcall<FreeEnvironmentStringsA>()),
    Function("FreeLibrary", Stdcall<FreeLibrary>()),
    Function("GetACP", Stdcall<GetACP>()),
    Function("GetCommandLineA", Stdcall<GetCommandLineA>()),
    Function("GetCurrentProcess", Stdcall<GetCurrentProcess>()),
    Function("GetCurrentProcessId", Stdcall<GetCurrentProcessId>()),
    Function("GetCurrentThread", Stdcall<GetCurrentThread>()),
    Function("GetCurrentThreadId", Stdcall<GetCurrentThreadId>()),
    Function("GetEnvironmentStrings", Stdcall<GetEnvironmentStringsA>()),
    Function("GetEnvironmentStringsA", Stdcall<GetEnvironmentStringsA>()),
    Function("GetEnvironmentVariableA", Stdcall<GetEnvironmentVariableA>()),
    Function("GetLastError", Stdcall<GetLastError>()),
    Function("GetModuleFileNameA", Stdcall<GetModuleFileNameA>()),
    Function("GetModuleHandleA", Stdcall<GetModuleHandleA>()),
    Function("GetModuleHandleW", Stdcall<GetModuleHandleW>()),
    Function("GetProcAddress", Stdcall<GetProcAddress>()),
    Function("GetProcessHeap", Stdcall<GetProcessHeap>()),
    Function("GetStartupInfoA", Stdcall<GetStartupInfoA>()),
    Function("GetStdHandle", Stdcall<GetStdHandle>()),
    Function("GetSystemTimeAsFileTime", Stdcall<GetSystemTimeAsFileTime>()),
    Function("GetTickCount", Stdcall<GetTickCount>()),
    Function("GetVersion", Stdcall<GetVersion>()),
    Function("GetVersionExA", Stdcall<GetVersionExA>()),
    Function("GlobalAlloc", Stdcall<GlobalAlloc>()),
    Function("GlobalFree", Stdcall<GlobalFree>()),
    Function("GlobalLock", Stdcall<GlobalLock>()),
    Function("GlobalSize", Stdcall<GlobalSize>()),
    Function("GlobalUnlock", Stdcall<GlobalUnlock>()),
    Function("HeapAlloc", Stdcall<HeapAlloc>()),
    Function("HeapCreate", Stdcall<HeapCreate>()),
    Function("HeapDestroy", Stdcall<HeapDestroy>()),
    Function("HeapFree", Stdcall<HeapFree>()),
    Function("HeapReAlloc", Stdcall<HeapReAlloc>()),
    Function("HeapSize", Stdcall<HeapSize>()),
    Function("InitializeCriticalSection", Stdcall<InitializeCriticalSection>()),
    Function("InterlockedCompareExchange", Stdcall<InterlockedCompareExchange>()),
    Function("InterlockedDecrement", Stdcall<InterlockedDecrement>()),
    Function("InterlockedExchange", Stdcall<InterlockedExchange>()),
    Function("InterlockedIncrement", Stdcall<InterlockedIncrement>()),
    Function("IsDBCSLeadByteEx", Stdcall<IsDBCSLeadByteEx>()),
    Function("IsDebuggerPresent", Stdcall<IsDebuggerPresent>()),
    Function("LeaveCriticalSection", Stdcall<LeaveCriticalSection>()),
    Function("LoadLibraryA", Stdcall<LoadLibraryA>()),
    Function("LocalAlloc", Stdcall<LocalAlloc>()),
    Function("LocalFree", Stdcall<LocalFree>()),
    Function("MultiByteToWideChar", Stdcall<MultiByteToWideChar>()),
    Function("OutputDebugStringA", Stdcall<OutputDebugStringA>()),
    Function("QueryPerformanceCounter", Stdcall<QueryPerformanceCounter>()),
    Function("QueryPerformanceFrequency", Stdcall<QueryPerformanceFrequency>()),
    Function("SetErrorMode", Stdcall<SetErrorMode>()),
    Function("SetLastError", Stdcall<SetLastError>()),
    Function("SetUnhandledExceptionFilter", Stdcall<SetUnhandledExceptionFilter>()),
    Function("Sleep", Stdcall<Sleep>()),
    Function("TerminateProcess", Stdcall<TerminateProcess>()),
    Function("TlsAlloc", Stdcall<TlsAlloc>()),
    Function("TlsFree", Stdcall<TlsFree>()),
    Function("TlsGetValue", Stdcall<TlsGetValue>()),
    Function("TlsSetValue", Stdcall<TlsSetValue>()),
    Function("TryEnterCriticalSection", Stdcall<TryEnterCriticalSection>()),
    Function("VirtualAlloc", Stdcall<VirtualAlloc>()),
    Function("VirtualFree", Stdcall<VirtualFree>()),
    Function("VirtualProtect", Stdcall<VirtualProtect>()),
    Function("VirtualQuery", Stdcall<VirtualQuery>()),
    Function("WideCharToMultiByte", Stdcall<WideCharToMultiByte>()),
    Function("WriteConsoleA", Stdcall<WriteConsoleA>()),
    Function("WriteFile", Stdcall<WriteFile>()),
};

constexpr HostModule kModule{"KERNEL32.dll", kExports};

}  // namespace

// Returns the one static module, the same reference on every call.
const HostModule& Kernel32Module() { return kModule; }

}  // namespace orvo::winapi
