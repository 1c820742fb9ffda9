// The machine a Win32 program runs on, through small programs written for it
// (programs/machine/): calls that nest, a fault deep in them, a missing
// import, the thread block and TLS, the time limit; and the host-module
// wrappers' reading of arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emu/line_table.h"
#include "image/input_file.h"
#include "standins/host_system.h"
#include "winapi/host_module.h"
#include "winapi/key_file.h"
#include "winapi/module_registry.h"
#include "winapi/process.h"

namespace orvo::test {
namespace {

// The programs directory and the file name are joined with a slash. The fixture skips its tests
// when the directory is empty.
std::string ProgramPath(const std::string& name) { return std::string(ORVO_PROGRAMS_DIR) + "/" + name; }

// status holds Run's return and stays 0 when a ProgramError ends the run. out and err collect what
// the program wrote.
struct Ran {
    uint32_t status = 0;
    std::string out, err, error;  // error: the ProgramError's message, if any
};

// Each run gets a fresh HostSystem, so no two runs share machine state. timeLimit is in seconds of
// simulated time.
Ran RunProgram(const std::string& name, std::vector<std::string> arguments = {}, double timeLimit = 600,
               std::vector<winapi::KeyEvent> keys = {}) {
    HostSystem system;
    Ran ran;
    winapi::ProcessOptions options;
    options.program = ProgramPath(name);
    options.arguments = std::move(arguments);
    options.system = &system;
    options.timeLimitSeconds = timeLimit;
    options.keys = std::move(keys);
    // Stream 2 goes to err and every other stream to out.
    options.output = [&ran](int stream, std::string_view text) { (stream == 2 ? ran.err : ran.out) += text; };
    // Debug output joins err as one "debug: " line, which is the form the thread-block test
    // expects.
    options.debugOutput = [&ran](std::string_view text) { ran.err += "debug: " + std::string(text) + "\n"; };
    winapi::Process process(std::move(options));
    // Only ProgramError is caught into ran.error. Any other exception leaves RunProgram and fails
    // the test through gtest.
    try {
        ran.status = process.Run();
    } catch (const winapi::ProgramError& e) {
        ran.error = e.what();
    }
    return ran;
}

// What thread_block.exe prints wherever it is loaded.
const char* const kThreadBlockOutput =
    "tls callback: reason 1, module the program\n"
    "self matches\n"
    "exception list ends -1\n"
    "stack holds a local, 1024 KiB or more\n"
    "last error 1234, in the block 1234\n"
    "slept 250 ms\n"
    "missing function: null\n"
    "version: Windows 95\n"
    "virtual memory: 7, page aligned yes\n"
    "tls slot value 0x1234\n"
    "tls callback: reason 0, module the program\n";

class ProgramMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (*ORVO_PROGRAMS_DIR == '\0') GTEST_SKIP() << "this build cross-compiles no programs";
    }
};

// A window procedure sends itself a message from inside SendMessageA, five
// deep, each level adding one to what the level below answered.
TEST_F(ProgramMachine, WindowProceduresNestInsideHostCalls) {
    const Ran ran = RunProgram("nested_calls.exe");
    EXPECT_EQ(ran.error, "");
    EXPECT_EQ(ran.out, "depth 6\n");
    // The value printed as the depth is also expected as the exit status.
    EXPECT_EQ(ran.status, 6u);
}

// The fault at depth 3 ends the whole run, naming the instruction in the
// window procedure, with the host frames below it unwound.
TEST_F(ProgramMachine, AFaultDeepInNestedCallsEndsTheRunAtItsInstruction) {
    // For every one of these arguments, the run must end in the same fault, at the same source
    // line, before anything reaches stdout.
    for (const char* depth : {"5", "3", "0"}) {
        SCOPED_TRACE(depth);
        const Ran ran = RunProgram("nested_calls.exe", {depth});
        EXPECT_NE(ran.error.find("the program faulted: guest read of 4 bytes at unmapped address 0x00000010"),
                  std::string::npos)
            << ran.error;
        EXPECT_NE(ran.error.find("(WindowProc+0x"), std::string::npos) << ran.error;
        EXPECT_NE(ran.error.find(" in nested_calls.exe, nested_calls.c:19)"), std::string::npos) << ran.error;
        EXPECT_EQ(ran.out, "");
    }
}

