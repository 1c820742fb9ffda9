// The shipped OrvoDD32.dll under the CPU emulator: the image's build
// properties, the loader's refusal of damaged images, the DLL's entry points
// and shared state across emulated processes, guest faults, and the DLL held
// against the natively built driver on identical machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emu/emulated_driver.h"
#include "emu/guest_layout.h"
#include "emu/host_imports.h"
#include "emu/store_lock_backport.h"
#include "entry/driver_globals.h"
#include "entry/entry.h"
#include "hal/ddraw_records.h"
#include "hal/driver_data.h"
#include "runtime/native_driver.h"
#include "sim/board.h"
#include "sim/memory_map.h"
#include "standins/surface_records.h"

namespace orvo::emu {
namespace {

// Empty when this configuration builds no DLL.
constexpr const char* kDllPath = ORVO_DLL_PATH;
// The skip message shared by every fixture and test that needs the built DLL.
constexpr const char* kNoDll = "this configuration builds no DLL";

// Parsed once and kept for the whole test program; every fixture that maps the DLL reads this one
// parse.
const PeImage& BuiltImage() {
    static const PeImage image = PeImage::Read(kDllPath);
    return image;
}

// Formats a value as 0x followed by eight upper-case hex digits, the form in which guest fault
// messages are searched. For example, 4096 becomes "0x00001000".
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Cuts a demangled name at its parameter list, so "WaitDrawIdle(unsigned int)" gives
// "WaitDrawIdle". A name with no '(' comes back whole, because find returns npos.
std::string PlainName(const std::string& readable) { return readable.substr(0, readable.find('(')); }

// The callback slots of the published tables, by the function each names.
struct CallbackSlot {
    const char* function;
    size_t offset;  // in DriverData
};
// These nine slots are compared between the two builds and checked against the DLL's own
// functions. A callback that is published but not listed here escapes both checks.
constexpr CallbackSlot kCallbackSlots[] = {
    {"CreateSurface", offsetof(DriverData, ddCallbacks.CreateSurface)},
    {"WaitForVerticalBlank", offsetof(DriverData, ddCallbacks.WaitForVerticalBlank)},
    {"CanCreateSurface", offsetof(DriverData, ddCallbacks.CanCreateSurface)},
    {"DestroySurface", offsetof(DriverData, surfaceCallbacks.DestroySurface)},
    {"Flip", offsetof(DriverData, surfaceCallbacks.Flip)},
    {"Lock", offsetof(DriverData, surfaceCallbacks.Lock)},
    {"Blt", offsetof(DriverData, surfaceCallbacks.Blt)},
    {"GetBltStatus", offsetof(DriverData, surfaceCallbacks.GetBltStatus)},
    {"GetFlipStatus", offsetof(DriverData, surfaceCallbacks.GetFlipStatus)},
};

// Reads through memcpy, so the offset need not be aligned for a uint32_t and the struct is not
// read through a mistyped pointer.
uint32_t Word(const DriverData& d, size_t offset) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&d) + offset, 4);
    return value;
}

void SetWord(DriverData& d, size_t offset, uint32_t value) {
    std::memcpy(reinterpret_cast<uint8_t*>(&d) + offset, &value, 4);
}

// The slot as DirectDraw's record holds it, which after DriverInit is the code address the driver
// published.
uint32_t PublishedCallback(HostSystem& system, size_t offset) { return Word(system.Display().Record(), offset); }

// Code addresses and the module handle are each build's own; everything
// else the two builds publish must match byte for byte.
DriverData WithoutCodeAddresses(DriverData d) {
    // A filled slot becomes 1 and an empty one stays 0. The comparison still catches a callback
    // that one build publishes and the other leaves out.
    for (const CallbackSlot& slot : kCallbackSlots) SetWord(d, slot.offset, Word(d, slot.offset) != 0 ? 1 : 0);
    d.halInfo.hInstance = 0;
    return d;
}

::testing::AssertionResult SameBytes(const void* native, const void* dll, uint32_t address, size_t bytes) {
    // The first differing byte is looked for only when the blocks differ. Its offset is added to
    // address so the message names a guest address. For example, an address of 0x1000 with a
    // mismatch at byte 8 prints 0x00001008.
    if (std::memcmp(native, dll, bytes) == 0) return ::testing::AssertionSuccess();
    auto n = static_cast<const uint8_t*>(native);
    auto d = static_cast<const uint8_t*>(dll);
    auto at = std::mismatch(n, n + bytes, d).first - n;
    return ::testing::AssertionFailure() << "first difference at " << Hex(address + static_cast<uint32_t>(at))
                                         << ": native " << int{n[at]} << ", DLL " << int{d[at]};
}

// Splits the globals into 32-bit words so that a failed EXPECT_EQ prints the words that differ
// rather than one opaque block.
std::array<uint32_t, sizeof(DriverGlobalState) / 4> Fields(const DriverGlobalState& g) {
    std::array<uint32_t, sizeof(DriverGlobalState) / 4> words;
    std::memcpy(words.data(), &g, sizeof g);
    return words;
}

// Each published slot of the DLL holds the start of the function of that name
// in its executable code.
void ExpectOwnFunctions(const DriverData& published, const SystemImage& dll) {
    for (const CallbackSlot& slot : kCallbackSlots) {
        SCOPED_TRACE(slot.function);
        // Subtracting the base turns the published address into an RVA. That RVA must lie in an
        // executable section and be the exact start of a function whose plain name is the slot's.
        uint32_t rva = Word(published, slot.offset) - dll.Base();
        const PeImage::Section* section = dll.Image().SectionAt(rva);
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(section->Has(pe::kSectionExecute)) << section->name;
        const PeImage::Symbol* function = dll.Image().FunctionContaining(rva);
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->rva, rva);
        EXPECT_EQ(PlainName(function->readable), slot.function);
    }
}

// Enables the display, loads and initialises the driver, and returns a copy of DriverData as it
// stands just after DriverInit, before CompleteHalInfo adds anything.
DriverData Initialised(HostSystem& system, DriverModule& driver, bool colorKey) {
    uint32_t segmented = system.Display().Enable(colorKey);
    driver.Load();
    EXPECT_EQ(driver.DriverInit(segmented), 1u);
    return system.Display().Record();
}

// --- The image as built -------------------------------------------------------

class PeBuiltImage : public ::testing::Test {
protected:
    void SetUp() override {
        if (*kDllPath == '\0') GTEST_SKIP() << kNoDll;
        // Every check below finds functions through the symbol table, so an image without one
        // fails here rather than one check at a time.
        ASSERT_FALSE(BuiltImage().Symbols().empty()) << "these checks read the image's symbol table";
    }
};

