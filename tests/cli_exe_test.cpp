// `orvo exe`: the programs of the tree run to their end on the native driver
// and on the DLL, their output passing through and their exit status orvo's.
#include <string>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

class CliExe : public CliTest {
protected:
    static std::string Program(const std::string& name) { return std::string(ORVO_PROGRAMS_DIR) + "/" + name; }
    void SetUp() override {
        if (*ORVO_PROGRAMS_DIR == '\0') GTEST_SKIP() << "this build cross-compiles no programs";
    }
};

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
    for (const char* driver : {"native", "dll"}) {
        SCOPED_TRACE(driver);
        if (std::string(driver) == "dll" && *ORVO_DLL_PATH == '\0') continue;
        CliOutcome o = Orvo({"exe", Program("crt_tour.exe"), "--driver", driver, "--", "one", "two words"});
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.out, kCrtTour);
        EXPECT_EQ(o.err, "to stderr: 99\n");
    }
}

TEST_F(CliExe, AWindowSeesItsTimerAndTheKeysOfTheKeyFile) {
    Put("work/keys.txt", "250 down A\n300 up A\n450 down ESCAPE\n");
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
    EXPECT_EQ(o.out.rfind("tls callback: reason 1", 0), 0u) << o.out;
    EXPECT_EQ(o.out.find("wrote"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("wrote report.html to out/"), std::string::npos) << o.err;
    EXPECT_NE(Get("work/out/report.html").find("thread_block.exe"), std::string::npos);
    EXPECT_NE(Get("work/out/t.json").find("traceEvents"), std::string::npos);
    EXPECT_EQ(Get("work/out/trace.txt").rfind("# driver: the library built for the host", 0), 0u);
}

TEST_F(CliExe, AFaultAMissingImportOrTheTimeLimitEndsTheRunWithOne) {
    Put("work/bad-keys.txt", "10 down NOKEY\n");
    Put("work/not.exe", "MZ, but nothing more");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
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
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

}  // namespace
}  // namespace orvo::test
