// `orvo exe`: the programs of the tree run to their end on the native driver
// and on the DLL, their output passing through and their exit status orvo's.
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

// Fixture for the `orvo exe` tests; unlike the DirectDraw fixture it skips only when no programs
// were built, so each test that needs a DLL checks ORVO_DLL_PATH or ORVO_PLANTED_DLL_PATH itself.
class CliExe : public CliTest {
protected:
    // Builds the path of a cross-compiled program under ORVO_PROGRAMS_DIR, so programs are named
    // by absolute location while the files a test writes are named relative to work/.
    static std::string Program(const std::string& name) { return std::string(ORVO_PROGRAMS_DIR) + "/" + name; }
    void SetUp() override {
        // ORVO_PROGRAMS_DIR is a C string that the build leaves empty when it made no programs;
        // only its first character is tested.
        if (*ORVO_PROGRAMS_DIR == '\0') GTEST_SKIP() << "this build cross-compiles no programs";
    }
};

// The whole standard output of crt_tour.exe when given the arguments "one" and "two words"; it is
// compared byte for byte, so any change to what the program prints must be made here too.
const char* const kCrtTour =
    "argc 3\n"
    "argv[0] (program)\n"
    "argv[1] one\n"
    "argv[2] two words\n"
    "string: hello, world (12 bytes), upper H, chr world\n"
    "compare: 1 0 0\n"
    "sprintf:    42|42   |00042|ff|FF|10|z|str|%\n"
    "floats: 3.142 1.234568e+04 0.0001      -2.50\n"
    "long: -123456789 4000000000 -9000000000\n"
    "vsprintf: word has 4 letters\n"
    "sorted: 1 2 3 5 6 7 8 9\n"
    "rand: repeatable yes, below RAND_MAX yes\n"
    "atoi -17, strtol 31, atof 2.75\n"
    "time: set\n"
    "getenv PATH: set\n"
    "atexit: farewell first\n"
    "atexit: goodbye\n";

TEST_F(CliExe, TheCRunTimeTourPrintsAndExitsAsOnWindowsOnEitherDriver) {
    // The DLL pass is dropped with continue rather than GTEST_SKIP, so a build without a DLL still
    // checks the native driver.
    for (const char* driver : {"native", "dll"}) {
        SCOPED_TRACE(driver);
        if (std::string(driver) == "dll" && *ORVO_DLL_PATH == '\0') continue;
        // "--" ends orvo's options: the words after it become the program's argv[1] and argv[2],
        // and "two words" stays one argument, as argv[2] in kCrtTour shows.
        CliOutcome o = Orvo({"exe", Program("crt_tour.exe"), "--driver", driver, "--", "one", "two words"});
        // The program's own exit status, 2, comes back as orvo's.
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.out, kCrtTour);
        // Standard error carries only the program's own line, since no record option asks orvo to
        // say anything.
        EXPECT_EQ(o.err, "to stderr: 99\n");
    }
}

TEST_F(CliExe, AWindowSeesItsTimerAndTheKeysOfTheKeyFile) {
    // Each line of the key file is a time in milliseconds, down or up, and a virtual key name; A
    // reaches the program as 0x41 and ESCAPE as 0x1B.
    Put("work/keys.txt", "250 down A\n300 up A\n450 down ESCAPE\n");
    // Timer 7 ticks at 101, 201, 301 and 401 ms, and each key event falls in between by its time:
    // the down at 250 comes after tick 2 and before tick 3, and the quit follows the ESCAPE down 1
    // ms later, at 451 ms.
    const std::string expected =
        "created: keys\n"
        "screen 640x480\n"
        "timer 7: tick 1 at 101 ms\n"
        "timer 7: tick 2 at 201 ms\n"
        "key down 0x41 at 250 ms\n"
        "key up 0x41\n"
        "timer 7: tick 3 at 301 ms\n"
        "timer 7: tick 4 at 401 ms\n"
        "key down 0x1B at 450 ms\n"
        "quit with 4 after 451 ms\n";
    for (const char* driver : {"native", "dll"}) {
        SCOPED_TRACE(driver);
        if (std::string(driver) == "dll" && *ORVO_DLL_PATH == '\0') continue;
        CliOutcome o = Orvo({"exe", Program("window_keys.exe"), "--keys", "keys.txt", "--driver", driver});
        // The program's quit code, 4, becomes orvo's exit status on both drivers.
        EXPECT_EQ(o.status, 4) << o.err;
        EXPECT_EQ(o.out, expected);
    }
}

