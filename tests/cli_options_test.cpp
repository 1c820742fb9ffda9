// The command line of the real `orvo`, as a new user meets it: help where
// they ask for it, options in any order, every option a command does not
// take refused, numbers as written, and every write checked.
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

class CliOptionsTest : public CliTest {
protected:
    void SetUp() override {
        Put("work/s.scene", "mode 32 16 8\nsurface s 4 4\nfill s 0 0 4 4 0x41\nsave s a.raw\nshow b.png\n");
    }
};

TEST_F(CliOptionsTest, HelpGoesToStandardOutputAndSucceeds) {
    struct Case {
        std::vector<std::string> args;
        const char* shows;      // in the usage printed
        const char* leavesOut;  // an option of another command, absent from it
    };
    const Case cases[] = {
        {{"--help"}, "orvo stress [--ops N]", nullptr},
        {{"-h"}, "orvo run SCENE", nullptr},
        {{"help"}, "orvo selfcheck", nullptr},
        {{"help", "run"}, "orvo run SCENE [--out DIR]", "--frames"},
        {{"run", "--help"}, "orvo run SCENE", "--ops"},
        {{"stress", "-h"}, "--replay SEED", "--trace"},
        {{"--help", "demo"}, "--frames N", "--replay"},
        {{"selfcheck", "--help"}, "orvo selfcheck [--driver native|dll] [--trace FILE]", "--out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        CliOutcome o = Orvo(c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.err.empty()) << o.err;
        EXPECT_NE(o.out.find(c.shows), std::string::npos) << o.out;
        if (c.leavesOut != nullptr) {
            EXPECT_EQ(o.out.find(c.leavesOut), std::string::npos) << o.out;
        }
    }
}

// Each refused command line exits 2 with one line saying why.
TEST_F(CliOptionsTest, CommandLinesThatMakeNoSenseAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"run", "s.scene", "--mode", "64x48x8"}, "--mode does not apply to run (it takes --driver, --trace, --report, --timeline, --out, --gdb, --help)"},
        {{"selfcheck", "--report"}, "--report does not apply to selfcheck"},
        {{"stress", "--report"}, "--report with stress needs --replay SEED"},
        {{"stress", "--out", "x"}, "--out with stress needs --report"},
        {{"run", "s.scene", "--timeline"}, "--timeline needs a value (FILE.json)"},
        {{"selfcheck", "--out", "x"}, "--out does not apply to selfcheck"},
        {{"stress", "--trace", "t.txt"}, "--trace does not apply to stress"},
        {{"--frames", "0"}, "--frames 0 is out of range (1 to 100000)"},
        {{"--frames", "100001"}, "--frames 100001 is out of range"},
        {{"--frames", "-1"}, "bad --frames value '-1'"},
        {{"--mode", "64x48x16"}, "--mode 64x48x16 is smaller than the demo's least, 160x120"},
        {{"stress", "--ops", "0"}, "--ops 0 is out of range"},
        {{"stress", "--seed", "1e3"}, "bad --seed value '1e3' (numbers are decimal or 0x-hex)"},
        {{"stress", "--depth", "24"}, "--depth is 8, 16 or 32"},
        {{"--mode", "640x480"}, "bad --mode '640x480' (WxHxBPP"},
        {{"--mode", "640x480x24"}, "--mode depth must be 8, 16 or 32"},
        {{"--mode", "0x480x16"}, "--mode width 0 is out of range"},
        {{"--driver", "fast"}, "unknown driver 'fast' (native or dll)"},
        {{"--frames", "2", "--frames", "3"}, "--frames given twice"},
        {{"--frames"}, "--frames needs a value (N)"},
        {{"explode"}, "unknown command 'explode' (one of demo, run, selfcheck, stress, help)"},
        {{"run"}, "run needs a scene file"},
        {{"run", "s.scene", "t.scene"}, "'t.scene' is not an option of run"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"--gdb", "1234"}, "--gdb needs --driver dll"},
        {{"run", "s.scene", "--driver", "native", "--gdb", "1234"}, "--gdb needs --driver dll"},
        {{"stress", "--driver", "dll", "--gdb", "1234"}, "--gdb with stress needs --replay SEED"},
        {{"selfcheck", "--driver", "dll", "--gdb"}, "--gdb needs a value ([HOST:]PORT)"},
        {{"--driver", "dll", "--gdb", "99999"}, "bad --gdb value: port 99999 is out of range (0 to 65535)"},
        {{"--driver", "dll", "--gdb", "gdbhost:1234"}, "bad --gdb value: 'gdbhost' is not an IPv4 address"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        CliOutcome o = Orvo(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("orvo: " + std::string(c.message)), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
    EXPECT_FALSE(fs::exists(work / "orvo-out")) << "nothing ran";
}

TEST_F(CliOptionsTest, OptionsComeBeforeOrAfterTheCommandAndRunSaysWhereItWrote) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--driver", "native", "--out", "o1", "run", "s.scene"},
          std::vector<std::string>{"run", "--out", "o1", "s.scene", "--driver", "native"}}) {
        fs::remove_all(work / "o1");
        CliOutcome o = Orvo(args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("wrote a.raw, b.png to o1/"), std::string::npos) << o.out;
        EXPECT_EQ(Get("work/o1/a.raw"), std::string(16, 'A'));
    }
    // Stress numbers are decimal: 010 is ten, not eight.
    CliOutcome ten = Orvo({"stress", "--ops", "10", "--depth", "8", "--seed", "010"});
    EXPECT_EQ(ten.status, 0) << ten.err;
    EXPECT_NE(ten.out.find("seed 0xA,"), std::string::npos) << ten.out;
}

