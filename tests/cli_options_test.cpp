// The command line of the real `orvo`, as a new user meets it: help where
// they ask for it, options in any order, every option a command does not
// take refused, numbers as written, and every write checked.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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
        {{"selfcheck", "--help"}, "orvo selfcheck [--driver native|dll | --dll FILE] [--trace FILE]", "--out"},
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
        {{"run", "s.scene", "--mode", "64x48x8"}, "--mode does not apply to run (it takes --driver, --dll, --against, --trace, --report, --compare, --update-images, --timeline, --coverage, --out, --gdb, --help, --version)"},
        {{"--compare"}, "--compare does not apply to demo"},
        {{"stress", "--compare"}, "--compare does not apply to stress"},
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
        {{"explode"}, "unknown command 'explode' (one of demo, run, selfcheck, exe, stress, help)"},
        {{"run"}, "run needs a scene file"},
        {{"run", "s.scene", "t.scene"}, "'t.scene' is not an option of run"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"--fast=1"}, "unknown option '--fast'"},
        {{"--report=yes"}, "--report takes no value"},
        {{"--frames="}, "bad --frames value ''"},
        {{"run", "--", "s.scene", "--out"}, "'--out' is not an option of run"},
        {{"--mode", "4096x4096x32"}, "--mode 4096x4096x32 does not fit in the board's 4096 KiB of video memory"},
        {{"stress", "--replay", "1", "--ops", "5"}, "--ops does not apply with --replay"},
        {{"stress", "--seed", "3", "--replay", "1"}, "--seed does not apply with --replay"},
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
    // --option=value as well as --option value; -- ends the options, so a
    // scene may be named like one.
    Put("work/--odd.scene", "mode 32 16 8\nsurface s 4 4\nsave s odd.raw\n");
    CliOutcome equals = Orvo({"run", "--out=o2", "--driver=native", "--", "--odd.scene"});
    EXPECT_EQ(equals.status, 0) << equals.err;
    EXPECT_TRUE(fs::exists(work / "o2/odd.raw"));
    CliOutcome version = Orvo({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("orvo 0.9.0 (commit ", 0), 0u) << version.out;

    // Stress numbers are decimal: 010 is ten, not eight.
    CliOutcome ten = Orvo({"stress", "--ops", "10", "--depth", "8", "--seed", "010"});
    EXPECT_EQ(ten.status, 0) << ten.err;
    EXPECT_NE(ten.out.find("seed 0xA,"), std::string::npos) << ten.out;
}

// What the program says is so, to the word: no "wrote nothing" before the
// report it writes, one of a thing in the singular, the options --gdb
// takes, and where a scene not found was looked for.
TEST_F(CliOptionsTest, WhatItSaysIsSo) {
    Put("work/quiet.scene", "mode 32 16 8\nsurface s 4 4\nfill s 0 0 4 4 1\n");
    struct Case {
        std::vector<std::string> args;
        const char* says;      // in its standard output and error
        const char* saysNot;   // nowhere in them, or null
    };
    const Case cases[] = {
        {{"run", "quiet.scene", "--report"}, "wrote report.html to orvo-out/", "wrote nothing"},
        {{"run", "quiet.scene"}, "wrote nothing\n", nullptr},
        {{"run", "quiet.scene", "--compare"}, "compared with DirectDraw's software alone: 1 step, ", "1 steps"},
        {{"stress", "--ops", "1", "--depth", "8"}, " operations in 1 sequence;", "1 sequences"},
        {{"stress", "--ops", "1", "--depth", "8"}, " 0 mismatches, 0 protocol faults, 0 runs with leaks", nullptr},
        {{"help", "run"}, "--gdb [HOST:]PORT     with --driver dll or --dll FILE: waits for gdb", nullptr},
        {{"run", "nowhere.scene"}, "there is no scene 'nowhere.scene' here (", nullptr},
        {{"run", "nowhere.scene"}, ") nor among the example scenes installed beside the program (", nullptr},
        {{"run", "nowhere.scene"}, "/share/orvo/scenes)", nullptr},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        CliOutcome o = Orvo(c.args);
        std::string said = o.out + o.err;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.saysNot != nullptr) {
            EXPECT_EQ(said.find(c.saysNot), std::string::npos) << said;
        }
    }
}