// A depth the program asks for beyond the system's bound ends the run
// instead of the host's stack.
TEST_F(ProgramMachine, CallsThatNestWithoutEndAreStopped) {
    // The whole message is compared, so the bound of 200 and its wording must match exactly.
    const Ran ran = RunProgram("nested_calls.exe", {"-1", "100000"});
    EXPECT_EQ(ran.error, "calls between the program and the system nest deeper than 200 (a window procedure that sends "
                         "itself messages without end?)");
}

TEST_F(ProgramMachine, AMissingImportLoadsAndEndsTheRunAtItsFirstCall) {
    const Ran ran = RunProgram("missing_import.exe");
    // The text printed before the call shows that loading went on despite the missing import, and
    // the run only stopped at the call.
    EXPECT_EQ(ran.out, "before the call\n");
    EXPECT_NE(ran.error.find("the program called NOSUCH.dll!Nowhere, which the simulated system does not provide, "
                             "from 0x"),
              std::string::npos)
        << ran.error;
    // The line is the call's, not the one after it the return address lies in.
    EXPECT_NE(ran.error.find("(main+0x"), std::string::npos) << ran.error;
    EXPECT_NE(ran.error.find(" in missing_import.exe, missing_import.c:10)"), std::string::npos) << ran.error;
}

TEST_F(ProgramMachine, TheThreadBlockTlsAndKernelAreAsAProgramExpects) {
    const Ran ran = RunProgram("thread_block.exe");
    EXPECT_EQ(ran.error, "");
    EXPECT_EQ(ran.status, 0u);
    EXPECT_EQ(ran.out, kThreadBlockOutput);
    // err holds exactly the one debug line, so nothing else may reach stderr.
    EXPECT_EQ(ran.err, "debug: hello, debugger\n");
}

// Spinning on GetTickCount moves the simulated clock on, to the limit.
TEST_F(ProgramMachine, AProgramThatSpinsOnTheClockRunsOutOfItsTime) {
    const Ran ran = RunProgram("spin.exe", {}, 2.5);
    EXPECT_EQ(ran.error, "the program ran out of its time limit: 2.5 s of simulated time (--time-limit)");
}

TEST_F(ProgramMachine, TimersAndKeysComeAtTheirSimulatedTimesTheSameInEveryRun) {
    // Each event is a time in ms, down or up, and a virtual key: Q down at 150, Q up at 170, and
    // 0x1B down at 320. The expected text has timer ticks at 101, 201 and 301 ms and a quit at 321
    // ms.
    const std::vector<winapi::KeyEvent> keys = {{150, true, 'Q'}, {170, false, 'Q'}, {320, true, 0x1B}};
    const Ran first = RunProgram("window_keys.exe", {}, 600, keys);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.out,
              "created: keys\n"
              "screen 640x480\n"
              "timer 7: tick 1 at 101 ms\n"
              "key down 0x51 at 150 ms\n"
              "key up 0x51\n"
              "timer 7: tick 2 at 201 ms\n"
              "timer 7: tick 3 at 301 ms\n"
              "key down 0x1B at 320 ms\n"
              "quit with 3 after 321 ms\n");
    EXPECT_EQ(first.status, 3u);
    // A second run with the same keys must print exactly the same text, which is how determinism
    // is checked.
    const Ran second = RunProgram("window_keys.exe", {}, 600, keys);
    EXPECT_EQ(second.out, first.out);
}

// Linked to prefer 0x00C00000, where the emulator's own pages are: loaded
// elsewhere, its relocations applied (the TLS directory's addresses too).
TEST_F(ProgramMachine, AProgramThatMustMoveIsRelocated) {
    const Ran ran = RunProgram("thread_block_moved.exe");
    EXPECT_EQ(ran.error, "");
    // The moved program must print the same text as the unmoved one, so relocation changes nothing
    // the program can see.
    EXPECT_EQ(ran.out, kThreadBlockOutput);
}