// Writes that fail are errors, found before the run where they can be: a
// trace that cannot be opened stops orvo before the scene writes anything,
// and a full device (a file-size limit here) fails the run.
TEST_F(CliOptionsTest, EveryWriteIsChecked) {
    CliOutcome noFolder = Orvo({"run", "s.scene", "--trace", "missing/t.txt"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("cannot create 'missing/t.txt'"), std::string::npos) << noFolder.err;
    EXPECT_FALSE(fs::exists(work / "orvo-out/a.raw")) << "the trace is checked before the run";

    CliOutcome fullTrace = Orvo({"run", "s.scene", "--trace", "/dev/full"});
    EXPECT_EQ(fullTrace.status, 1);
    EXPECT_NE(fullTrace.err.find("cannot write '/dev/full'"), std::string::npos) << fullTrace.err;

    Put("work/out-is-a-file", "x");
    CliOutcome fileOut = Orvo({"run", "s.scene", "--out", "out-is-a-file"});
    EXPECT_EQ(fileOut.status, 1);
    EXPECT_NE(fileOut.err.find("out-is-a-file"), std::string::npos) << fileOut.err;

    // 4 KB of pixels under a 1 KB file-size limit: the small save fails.
    Put("work/big.scene", "mode 64 64 8\nsurface s 64 64\nfill s 0 0 64 64 1\nsave s s.raw\n");
    CliOutcome full = Orvo({"run", "big.scene"}, CliLimits{1024});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("big.scene:4: cannot write"), std::string::npos) << full.err;
    EXPECT_FALSE(fs::exists(work / "orvo-out/s.raw")) << "no partial file is left";

    CliOutcome fullDemo = Orvo({"--frames", "2", "--mode", "160x120x16"}, CliLimits{1024});
    EXPECT_EQ(fullDemo.status, 1);
    EXPECT_NE(fullDemo.err.find("cannot write"), std::string::npos) << fullDemo.err;
}

// selfcheck names every callback DriverInit publishes by its flag.
TEST_F(CliOptionsTest, SelfcheckNamesThePublishedCallbacks) {
    CliOutcome o = Orvo({"selfcheck"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(" CreateSurface WaitForVerticalBlank CanCreateSurface\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" DestroySurface Flip Lock Blt GetBltStatus GetFlipStatus\n"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace orvo::test