TEST_F(PeBuiltImage, EntersAtDllEntryWithNoStartupCodeTlsOrUnwindTables) {
    const PeImage& image = BuiltImage();
    // The entry point must be the exact start of DllEntry, not an address somewhere inside it or
    // inside start-up code.
    ASSERT_NE(image.EntryPoint(), 0u);
    const PeImage::Symbol* entry = image.FunctionContaining(image.EntryPoint());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->rva, image.EntryPoint());
    EXPECT_EQ(entry->readable, "DllEntry");

    // The linker places constructor and destructor lists in the code as
    // -1, entries..., 0; with no start-up files nothing would run them.
    for (const char* list : {"__CTOR_LIST__", "__DTOR_LIST__"}) {
        // The lists exist only when the linker emitted them. When one is present, its first word
        // must be the -1 head and its second the 0 terminator, which means the list has no
        // entries.
        if (const PeImage::Symbol* s = image.FindSymbol(list)) {
            EXPECT_EQ(image.Read32(s->rva), 0xFFFFFFFFu) << list;
            EXPECT_EQ(image.Read32(s->rva + 4), 0u) << list << " is not empty";
        }
    }
    // A TLS directory or an exception table would need run-time support that the DLL is built
    // without.
    EXPECT_EQ(image.Directory(pe::kDirectoryTls).size, 0u);
    EXPECT_EQ(image.Directory(pe::kDirectoryException).size, 0u);
    // Section names are cut to eight characters in an image.
    for (const PeImage::Section& s : image.Sections()) {
        for (const char* prefix : {".ctors", ".dtors", ".init_ar", ".fini_ar", ".tls", ".pdata", ".xdata",
                                   ".eh_fram", ".gcc_exc"}) {
            // rfind at position 0 is a prefix test. A section whose name starts with one of these
            // prefixes may be present but must take no memory.
            if (s.name.rfind(prefix, 0) == 0) {
                EXPECT_EQ(s.virtualSize, 0u) << s.name;
            }
        }
    }
}

TEST_F(PeBuiltImage, ExportsDriverInitAloneAndImportsOnlyWhatTheSystemProvides) {
    const PeImage& image = BuiltImage();
    // Exactly one function is exported, and it must be the very start of DriverInit.
    EXPECT_EQ(image.ExportedFunctions(), 1u);
    ASSERT_EQ(image.Exports().size(), 1u);
    const PeImage::Export& e = image.Exports()[0];
    EXPECT_EQ(e.name, "DriverInit");
    const PeImage::Symbol* function = image.FunctionContaining(e.rva);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->rva, e.rva);
    EXPECT_EQ(function->readable, "DriverInit");

    ASSERT_FALSE(image.Imports().empty());
    for (const PeImage::Import& i : image.Imports()) {
        EXPECT_TRUE(i.module == "KERNEL32.dll" || i.module == "DDRAW.dll") << i.module;
        // Each import also needs a host implementation in the emulator. Without one, loading is
        // refused, as the MapSLFiy case below shows.
        EXPECT_NE(FindHostImport(i.module, i.function), nullptr) << i.module << "!" << i.function;
    }
}