// A copy of a program with some bytes of its headers changed, in a file.
std::string Patched(const std::string& name, const std::function<void(std::vector<uint8_t>&, uint32_t pe)>& patch) {
    // The file is read with a cap of 64 MiB.
    const std::string text = ReadRegularFile(ProgramPath(name), 64u << 20, "a program");
    std::vector<uint8_t> bytes(text.begin(), text.end());
    uint32_t pe;
    // Offset 0x3C of the file holds the offset of the PE signature, and every patch is made
    // relative to it.
    std::memcpy(&pe, &bytes[0x3C], 4);
    patch(bytes, pe);
    const std::string path = ::testing::TempDir() + "patched-" + name;
    // The file is written in binary mode, so the patched bytes go to disk unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST_F(ProgramMachine, HeadersThatCannotBeHonouredAreRefusedBeforeAnythingRuns) {
    // The 4 bytes of "PE\0\0" plus 18 bytes into the COFF header reach its Characteristics field.
    // Bit 0x01 there marks the relocations as stripped.
    constexpr uint32_t kCharacteristics = 4 + 18;  // from the PE signature
    // This skips the signature and COFF header (24 bytes) and the 96 bytes of a PE32 optional
    // header before its data directories, then 9 directories of 8 bytes each. That lands on the
    // TLS entry, whose address comes first and whose size is at +4.
    constexpr uint32_t kTlsDirectory = 24 + 96 + 9 * 8;
    struct Case {
        const char* what;
        const char* program;
        std::function<void(std::vector<uint8_t>&, uint32_t)> patch;
        const char* message;
    };
    const Case cases[] = {
        {"relocations stripped where it must move", "thread_block_moved.exe",
         [](std::vector<uint8_t>& b, uint32_t pe) { b[pe + kCharacteristics] |= 0x01; },
         "prefers base 0x00C00000, where the simulated system keeps its own memory, and has no relocations to move it"},
        {"a TLS directory past the image", "thread_block.exe",
         [](std::vector<uint8_t>& b, uint32_t pe) {
             const uint32_t far = 0x7FFFFFF0;
             std::memcpy(&b[pe + kTlsDirectory], &far, 4);
         },
         "the TLS directory lies outside the image"},
        {"a TLS directory too small to hold one", "thread_block.exe",
         [](std::vector<uint8_t>& b, uint32_t pe) {
             // A size of 8 bytes is smaller than a 32-bit TLS directory. The refusal is expected
             // to carry the same message as a directory lying past the image.
             const uint32_t size = 8;
             std::memcpy(&b[pe + kTlsDirectory + 4], &size, 4);
         },
         "the TLS directory lies outside the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSystem system;
        winapi::ProcessOptions options;
        options.system = &system;
        options.program = Patched(c.program, c.patch);
        try {
            // Constructing the Process must throw by itself, so the refusal comes before Run.
            winapi::Process process(options);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(ProgramMachine, AFileThatIsNoProgramIsRefused) {
    HostSystem system;
    winapi::ProcessOptions options;
    options.system = &system;
    options.program = std::string(ORVO_DLL_PATH);
    if (options.program.empty()) GTEST_SKIP();
    // The inner catch checks the message and then rethrows, so EXPECT_THROW still sees a
    // runtime_error.
    EXPECT_THROW(
        {
            try {
                winapi::Process process(options);
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("is not a program"), std::string::npos) << e.what();
                throw;
            }
        },
        std::runtime_error);
}

// The line tables are the program's, so untrusted: bytes changed anywhere in
// them leave a table that answers or is empty, never a read out of bounds.
TEST_F(ProgramMachine, LineTablesWithDamageAreReadWithinTheirBounds) {
    const std::string text = ReadRegularFile(ProgramPath("nested_calls.exe"), 64u << 20, "a program");
    const std::vector<uint8_t> file(text.begin(), text.end());
    const emu::PeImage sound("nested_calls.exe", file, emu::PeImage::Kind::Program);
    const emu::PeImage::Section* lines = sound.FindSection(".debug_line");
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(emu::LineTable(sound).Empty());
    // A fixed seed and a linear congruential step make each of the 40 rounds damage the same bytes
    // on every run.
    uint32_t state = 12345;
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> damaged = file;
        for (int i = 0; i < 8; ++i) {
            state = state * 1103515245u + 12345u;
            // The damage lands within the first 2048 bytes of the line section, at most, with a
            // byte value taken from the state.
            damaged[lines->rawOffset + (state >> 8) % std::min(lines->rawSize, 2048u)] = static_cast<uint8_t>(state >> 3);
        }
        const emu::PeImage image("nested_calls.exe", damaged, emu::PeImage::Kind::Program);
        const emu::LineTable table(image);
        // Lookups cover RVAs 0x1000 to 0x1FC0 in steps of 0x40. Their answers are not checked;
        // they only have to return.
        for (uint32_t rva = 0x1000; rva < 0x2000; rva += 0x40) table.Find(rva);
    }
}

// The wrappers: a double takes two argument words, anything else one; a
// stdcall function removes them all, a cdecl one none.
uint32_t ThreeWords(winapi::Call&, uint32_t, double) { return 0; }
void NoWords(winapi::Call&) {}
int16_t TwoWords(winapi::Call&, int8_t, bool) { return 0; }
// The Call& parameter takes no argument word. The uint32_t takes one and the double two, for 3 in
// all.
static_assert(winapi::Stdcall<ThreeWords>().argumentWords == 3);
static_assert(winapi::Stdcall<NoWords>().argumentWords == 0);
// int8_t and bool each take one word, for 2.
static_assert(winapi::Cdecl<TwoWords>().argumentWords == 2);
static_assert(winapi::Cdecl<TwoWords>().convention == winapi::Convention::Cdecl);

TEST(HostModules, ExportsAreFoundByNameOrOrdinalAndModulesWithoutRegardToCase) {
    static constexpr winapi::Export kExports[] = {
        winapi::Function("First", winapi::Stdcall<NoWords>(), 1),
        winapi::Function("Second", winapi::Cdecl<TwoWords>()),
    };
    static constexpr winapi::HostModule kModule{"EXTRA.dll", kExports};
    winapi::ModuleRegistry registry = winapi::ModuleRegistry::Standard();
    registry.Add(kModule);
    struct Case {
        const char* module;
        const char* function;
        const winapi::Export* found;
    };
    // Module names match without regard to case, and ".dll" may be left off. Function names must
    // match case exactly. "#1" finds First through its ordinal 1, while Second was given no
    // ordinal, so "#2" finds nothing.
    const Case cases[] = {
        {"extra.DLL", "First", &kExports[0]}, {"Extra", "#1", &kExports[0]},   {"EXTRA.dll", "Second", &kExports[1]},
        {"EXTRA.dll", "#2", nullptr},         {"EXTRA.dll", "first", nullptr}, {"EXTRA2.dll", "First", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + "!" + c.function);
        const winapi::HostModule* m = registry.Find(c.module);
        const winapi::Export* e = m != nullptr ? m->Find(c.function) : nullptr;
        EXPECT_EQ(e, c.found);
    }
    // The standard registry already holds kernel32 and MSVCRT, and adding EXTRA.dll leaves them in
    // place.
    EXPECT_NE(registry.Find("kernel32"), nullptr);
    EXPECT_NE(registry.Find("MSVCRT.DLL"), nullptr);
}

TEST(KeyFile, LinesBecomeKeysAndMistakesAreNamedByLine) {
    // The '#' comments and the blank line yield no keys, which leaves 4. Two keys may share a
    // time, as 100 does here.
    const auto keys = winapi::ParseKeys("# start\n100 down A\n\n100 up a  # same time\n250 down VK_ESCAPE\n300 down 0x20\n",
                                        "k.txt");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].milliseconds, 100u);
    EXPECT_TRUE(keys[0].down);
    EXPECT_EQ(keys[0].virtualKey, uint32_t{'A'});
    EXPECT_FALSE(keys[1].down);
    EXPECT_EQ(keys[2].virtualKey, 0x1Bu);
    EXPECT_EQ(keys[3].virtualKey, 0x20u);
    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad bad[] = {
        {"100 down\n", "k.txt:1: a line is `MS down|up KEY`"},
        {"x down A\n", "k.txt:1: 'x' is no time in ms"},
        {"1 press A\n", "k.txt:1: 'press' is neither down nor up"},
        {"1 down NOSUCHKEY\n", "k.txt:1: 'NOSUCHKEY' names no virtual key"},
        {"5 down A\n4 up A\n", "k.txt:2: the time goes back"},
    };
    for (const Bad& b : bad) {
        try {
            winapi::ParseKeys(b.text, "k.txt");
            ADD_FAILURE() << b.text;
        } catch (const winapi::KeyFileError& e) {
            EXPECT_EQ(std::string(e.what()), b.message);
        }
    }
}

}  // namespace
}  // namespace orvo::test