// Writes that fail are errors, found before the run where they can be: a
// trace that cannot be opened stops orvo before the scene writes anything,
// and a full device (a file-size limit here) fails the run.
TEST_F(CliOptionsTest, EveryWriteIsChecked) {
    CliOutcome noFolder = Orvo({"run", "s.scene", "--trace", "missing/t.txt"});
    EXPECT_EQ(noFolder.status, 2);
    EXPECT_NE(noFolder.err.find("cannot create 'missing/t.txt'"), std::string::npos) << noFolder.err;
    EXPECT_FALSE(fs::exists(work / "orvo-out/a.raw")) << "the trace is checked before the run";

    // A device is never replaced, and the trace is written beside its name
    // and renamed into place, so a full device leaves no partial trace.
    CliOutcome device = Orvo({"run", "s.scene", "--trace", "/dev/full"});
    EXPECT_EQ(device.status, 2);
    EXPECT_NE(device.err.find("'/dev/full' is not a regular file"), std::string::npos) << device.err;
    Put("work/wait.scene", "mode 32 16 8\nvsync\nvsync\n");
    CliOutcome fullTrace = Orvo({"run", "wait.scene", "--trace", "t.txt"}, CliLimits{100});
    EXPECT_EQ(fullTrace.status, 2);
    EXPECT_NE(fullTrace.err.find("cannot write"), std::string::npos) << fullTrace.err;
    EXPECT_FALSE(fs::exists(work / "t.txt"));

    Put("work/out-is-a-file", "x");
    CliOutcome fileOut = Orvo({"run", "s.scene", "--out", "out-is-a-file"});
    EXPECT_EQ(fileOut.status, 2);
    EXPECT_NE(fileOut.err.find("out-is-a-file"), std::string::npos) << fileOut.err;

    // 4 KB of pixels under a 1 KB file-size limit: the small save fails.
    Put("work/big.scene", "mode 64 64 8\nsurface s 64 64\nfill s 0 0 64 64 1\nsave s s.raw\n");
    CliOutcome full = Orvo({"run", "big.scene"}, CliLimits{1024});
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("big.scene:4: cannot write"), std::string::npos) << full.err;
    EXPECT_FALSE(fs::exists(work / "orvo-out/s.raw")) << "no partial file is left";

    CliOutcome fullDemo = Orvo({"--frames", "2", "--mode", "160x120x16"}, CliLimits{1024});
    EXPECT_EQ(fullDemo.status, 2);
    EXPECT_NE(fullDemo.err.find("cannot write"), std::string::npos) << fullDemo.err;
}