TEST_F(PeBuiltImage, KeepsItsWholeStaticStateInTheSharedSection) {
    const PeImage& image = BuiltImage();
    const PeImage::Section* shared = image.FindSection(".shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->Has(pe::kSectionRead | pe::kSectionWrite | pe::kSectionShared));
    EXPECT_FALSE(shared->Has(pe::kSectionExecute));
    // The globals start at the section's start and fill it exactly, so the section holds
    // DriverGlobals and nothing else.
    EXPECT_EQ(shared->virtualSize, sizeof(DriverGlobalState));
    const PeImage::Symbol* globals = image.FindSymbol("DriverGlobals");
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(globals->rva, shared->rva);

    // Any other writable data would be per process on Windows 95; only the
    // import address table, which the loader writes, may be.
    const PeImage::Section* imports = image.SectionAt(image.Directory(pe::kDirectoryImport).virtualAddress);
    for (const PeImage::Section& s : image.Sections()) {
        // Sections with a virtual size of 0 take no memory and are skipped.
        if (s.Has(pe::kSectionWrite) && &s != shared && s.virtualSize != 0) {
            EXPECT_EQ(&s, imports) << s.name << " holds writable data outside the shared section";
        }
    }
}

// --- Damaged images -----------------------------------------------------------

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// Reads four bytes at any offset in host byte order, the counterpart of Put32.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Renames every NUL-terminated occurrence of a name (same length).
void Rename(std::vector<uint8_t>& b, const std::string& from, const std::string& to) {
    // The needle ends with a NUL, so a longer name that starts with from is left alone. Only
    // to.size() bytes are written, so to is expected to be as long as from, which keeps the NUL
    // and the layout in place.
    std::string needle = from + '\0';
    size_t renamed = 0;
    // After each copy the search resumes just past the replaced text, and the loop counts the
    // occurrences it renames.
    for (auto it = b.begin(); (it = std::search(it, b.end(), needle.begin(), needle.end())) != b.end(); ++renamed)
        it = std::copy(to.begin(), to.end(), it);
    // A name that never occurs fails the test, since the case would otherwise damage nothing and
    // check nothing.
    ASSERT_GT(renamed, 0u) << from;
}

// The DLL and the debug image it was stripped from carry the link's build
// id; another link (the planted-bug build) carries another.
TEST(PeBuildId, IsTheSameInTheDllAndItsDebugImageAndDiffersBetweenLinks) {
    if (*kDllPath == '\0') GTEST_SKIP() << kNoDll;
    // The debug image sits beside the DLL under the same name with the extension .dbg.
    const std::string dll = kDllPath, symbols = std::filesystem::path(dll).replace_extension(".dbg").string();
    const std::string id = PeImage::Read(dll).BuildId();
    // An id is 32 lower-case hex digits, a dash and a decimal number.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}-[0-9]+"))) << id;
    EXPECT_EQ(PeImage::Read(symbols).BuildId(), id);
    // ORVO_PLANTED_DLL_PATH names a separate link of the DLL, whose id must differ from this one.
    EXPECT_NE(PeImage::Read(ORVO_PLANTED_DLL_PATH).BuildId(), id);
}

TEST(PeMalformed, ImagesAreRefusedWithAMessageNamingTheDefect) {
    if (*kDllPath == '\0') GTEST_SKIP() << kNoDll;
    std::vector<uint8_t> good;
    {
        std::FILE* f = std::fopen(kDllPath, "rb");
        ASSERT_NE(f, nullptr);
        for (int c; (c = std::fgetc(f)) != EOF;) good.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    // reference parses the undamaged bytes once, so the file offsets of the relocation and debug
    // data can be found before any case damages a copy.
    const PeImage reference("OrvoDD32.dll", good);
    // In the PE format, offset 0x3C of the DOS header holds the file offset of the PE signature.
    // The 4-byte signature and the 20-byte COFF header follow, so the optional header starts at pe
    // + 24.
    const uint32_t pe = Get32(good, 0x3C);
    const uint32_t optional = pe + 24;
    // Maps an RVA to a file offset through the section that contains it. For example, a section at
    // RVA 0x3000 stored at file offset 0x1800 puts RVA 0x3010 at 0x1810. The RVA must lie inside
    // some section.
    auto fileOffset = [&](uint32_t rva) {
        const PeImage::Section* s = reference.SectionAt(rva);
        return s->rawOffset + (rva - s->rva);
    };
    // Skips the 8-byte block header so that the offset names the block's first 16-bit entry. The
    // damage below keeps that entry's low offset bits and sets its high nibble, the relocation
    // type, to 10.
    const uint32_t firstRelocation = fileOffset(reference.Directory(pe::kDirectoryBaseReloc).virtualAddress) + 8;
    // The file offset of the first debug directory entry. Offset 20 within an entry is its address
    // of raw data, which points at the CodeView record that carries the build id.
    const uint32_t debugEntry = fileOffset(reference.Directory(pe::kDirectoryDebug).virtualAddress);

    using Bytes = std::vector<uint8_t>;
    // One case is a description, a change made to a copy of the good bytes, and a fragment that
    // the loader's message must contain.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    // The offsets follow the PE32 layout: within the optional header, +16 is the entry point, +32
    // the section alignment, +56 the image size and +96 the first data directory. Each directory
    // takes 8 bytes, so entry 6 is the debug directory. The first section header follows a
    // 224-byte optional header, and +20 is its raw data pointer.
    const Case cases[] = {
        {"an empty file", [](Bytes& b) { b.clear(); }, "is not a PE image"},
        {"no MZ signature", [](Bytes& b) { b[0] = 'X'; }, "is not a PE image"},
        {"no PE signature", [&](Bytes& b) { b[pe] = 'X'; }, "has no PE signature"},
        {"cut inside the optional header", [&](Bytes& b) { b.resize(optional + 40); }, "the optional header"},
        {"cut inside the section data", [](Bytes& b) { b.resize(b.size() / 2); }, "beyond the end of the file"},
        {"an x86-64 machine", [&](Bytes& b) { Put16(b, pe + 4, 0x8664); }, "not an i386 image (machine 0x8664)"},
        {"not a DLL", [&](Bytes& b) { b[pe + 4 + 19] &= ~0x20; }, "is not a DLL"},
        {"a section alignment below the page size", [&](Bytes& b) { Put32(b, optional + 32, 0x200); },
         "section alignment"},
        {"a section past the end of the file", [&](Bytes& b) { Put32(b, optional + 224 + 20, 0x7FFFFF00); },
         "lies beyond the end of the file"},
        {"an entry point of 0", [&](Bytes& b) { Put32(b, optional + 16, 0); }, "has no entry point"},
        {"an image of 255 MiB", [&](Bytes& b) { Put32(b, optional + 56, 255u << 20); },
         "an image may take at most 8 MiB here, since every emulated process keeps its own copy"},
        {"an export directory outside the image", [&](Bytes& b) { Put32(b, optional + 96, 0x7FFFFF00); },
         "the export directory"},
        {"an unknown base relocation", [&](Bytes& b) { b[firstRelocation + 1] = (b[firstRelocation + 1] & 0x0F) | 0xA0; },
         "unsupported base relocation of type 10"},
        {"an import the system lacks", [](Bytes& b) { Rename(b, "MapSLFix", "MapSLFiy"); },
         "imports KERNEL32.dll!MapSLFiy, which the simulated system does not provide"},
        {"no DriverInit export", [](Bytes& b) { Rename(b, "DriverInit", "DriverInix"); },
         "does not export DriverInit"},
        {"a debug directory of part of an entry", [&](Bytes& b) { Put32(b, optional + 96 + 8 * 6 + 4, 27); },
         "has a debug directory of 27 bytes"},
        {"a debug directory outside the image", [&](Bytes& b) { Put32(b, optional + 96 + 8 * 6, 0x7FFFFF00); },
         "the debug directory"},
        {"a build id outside the image", [&](Bytes& b) { Put32(b, debugEntry + 20, 0x7FFFFF00); },
         "the CodeView record"},
    };
    HostSystem system;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the good bytes, so one case's damage never carries
        // into the next.
        Bytes bytes = good;
        c.damage(bytes);
        try {
            // The check happens while the SystemImage and the process are being built, so a case
            // that does not throw has been accepted, and the test fails.
            EmulatedDriver driver(std::make_shared<SystemImage>(system, PeImage("OrvoDD32.dll", bytes)));
            ADD_FAILURE() << "the damaged image was accepted";
        } catch (const std::runtime_error& e) {
            std::string message = e.what();
            // Every message must start with the image's name and a colon, and must also contain
            // the fragment the case expects.
            EXPECT_EQ(message.rfind("OrvoDD32.dll: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

// --- One simulated PC with the DLL loaded in emulated processes --------------

class EmuProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (*kDllPath == '\0') GTEST_SKIP() << kNoDll;
        // The image is mapped into system once. Each EmulatedDriver built from the same
        // SystemImage is one emulated process, and all of them share its shared section.
        dll = std::make_shared<SystemImage>(system, BuiltImage());
        driver = std::make_unique<EmulatedDriver>(dll);
    }
    // DriverGlobals as the arena holds it, shared by every process.
    DriverGlobalState& Globals() { return *system.At<DriverGlobalState>(dll->SectionAddress(".shared")); }
    uint32_t Callback(size_t offset) { return PublishedCallback(system, offset); }
    // A wait record that only asks whether a vertical blank is in progress, so the call answers
    // without waiting for the board.
    uint32_t TestVerticalBlankRecord() {
        uint32_t record = system.NewRecord(sizeof(DDHAL_WAITFORVERTICALBLANKDATA));
        system.At<DDHAL_WAITFORVERTICALBLANKDATA>(record)->dwFlags = DDWAITVB_I_TESTVB;
        return record;
    }

    HostSystem system;
    std::shared_ptr<SystemImage> dll;
    std::unique_ptr<EmulatedDriver> driver;
};

TEST_F(EmuProcess, EntryStoresTheHandleForEveryReasonAndDisablesThreadCallsOnAttach) {
    driver->Load();
    const std::vector<uint32_t>& disabled = system.Kernel32().ThreadCallsDisabled();
    // Load runs the entry point for process attach, which records the module base once.
    ASSERT_EQ(disabled, std::vector<uint32_t>{dll->Base()});
    EXPECT_EQ(driver->ModuleHandle(), dll->Base());
    // 7 is none of the four named reasons; the entry must still answer 1 and store the handle.
    for (uint32_t reason : {DLL_PROCESS_DETACH, DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, 7u}) {
        SCOPED_TRACE(reason);
        // Cleared before each call so the check proves that this call stored the handle again.
        Globals().moduleInstance = 0;
        size_t before = disabled.size();
        EXPECT_EQ(driver->Entry(reason), 1u);
        EXPECT_EQ(Globals().moduleInstance, dll->Base());
        // Only process attach adds a record; the other reasons leave the list as it was, while its
        // last entry stays the base.
        EXPECT_EQ(disabled.size(), before + (reason == DLL_PROCESS_ATTACH ? 1 : 0));
        EXPECT_EQ(disabled.back(), dll->Base());
    }
}

TEST_F(EmuProcess, EveryLoadStartsFromZeroStaticState) {
    driver->Load();
    ASSERT_EQ(driver->DriverInit(system.Display().Enable()), 1u);
    // Fills every byte of the shared globals with 0xA5. The next Load, made while this process is
    // the only holder, must leave only moduleInstance set and everything else zero.
    std::memset(&Globals(), 0xA5, sizeof(DriverGlobalState));
    driver->Load();
    DriverGlobalState fresh{};
    fresh.moduleInstance = dll->Base();
    EXPECT_EQ(Fields(Globals()), Fields(fresh));
}

TEST_F(EmuProcess, DriverInitOfAnUnmappableAddressAnswersZeroAndChangesNothing) {
    driver->Load();
    ASSERT_EQ(driver->DriverInit(system.Display().Enable()), 1u);
    const DriverData record = system.Display().Record();
    const DriverGlobalState globals = Globals();
    EXPECT_EQ(driver->DriverInit(0xDEAD0000), 0u);  // a selector the kernel never gave out
    // The record is compared byte for byte, so even a partial write by the refused call fails the
    // test.
    EXPECT_TRUE(SameBytes(&record, &system.Display().Record(), system.Display().DriverDataAddress(), sizeof record));
    EXPECT_EQ(Fields(Globals()), Fields(globals));
}

TEST_F(EmuProcess, TwoProcessesShareDriverGlobalsButNotTheirOtherData) {
    EmulatedDriver& a = *driver;
    auto b = std::make_unique<EmulatedDriver>(dll);
    a.Load();
    b->Load();
    const uint32_t shared = dll->SectionAddress(".shared");
    ASSERT_EQ(a.DriverInit(system.Display().Enable()), 1u);

    // B never called DriverInit, yet its own view holds A's mapping, and its
    // callbacks reach DriverData through it.
    DriverGlobalState seen;
    // B reads the shared page through its own guest view, not through the host, so what it sees is
    // what its code would see.
    b->ReadGuest(shared, &seen, sizeof seen);
    EXPECT_EQ(seen.driverData, system.Display().DriverDataAddress());
    EXPECT_EQ(b->Call(Callback(offsetof(DriverData, ddCallbacks.WaitForVerticalBlank)), TestVerticalBlankRecord()),
              DDHAL_DRIVER_HANDLED);

    // Code running in B writes what A reads.
    uint32_t zero = 0;
    // Clearing moduleInstance through A first means the value read back afterwards can only come
    // from B's entry code.
    a.WriteGuest(shared + offsetof(DriverGlobalState, moduleInstance), &zero, 4);
    EXPECT_EQ(b->Entry(DLL_THREAD_ATTACH), 1u);
    a.ReadGuest(shared, &seen, sizeof seen);
    EXPECT_EQ(seen.moduleInstance, b->ModuleHandle());

    // The other writable pages are each process's own.
    auto own = std::find_if(dll->Regions().begin(), dll->Regions().end(),
                            [](const SystemImage::Region& r) { return r.perProcess; });
    ASSERT_NE(own, dll->Regions().end());
    // The last word of the region's page lies past the section's own data, so the probe changes
    // nothing that the code uses.
    const uint32_t probe = own->address + own->bytes - 4;  // past the section's data, inside its page
    uint32_t mark = 0x5A5A5A5A, inB = 0;
    a.WriteGuest(probe, &mark, 4);
    b->ReadGuest(probe, &inB, 4);
    // B reads 0, so A's write went into A's private copy of the page.
    EXPECT_EQ(inB, 0u);

    // Loading again while another process holds the image keeps the shared
    // state; once no process holds it, the next load starts afresh.
    a.Load();
    EXPECT_EQ(Globals().driverData, system.Display().DriverDataAddress());
    b.reset();
    a.Load();
    // A driverData of 0 shows that the shared section was reset when it had no other holder.
    EXPECT_EQ(Globals().driverData, 0u);
}

// A process on a machine built after another one takes over the emulator
// the first used, with its translated code: it must see its own machine's
// memory and nothing the first process had mapped and it has not.
TEST_F(EmuProcess, AProcessOfALaterMachineSeesOnlyItsOwnMemory) {
    // The stack of the first process slot, the one that driver occupies until it is reset.
    const uint32_t firstStack = dll->StackBase(0);
    driver->Load();
    ASSERT_EQ(driver->DriverInit(system.Display().Enable()), 1u);
    driver.reset();

    HostSystem later;
    auto image = std::make_shared<SystemImage>(later, BuiltImage());
    const uint32_t occupied = image->OpenProcess();  // the process below gets the next stack
    // The slot taken here gets the same stack address in the later machine, so the old machine's
    // memory at that address could still be visible to the process created next.
    ASSERT_EQ(image->StackBase(occupied), firstStack);
    EmulatedDriver process(image);
    process.Load();
    ASSERT_EQ(process.DriverInit(later.Display().Enable()), 1u);
    EXPECT_EQ(later.At<DriverGlobalState>(image->SectionAddress(".shared"))->moduleInstance, image->Base());

    uint32_t word = 0;
    // The first machine's stack is not mapped for this process, so reading it through the guest
    // throws instead of returning stale data.
    EXPECT_THROW(process.ReadGuest(firstStack, &word, sizeof word), std::runtime_error);
    const uint32_t mine = image->StackBase(occupied + 1);
    // Writes the later machine's memory from the host side, then reads it back through the
    // process, showing that the process's view is this machine's memory.
    later.Machine().Memory().At<uint32_t>(mine)[0] = 0x600DF00D;
    process.ReadGuest(mine, &word, sizeof word);
    EXPECT_EQ(word, 0x600DF00Du);
    image->CloseProcess(occupied);
}

TEST_F(EmuProcess, GuestFaultsNameTheAddressAndTheInstruction) {
    driver->Load();
    const uint32_t segmented = system.Display().Enable();
    ASSERT_EQ(driver->DriverInit(segmented), 1u);
    const uint32_t base = dll->Base();
    const uint32_t shared = dll->SectionAddress(".shared");
    const PeImage::Symbol* waitDrawIdle = dll->Image().FindSymbol("WaitDrawIdle(unsigned int)");
    ASSERT_NE(waitDrawIdle, nullptr);
    // A segmented address with the selector for linear in its high 16 bits and offset 0 in its low
    // bits; ORing in 0x10 adds an offset of 0x10.
    auto selectorFor = [&](uint32_t linear) { return uint32_t{system.Kernel32().AllocSelector(linear)} << 16; };

    using Kind = GuestFault::Kind;
    using Access = GuestFault::Access;
    constexpr uint32_t kRecordBytes = sizeof(DriverData);
    struct Case {
        const char* what;
        std::function<void()> run;
        Kind kind;
        Access access;
        uint32_t from, to;  // where the faulting address lies
        const char* names;  // what the message names besides the addresses
        const char* in = "";  // the function the faulting instruction lies in
    };
    // The first four cases give DriverInit a selector onto memory that the guest must not write,
    // so FillHalInfo faults at some byte of the record. The rest fetch from a null or data
    // address, or call a cdecl function through the stdcall Call.
    const Case cases[] = {
        {"DriverData mapped just above address 0", [&] { driver->DriverInit(selectorFor(0) | 0x10); },
         Kind::Unmapped, Access::Write, 0x10, 0x10 + kRecordBytes, "unmapped", "(FillHalInfo()+"},
        {"DriverData mapped onto the image's headers", [&] { driver->DriverInit(selectorFor(base)); },
         Kind::Protected, Access::Write, base, base + kRecordBytes, "read-only", "(FillHalInfo()+"},
        {"DriverData mapped onto the processor's page tables", [&] { driver->DriverInit(selectorFor(kPagingBase)); },
         Kind::Protected, Access::Write, kPagingBase, kPagingBase + kRecordBytes, "the emulator's own page tables"},
        {"DriverData mapped onto the processor's descriptor table",
         [&] { driver->DriverInit(selectorFor(kDescriptorPage)); }, Kind::Protected, Access::Write, kDescriptorPage,
         kDescriptorPage + kRecordBytes, "the emulator's own descriptor table"},
        {"a call through a null code address", [&] { driver->Call(0, 0); }, Kind::Unmapped, Access::Fetch, 0, 0,
         "return sentinel"},
        {"a call into the shared data", [&] { driver->Call(shared, 0); }, Kind::Protected, Access::Fetch, shared,
         shared, ".shared"},
        {"a cdecl function called as stdcall",
         [&] { driver->Call(base + waitDrawIdle->rva, system.Machine().RegisterBase()); }, Kind::Convention,
         Access::None, base + waitDrawIdle->rva, base + waitDrawIdle->rva, "WaitDrawIdle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            ADD_FAILURE() << "no fault";
        } catch (const GuestFault& f) {
            std::string message = f.what();
            EXPECT_EQ(f.kind, c.kind) << message;
            EXPECT_EQ(f.access, c.access) << message;
            // A write may fault at any byte of the record, so only the range is checked, not one
            // address.
            EXPECT_TRUE(f.address >= c.from && f.address <= c.to) << message;
            EXPECT_NE(message.find(Hex(f.address)), std::string::npos) << message;
            EXPECT_NE(message.find(c.names), std::string::npos) << message;
            // Only data accesses fault at an instruction inside the DLL. Fetch and convention
            // faults lie at the call's target itself.
            if (c.access == Access::Read || c.access == Access::Write) {
                const PeImage::Section* code = dll->Image().SectionAt(f.instruction - base);
                ASSERT_NE(code, nullptr) << message;
                EXPECT_TRUE(code->Has(pe::kSectionExecute)) << message;
                EXPECT_NE(message.find("by the instruction at " + Hex(f.instruction) + " " + c.in), std::string::npos)
                    << message << ": the instruction that wrote, not the start of its translated block";
            }
        }
    }
    // The process carries on after each fault.
    EXPECT_EQ(driver->DriverInit(segmented), 1u);
}

TEST_F(EmuProcess, ABoardHangInsideTheGuestReachesTheCallerAndTheProcessCarriesOn) {
    driver->Load();
    const uint32_t segmented = system.Display().Enable();
    ASSERT_EQ(driver->DriverInit(segmented), 1u);
    system.Display().CompleteHalInfo();
    const uint32_t wait = Callback(offsetof(DriverData, ddCallbacks.WaitForVerticalBlank));
    const uint32_t record = system.NewRecord(sizeof(DDHAL_WAITFORVERTICALBLANKDATA));
    system.At<DDHAL_WAITFORVERTICALBLANKDATA>(record)->dwFlags = DDWAITVB_BLOCKBEGIN;

    // With the retrace stopped the wait for one to begin never ends.
    system.Board().FreezeRetrace(true);
    system.Board().SetRetraceStatus(0);
    // BoardHang is raised by the simulated board and passes through the emulated call to the test.
    EXPECT_THROW(driver->Call(wait, record), sim::BoardHang);
    // The next DriverInit succeeds, so the process is still usable after the hang.
    EXPECT_EQ(driver->DriverInit(segmented), 1u);
}

// Guest code runs at user privilege: an instruction that would change the
// machine under the process is a fault at the instruction, named, and the
// process carries on with paging as it was (a later bad access still names
// its instruction). The instructions are written over a callback's first.
TEST_F(EmuProcess, APrivilegedInstructionIsAFaultThatNamesIt) {
    driver->Load();
    const uint32_t segmented = system.Display().Enable();
    ASSERT_EQ(driver->DriverInit(segmented), 1u);
    system.Display().CompleteHalInfo();
    const uint32_t flipStatus = Callback(offsetof(DriverData, surfaceCallbacks.GetFlipStatus));
    // The function that holds the callback's code; fault messages name it, followed by an offset.
    const PeImage::Symbol* function = dll->Image().FunctionContaining(flipStatus - dll->Base());
    ASSERT_NE(function, nullptr);
    const uint32_t record = system.NewRecord(64);
    struct Case {
        std::vector<uint8_t> code;  // the faulting instruction last
        uint32_t offset;            // of the faulting instruction
        GuestFault::Kind kind;
        const char* names;
    };
    using Kind = GuestFault::Kind;
    // In each case the bytes before the faulting instruction must run normally, so the fault must
    // be reported at offset, not at the callback's start.
    const Case cases[] = {
        {{0x31, 0xC0, 0x0F, 0x22, 0xC0}, 2, Kind::Privileged, "privileged instruction `mov cr0, eax` at "},
        {{0x0F, 0x20, 0xC0}, 0, Kind::Privileged, "privileged instruction `mov eax, cr0` at "},
        {{0x0F, 0x01, 0x15, 0, 0, 0, 0}, 0, Kind::Privileged, "privileged instruction `lgdt` at "},
        {{0x0F, 0x01, 0x1D, 0, 0, 0, 0}, 0, Kind::Privileged, "privileged instruction `lidt` at "},
        {{0x90, 0xF4}, 1, Kind::Privileged, "privileged instruction `hlt` at "},
        {{0xFA}, 0, Kind::Privileged, "privileged instruction `cli` at "},
        {{0xBA, 0xF8, 0x03, 0, 0, 0xEC}, 5, Kind::Privileged, "privileged instruction `in al, dx` at "},
        {{0x90, 0xE7, 0x80}, 1, Kind::Privileged, "privileged instruction `out 0x80, eax` at "},
        {{0x66, 0xBA, 0x60, 0x00, 0x66, 0xED}, 4, Kind::Privileged, "privileged instruction `in ax, dx` at "},
        {{0x0F, 0x31}, 0, Kind::Privileged, "privileged instruction `rdtsc` at "},
        {{0x0F, 0x34}, 0, Kind::Instruction, "system call instruction at "},
        // Clearing the directory entry of the stack: its tables are not the process's.
        {{0xC7, 0x05, 0x10, 0x00, 0xC0, 0x00, 0, 0, 0, 0}, 0, Kind::Protected, "the emulator's own page tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        driver->WriteGuest(flipStatus, c.code.data(), static_cast<uint32_t>(c.code.size()));
        try {
            driver->Call(flipStatus, record);
            ADD_FAILURE() << "no fault";
        } catch (const GuestFault& f) {
            const std::string message = f.what();
            EXPECT_EQ(f.kind, c.kind) << message;
            // The fault names the instruction that faulted, not the start of the block that was
            // written.
            EXPECT_EQ(f.instruction, flipStatus + c.offset) << message;
            // For every kind but Protected, the message names the instruction by address and by
            // function plus offset. The page-table case only has to name the tables.
            EXPECT_NE(message.find(c.names + (c.kind == Kind::Protected ? std::string() : Hex(flipStatus + c.offset) +
                                                  " (" + function->readable + "+")),
                      std::string::npos)
                << message;
        }
        // Copies the callback's original bytes back from the pristine image, so the next case
        // overwrites genuine code and the checks after the loop run unchanged code.
        const std::vector<uint8_t> pristine(dll->Pristine(flipStatus), dll->Pristine(flipStatus) + c.code.size());
        driver->WriteGuest(flipStatus, pristine.data(), static_cast<uint32_t>(pristine.size()));
    }
    EXPECT_EQ(driver->DriverInit(segmented), 1u);
    try {
        // Maps DriverData at linear 0x10 as in the earlier fault test. After the privileged
        // faults, paging must still report an unmapped write at FillHalInfo's instruction.
        driver->DriverInit(uint32_t{system.Kernel32().AllocSelector(0)} << 16 | 0x10);
        ADD_FAILURE() << "no fault";
    } catch (const GuestFault& f) {
        EXPECT_EQ(f.kind, Kind::Unmapped) << f.what();
        EXPECT_NE(std::string(f.what()).find("by the instruction at " + Hex(f.instruction) + " (FillHalInfo()+"),
                  std::string::npos)
            << f.what();
    }
}

// The board takes 32-bit accesses only. The emulator hands an x87 access of
// 8 bytes to the register window on as two of 4; the x87 unit's pointers
// name it afterwards, and it is a fault at the instruction. Two accesses of
// 4 to adjacent registers stay two accesses.
TEST_F(EmuProcess, AnEightByteAccessToTheRegisterWindowIsAFault) {
    driver->Load();
    ASSERT_EQ(driver->DriverInit(system.Display().Enable()), 1u);
    system.Display().CompleteHalInfo();
    const uint32_t flipStatus = Callback(offsetof(DriverData, surfaceCallbacks.GetFlipStatus));
    const uint32_t record = system.NewRecord(64);
    // COMMAND's address as the guest sees the register window.
    const uint32_t command = system.Machine().RegisterBase() + sim::reg::COMMAND;
    // The four bytes of an address, lowest first, as an x86 operand; for example, 0x12345678 gives
    // 78 56 34 12.
    auto at = [](uint32_t address) {
        return std::vector<uint8_t>{uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24)};
    };
    // Builds an instruction from its opcode bytes, a 32-bit absolute operand address and whatever
    // bytes follow it.
    auto code = [&](std::vector<uint8_t> opcode, uint32_t address, std::vector<uint8_t> after) {
        std::vector<uint8_t> bytes = std::move(opcode);
        for (uint8_t b : at(address)) bytes.push_back(b);
        bytes.insert(bytes.end(), after.begin(), after.end());
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        GuestFault::Access access;  // None: no fault
        const char* names;
    };
    const Case cases[] = {
        {"fild qword [COMMAND]; ret 4", code({0xDF, 0x2D}, command, {0xC2, 4, 0}), GuestFault::Access::Read,
         "guest `fild qword` at "},
        {"fild qword [COMMAND], then a register read", code({0xDF, 0x2D}, command, {0xA1, 0x48, 0x40, 0, 0xE8, 0xC2, 4, 0}),
         GuestFault::Access::Read, "guest `fild qword` at "},
        {"fldz; fistp qword [COMMAND]; ret 4", code({0xD9, 0xEE, 0xDF, 0x3D}, command, {0xC2, 4, 0}),
         GuestFault::Access::Write, "guest `fistp qword` at "},
        {"mov eax, [COMMAND]; mov eax, [COMMAND + 4]; ret 4",
         code({0xA1}, command, code({0xA1}, command + 4, {0xC2, 4, 0})), GuestFault::Access::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver->WriteGuest(flipStatus, c.code.data(), static_cast<uint32_t>(c.code.size()));
        // The board's fault count before the call, so the two 4-byte reads can be shown to add no
        // board fault.
        const uint64_t faults = system.Board().FaultCount();
        try {
            driver->Call(flipStatus, record);
            EXPECT_EQ(c.access, GuestFault::Access::None) << "no fault";
            EXPECT_EQ(system.Board().FaultCount(), faults);
        } catch (const GuestFault& f) {
            const std::string message = f.what();
            EXPECT_EQ(f.access, c.access) << message;
            EXPECT_EQ(f.address, command) << message;
            // In the fistp case the faulting instruction follows the two-byte fldz, hence an
            // offset of 2; in the fild cases it is the first instruction.
            const uint32_t instruction = flipStatus + (c.access == GuestFault::Access::Write ? 2 : 0);
            EXPECT_EQ(f.instruction, instruction) << message;
            EXPECT_NE(message.find(c.names + Hex(instruction) + " (GetFlipStatus"), std::string::npos) << message;
            EXPECT_NE(message.find("the board takes 32-bit accesses only"), std::string::npos) << message;
            // The board recorded the access as its latest fault, as an 8-byte register access.
            EXPECT_EQ(sim::Describe(system.Board().LastFault()).rfind("8-byte register access", 0), 0u);
        }
    }
}

// A callback whose code loops without touching the board is stopped once its
// time budget runs out, with a fault naming it, and the process carries on.
TEST_F(EmuProcess, AGuestThatNeverReturnsIsStoppedByItsTimeBudget) {
    driver->Load();
    const uint32_t segmented = system.Display().Enable();
    ASSERT_EQ(driver->DriverInit(segmented), 1u);
    system.Display().CompleteHalInfo();
    const uint32_t flipStatus = Callback(offsetof(DriverData, surfaceCallbacks.GetFlipStatus));
    const PeImage::Symbol* function = dll->Image().FunctionContaining(flipStatus - dll->Base());
    ASSERT_NE(function, nullptr);
    // jmp $: the callback's first instruction jumps to itself, written into
    // the code this process runs.
    const uint8_t jumpToItself[] = {0xEB, 0xFE};
    driver->WriteGuest(flipStatus, jumpToItself, sizeof jumpToItself);
    // Once this budget has passed, the call is stopped; the message must name the same 200 ms.
    driver->SetTimeBudget(std::chrono::milliseconds(200));
    try {
        driver->Call(flipStatus, system.NewRecord(64));
        ADD_FAILURE() << "the call returned";
    } catch (const GuestFault& f) {
        std::string message = f.what();
        EXPECT_EQ(f.kind, GuestFault::Kind::Runaway) << message;
        // The address is the callback's start, where the jump keeps looping.
        EXPECT_EQ(f.address, flipStatus) << message;
        EXPECT_NE(message.find(function->readable), std::string::npos) << message;
        EXPECT_NE(message.find("ran for more than 200 ms without returning"), std::string::npos) << message;
    }
    EXPECT_EQ(driver->DriverInit(segmented), 1u);
}

// A stop can come after the call is marked running but before the emulator
// has started, which forgets it: the watchdog stops such a call again until
// it has ended. With a budget of a microsecond that moment comes often, so
// many calls in a row find it (before, one in a few runs of this test hung);
// one that is never stopped fails the test instead of hanging it.
TEST_F(EmuProcess, AStopBeforeTheEmulatorStartsIsNotLost) {
    driver->Load();
    const uint32_t segmented = system.Display().Enable();
    ASSERT_EQ(driver->DriverInit(segmented), 1u);
    system.Display().CompleteHalInfo();
    const uint32_t flipStatus = Callback(offsetof(DriverData, surfaceCallbacks.GetFlipStatus));
    const uint8_t jumpToItself[] = {0xEB, 0xFE};
    driver->WriteGuest(flipStatus, jumpToItself, sizeof jumpToItself);
    // A one-microsecond budget runs out almost at once, so stops keep landing in the gap before
    // the emulator starts.
    driver->SetTimeBudget(std::chrono::microseconds(1));
    const uint32_t record = system.NewRecord(64);

    // A stopped call returns within milliseconds; none returning for 20 s
    // means one was never stopped.
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    // A watchdog for the test itself: if the call counter stays still for 20 s it aborts the run
    // with a message rather than leaving it hung.
    std::thread guard([&] {
        int seen = -1;
        auto since = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // seen starts at -1, so the first check always records a start time.
            if (calls != seen) {
                seen = calls;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(20)) {
                std::fprintf(stderr, "a runaway call was never stopped\n");
                std::abort();
            }
        }
    });
    int stopped = 0;
    // calls advances after every call, whether it threw or not, which is what the guard watches.
    for (int call = 0; call < 5000; ++call, ++calls) {
        try {
            driver->Call(flipStatus, record);
        } catch (const GuestFault& f) {
            if (f.kind == GuestFault::Kind::Runaway) ++stopped;
        }
    }
    done = true;
    guard.join();
    // The callback only loops, so each of the 5000 calls must have ended in a Runaway fault.
    EXPECT_EQ(stopped, 5000);
}

// --- The DLL against the native build -----------------------------------------

TEST(EmuHalDescription, IsTheNativeDriversWithTheDllsOwnCodeAddresses) {
    if (*kDllPath == '\0') GTEST_SKIP() << kNoDll;
    for (bool colorKey : {true, false}) {
        SCOPED_TRACE(colorKey ? "with colour keying" : "without colour keying");
        // Two separate machines, so neither build can see state the other left behind.
        HostSystem nativeSystem, emulatedSystem;
        NativeDriver native(nativeSystem);
        auto dll = std::make_shared<SystemImage>(emulatedSystem, BuiltImage());
        EmulatedDriver emulated(dll);
        const DriverData n = Initialised(nativeSystem, native, colorKey);
        const DriverData e = Initialised(emulatedSystem, emulated, colorKey);
        ExpectOwnFunctions(e, *dll);
        // hInstance must be the handle the DLL was given; it is zeroed before the byte comparison.
        EXPECT_EQ(e.halInfo.hInstance, emulated.ModuleHandle());
        const DriverData nn = WithoutCodeAddresses(n), ee = WithoutCodeAddresses(e);
        EXPECT_TRUE(SameBytes(&nn, &ee, 0, sizeof nn));
    }
}

TEST(EmuRelocation, AnImageLoadedAwayFromItsBaseRunsWithEveryAddressMoved) {
    if (*kDllPath == '\0') GTEST_SKIP() << kNoDll;
    // The test below checks that this differs from the image's own base, so the image really
    // moves.
    constexpr uint32_t kElsewhere = 0x20000000;
    HostSystem atBase, moved;
    auto here = std::make_shared<SystemImage>(atBase, BuiltImage());
    auto there = std::make_shared<SystemImage>(moved, BuiltImage(), kElsewhere);
    ASSERT_NE(here->Base(), kElsewhere);
    EmulatedDriver a(here), b(there);
    DriverData published = Initialised(atBase, a, true);
    DriverData relocated = Initialised(moved, b, true);
    ExpectOwnFunctions(relocated, *there);
    for (const CallbackSlot& slot : kCallbackSlots) {
        // Each published slot must move by exactly the difference between the two bases.
        EXPECT_EQ(Word(relocated, slot.offset), Word(published, slot.offset) + (kElsewhere - here->Base()))
            << slot.function;
    }
    EXPECT_EQ(relocated.halInfo.hInstance, kElsewhere);
    // The relocated code still stores DriverData's address in its own shared section.
    EXPECT_EQ(moved.At<DriverGlobalState>(there->SectionAddress(".shared"))->driverData,
              moved.Display().DriverDataAddress());
    const DriverData p = WithoutCodeAddresses(published), r = WithoutCodeAddresses(relocated);
    EXPECT_TRUE(SameBytes(&p, &r, 0, sizeof p));
}

// DirectDraw's records for a short session, built alike on any machine.
struct Session {
    uint32_t lpDD;
    SurfaceRecords primary, back, offscreen;
    uint32_t offscreenDesc;
    uint32_t surfaceList;  // holds offscreen.local
};

// Allocates the records in a fixed order, so two fresh machines in the same mode give them the
// same addresses; the session test asserts this.
Session NewSession(HostSystem& s) {
    const DisplayDriver& display = s.Display();
    const auto width = static_cast<uint16_t>(display.Mode().width);
    const auto height = static_cast<uint16_t>(display.Mode().height);
    const auto pitch = static_cast<int32_t>(display.Pitch());
    Session session;
    session.lpDD = s.NewRecord(64);
    session.primary = NewSurfaceRecords(
        s, {DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY, width, height, pitch,
            display.BufferAddress(0)});
    session.back =
        NewSurfaceRecords(s, {DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY, width, height, pitch, display.BufferAddress(1)});
    // A 64 by 32 off-screen surface whose pitch and address are left at 0.
    session.offscreen = NewSurfaceRecords(s, {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 32, 0, 0});
    session.offscreenDesc = NewSurfaceDesc(s, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
    session.surfaceList = s.NewRecord(4);
    *s.At<uint32_t>(session.surfaceList) = session.offscreen.local;
    return session;
}

// Allocates a record of type T, lets fill set its fields and returns its guest address.
template <typename T>
uint32_t NewRequest(HostSystem& s, const std::function<void(T&)>& fill) {
    uint32_t record = s.NewRecord(sizeof(T));
    fill(*s.At<T>(record));
    return record;
}

struct Request {
    const char* what;
    size_t slot;  // the callback, by its slot in DriverData
    std::function<uint32_t(HostSystem&, const Session&)> record;
};

uint32_t WaitForVerticalBlankRequest(HostSystem& s, const Session& c, uint32_t flags) {
    return NewRequest<DDHAL_WAITFORVERTICALBLANKDATA>(s, [&](auto& r) {
        r.lpDD = c.lpDD;
        r.dwFlags = flags;
    });
}

// Run in this order: lock, fill, blit status and destroy all act on the surface the create request
// made, and the flip status follows the flip.
const Request kSessionRequests[] = {
    {"test for vertical blank", offsetof(DriverData, ddCallbacks.WaitForVerticalBlank),
     [](HostSystem& s, const Session& c) { return WaitForVerticalBlankRequest(s, c, DDWAITVB_I_TESTVB); }},
    {"wait for vertical blank to begin", offsetof(DriverData, ddCallbacks.WaitForVerticalBlank),
     [](HostSystem& s, const Session& c) { return WaitForVerticalBlankRequest(s, c, DDWAITVB_BLOCKBEGIN); }},
    {"can create an off-screen surface", offsetof(DriverData, ddCallbacks.CanCreateSurface),
     [](HostSystem& s, const Session& c) {
         return NewRequest<DDHAL_CANCREATESURFACEDATA>(s, [&](auto& r) {
             r.lpDD = c.lpDD;
             r.lpDDSurfaceDesc = c.offscreenDesc;
         });
     }},
    {"create an off-screen surface", offsetof(DriverData, ddCallbacks.CreateSurface),
     [](HostSystem& s, const Session& c) {
         return NewRequest<DDHAL_CREATESURFACEDATA>(s, [&](auto& r) {
             r.lpDD = c.lpDD;
             r.lpDDSurfaceDesc = c.offscreenDesc;
             r.lplpSList = c.surfaceList;
             r.dwSCnt = 1;
         });
     }},
    {"lock part of it", offsetof(DriverData, surfaceCallbacks.Lock),
     [](HostSystem& s, const Session& c) {
         return NewRequest<DDHAL_LOCKDATA>(s, [&](auto& r) {
             r.lpDD = c.lpDD;
             r.lpDDSurface = c.offscreen.local;
             r.bHasRect = 1;
             // left, top, right, bottom: a 7 by 6 area inside the 64 by 32 surface.
             r.rArea = {3, 2, 10, 8};
         });
     }},
    {"colour-fill part of it", offsetof(DriverData, surfaceCallbacks.Blt),
     [](HostSystem& s, const Session& c) {
         return NewRequest<DDHAL_BLTDATA>(s, [&](auto& r) {
             r.lpDD = c.lpDD;
             r.lpDDDestSurface = c.offscreen.local;
             // A 16 by 8 fill from the surface's top-left corner.
             r.rDest = {0, 0, 16, 8};
             r.dwFlags = DDBLT_COLORFILL | DDBLT_WAIT;
             r.bltFX.dwSize = sizeof(DDBLTFX);
             r.bltFX.dwFillColor = 0x1234;
         });
     }},
    {"ask whether the blit is done", offsetof(DriverData, surfaceCallbacks.GetBltStatus),
     [](HostSystem& s, const Session& c) {
         return NewRequest<DDHAL_GETBLTSTATUSDATA>(s, [&](auto& r) {
             r.lpDD = c.lpDD;
             r.lpDDSurface = c.offscreen.local;
             r.dwFlags = DDGBS_ISBLTDONE;
         });
     }},
    {"flip to the back buffer", offsetof(DriverData, surfaceCallbacks.Flip),
     [](HostSystem& s, const Session& c) {
         return NewRequest<DDHAL_FLIPDATA>(s, [&](auto& r) {
             r.lpDD = c.lpDD;
             r.lpSurfCurr = c.primary.local;
             r.lpSurfTarg = c.back.local;
         });
     }},
    {"ask whether the flip is done", offsetof(DriverData, surfaceCallbacks.GetFlipStatus),
     [](HostSystem& s, const Session& c) {
         return NewRequest<DDHAL_GETFLIPSTATUSDATA>(s, [&](auto& r) {
             r.lpDD = c.lpDD;
             r.lpDDSurface = c.primary.local;
             r.dwFlags = DDGFS_ISFLIPDONE;
         });
     }},
    {"wait for vertical blank to end", offsetof(DriverData, ddCallbacks.WaitForVerticalBlank),
     [](HostSystem& s, const Session& c) { return WaitForVerticalBlankRequest(s, c, DDWAITVB_BLOCKEND); }},
    {"destroy the off-screen surface", offsetof(DriverData, surfaceCallbacks.DestroySurface),
     [](HostSystem& s, const Session& c) {
         return NewRequest<DDHAL_DESTROYSURFACEDATA>(s, [&](auto& r) {
             r.lpDD = c.lpDD;
             r.lpDDSurface = c.offscreen.local;
         });
     }},
};

// Two identical machines, one driven by the native build and one by the DLL.
// Whatever each callback does, or declines to do, both must do it alike: the
// same answer, the same register traffic at the same board times, the same
// memory and the same DriverGlobals.
class EmuVersusNative : public ::testing::Test {
protected:
    void SetUp() override {
        if (*kDllPath == '\0') GTEST_SKIP() << kNoDll;
        dll = std::make_shared<SystemImage>(emulatedSystem, BuiltImage());
        emulated = std::make_unique<EmulatedDriver>(dll);
        // ASSERT_NO_FATAL_FAILURE is needed because an ASSERT failure inside Boot only returns
        // from Boot.
        ASSERT_NO_FATAL_FAILURE(Boot(nativeSystem, native));
        ASSERT_NO_FATAL_FAILURE(Boot(emulatedSystem, *emulated));
    }

    static void Boot(HostSystem& s, DriverModule& driver) {
        s.Display().SetMode({640, 480, 16, 1});
        s.ResetVideoHeap();
        uint32_t segmented = s.Display().Enable(true);
        driver.Load();
        ASSERT_EQ(driver.DriverInit(segmented), 1u);
        s.Display().CompleteHalInfo();
        // Tracing starts after boot, so the traces hold only what the tests' calls do.
        s.Board().EnableTrace(true);
    }

    // Heaps hand out memory from their low end; a session's blocks all lie
    // in the first few MiB of each, which is what is compared there.
    void ExpectSameMachines() {
        constexpr uint32_t kHeapBytes = 8u << 20;
        // The native library's globals against the DLL's shared section, word by word.
        EXPECT_EQ(Fields(::DriverGlobals),
                  Fields(*emulatedSystem.At<DriverGlobalState>(dll->SectionAddress(".shared"))));

        sim::Board& n = nativeSystem.Board();
        sim::Board& e = emulatedSystem.Board();
        // Both ranges are given to mismatch, so a trace that is longer on one side also counts as
        // divergence.
        auto diverge = std::mismatch(n.Trace().begin(), n.Trace().end(), e.Trace().begin(), e.Trace().end());
        EXPECT_TRUE(diverge.first == n.Trace().end() && diverge.second == e.Trace().end())
            << "register traffic diverges after " << diverge.first - n.Trace().begin() << " accesses";
        // Both boards must also agree on simulated time, so the same accesses happening at
        // different times still fail.
        EXPECT_EQ(n.Now(), e.Now());
        EXPECT_EQ(n.Faults().size(), e.Faults().size());
        // The traces are cleared after each comparison, so the next call is compared on its own
        // traffic.
        n.ClearTrace();
        e.ClearTrace();

        const uint32_t record = nativeSystem.Display().DriverDataAddress();
        ASSERT_EQ(record, emulatedSystem.Display().DriverDataAddress());
        const DriverData nd = WithoutCodeAddresses(nativeSystem.Display().Record());
        const DriverData ed = WithoutCodeAddresses(emulatedSystem.Display().Record());
        EXPECT_TRUE(SameBytes(&nd, &ed, record, sizeof nd));
        // System memory is compared on either side of DriverData; the record itself is compared
        // above, with its code addresses and handle removed.
        const uint32_t afterRecord = record + DisplayDriver::kRecordBytes;
        ExpectSameMemory(sim::kSystemBase, record - sim::kSystemBase);
        ExpectSameMemory(afterRecord, sim::kSystemBase + kHeapBytes - afterRecord);
        ExpectSameMemory(sim::kRecordBase, kHeapBytes);
        ExpectSameMemory(sim::kVideoBase, nativeSystem.Machine().VideoBytes());
        EXPECT_EQ(nativeSystem.Kernel32().SystemHeap().LiveBlocks(),
                  emulatedSystem.Kernel32().SystemHeap().LiveBlocks());
        EXPECT_EQ(nativeSystem.VideoHeap().LiveBlocks(), emulatedSystem.VideoHeap().LiveBlocks());
    }

    void ExpectSameMemory(uint32_t address, uint32_t bytes) {
        EXPECT_TRUE(SameBytes(nativeSystem.At<uint8_t>(address), emulatedSystem.At<uint8_t>(address), address, bytes));
    }

    HostSystem nativeSystem;
    NativeDriver native{nativeSystem};
    HostSystem emulatedSystem;
    std::shared_ptr<SystemImage> dll;
    std::unique_ptr<EmulatedDriver> emulated;
};

TEST_F(EmuVersusNative, EveryCallbackOfASessionActsAsTheNativeOne) {
    ExpectSameMachines();
    const Session nativeSession = NewSession(nativeSystem);
    const Session emulatedSession = NewSession(emulatedSystem);
    for (const Request& request : kSessionRequests) {
        SCOPED_TRACE(request.what);
        uint32_t record = request.record(nativeSystem, nativeSession);
        // Both machines must place the request at the same address, so one record address serves
        // both calls.
        ASSERT_EQ(request.record(emulatedSystem, emulatedSession), record);
        uint32_t nativeResult = native.Call(PublishedCallback(nativeSystem, request.slot), record);
        uint32_t emulatedResult = emulated->Call(PublishedCallback(emulatedSystem, request.slot), record);
        EXPECT_EQ(nativeResult, emulatedResult);
        ExpectSameMachines();
    }
}

// Where the library is a release the backport serves, the guest's stores go
// through it; passed on to the library's own locking instead, the same
// session still acts as the native one.
TEST_F(EmuVersusNative, StoresGoThroughTheBackportOrTheLibrarysOwnLocksAlike) {
    // Passes stores on to the library's own locks for as long as it lives, and turns this off
    // again on the way out, even when an ASSERT returns early.
    struct PassOn {
        PassOn() { PassStoreLocksToTheLibrary(true); }
        ~PassOn() { PassStoreLocksToTheLibrary(false); }
    };
    const Session nativeSession = NewSession(nativeSystem);
    const Session emulatedSession = NewSession(emulatedSystem);
    auto run = [&](const Request& request) {
        uint32_t record = request.record(nativeSystem, nativeSession);
        ASSERT_EQ(request.record(emulatedSystem, emulatedSession), record);
        EXPECT_EQ(native.Call(PublishedCallback(nativeSystem, request.slot), record),
                  emulated->Call(PublishedCallback(emulatedSystem, request.slot), record));
        ExpectSameMachines();
    };
    const uint64_t before = StoreLocksServed();
    run(kSessionRequests[0]);
    // The first request goes through the backport exactly when StoreLockBackportServes says that
    // the library release is one it serves.
    EXPECT_EQ(StoreLocksServed() > before, StoreLockBackportServes());

    PassOn passOn;
    const uint64_t passed = StoreLocksServed();
    for (const Request& request : kSessionRequests) {
        SCOPED_TRACE(request.what);
        run(request);
    }
    // Once stores are passed on, the backport serves none of them for the whole session.
    EXPECT_EQ(StoreLocksServed(), passed);
}

}  // namespace
}  // namespace orvo::emu
