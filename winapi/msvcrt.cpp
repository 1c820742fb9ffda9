// msvcrt.dll as far as mingw's start-up and small programs use it: the
// start-up and exit handlers, memory, strings, formatted output to the
// standard streams, sorting, pseudo-random numbers and time.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winapi/format.h"
#include "winapi/kernel32_state.h"
#include "winapi/process.h"

namespace orvo::winapi {
namespace {

constexpr uint32_t kFileBytes = 32;  // msvcrt's FILE
constexpr uint32_t kStreams = 20;    // _iob's length
constexpr uint32_t kFileDescriptor = 16;  // FILE::_file
constexpr int32_t kEof = -1;
constexpr uint32_t kErrnoBadFile = 9;
constexpr uint32_t kErrnoNoEntry = 2;
constexpr uint32_t kErrnoRange = 34;
constexpr uint32_t kUnixTimeAtStart = 946684800;  // 2000-01-01, as GetSystemTimeAsFileTime

// Each uint32_t here is a guest address, zero until the function that needs it first allocates it,
// so nothing is placed in guest memory for a feature the program never touches.
struct MsvcrtState {
    uint32_t iob = 0;
    uint32_t errnoCell = 0;
    uint32_t argc = 0;
    uint32_t argv = 0;
    uint32_t argcCell = 0;
    uint32_t argvCell = 0;
    uint32_t environment = 0;  // char** environ
    uint32_t initenvCell = 0;  // __initenv: where the environment pointer lies
    uint32_t acmdlnCell = 0;
    uint32_t fmodeCell = 0;
    uint32_t commodeCell = 0;
    uint32_t mbCurMax = 0;
    uint32_t locale = 0;
    uint32_t lconv = 0;
    uint32_t errorText = 0;
    // Guest addresses of handlers from atexit and _onexit, in registration order; RunAtExit takes
    // them from the back.
    std::vector<uint32_t> atExit;
    // Starting at 1 means a program that never calls srand gets the same sequence that srand(1)
    // would give.
    uint32_t seed = 1;
    bool exiting = false;
};

MsvcrtState& State(Process& p) { return p.Get<MsvcrtState>(); }

// Allocates a 4-byte guest cell on first use and stores value in it. Later calls return the same
// address and ignore value, so the first caller decides the contents. The argument is still
// evaluated on every call.
uint32_t Cell(Process& p, uint32_t& cell, uint32_t value = 0) {
    if (cell == 0) {
        cell = p.NewData(4);
        p.Write<uint32_t>(cell, value);
    }
    return cell;
}

// --- Data ---

uint32_t Iob(Process& p) {
    MsvcrtState& s = State(p);
    if (s.iob == 0) {
        s.iob = p.NewData(kStreams * kFileBytes);
        // Only the first three FILEs get descriptors 0, 1 and 2; the rest stay zero from NewData.
        // StreamOf identifies a stream by its position in this array, not by this field.
        for (uint32_t i = 0; i < 3; ++i) p.Write<uint32_t>(s.iob + i * kFileBytes + kFileDescriptor, i);
    }
    return s.iob;
}

// errno lives in guest memory, so the program reads it through _errno's pointer. SetErrno creates
// the cell if no call has done so yet.
uint32_t ErrnoCell(Process& p) { return Cell(p, State(p).errnoCell); }
void SetErrno(Process& p, uint32_t value) { p.Write<uint32_t>(ErrnoCell(p), value); }

// Builds argv and the environment once, guarded by argv being nonzero. Both arrays get one slot
// more than their entries, and NewData zeroes them, so each ends in a null pointer. argv[0] is the
// image name. Each environment string is "name=value", in Kernel32State's order, which Getenv
// relies on.
void BuildArguments(Process& p) {
    MsvcrtState& s = State(p);
    if (s.argv != 0) return;
    std::vector<std::string> words{p.Image().Name()};
    for (const std::string& a : p.Options().arguments) words.push_back(a);
    s.argc = static_cast<uint32_t>(words.size());
    s.argv = p.NewData(4 * (s.argc + 1));
    for (uint32_t i = 0; i < s.argc; ++i) p.Write<uint32_t>(s.argv + 4 * i, p.NewString(words[i]));
    const auto& variables = Kernel32State::Variables();
    s.environment = p.NewData(4 * static_cast<uint32_t>(variables.size() + 1));
    for (size_t i = 0; i < variables.size(); ++i)
        p.Write<uint32_t>(s.environment + 4 * static_cast<uint32_t>(i),
                          p.NewString(variables[i].first + "=" + variables[i].second));
}

uint32_t InitEnv(Process& p) {
    // BuildArguments runs first so that the environment pointer handed to Cell is already set.
    BuildArguments(p);
    return Cell(p, State(p).initenvCell, State(p).environment);
}
uint32_t MbCurMax(Process& p) { return Cell(p, State(p).mbCurMax, 1); }
uint32_t FmodeCell(Process& p) { return Cell(p, State(p).fmodeCell); }
uint32_t CommodeCell(Process& p) { return Cell(p, State(p).commodeCell); }

// --- Start-up and exit ---

int32_t GetMainArgs(Call& call, uint32_t argc, uint32_t argv, uint32_t env, int32_t, uint32_t) {
    // Fills the three out-pointers from the start-up code with argc, argv and the environment, and
    // also stores the environment in __initenv's cell. The last two arguments are ignored, and the
    // result is always success.
    Process& p = call.process();
    BuildArguments(p);
    MsvcrtState& s = State(p);
    p.Write<uint32_t>(argc, s.argc);
    p.Write<uint32_t>(argv, s.argv);
    p.Write<uint32_t>(env, s.environment);
    p.Write<uint32_t>(InitEnv(p), s.environment);
    return 0;
}

uint32_t PArgc(Call& call) {
    Process& p = call.process();
    BuildArguments(p);
    // The cell holds a copy of argc taken at the first call, not a live link; __p___argv works the
    // same way.
    return Cell(p, State(p).argcCell, State(p).argc);
}
uint32_t PArgv(Call& call) {
    Process& p = call.process();
    BuildArguments(p);
    return Cell(p, State(p).argvCell, State(p).argv);
}

uint32_t PAcmdln(Call& call) {
    Process& p = call.process();
    MsvcrtState& s = State(p);
    // The check comes before Cell because Cell's third argument, a freshly allocated copy of the
    // command line, is evaluated on every call. Without the check, each call would allocate
    // another string.
    if (s.acmdlnCell == 0) Cell(p, s.acmdlnCell, p.NewString(p.CommandLine()));
    return s.acmdlnCell;
}
uint32_t PFmode(Call& call) { return FmodeCell(call.process()); }
uint32_t PCommode(Call& call) { return CommodeCell(call.process()); }
uint32_t IobFunc(Call& call) { return Iob(call.process()); }
// These accept their arguments and do nothing with them.
void SetAppType(Call&, uint32_t) {}
void SetUserMathErr(Call&, uint32_t) {}
void Lock(Call&, uint32_t) {}
void Unlock(Call&, uint32_t) {}
// Returns the cell's address, not its value; SetErrno writes the same cell.
uint32_t Errno(Call& call) { return ErrnoCell(call.process()); }

// Calls each function of a table of pointers, skipping nulls.
void InitTerm(Call& call, uint32_t begin, uint32_t end) {
    Process& p = call.process();
    // A reversed range, or one holding more than 1 MiB of table, is refused before anything is
    // called. Entries are four bytes apart: begin 0x1000 and end 0x100C read three entries.
    if (end < begin || end - begin > (1u << 20)) throw std::runtime_error("an initialiser table that makes no sense");
    for (uint32_t at = begin; at < end; at += 4) {
        const auto f = p.Read<uint32_t>(at);
        // Each entry is called with no arguments, and the caller cleans the stack.
        if (f != 0) p.CallGuest(f, {}, Convention::Cdecl);
    }
}

uint32_t OnExit(Call& call, uint32_t function) {
    State(call.process()).atExit.push_back(function);
    // _onexit reports success by returning the function it was given; atexit below returns 0
    // instead.
    return function;
}
int32_t AtExit(Call& call, uint32_t function) {
    State(call.process()).atExit.push_back(function);
    return 0;
}

// The exit handlers, last registered first; one registered by a handler
// runs too.
void RunAtExit(Process& p) {
    MsvcrtState& s = State(p);
    while (!s.atExit.empty()) {
        const uint32_t f = s.atExit.back();
        // Each handler is removed before it runs. A handler that calls exit therefore does not run
        // again, and the loop still picks up any handler it registers.
        s.atExit.pop_back();
        p.CallGuest(f, {}, Convention::Cdecl);
    }
}

// Runs the handlers but leaves the process running.
void CExit(Call& call) { RunAtExit(call.process()); }
void Exit(Call& call, int32_t status) {
    Process& p = call.process();
    // The exchange makes the handlers run only on the first exit. An exit called from within a
    // handler goes straight to Process::Exit, which throws and never returns here.
    if (!std::exchange(State(p).exiting, true)) RunAtExit(p);
    p.Exit(static_cast<uint32_t>(status));
}
// Ends the process without running the exit handlers.
void QuickExit(Call& call, int32_t status) { call.process().Exit(static_cast<uint32_t>(status)); }
void AmsgExit(Call& call, int32_t code) {
    // The code is appended in decimal: code 8 gives "runtime error R608" and code 10 gives
    // "R6010". The exit status is then 255.
    call.process().Output(2, "runtime error R60" + std::to_string(code) + "\n");
    call.process().Exit(255);
}
void Abort(Call& call) {
    call.process().Output(2, "\nabnormal program termination\n");
    call.process().Exit(3);
}
// Installs nothing and returns 0, whatever handler it is given.
uint32_t Signal(Call&, int32_t, uint32_t) { return 0; }

uint32_t SetLocale(Call& call, int32_t, uint32_t) {
    MsvcrtState& s = State(call.process());
    // Every call returns the same "C" string, whatever category and locale are asked for.
    if (s.locale == 0) s.locale = call.process().NewString("C");
    return s.locale;
}

// struct lconv: ten string pointers, then eight chars of numbers.
uint32_t LocaleConv(Call& call) {
    Process& p = call.process();
    MsvcrtState& s = State(p);
    if (s.lconv == 0) {
        // 48 bytes: ten 4-byte pointers (40 bytes), then eight single-byte members. Only the first
        // pointer gets ".", and the other nine share one empty string.
        s.lconv = p.NewData(48);
        const uint32_t point = p.NewString("."), empty = p.NewString("");
        p.Write<uint32_t>(s.lconv, point);
        for (uint32_t i = 1; i < 10; ++i) p.Write<uint32_t>(s.lconv + 4 * i, empty);
        for (uint32_t i = 0; i < 8; ++i) p.Write<uint8_t>(s.lconv + 40 + i, 127);
    }
    return s.lconv;
}

// --- Memory ---

uint32_t Malloc(Call& call, uint32_t bytes) {
    const uint32_t block = call.process().Allocate(bytes);
    // A failed allocation leaves 0 for the program and sets errno. Successful blocks come back
    // zeroed from Process::Allocate.
    if (block == 0) SetErrno(call.process(), 12);
    return block;
}
uint32_t Calloc(Call& call, uint32_t count, uint32_t size) {
    // The product is taken in 64 bits, so an oversized request is refused instead of wrapping.
    // 0x10000 items of 0x10000 bytes is 2^32, above the limit, and returns 0.
    const uint64_t bytes = uint64_t{count} * size;
    if (bytes > 0xFFFFFFF0u) return 0;
    return call.process().Allocate(static_cast<uint32_t>(bytes));  // zeroed
}
void Free(Call& call, uint32_t block) {
    // Freeing null does nothing. An address that is no live heap block throws, and ServeHostCall
    // reports it with the call's name and caller.
    if (block != 0 && !call.process().Free(block))
        throw std::runtime_error("free of an address that is no live block");
}
uint32_t Realloc(Call& call, uint32_t block, uint32_t bytes) {
    Process& p = call.process();
    // A null block makes realloc behave as malloc; a zero size frees the block and returns null.
    if (block == 0) return p.Allocate(bytes);
    if (bytes == 0) {
        p.Free(block);
        return 0;
    }
    const uint32_t old = p.BlockSize(block);
    if (old == 0) throw std::runtime_error("realloc of an address that is no live block");
    // The old block stays until the new one exists, so a failed allocation returns 0 with the old
    // block intact. Only the smaller size is copied: growing 16 bytes to 40 copies 16 and leaves
    // the rest zeroed, and shrinking to 8 copies 8.
    const uint32_t fresh = p.Allocate(bytes);
    if (fresh == 0) return 0;
    std::vector<uint8_t> contents(std::min(old, bytes));
    p.Read(block, contents.data(), static_cast<uint32_t>(contents.size()));
    p.Write(fresh, contents.data(), static_cast<uint32_t>(contents.size()));
    p.Free(block);
    return fresh;
}
uint32_t Msize(Call& call, uint32_t block) { return call.process().BlockSize(block); }

// A count of 0 never calls Read, so any address is accepted then.
std::vector<uint8_t> Bytes(Process& p, uint32_t at, uint32_t n) {
    std::vector<uint8_t> b(n);
    if (n != 0) p.Read(at, b.data(), n);
    return b;
}

uint32_t Memcpy(Call& call, uint32_t to, uint32_t from, uint32_t n) {
    // The source is read whole before anything is written, so overlapping ranges copy correctly.
    // This is why memmove is bound to this function too.
    const std::vector<uint8_t> b = Bytes(call.process(), from, n);
    if (n != 0) call.process().Write(to, b.data(), n);
    return to;
}
uint32_t Memset(Call& call, uint32_t to, int32_t value, uint32_t n) {
    // Only the low byte of value is used: 0x141 fills with 0x41.
    const std::vector<uint8_t> b(n, static_cast<uint8_t>(value));
    if (n != 0) call.process().Write(to, b.data(), n);
    return to;
}
int32_t Memcmp(Call& call, uint32_t a, uint32_t b, uint32_t n) {
    const auto x = Bytes(call.process(), a, n), y = Bytes(call.process(), b, n);
    // With n of 0 nothing is compared and the result is 0. Otherwise memcmp's result is reduced to
    // -1, 0 or 1.
    const int r = n == 0 ? 0 : std::memcmp(x.data(), y.data(), n);
    return (r > 0) - (r < 0);
}
uint32_t Memchr(Call& call, uint32_t at, int32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (call.process().Read<uint8_t>(at + i) == static_cast<uint8_t>(value)) return at + i;
    return 0;
}

// --- Strings ---

std::string Text(Process& p, uint32_t at) { return p.ReadString(at, 1u << 24); }
// Writes size() + 1 bytes, the text and its NUL.
void Put(Process& p, uint32_t at, const std::string& text) {
    p.Write(at, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// Text stops at the NUL, so its length is strlen. A string longer than 16 MiB, or one that runs
// into unmapped memory, throws instead.
uint32_t Strlen(Call& call, uint32_t s) { return static_cast<uint32_t>(Text(call.process(), s).size()); }
uint32_t Strcpy(Call& call, uint32_t to, uint32_t from) {
    Put(call.process(), to, Text(call.process(), from));
    return to;
}
uint32_t Strncpy(Call& call, uint32_t to, uint32_t from, uint32_t n) {
    Process& p = call.process();
    std::string t;
    for (uint32_t i = 0; i < n; ++i) {
        const auto c = p.Read<char>(from + i);
        if (c == 0) break;
        t += c;
    }
    // Pads with NULs up to n: with n = 5, "ab" writes a, b and three NULs. A source of n or more
    // characters gets no terminator.
    t.resize(n, '\0');
    if (n != 0) p.Write(to, t.data(), n);
    return to;
}
uint32_t Strcat(Call& call, uint32_t to, uint32_t from) {
    Process& p = call.process();
    const std::string head = Text(p, to);
    // The source goes where the destination's NUL was, and Put writes a new NUL after it.
    Put(p, to + static_cast<uint32_t>(head.size()), Text(p, from));
    return to;
}
uint32_t Strncat(Call& call, uint32_t to, uint32_t from, uint32_t n) {
    Process& p = call.process();
    const std::string head = Text(p, to);
    std::string tail;
    for (uint32_t i = 0; i < n; ++i) {
        const auto c = p.Read<char>(from + i);
        if (c == 0) break;
        tail += c;
    }
    // Takes at most n characters and always writes a NUL after them, so up to n + 1 bytes land
    // after the old end.
    Put(p, to + static_cast<uint32_t>(head.size()), tail);
    return to;
}
int32_t Sign(int v) { return (v > 0) - (v < 0); }
int32_t Strcmp(Call& call, uint32_t a, uint32_t b) {
    return Sign(std::strcmp(Text(call.process(), a).c_str(), Text(call.process(), b).c_str()));
}
int32_t Strncmp(Call& call, uint32_t a, uint32_t b, uint32_t n) {
    Process& p = call.process();
    for (uint32_t i = 0; i < n; ++i) {
        const auto x = p.Read<uint8_t>(a + i), y = p.Read<uint8_t>(b + i);
        // Bytes compare as unsigned, so 0x80 sorts after 'a'. The loop stops at the first
        // difference or at a NUL both strings share.
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}
int32_t Stricmp(Call& call, uint32_t a, uint32_t b) {
    std::string x = Text(call.process(), a), y = Text(call.process(), b);
    // Both copies are folded with the host's tolower before comparing, so "ABC" and "abc" give 0.
    for (auto* s : {&x, &y})
        for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Sign(std::strcmp(x.c_str(), y.c_str()));
}
uint32_t Strchr(Call& call, uint32_t s, int32_t c) {
    const std::string t = Text(call.process(), s);
    // Searching for NUL finds the terminator, so strchr(s, 0) returns s plus its length.
    if (static_cast<char>(c) == 0) return s + static_cast<uint32_t>(t.size());
    const size_t at = t.find(static_cast<char>(c));
    return at == std::string::npos ? 0 : s + static_cast<uint32_t>(at);
}
uint32_t Strrchr(Call& call, uint32_t s, int32_t c) {
    const std::string t = Text(call.process(), s);
    if (static_cast<char>(c) == 0) return s + static_cast<uint32_t>(t.size());
    const size_t at = t.rfind(static_cast<char>(c));
    return at == std::string::npos ? 0 : s + static_cast<uint32_t>(at);
}
uint32_t Strstr(Call& call, uint32_t s, uint32_t what) {
    // An empty needle is found at offset 0 and returns s itself.
    const size_t at = Text(call.process(), s).find(Text(call.process(), what));
    return at == std::string::npos ? 0 : s + static_cast<uint32_t>(at);
}
uint32_t Strdup(Call& call, uint32_t s) {
    Process& p = call.process();
    const std::string t = Text(p, s);
    // The copy comes from the program heap, so the program can release it with free.
    const uint32_t copy = p.Allocate(static_cast<uint32_t>(t.size() + 1));
    if (copy != 0) Put(p, copy, t);
    return copy;
}
uint32_t Wcslen(Call& call, uint32_t s) {
    for (uint32_t i = 0;; ++i) {
        // Counts 16-bit units up to the first zero; more than 2^24 units throws.
        if (i > (1u << 24)) throw std::runtime_error("a wide string without an end");
        if (call.process().Read<uint16_t>(s + 2 * i) == 0) return i;
    }
}
uint32_t Strerror(Call& call, int32_t number) {
    Process& p = call.process();
    MsvcrtState& s = State(p);
    // One 64-byte buffer serves every call, so each call overwrites the text an earlier call
    // returned. Only 0 and 2 have their own messages.
    if (s.errorText == 0) s.errorText = p.NewData(64);
    const char* text = number == 0 ? "No error" : number == 2 ? "No such file or directory" : "Unknown error";
    Put(p, s.errorText, text);
    return s.errorText;
}

// Only ASCII letters change; any other value, EOF included, comes back unchanged.
int32_t ToUpper(Call&, int32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int32_t ToLower(Call&, int32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
template <int (*Test)(int)>
int32_t Is(Call&, int32_t c) {
    // Values outside 0 to 127, EOF among them, give 0. The host's ctype functions therefore see
    // only ASCII, and the host's locale has no say.
    return c >= 0 && c < 128 && Test(c) != 0 ? 1 : 0;
}
int IsAlpha(int c) { return std::isalpha(c); }
int IsDigit(int c) { return std::isdigit(c); }
int IsSpace(int c) { return std::isspace(c); }
int IsAlnum(int c) { return std::isalnum(c); }
int IsUpper(int c) { return std::isupper(c); }
int IsLower(int c) { return std::islower(c); }
int IsXdigit(int c) { return std::isxdigit(c); }
int IsPrint(int c) { return std::isprint(c); }
int IsPunct(int c) { return std::ispunct(c); }

// --- Numbers ---

int32_t Atoi(Call& call, uint32_t s) {
    // atol is bound here too, since long is 32 bits on the guest. Text after the number is
    // ignored.
    return static_cast<int32_t>(std::strtol(Text(call.process(), s).c_str(), nullptr, 10));
}
int32_t Strtol(Call& call, uint32_t s, uint32_t end, int32_t base) {
    Process& p = call.process();
    const std::string t = Text(p, s);
    char* stop = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &stop, base);
    // Host errno is cleared first so that ERANGE can only come from this strtoll. A value outside
    // 32 bits is clamped and sets the guest's errno: "3000000000" gives INT32_MAX, and
    // "-3000000000" gives INT32_MIN.
    if (v > INT32_MAX || v < INT32_MIN || errno == ERANGE) {
        SetErrno(p, kErrnoRange);
        v = v < 0 ? INT32_MIN : INT32_MAX;
    }
    // The end pointer is turned back into a guest address by its offset in the host copy. For
    // "42abc", stop is two characters in, so s + 2 is written.
    if (end != 0) p.Write<uint32_t>(end, s + static_cast<uint32_t>(stop - t.c_str()));
    return static_cast<int32_t>(v);
}
uint32_t Strtoul(Call& call, uint32_t s, uint32_t end, int32_t base) {
    Process& p = call.process();
    const std::string t = Text(p, s);
    char* stop = nullptr;
    unsigned long long v = std::strtoull(t.c_str(), &stop, base);
    // Values beyond 32 bits are clamped to UINT32_MAX and set errno.
    if (v > UINT32_MAX) {
        SetErrno(p, kErrnoRange);
        v = UINT32_MAX;
    }
    if (end != 0) p.Write<uint32_t>(end, s + static_cast<uint32_t>(stop - t.c_str()));
    return static_cast<uint32_t>(v);
}
double Strtod(Call& call, uint32_t s, uint32_t end) {
    Process& p = call.process();
    const std::string t = Text(p, s);
    char* stop = nullptr;
    const double v = std::strtod(t.c_str(), &stop);
    if (end != 0) p.Write<uint32_t>(end, s + static_cast<uint32_t>(stop - t.c_str()));
    return v;
}
double Atof(Call& call, uint32_t s) { return std::strtod(Text(call.process(), s).c_str(), nullptr); }
int32_t Abs(Call&, int32_t v) { return v < 0 ? -v : v; }

double Sqrt(Call&, double x) { return std::sqrt(x); }
double Sin(Call&, double x) { return std::sin(x); }
double Cos(Call&, double x) { return std::cos(x); }
double Floor(Call&, double x) { return std::floor(x); }
double Ceil(Call&, double x) { return std::ceil(x); }
double Fabs(Call&, double x) { return std::fabs(x); }
double Pow(Call&, double x, double y) { return std::pow(x, y); }
double Atan2(Call&, double y, double x) { return std::atan2(y, x); }

// msvcrt's generator: the same numbers as on Windows for the same seed.
void Srand(Call& call, uint32_t seed) { State(call.process()).seed = seed; }
int32_t Rand(Call& call) {
    uint32_t& seed = State(call.process()).seed;
    // The arithmetic wraps modulo 2^32. For the default seed 1: 1 * 214013 + 2531011 = 2745024.
    // Shifted right by 16 this is 41, and the low 15 bits keep 41, so the first rand() returns 41.
    seed = seed * 214013u + 2531011u;
    return static_cast<int32_t>((seed >> 16) & 0x7FFF);
}

// A merge sort of the elements' order; the comparison function sees the
// elements where they lie, and whatever it answers, the sort stays in bounds.
void Qsort(Call& call, uint32_t base, uint32_t count, uint32_t size, uint32_t compare) {
    Process& p = call.process();
    // Fewer than two elements, or a size of zero, leave memory untouched and never call the
    // comparator.
    if (count < 2 || size == 0) return;
    // The cap also keeps count * size within 32 bits for the byte arithmetic below.
    if (uint64_t{count} * size > (64u << 20)) throw std::runtime_error("qsort of more than 64 MiB");
    // Only element indices are sorted. Memory stays as it is until the final write, so every
    // comparison receives the elements' original addresses.
    std::vector<uint32_t> order(count), scratch(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    auto less = [&](uint32_t a, uint32_t b) {
        // True when the comparator says a is greater than b. The merge then takes the right-hand
        // element, so equal elements keep their order.
        return static_cast<int32_t>(p.CallGuest(compare, {base + a * size, base + b * size}, Convention::Cdecl)) > 0;
    };
    // Bottom-up merging of runs 1, 2, 4 and more wide into scratch; the swap makes each merged
    // pass the new order. With count 5: width 1 merges (0,1), (2,3) and the lone 4; width 2 merges
    // [0,2) with [2,4); width 4 merges [0,4) with element 4.
    for (uint32_t width = 1; width < count; width *= 2) {
        for (uint32_t lo = 0; lo < count; lo += 2 * width) {
            const uint32_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = less(order[i], order[j]) ? order[j++] : order[i++];
            while (i < mid) scratch[k++] = order[i++];
            while (j < hi) scratch[k++] = order[j++];
        }
        order.swap(scratch);
    }
    // The elements are placed in one pass from a snapshot, so writing one element cannot overwrite
    // another before it is copied.
    const std::vector<uint8_t> before = Bytes(p, base, count * size);
    std::vector<uint8_t> after(before.size());
    for (uint32_t i = 0; i < count; ++i) std::memcpy(&after[i * size], &before[order[i] * size], size);
    p.Write(base, after.data(), static_cast<uint32_t>(after.size()));
}

// --- Time ---

uint32_t Time(Call& call, uint32_t out) {
    Process& p = call.process();
    // This is simulated time, not the host's clock: the fixed start value plus whole seconds since
    // the process's start tick.
    const uint32_t now = kUnixTimeAtStart + static_cast<uint32_t>(p.Milliseconds() / 1000);
    if (out != 0) p.Write<uint32_t>(out, now);
    return now;
}
int32_t Clock(Call& call) {
    // ClockRead first advances simulated time by a millisecond, so a loop that polls clock() sees
    // time move. It throws once that step would pass the time limit.
    call.process().ClockRead();
    return static_cast<int32_t>(call.process().Milliseconds());
}

uint32_t Getenv(Call& call, uint32_t name) {
    Process& p = call.process();
    BuildArguments(p);
    const std::string key = Text(p, name);
    const auto& variables = Kernel32State::Variables();
    for (size_t i = 0; i < variables.size(); ++i) {
        if (variables[i].first != key) continue;
        // Returns a pointer into the string BuildArguments made for the same index, just past
        // "name=": for "PATH" that is 4 + 1 = 5 bytes in. The first match wins, and a name that is
        // absent gives null.
        return p.Read<uint32_t>(State(p).environment + 4 * static_cast<uint32_t>(i)) + static_cast<uint32_t>(key.size()) + 1;
    }
    return 0;
}

// --- The standard streams ---

// The descriptor a FILE* of _iob stands for: 1 or 2 for output, 0 for input;
// -1 for anything else, which no function here opens.
int StreamOf(Process& p, uint32_t file) {
    const uint32_t iob = Iob(p);
    // The address must fall on a FILE boundary inside _iob. iob + 64 is index 2, stderr; iob + 96
    // (index 3) and iob + 5 (misaligned) both give -1.
    if (file < iob || file >= iob + kStreams * kFileBytes || (file - iob) % kFileBytes != 0) return -1;
    const uint32_t index = (file - iob) / kFileBytes;
    return index <= 2 ? static_cast<int>(index) : -1;
}

bool Emit(Process& p, uint32_t file, const std::string& text) {
    const int stream = StreamOf(p, file);
    // Input and unknown streams write nothing and fail with errno 9.
    if (stream != 1 && stream != 2) {
        SetErrno(p, kErrnoBadFile);
        return false;
    }
    p.Output(stream, text);
    return true;
}

int32_t Vfprintf(Call& call, uint32_t file, uint32_t format, uint32_t arguments) {
    Process& p = call.process();
    const std::string text = FormatGuest(p, format, arguments);
    return Emit(p, file, text) ? static_cast<int32_t>(text.size()) : -1;
}
int32_t Fprintf(Call& call) {
    Process& p = call.process();
    // fprintf's variable arguments follow the file and the format on the stack, so the argument
    // list handed to the formatter is the address of argument 2.
    const std::string text = FormatGuest(p, call.Argument(1), call.ArgumentAddress(2));
    return Emit(p, call.Argument(0), text) ? static_cast<int32_t>(text.size()) : -1;
}
int32_t Printf(Call& call) {
    Process& p = call.process();
    const std::string text = FormatGuest(p, call.Argument(0), call.ArgumentAddress(1));
    // printf always writes to stdout, without Emit's check, and returns the byte count of the
    // formatted text.
    p.Output(1, text);
    return static_cast<int32_t>(text.size());
}
int32_t Vprintf(Call& call, uint32_t format, uint32_t arguments) {
    const std::string text = FormatGuest(call.process(), format, arguments);
    call.process().Output(1, text);
    return static_cast<int32_t>(text.size());
}

// sprintf writes what it formats whole, as the C function does: a buffer too
// small faults in the program where it would on Windows, but the host
// writes only into memory the process maps writable.
int32_t Store(Process& p, uint32_t buffer, const std::string& text) {
    if (!p.Maps(buffer, static_cast<uint32_t>(text.size() + 1), true))
        throw std::runtime_error("the formatted text does not fit where the program asked it written");
    Put(p, buffer, text);
    return static_cast<int32_t>(text.size());
}
int32_t Sprintf(Call& call) {
    Process& p = call.process();
    return Store(p, call.Argument(0), FormatGuest(p, call.Argument(1), call.ArgumentAddress(2)));
}
int32_t Vsprintf(Call& call, uint32_t buffer, uint32_t format, uint32_t arguments) {
    return Store(call.process(), buffer, FormatGuest(call.process(), format, arguments));
}
// _snprintf: at most count bytes; -1 when the text does not fit (no NUL then).
int32_t Bounded(Process& p, uint32_t buffer, uint32_t count, const std::string& text) {
    // The text fits only with room for its NUL. With count 5, "abcd" is stored whole and returns
    // 4, while "abcde" writes its five bytes without a terminator and returns -1.
    if (text.size() < count) return Store(p, buffer, text);
    if (count != 0) p.Write(buffer, text.data(), count);
    return -1;
}
int32_t Snprintf(Call& call) {
    Process& p = call.process();
    return Bounded(p, call.Argument(0), call.Argument(1), FormatGuest(p, call.Argument(2), call.ArgumentAddress(3)));
}
int32_t Vsnprintf(Call& call, uint32_t buffer, uint32_t count, uint32_t format, uint32_t arguments) {
    return Bounded(call.process(), buffer, count, FormatGuest(call.process(), format, arguments));
}

int32_t Fputc(Call& call, int32_t c, uint32_t file) {
    // The character comes back as an unsigned byte: c = -1, once written, returns 255. A failed
    // write returns EOF.
    return Emit(call.process(), file, std::string(1, static_cast<char>(c))) ? static_cast<uint8_t>(c) : kEof;
}
int32_t Putchar(Call& call, int32_t c) {
    call.process().Output(1, std::string(1, static_cast<char>(c)));
    return static_cast<uint8_t>(c);
}
int32_t Fputs(Call& call, uint32_t s, uint32_t file) {
    return Emit(call.process(), file, Text(call.process(), s)) ? 0 : kEof;
}
int32_t Puts(Call& call, uint32_t s) {
    // A newline is always added, and the result is 0 whatever was written.
    call.process().Output(1, Text(call.process(), s) + "\n");
    return 0;
}
uint32_t Fwrite(Call& call, uint32_t data, uint32_t size, uint32_t count, uint32_t file) {
    Process& p = call.process();
    const uint64_t bytes = uint64_t{size} * count;
    // A zero size or count returns 0 before reading anything. Otherwise the result is count when
    // the bytes went out, and 0 when the stream is not an output.
    if (bytes == 0) return 0;
    if (bytes > (64u << 20)) throw std::runtime_error("fwrite of more than 64 MiB");
    std::string text(bytes, '\0');
    p.Read(data, text.data(), static_cast<uint32_t>(bytes));
    return Emit(p, file, text) ? count : 0;
}
int32_t Fflush(Call& call, uint32_t file) {
    Process& p = call.process();
    // A null file succeeds, and so do the three standard streams. Output is handed on at once by
    // Process::Output, so there is nothing to flush.
    return file == 0 || StreamOf(p, file) >= 0 ? 0 : kEof;
}
// No input is provided: reading always gives EOF.
int32_t Fgetc(Call&, uint32_t) { return kEof; }
int32_t Getchar(Call&) { return kEof; }
uint32_t Fopen(Call& call, uint32_t, uint32_t) {
    // No file can be opened: fopen always fails with errno 2.
    SetErrno(call.process(), kErrnoNoEntry);
    return 0;
}
// Closing a standard stream reports success and changes nothing; any other pointer gives EOF.
int32_t Fclose(Call& call, uint32_t file) { return StreamOf(call.process(), file) >= 0 ? 0 : kEof; }
int32_t Setvbuf(Call&, uint32_t, uint32_t, int32_t, uint32_t) { return 0; }

// Data entries give the address of a variable, which Process::ExportAddress builds once per
// process when an import first needs it. Function entries get a host-call slot. memmove, atol and
// putc reuse other functions' handlers. HostModule::Find searches this table in order by exact
// name.
constexpr Export kExports[] = {
    Data("__initenv", InitEnv),
    Data("__mb_cur_max", MbCurMax),
    Data("_iob", Iob),
    Data("_fmode", FmodeCell),
    Data("_commode", CommodeCell),
    Function("__getmainargs", Cdecl<GetMainArgs>()),
    Function("__iob_func", Cdecl<IobFunc>()),
    Function("__p___argc", Cdecl<PArgc>()),
    Function("__p___argv", Cdecl<PArgv>()),
    Function("__p__acmdln", Cdecl<PAcmdln>()),
    Function("__p__commode", Cdecl<PCommode>()),
    Function("__p__fmode", Cdecl<PFmode>()),
    Function("__set_app_type", Cdecl<SetAppType>()),
    Function("__setusermatherr", Cdecl<SetUserMathErr>()),
    Function("_amsg_exit", Cdecl<AmsgExit>()),
    Function("_cexit", Cdecl<CExit>()),
    Function("_errno", Cdecl<Errno>()),
    Function("_exit", Cdecl<QuickExit>()),
    Function("_initterm", Cdecl<InitTerm>()),
    Function("_lock", Cdecl<Lock>()),
    Function("_msize", Cdecl<Msize>()),
    Function("_onexit", Cdecl<OnExit>()),
    Function("_snprintf", Cdecl<Snprintf>()),
    Function("_strdup", Cdecl<Strdup>()),
    Function("_stricmp", Cdecl<Stricmp>()),
    Function("_unlock", Cdecl<Unlock>()),
    Function("_vsnprintf", Cdecl<Vsnprintf>()),
    Function("abort", Cdecl<Abort>()),
    Function("abs", Cdecl<Abs>()),
    Function("atan2", Cdecl<Atan2>()),
    Function("atexit", Cdecl<AtExit>()),
    Function("atof", Cdecl<Atof>()),
    Function("atoi", Cdecl<Atoi>()),
    Function("atol", Cdecl<Atoi>()),
    Function("calloc", Cdecl<Calloc>()),
    Function("ceil", Cdecl<Ceil>()),
    Function("clock", Cdecl<Clock>()),
    Function("cos", Cdecl<Cos>()),
    Function("exit", Cdecl<Exit>()),
    Function("fabs", Cdecl<Fabs>()),
    Function("fclose", Cdecl<Fclose>()),
    Function("fflush", Cdecl<Fflush>()),
    Function("fgetc", Cdecl<Fgetc>()),
    Function("floor", Cdecl<Floor>()),
    Function("fopen", Cdecl<Fopen>()),
    Function("fprintf", Cdecl<Fprintf>()),
    Function("fputc", Cdecl<Fputc>()),
    Function("fputs", Cdecl<Fputs>()),
    Function("free", Cdecl<Free>()),
    Function("fwrite", Cdecl<Fwrite>()),
    Function("getchar", Cdecl<Getchar>()),
    Function("getenv", Cdecl<Getenv>()),
    Function("isalnum", Cdecl<Is<IsAlnum>>()),
    Function("isalpha", Cdecl<Is<IsAlpha>>()),
    Function("isdigit", Cdecl<Is<IsDigit>>()),
    Function("islower", Cdecl<Is<IsLower>>()),
    Function("isprint", Cdecl<Is<IsPrint>>()),
    Function("ispunct", Cdecl<Is<IsPunct>>()),
    Function("isspace", Cdecl<Is<IsSpace>>()),
    Function("isupper", Cdecl<Is<IsUpper>>()),
    Function("isxdigit", Cdecl<Is<IsXdigit>>()),
    Function("localeconv", Cdecl<LocaleConv>()),
    Function("malloc", Cdecl<Malloc>()),
    Function("memchr", Cdecl<Memchr>()),
    Function("memcmp", Cdecl<Memcmp>()),
    Function("memcpy", Cdecl<Memcpy>()),
    Function("memmove", Cdecl<Memcpy>()),
    Function("memset", Cdecl<Memset>()),
    Function("pow", Cdecl<Pow>()),
    Function("printf", Cdecl<Printf>()),
    Function("putc", Cdecl<Fputc>()),
    Function("putchar", Cdecl<Putchar>()),
    Function("puts", Cdecl<Puts>()),
    Function("qsort", Cdecl<Qsort>()),
    Function("rand", Cdecl<Rand>()),
    Function("realloc", Cdecl<Realloc>()),
    Function("setlocale", Cdecl<SetLocale>()),
    Function("setvbuf", Cdecl<Setvbuf>()),
    Function("signal", Cdecl<Signal>()),
    Function("sin", Cdecl<Sin>()),
    Function("sprintf", Cdecl<Sprintf>()),
    Function("sqrt", Cdecl<Sqrt>()),
    Function("srand", Cdecl<Srand>()),
    Function("strcat", Cdecl<Strcat>()),
    Function("strchr", Cdecl<Strchr>()),
    Function("strcmp", Cdecl<Strcmp>()),
    Function("strcpy", Cdecl<Strcpy>()),
    Function("strerror", Cdecl<Strerror>()),
    Function("strlen", Cdecl<Strlen>()),
    Function("strncat", Cdecl<Strncat>()),
    Function("strncmp", Cdecl<Strncmp>()),
    Function("strncpy", Cdecl<Strncpy>()),
    Function("strrchr", Cdecl<Strrchr>()),
    Function("strstr", Cdecl<Strstr>()),
    Function("strtod", Cdecl<Strtod>()),
    Function("strtol", Cdecl<Strtol>()),
    Function("strtoul", Cdecl<Strtoul>()),
    Function("time", Cdecl<Time>()),
    Function("tolower", Cdecl<ToLower>()),
    Function("toupper", Cdecl<ToUpper>()),
    Function("vfprintf", Cdecl<Vfprintf>()),
    Function("vprintf", Cdecl<Vprintf>()),
    Function("vsprintf", Cdecl<Vsprintf>()),
    Function("wcslen", Cdecl<Wcslen>()),
};

// SameModuleName lets imports name this module as "MSVCRT.DLL" or "msvcrt".
constexpr HostModule kModule{"msvcrt.dll", kExports};

}  // namespace

// Returns a reference to a static object, so the pointer ModuleRegistry keeps stays valid for the
// program's lifetime.
const HostModule& MsvcrtModule() { return kModule; }

}  // namespace orvo::winapi