// Two outputs that are one file would replace each other while orvo says it
// wrote both: refused before anything runs, by name or through a link.
TEST_F(CliOptionsTest, OutputsThatAreOneFileAreRefusedBeforeTheRun) {
    Put("work/saves.scene", "mode 32 16 8\nsurface s 4 4\nsave s t.json\nsave s report.html\n");
    fs::create_directories(work / "orvo-out");
    fs::create_symlink("orvo-out", work / "alias");
    Put("work/orvo-out/frame-0001.png", "old");
    fs::create_hard_link(work / "orvo-out/frame-0001.png", work / "hard.json");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"run", "s.scene", "--report", "--timeline", "orvo-out/report.html"},
         "the timeline (--timeline orvo-out/report.html) and the report (orvo-out/report.html) are one file"},
        {{"run", "s.scene", "--trace", "f", "--timeline", "./f"}, "the trace (--trace f) and the timeline"},
        {{"run", "saves.scene", "--timeline", "alias/t.json"}, "and the file saves.scene:3 writes are one file"},
        {{"run", "saves.scene", "--report"}, "the report (orvo-out/report.html) and the file saves.scene:4 writes"},
        {{"--frames", "2", "--trace", "orvo-out/frame-0001.png"}, "is a file the demo writes in orvo-out"},
        {{"--frames", "2", "--timeline", "hard.json"}, "is a file the demo writes in orvo-out"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        CliOutcome o = Orvo(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(Get("work/orvo-out/frame-0001.png"), "old");
    // Distinct outputs still run, and a saved name as long as a file name
    // may be fits its temporary name too.
    std::string longName(251, 'n');
    Put("work/long.scene", "mode 32 16 8\nsurface s 4 4\nsave s " + longName + ".raw\n");
    CliOutcome fine = Orvo({"run", "long.scene", "--report", "--trace", "t.txt", "--timeline", "orvo-out/t.json"});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_TRUE(fs::exists(work / "orvo-out" / (longName + ".raw")));
}

// --dll runs a DLL of one's own, named with its SHA-256; a driver with
// planted faults (hostile_driver/planted_faults.h) ends its run with a
// driver fault naming the line, having read and written nothing outside the
// surface's memory; a file that is no such DLL is refused before anything
// is written.
TEST_F(CliOptionsTest, ADllOfOnesOwnRunsWithEveryCheck) {
    if (std::string(ORVO_HOSTILE_DLL_PATH).empty()) GTEST_SKIP() << "this build makes no DLL";
    CliOutcome own = Orvo({"run", "s.scene", "--dll", ORVO_DLL_PATH});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.out.find(std::string("driver: ") + ORVO_DLL_PATH + " (sha256 "), std::string::npos) << own.out;

    struct Case {
        const char* scene;
        const char* message;
    };
    const Case cases[] = {
        {"mode 320 240 16\nsurface s 7 2\nsave s leak.raw\n", "h.scene:2: driver fault: the 7 x 2 surface's lPitch"},
        {"mode 320 240 16\nsurface s 9 3\nsave s leak.raw\n", "h.scene:3: driver fault: the 9 x 3 surface's lPitch"},
        {"mode 320 240 16\nsurface s 9 2\npattern s 1\n", "h.scene:3: driver fault: the 9 x 2 surface's lPitch"},
        // A driver that answers still drawing for ever ends the run instead of hanging it.
        {"mode 320 240 16\nsurface s 21 2\nsave s leak.raw\n",
         "h.scene:3: driver fault: GetBltStatus answered DDERR_WASSTILLDRAWING 100000 times"},
        {"mode 336 240 16 backbuffers 1\nflip\n", "h.scene:2: driver fault: Flip answered DDERR_WASSTILLDRAWING"},
        // A driver's bad frees end every run as driver faults, the first few named.
        {"mode 320 240 16\nsurface s 33 2\nfill s 0 0 33 2 1\n",
         "orvo: driver fault: GlobalAlloc: release of 0x00001234, which is not a live block (foreign address)\n"},
        {"mode 320 240 16\nsurface s 27 2\n",
         "orvo: driver fault: GlobalAlloc: release of 0x00001234, which is not a live block (foreign address)\n"
         "orvo: and 99992 errors of that heap more\n"},
        // The driver runs at user privilege: what would change the machine
        // under it is a fault at the instruction, named.
        {"mode 320 240 16\nsurface s 37 2\n", "h.scene:2: privileged instruction `mov cr0, "},
        {"mode 320 240 16\nsurface s 39 2\n",
         "h.scene:2: guest write of 4 bytes at 0x00C00010, the emulator's own page tables, which a process may not touch"},
        {"mode 320 240 16\nsurface s 41 2\n", "h.scene:2: privileged instruction `lgdt` at "},
        {"mode 320 240 16\nsurface s 43 2\n", "h.scene:2: privileged instruction `hlt` at "},
        {"mode 320 240 16\nsurface s 45 2\n", "h.scene:2: privileged instruction `cli` at "},
        // The board takes 32-bit accesses only.
        {"mode 320 240 16\nsurface s 47 2\n", "read more than 4 bytes of the register window at 0xE8004048"},
        {"mode 320 240 16\nsurface s 49 2\n", "orvo: protocol fault: 2-byte register access"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Put("work/h.scene", c.scene);
        CliOutcome o = Orvo({"run", "h.scene", "--dll", ORVO_HOSTILE_DLL_PATH});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(work / "orvo-out/leak.raw"));
    }

    fs::remove_all(work / "orvo-out");
    Put("work/not.dll", "MZ, but nothing more");
    CliOutcome notDll = Orvo({"run", "s.scene", "--dll", "not.dll"});
    EXPECT_EQ(notDll.status, 2);
    EXPECT_NE(notDll.err.find("not.dll is not a DLL the emulator can run"), std::string::npos) << notDll.err;
    EXPECT_EQ(notDll.out, "");
    EXPECT_FALSE(fs::exists(work / "orvo-out"));

    CliOutcome both = Orvo({"run", "s.scene", "--dll", "not.dll", "--driver", "native"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--dll runs a DLL under the CPU emulator: it does not go with --driver native"),
              std::string::npos) << both.err;
}

// A DLL is read once a run: one rebuilt (here spoilt) while a campaign runs
// changes nothing the run does, and the SHA-256 it printed stays true.
TEST_F(CliOptionsTest, ADllChangedDuringARunIsNotReadAgain) {
    if (std::string(ORVO_DLL_PATH).empty()) GTEST_SKIP() << "this build makes no DLL";
    fs::copy_file(ORVO_DLL_PATH, work / "mine.dll");
    const std::vector<std::string> args{"stress", "--ops", "2000", "--dll", "mine.dll"};
    CliOutcome plain = Orvo(args);
    ASSERT_EQ(plain.status, 0) << plain.err;

    CliOutcome spoilt;
    fs::remove(root / "stdout");  // the plain run's
    std::thread run([&] { spoilt = Orvo(args); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Get("stdout").find("driver: ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Put("work/mine.dll", "MZ, but nothing more");
    run.join();
    EXPECT_EQ(spoilt.status, 0) << spoilt.err;
    EXPECT_EQ(spoilt.out, plain.out);
}

// selfcheck names every callback DriverInit publishes by its flag.
TEST_F(CliOptionsTest, SelfcheckNamesThePublishedCallbacks) {
    CliOutcome o = Orvo({"selfcheck"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(" CreateSurface WaitForVerticalBlank CanCreateSurface\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" DestroySurface Flip Lock Blt GetBltStatus GetFlipStatus\n"), std::string::npos) << o.out;
}

// --compare runs DirectDraw's software alone in step and fails where the
// driver drew other pixels than it: a driver that fills a surface 19 pixels
// wide one colour above the one asked (hostile_driver/planted_faults.h),
// with no fault the host could see, is caught at the line, without --compare
// it passes; the fractional enlargement the replication tables draw differs
// by design and passes. No report is written.
TEST_F(CliOptionsTest, CompareFailsWhereTheDriverDrawsOtherPixelsThanSoftware) {
    Put("work/c.scene", "mode 64 48 16\nsurface e 8 8\nsurface src 5 4\npattern src 3\nfill e 0 0 8 8 0\n"
                        "blt e 0 0 7 6 src 0 0 5 4\nsurface s 19 2\nfill s 0 0 19 2 0x10\nsave s s.raw\n");
    CliOutcome sound = Orvo({"run", "c.scene", "--compare"});
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_NE(sound.out.find("compared with DirectDraw's software alone: 3 steps, 1 differing by design, 0 otherwise"),
              std::string::npos)
        << sound.out;
    EXPECT_FALSE(fs::exists(work / "orvo-out" / "report.html"));

    if (std::string(ORVO_HOSTILE_DLL_PATH).empty()) GTEST_SKIP() << "this build makes no DLL";
    // The example scene that asserts, on a DLL of one's own, as the README shows it.
    CliOutcome example = Orvo({"run", std::string(ORVO_SCENES_DIR) + "/asserts.scene", "--dll", ORVO_DLL_PATH, "--compare"});
    EXPECT_EQ(example.status, 0) << example.err;
    EXPECT_NE(example.out.find("expectations: 14 held, 0 failed"), std::string::npos) << example.out;
    EXPECT_NE(example.out.find("0 otherwise"), std::string::npos) << example.out;

    CliOutcome unchecked = Orvo({"run", "c.scene", "--dll", ORVO_HOSTILE_DLL_PATH});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    std::string planted;
    for (int i = 0; i < 19 * 2; ++i) planted += std::string("\x11\x00", 2);
    EXPECT_EQ(Get("work/orvo-out/s.raw"), planted) << "the planted fill draws 0x11 where 0x10 was asked";

    CliOutcome caught = Orvo({"run", "c.scene", "--dll", ORVO_HOSTILE_DLL_PATH, "--compare"});
    EXPECT_EQ(caught.status, 1);
    EXPECT_NE(caught.err.find("orvo: c.scene:8: the driver drew 38 pixels of 's' other than DirectDraw's software alone, "
                              "the first at 0,0: 0x0011 where software has 0x0010\n"),
              std::string::npos)
        << caught.err;
    EXPECT_NE(caught.out.find("3 steps, 1 differing by design, 1 otherwise"), std::string::npos) << caught.out;
    EXPECT_FALSE(fs::exists(work / "orvo-out" / "report.html"));
}

}  // namespace
}  // namespace orvo::test
