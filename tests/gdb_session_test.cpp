// A session of Debian's gdb with the DLL that a scene runs, as a developer
// would hold it: gdb in batch mode on OrvoDD32.dbg, connected to
// `orvo run --gdb 127.0.0.1:0`. The run under gdb must leave the same trace
// and say the same as the run without it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

// gdb from the PATH, or empty.
fs::path FindGdb() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        fs::path candidate = fs::path(folder) / "gdb";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A fill and a copy, by two applications.
const char kTwoApplications[] =
    "mode 320 240 16 backbuffers 1\n"
    "surface a 32 32\n"
    "fill a 0 0 32 32 0xF800\n"
    "blt primary 0 0 32 32 a 0 0 32 32 wait\n"
    "app viewer\n"
    "surface b 16 16\n"
    "fill b 0 0 16 16 0x07E0\n"
    "blt primary 40 40 16 16 b 0 0 16 16 wait\n";

class GdbSessionTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (*ORVO_DLL_PATH == '\0') GTEST_SKIP() << "this configuration builds no DLL";
        gdb = FindGdb();
        if (gdb.empty()) {
            // CI installs gdb (tools/setup.sh --tests): there the session must run.
            if (std::getenv("CI") != nullptr) FAIL() << "gdb is not installed";
            GTEST_SKIP() << "gdb is not installed";
        }
        symbols = fs::path(ORVO_DLL_PATH).replace_extension(".dbg");
        ASSERT_TRUE(fs::exists(symbols)) << symbols;
    }
    void TearDown() override {
        if (run.joinable()) run.join();
        CliTest::TearDown();
    }

    // Starts orvo with these arguments and --gdb on a port the system
    // chooses; the port, from the line orvo prints before it waits (empty,
    // with the run ended, if it never says).
    std::string StartDebugged(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--gdb", "127.0.0.1:0"});
        fs::remove(root / "stdout");  // a port an earlier run said is no answer
        run = std::thread([this, arguments] { debugged = Orvo(arguments, CliLimits{-1, 120}); });
        std::smatch port;
        const std::regex waiting("waiting for gdb on 127\\.0\\.0\\.1:([0-9]+)\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string said;
        while (!std::regex_search(said = Get("stdout"), port, waiting) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (port.empty()) {
            run.join();
            ADD_FAILURE() << "orvo did not say where it waits: " << said << debugged.err;
            return "";
        }
        return port[1].str();
    }
    // gdb in batch mode on the script, connected to the port first; what it
    // printed. gdb ends the run's session whatever the script does: the run
    // is waited for.
    std::string Session(const std::string& port, const std::string& script) {
        Put("session.gdb", "set architecture i386\nfile " + symbols.string() + "\ntarget remote 127.0.0.1:" + port +
                               "\n" + script);
        const fs::path transcript = root / "gdb.txt";
        const std::string command = "timeout 120 " + gdb.string() + " -nx -batch -x " +
                                    (root / "session.gdb").string() + " >" + transcript.string() + " 2>&1 </dev/null";
        gdbStatus = std::system(command.c_str());
        run.join();
        return Get("gdb.txt");
    }
    static void ExpectInOrder(const std::string& session, const std::vector<std::string>& expected) {
        size_t from = 0;
        for (const std::string& e : expected) {
            size_t at = session.find(e, from);
            EXPECT_NE(at, std::string::npos) << "missing, in order: " << e << "\n" << session;
            if (at != std::string::npos) from = at;
        }
    }

    fs::path gdb, symbols;
    std::thread run;
    CliOutcome debugged;
    int gdbStatus = -1;
};

TEST_F(GdbSessionTest, BreaksStepsAndWatchesTheDriverAndLeavesTheRunAsItWas) {
    Put("work/two.scene", kTwoApplications);
    CliOutcome plain = Orvo({"run", "two.scene", "--driver", "dll", "--trace", "plain.txt", "--out", "plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;

    const std::string port =
        StartDebugged({"run", "two.scene", "--driver", "dll", "--trace", "debugged.txt", "--out", "debugged"});
    ASSERT_FALSE(port.empty());

    // The record Blt is given, its rectangle and colour; a step; the
    // driver's write of COMMAND; the second application's first blit; the
    // end of the run.
    const std::string session = Session(port,
        "tbreak DriverInit@4\n"
        "continue\n"
        "printf \"returns to %#x from %#x\\n\", *(unsigned*)$esp, $eip\n"
        "break Blt\n"
        "continue\n"
        "set $blt = (DDHAL_BLTDATA*)*(unsigned*)($esp + 4)\n"
        "print $blt->rDest\n"
        "printf \"fill colour %#x\\n\", $blt->bltFX.dwFillColor\n"
        "set $before = $pc\n"
        "stepi\n"
        "printf \"stepped %d\\n\", $pc != $before\n"
        "delete\n"
        "watch *(int*)0xE8004048\n"
        "continue\n"
        "bt 1\n"
        "delete\n"
        "break Blt\n"
        "continue\n"
        "continue\n"
        "info threads\n"
        "delete\n"
        "continue\n");
    EXPECT_EQ(gdbStatus, 0) << session;
    ExpectInOrder(session, {
        "Temporary breakpoint 1, DriverInit@4 (driverDataSegmented=",
        "returns to 0xf00008 from 0x",  // the emulator's return sentinel
        "Breakpoint 2, Blt(unsigned int)@4 (record=",
        "$1 = {left = 0, top = 0, right = 32, bottom = 32}",
        "fill colour 0xf800",
        "stepped 1",
        "Hardware watchpoint 3: *(int*)0xE8004048",
        "Old value = 0\nNew value = ",
        "#0  ColorFill",
        // viewer's fill: each process is a thread named as the scene names its application
        "Thread 1 (main)",
        "* 2    Thread 2 (viewer)",
        "[Inferior 1 (Remote target) exited normally]",
    });
    EXPECT_EQ(debugged.status, 0) << debugged.err;
    EXPECT_EQ(debugged.out, "waiting for gdb on 127.0.0.1:" + port +
                                "\ngdb -ex 'set architecture i386' -ex 'file " + symbols.string() +
                                "' -ex 'target remote 127.0.0.1:" + port + "'\n" + plain.out);
    const std::string plainTrace = Get("work/plain.txt");
    EXPECT_GT(plainTrace.size(), 1000u);
    EXPECT_EQ(Get("work/debugged.txt"), plainTrace);
}

// gdb's monitor commands: run on to a line of the scene, say where the run
// is, show the board's registers decoded as the report decodes them.
TEST_F(GdbSessionTest, MonitorCommandsStopAtALineAndSayWhereTheRunIs) {
    Put("work/two.scene", kTwoApplications);
    const std::string port = StartDebugged({"run", "two.scene", "--driver", "dll", "--out", "debugged"});
    ASSERT_FALSE(port.empty());
    const std::string session = Session(port,
        "monitor help\n"
        "monitor stop-at 7\n"
        "continue\n"
        "monitor where\n"
        "bt 1\n"
        "monitor regs\n"
        "continue\n");
    EXPECT_EQ(gdbStatus, 0) << session;
    ExpectInOrder(session, {
        "monitor stop-at N",
        "the run stops at the first driver instruction of request 7",
        "place: two.scene:7: fill b 0 0 16 16 0x07E0\napplication: viewer (thread 2)\n"
        "request: the driver's callback at 0x",
        "board tick: ",
        "#0  Blt(unsigned int)@4 (record=",
        "COMMAND = rectangle transfer",
        "XY_SIZE = size (",
        "[Inferior 1 (Remote target) exited normally]",
    });
    EXPECT_EQ(debugged.status, 0) << debugged.err;
}

// In a stress replay the request is an operation of the sequence.
TEST_F(GdbSessionTest, MonitorStopAtTakesAStressReplaysOperation) {
    const std::string port = StartDebugged({"stress", "--replay", "0x1234", "--depth", "16", "--driver", "dll"});
    ASSERT_FALSE(port.empty());
    const std::string session = Session(port, "monitor stop-at 5\ncontinue\nmonitor where\ncontinue\n");
    EXPECT_EQ(gdbStatus, 0) << session;
    ExpectInOrder(session, {"place: op 5 (", "application: main (thread 1)\nrequest: the driver's callback at 0x",
                            "[Inferior 1 (Remote target) exited normally]"});
    EXPECT_EQ(debugged.status, 0) << debugged.err;
}

// The .dbg gdb is told to load is the one beside the DLL, and only if it is
// of the same link; otherwise orvo says why there is none.
TEST_F(GdbSessionTest, TheGdbCommandNamesTheDebugImageOfTheSameLinkOnly) {
    const fs::path dll = ORVO_DLL_PATH;
    struct Case {
        const char* what;
        fs::path symbols;  // copied beside the DLL as own.dbg; empty: none
        std::string said;
    };
    const Case cases[] = {
        {"its own", symbols, "gdb -ex 'set architecture i386' -ex 'file own.dbg' -ex 'target remote 127.0.0.1:"},
        {"another link's", fs::path(ORVO_PLANTED_DLL_PATH).replace_extension(".dbg"),
         "no debug image for gdb: own.dbg is of another build than own.dll (build id "},
        {"none", "", "no debug image for gdb: there is no own.dbg beside own.dll; without symbols: gdb -ex "
                     "'set architecture i386' -ex 'target remote 127.0.0.1:"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = "out" + std::to_string(++n);
        fs::copy_file(dll, work / "own.dll", fs::copy_options::overwrite_existing);
        fs::remove(work / "own.dbg");
        if (!c.symbols.empty()) fs::copy_file(c.symbols, work / "own.dbg");
        const std::string port = StartDebugged({"demo", "--frames", "1", "--driver", "dll", "--dll", "own.dll", "--out", out});
        ASSERT_FALSE(port.empty());
        // A client that goes at once lets the run go on alone.
        int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(client);
        run.join();
        EXPECT_EQ(debugged.status, 0) << debugged.err;
        EXPECT_NE(debugged.out.find("\n" + c.said), std::string::npos) << debugged.out;
    }
}

// A program's own code under gdb: its window procedure, several calls deep
// inside the system, with its arguments and source lines.
TEST_F(GdbSessionTest, BreaksInAProgramsWindowProcedureAtDepth) {
    if (*ORVO_PROGRAMS_DIR == '\0') GTEST_SKIP() << "this configuration builds no programs";
    const fs::path gdb = FindGdb();
    if (gdb.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "gdb is not installed";
        GTEST_SKIP() << "gdb is not installed";
    }
    const std::string program = std::string(ORVO_PROGRAMS_DIR) + "/nested_calls.exe";
    CliOutcome debugged;
    std::thread run([&] { debugged = Orvo({"exe", program, "--gdb", "127.0.0.1:0"}, CliLimits{-1, 120}); });
    std::smatch port;
    const std::regex waiting("waiting for gdb on 127\\.0\\.0\\.1:([0-9]+)\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string said;
    while (!std::regex_search(said = Get("stderr"), port, waiting) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (port.empty()) {
        run.join();
        FAIL() << "orvo did not say where it waits: " << said << debugged.err;
    }
    const std::string script =
        "set architecture i386\n"
        "file " + program + "\n"
        "target remote 127.0.0.1:" + port[1].str() + "\n"
        "break WindowProc if message == 0x401 && wParam == 2\n"
        "continue\n"
        "info threads\n"
        "delete\n"
        "continue\n";
    Put("session.gdb", script);
    const fs::path transcript = root / "gdb.txt";
    const std::string command = "timeout 120 " + gdb.string() + " -nx -batch -x " + (root / "session.gdb").string() +
                                " >" + transcript.string() + " 2>&1 </dev/null";
    int gdbStatus = std::system(command.c_str());
    run.join();
    const std::string session = Get("gdb.txt");
    EXPECT_EQ(gdbStatus, 0) << session;
    const char* expected[] = {
        "__dyn_tls_init",  // the first guest instruction: mingw's TLS callback
        "Breakpoint 1",
        "WindowProc (window=0x",
        "message=1025, wParam=2, lParam=16) at ",
        "nested_calls.c:",
        "Thread 1 (nested_calls.exe)",
        "[Inferior 1 (Remote target) exited with code 06]",
    };
    size_t from = 0;
    for (const char* e : expected) {
        size_t at = session.find(e, from);
        EXPECT_NE(at, std::string::npos) << "missing, in order: " << e << "\n" << session;
        if (at != std::string::npos) from = at;
    }
    EXPECT_EQ(debugged.status, 6) << debugged.err;
    EXPECT_EQ(debugged.out, "depth 6\n");
}

TEST_F(GdbSessionTest, APortInUseIsRefusedBeforeAnythingRuns) {
    int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    CliOutcome o = Orvo({"demo", "--driver", "dll", "--gdb", where});
    ::close(taken);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("orvo: cannot listen on " + where + " for gdb: Address already in use"), std::string::npos)
        << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(work / "orvo-out")) << "nothing ran";
}

}  // namespace
}  // namespace orvo::test