// The report, trace and timeline are written as for a scene; what orvo
// says of them goes to standard error, so standard output is the program's.
TEST_F(CliExe, TheRunsRecordsLeaveTheProgramsOutputItsOwn) {
    CliOutcome o = Orvo({"exe", Program("thread_block.exe"), "--report", "--out", "out", "--timeline", "out/t.json",
                         "--trace", "out/trace.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    // rfind(text, 0) == 0 tests that the output starts with the text.
    EXPECT_EQ(o.out.rfind("tls callback: reason 1", 0), 0u) << o.out;
    // The program's output must hold none of orvo's "wrote" messages; those are looked for on
    // standard error instead.
    EXPECT_EQ(o.out.find("wrote"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("wrote report.html to out/"), std::string::npos) << o.err;
    EXPECT_NE(Get("work/out/report.html").find("thread_block.exe"), std::string::npos);
    EXPECT_NE(Get("work/out/t.json").find("traceEvents"), std::string::npos);
    EXPECT_EQ(Get("work/out/trace.txt").rfind("# driver: the library built for the host", 0), 0u);
}

// Each DirectDraw call of the program is a request of the report and the
// timeline, named by its method and the program's source line; the display's
// pictures are frames in the output folder.
TEST_F(CliExe, EachDirectDrawCallIsARequestNamedByItsCallSiteAndThePicturesAreFrames) {
    CliOutcome o =
        Orvo({"exe", Program("sprite_flip.exe"), "--report", "--out", "out", "--timeline", "out/t.json"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "frames 8, pixels differing 0\n");
    // Each call site is printed as the method, "from 0x" and an address, followed by the program
    // and its source file and line, as the three finds below check.
    const std::string site = "IDirectDrawSurface::Blt from 0x";
    for (const char* file : {"work/out/report.html", "work/out/t.json"}) {
        SCOPED_TRACE(file);
        const std::string text = Get(file);
        EXPECT_NE(text.find(site), std::string::npos);
        EXPECT_NE(text.find("IDirectDrawSurface::Flip from 0x"), std::string::npos);
        EXPECT_NE(text.find("in sprite_flip.exe, sprite_flip.c:"), std::string::npos);
    }
    // Eight flipped frames, and the picture before the first flip.
    for (int frame = 0; frame <= 8; ++frame) {
        char name[32];
        // The frame index is padded to four digits, so frame 8 is frame-0008.png.
        std::snprintf(name, sizeof name, "work/out/frame-%04d.png", frame);
        EXPECT_TRUE(std::filesystem::exists(root / name)) << name;
    }
    // With frames 0 to 8 present and no frame-0009.png, exactly nine frames were written, which
    // the message below also states.
    EXPECT_FALSE(std::filesystem::exists(root / "work/out/frame-0009.png"));
    EXPECT_TRUE(std::filesystem::exists(root / "work/out/preview.gif"));
    EXPECT_NE(o.err.find("wrote 9 frames and preview.gif to out/"), std::string::npos) << o.err;
}

// The methods this DirectDraw does not perform: counted in the report, and
// answered so where the program called them.
TEST_F(CliExe, MethodsNotPerformedAreCountedInTheReport) {
    CliOutcome o = Orvo({"exe", Program("ddraw_tour.exe"), "--report", "--out", "out"});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string report = Get("work/out/report.html");
    // The report embeds the unsupported methods as a list of [method, count] pairs; here
    // IDirectDraw::Compact was called once.
    EXPECT_NE(report.find("\"unsupported\":[[\"IDirectDraw::Compact\",1]]"), std::string::npos);
    EXPECT_NE(report.find("IDirectDraw::Compact from 0x"), std::string::npos);
    EXPECT_NE(report.find("DDERR_UNSUPPORTED: not performed by this DirectDraw"), std::string::npos);
}

// A driver whose fills wider than 16 pixels lose their last column parts
// from the other driver, and from DirectDraw's software, at the program's
// first fill: named with its call site, surface and first pixel.
TEST_F(CliExe, AgainstAndCompareNameTheCallWhereThePlantedBugParts) {
    if (*ORVO_PLANTED_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
    const std::string planted = ORVO_PLANTED_DLL_PATH;
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* values;
    };
    // In each pairing the planted side reads 0x0000 at the bug: as the other driver it gives "the
    // other driver has 0x0000", and with --dll it is the run's own value.
    const Case cases[] = {
        {"the planted DLL as the other", {"--against", planted}, "0x0841 where the other driver has 0x0000"},
        {"the planted DLL against native", {"--dll", planted, "--against", "native"},
         "0x0000 where the other driver has 0x0841"},
        {"the planted DLL against software", {"--dll", planted, "--compare"}, "0x0000 where software has 0x0841"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"exe", Program("sprite_flip.exe"), "--report", "--out", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliOutcome o = Orvo(args);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("orvo: IDirectDrawSurface::Blt from 0x"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("sprite_flip.c:"), std::string::npos) << o.err;
        // The message is the same in every pairing; only the two pixel values and the side each is
        // attributed to change.
        EXPECT_NE(o.err.find("240 pixels of 'back buffer' differ, the first at 319,0: " + std::string(c.values)),
                  std::string::npos)
            << o.err;
        // Each difference counts once, at the call that made it: a fill and a flip a frame.
        EXPECT_NE(o.err.find("run before it: 73 drawing calls, 16 where the runs part"), std::string::npos) << o.err;
        // The report marks the run as parted.
        EXPECT_NE(Get("work/out/report.html").find("\"parted\":true"), std::string::npos);
    }
}

TEST_F(CliExe, AgainstTheSameDriverOrCompareWithAGoodOneHolds) {
    // --compare against software always runs; the three DLL pairings are added only when the build
    // made a DLL.
    std::vector<std::vector<std::string>> runs = {{"--compare"}};
    if (*ORVO_DLL_PATH != '\0')
        runs.insert(runs.end(), {{"--against", "dll"}, {"--driver", "dll", "--against", "native"},
                                 {"--driver", "dll", "--compare"}});
    for (const std::vector<std::string>& options : runs) {
        // The four option lists have 1, 2, 4 and 3 entries, so the size alone tells the runs
        // apart.
        SCOPED_TRACE(options.size());
        std::vector<std::string> args = {"exe", Program("sprite_flip.exe")};
        args.insert(args.end(), options.begin(), options.end());
        CliOutcome o = Orvo(args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "frames 8, pixels differing 0\n");
        // The same 73 drawing calls as in the planted case, now with none parting.
        EXPECT_NE(o.err.find("run before it: 73 drawing calls, 0 where the runs part"), std::string::npos) << o.err;
    }
    // Giving both choices is a usage error, exit 2.
    CliOutcome both = Orvo({"exe", Program("sprite_flip.exe"), "--compare", "--against", "dll"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--against and --compare each choose what the run is compared with"), std::string::npos) << both.err;
}

TEST_F(CliExe, AFaultAMissingImportOrTheTimeLimitEndsTheRunWithOne) {
    Put("work/bad-keys.txt", "10 down NOKEY\n");
    // A file that begins with "MZ" and holds nothing else, refused with exit 2 and its name.
    Put("work/not.exe", "MZ, but nothing more");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 1 is for what the run itself met (a fault, a missing import, the time limit); status
    // 2 is for a bad command line or input file, found before the program runs.
    const Case cases[] = {
        {"a fault", {"exe", Program("nested_calls.exe"), "--", "2"}, 1,
         "the program faulted: guest read of 4 bytes at unmapped address 0x00000010"},
        {"a missing import", {"exe", Program("missing_import.exe")}, 1, "NOSUCH.dll!Nowhere"},
        {"the time limit", {"exe", Program("spin.exe"), "--time-limit", "3"}, 1,
         "ran out of its time limit: 3 s of simulated time"},
        {"no program", {"exe"}, 2, "exe needs a program file"},
        {"a bad time limit", {"exe", Program("spin.exe"), "--time-limit", "-1"}, 2, "--time-limit takes seconds"},
        {"a bad key file", {"exe", Program("window_keys.exe"), "--keys", "bad-keys.txt"}, 2,
         "bad-keys.txt:1: 'NOKEY' names no virtual key"},
        {"a file that is no program", {"exe", "not.exe"}, 2, "not.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliOutcome o = Orvo(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        // The message need only appear somewhere in standard error.
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

}  // namespace
}  // namespace orvo::test
