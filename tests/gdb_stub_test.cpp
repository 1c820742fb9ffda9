// The gdb stub on the shipped DLL, driven packet by packet over its TCP port
// as gdb drives it: the guest held at its first instruction, breakpoints,
// steps, watchpoints in each process, faults, Ctrl-C, the time budget held
// while stopped, and a client that goes away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emu/emulated_driver.h"
#include "emu/gdb_stub.h"
#include "emu/guest_layout.h"
#include "entry/driver_globals.h"
#include "gdb/packet_framing.h"
#include "hal/driver_data.h"
#include "sim/memory_map.h"
#include "sim/register_map.h"

namespace orvo::emu {
namespace {

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// A little-endian 32-bit value from the hex of a reply.
uint32_t Word(const std::string& hex) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint32_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return v;
}

class GdbStubTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (*ORVO_DLL_PATH == '\0') GTEST_SKIP() << "this configuration builds no DLL";
        stub = std::make_unique<GdbStub>(gdb::ParseListenAddress("127.0.0.1:0"));
        driver = std::make_unique<EmulatedDriver>(system, ORVO_DLL_PATH);
        driver->SetDebugger(stub.get());
    }
    void TearDown() override {
        if (client >= 0) ::close(client);
        if (guest.joinable()) guest.join();
    }

    // The guest's work, on a thread of its own, as the program runs it.
    void Guest(std::function<void()> work) {
        guest = std::thread([this, work] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        });
    }
    // A guest that boots the driver, replaces the first instructions of its
    // GetFlipStatus with code and calls it; where the callback lies, once the
    // guest has stopped for gdb.
    void GuestCallsFlipStatusAs(std::vector<uint8_t> code, uint32_t* flipStatus) {
        Guest([this, code, flipStatus] {
            driver->Load();
            driver->DriverInit(system.Display().Enable());
            system.Display().CompleteHalInfo();
            *flipStatus = system.Display().Record().surfaceCallbacks.GetFlipStatus;
            driver->WriteGuest(*flipStatus, code.data(), static_cast<uint32_t>(code.size()));
            driver->Call(*flipStatus, system.NewRecord(64));
        });
    }
    std::string GuestError() {
        guest.join();
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    void Connect() {
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval patience{20, 0};  // a stop that never comes fails the test instead of hanging it
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(stub->Address().port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    void SendRaw(const std::string& bytes) { ASSERT_EQ(::send(client, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    void Send(const std::string& packet) { SendRaw(gdb::FramePacket(packet)); }
    // The next packet the stub sends, acknowledged.
    std::string Reply() {
        while (true) {
            for (size_t i = 0; i < events.size(); ++i) {
                if (events[i].kind != gdb::FrameEvent::Kind::Packet) continue;
                std::string payload = events[i].payload;
                events.erase(events.begin(), events.begin() + static_cast<long>(i) + 1);
                SendRaw("+");
                return payload;
            }
            char buffer[4096];
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return "(closed)";
            reader.Feed(std::string_view(buffer, static_cast<size_t>(n)), events);
        }
    }
    std::string Ask(const std::string& packet) {
        Send(packet);
        return Reply();
    }
    uint32_t Eip() { return Word(Ask("p8")); }
    // The run's end as gdb hears of it; the stub waits for gdb's acknowledgement.
    void ExpectExit(int status, const std::string& reply) {
        std::thread exiting([&] { stub->Exited(status); });
        EXPECT_EQ(Reply(), reply);
        exiting.join();
    }

    HostSystem system;
    std::unique_ptr<GdbStub> stub;
    std::unique_ptr<EmulatedDriver> driver;
    std::thread guest;
    std::exception_ptr error;
    int client = -1;
    gdb::PacketReader reader;
    std::vector<gdb::FrameEvent> events;
};

TEST_F(GdbStubTest, HoldsTheGuestAtItsFirstInstructionThenStopsAtBreakpointsAndSteps) {
    // Held in the debugger far longer than its budget, the call still completes.
    driver->SetTimeBudget(std::chrono::milliseconds(100));
    uint32_t initialised = 0;
    Guest([&] {
        driver->Load();
        initialised = driver->DriverInit(system.Display().Enable());
    });
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    EXPECT_EQ(Eip(), driver->Image().EntryPoint());
    const uint32_t driverInit = driver->Image().Export("DriverInit");
    EXPECT_EQ(Ask("Z0," + Hex(driverInit) + ",1"), "OK");
    EXPECT_EQ(Ask("c"), "T05thread:1;swbreak:;");
    EXPECT_EQ(Eip(), driverInit);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Ask("vCont;s:1"), "T05thread:1;");
    const uint32_t next = Eip();
    EXPECT_GT(next, driverInit);
    EXPECT_LT(next, driverInit + 16);

    // Memory as the process sees it: the code, nothing where nothing is
    // mapped, and the board's registers as they stand, without a bus cycle.
    std::string code = Ask("m" + Hex(driverInit) + ",4");
    uint8_t bytes[4];
    driver->ReadGuest(driverInit, bytes, 4);
    EXPECT_EQ(Word(code), bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
    EXPECT_EQ(Ask("m0,4").substr(0, 1), "E");
    sim::Board& board = system.Machine().Orvo();
    board.Poke(sim::reg::COMMAND, 0x12345678);
    const uint64_t reads = board.RegisterReads(), now = board.Now();
    EXPECT_EQ(Ask("m" + Hex(sim::kRegisterBase + sim::reg::COMMAND - 2) + ",6"), "000078563412");
    EXPECT_EQ(board.RegisterReads(), reads);
    EXPECT_EQ(board.Now(), now);
    EXPECT_EQ(Ask("M" + Hex(sim::kRegisterBase + sim::reg::COMMAND) + ",4:00000000").substr(0, 1), "E");
    EXPECT_EQ(Ask("M" + Hex(driverInit) + ",1:cc").substr(0, 1), "E");  // code stays as shipped
    EXPECT_EQ(Ask("z0," + Hex(driverInit) + ",1"), "OK");
    Send("c");
    EXPECT_EQ(GuestError(), "");
    EXPECT_EQ(initialised, 1u);
    ExpectExit(0, "W00");
}

// gdb reaches what the process maps and nothing else, through the checked
// accessor the stubs' arguments take: not the emulator's page tables or
// descriptor table, whose writes would take the machine from under the
// process, not a range running off its stack; and of EFLAGS only what user
// code may change. The run then goes on as without gdb.
TEST_F(GdbStubTest, TheDebuggerReachesOnlyWhatTheProcessMaps) {
    uint32_t initialised = 0;
    Guest([&] {
        driver->Load();
        initialised = driver->DriverInit(system.Display().Enable());
    });
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    for (uint32_t own : {kPagingBase, kPagingBase + 0x10, kDescriptorPage}) {
        SCOPED_TRACE(Hex(own));
        EXPECT_EQ(Ask("m" + Hex(own) + ",4").substr(0, 1), "E");
        EXPECT_EQ(Ask("M" + Hex(own) + ",4:00000000").substr(0, 1), "E");
    }
    const uint32_t stackTop = driver->Image().StackTop(0);
    EXPECT_EQ(Ask("M" + Hex(stackTop - 4) + ",4:78563412"), "OK");
    EXPECT_EQ(Word(Ask("m" + Hex(stackTop - 4) + ",4")), 0x12345678u);
    EXPECT_EQ(Ask("M" + Hex(stackTop - 2) + ",4:00000000").substr(0, 1), "E");
    EXPECT_EQ(Ask("m" + Hex(stackTop - 2) + ",4").substr(0, 1), "E");

    // Carry set, and the I/O privilege level 3, virtual-8086 mode and the
    // interrupt flag cleared asked for: only the carry changes.
    const uint32_t flags = Word(Ask("p9"));
    const uint32_t asked = (flags | 0x1 | 0x3000 | 0x20000) & ~0x200u;
    char littleEndian[9];
    std::snprintf(littleEndian, sizeof littleEndian, "%02x%02x%02x%02x", asked & 0xFF, asked >> 8 & 0xFF,
                  asked >> 16 & 0xFF, asked >> 24);
    EXPECT_EQ(Ask(std::string("P9=") + littleEndian), "OK");
    EXPECT_EQ(Word(Ask("p9")), flags | 0x1);
    Send("c");
    EXPECT_EQ(GuestError(), "");
    EXPECT_EQ(initialised, 1u);
    ExpectExit(0, "W00");
}

// Between callbacks no guest code runs: stepping on from DllEntry's last
// instruction stops next at DriverInit's first, never at the halt a call
// returns into.
TEST_F(GdbStubTest, SteppingOutOfACallbackStopsAtTheNextCallbacksFirstInstruction) {
    Guest([&] {
        driver->Load();
        driver->DriverInit(system.Display().Enable());
    });
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    const uint32_t driverInit = driver->Image().Export("DriverInit");
    std::vector<uint32_t> stops;
    for (int steps = 0; steps < 2000 && Eip() != driverInit; ++steps) {
        ASSERT_EQ(Ask("s"), "T05thread:1;");
        stops.push_back(Eip());
    }
    EXPECT_EQ(Eip(), driverInit);
    EXPECT_EQ(std::count(stops.begin(), stops.end(), kReturnSentinel), 0);
    Send("c");
    EXPECT_EQ(GuestError(), "");
    ExpectExit(0, "W00");
}

TEST_F(GdbStubTest, WatchpointsStopAfterTheAccessInWhicheverProcessMakesIt) {
    std::unique_ptr<DriverModule> second;
    Guest([&] {
        driver->Load();
        second = driver->NewProcess();
        second->Load();
    });
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    // DllEntry stores the module handle into the shared DriverGlobals.
    const uint32_t shared =
        driver->Image().SectionAddress(".shared") + offsetof(DriverGlobalState, moduleInstance);
    const uint32_t entry = driver->Image().EntryPoint();
    EXPECT_EQ(Ask("Z2," + Hex(shared) + ",4"), "OK");
    // Stepped onto, the store is reported as the watchpoint's, not as a plain step.
    std::string stop;
    for (int steps = 0; steps < 20 && (stop = Ask("s")) == "T05thread:1;"; ++steps) {
    }
    EXPECT_EQ(stop, "T05thread:1;watch:" + Hex(shared) + ";");
    EXPECT_GT(Eip(), entry);  // past the store
    EXPECT_EQ(Word(Ask("m" + Hex(shared) + ",4")), driver->ModuleHandle());
    // The second process stores it again; it is a thread of its own.
    EXPECT_EQ(Ask("c"), "T05thread:2;watch:" + Hex(shared) + ";");
    EXPECT_EQ(Ask("qfThreadInfo"), "m1,2");
    EXPECT_EQ(Ask("qC"), "QC2");
    // The first process, between its calls, sits at the return sentinel.
    EXPECT_EQ(Ask("Hg1"), "OK");
    EXPECT_EQ(Eip(), kReturnSentinel);
    EXPECT_EQ(Ask("Hg2"), "OK");
    EXPECT_EQ(Ask("z2," + Hex(shared) + ",4"), "OK");
    Send("c");
    EXPECT_EQ(GuestError(), "");
}

TEST_F(GdbStubTest, AFaultStopsAtTheFaultingInstructionThenEndsTheCallAsWithoutGdb) {
    Guest([&] {
        driver->Load();
        // DriverData placed at linear 0x10, where nothing is mapped.
        uint32_t selector = uint32_t{system.Kernel32().AllocSelector(0)} << 16;
        try {
            driver->DriverInit(selector | 0x10);
        } catch (const GuestFault& f) {
            EXPECT_EQ(f.kind, GuestFault::Kind::Unmapped);
            throw std::runtime_error("fault at " + Hex(f.instruction));
        }
    });
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    EXPECT_EQ(Ask("c"), "T0bthread:1;");
    const uint32_t at = Eip();
    Send("c");
    EXPECT_EQ(GuestError(), "fault at " + Hex(at));
    ExpectExit(1, "W01");
}

TEST_F(GdbStubTest, AnInvalidInstructionStopsWithSigill) {
    uint32_t flipStatus = 0;
    GuestCallsFlipStatusAs({0x0F, 0x0B}, &flipStatus);  // ud2
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    EXPECT_EQ(Ask("c"), "T04thread:1;");
    EXPECT_EQ(Eip(), flipStatus);
    Send("c");
    EXPECT_NE(GuestError().find("guest stopped by"), std::string::npos);
}

TEST_F(GdbStubTest, CtrlCStopsARunningGuestAndKillEndsTheCall) {
    uint32_t flipStatus = 0;
    GuestCallsFlipStatusAs({0xEB, 0xFE}, &flipStatus);  // jmp $
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    Send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SendRaw("\x03");
    EXPECT_EQ(Reply(), "T02thread:1;");
    EXPECT_EQ(Eip(), flipStatus);
    Send("k");
    EXPECT_EQ(GuestError(), "gdb killed the run");
}

// An interrupt behind a flood of other input, here 64 MiB of acknowledgements
// sent while the guest runs, is acted on at the next look: a stub that read
// a little at each look would take minutes to reach it (the client's
// patience is 20 s), and one that kept all it read would hold gigabytes.
TEST_F(GdbStubTest, CtrlCIsActedOnBehindAFloodOfInput) {
    uint32_t flipStatus = 0;
    GuestCallsFlipStatusAs({0xEB, 0xFE}, &flipStatus);  // jmp $
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    Send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the loop, as the test above
    std::thread flood([this] {
        const std::string acks(1 << 20, '+');
        for (int i = 0; i < 64; ++i) ASSERT_EQ(::send(client, acks.data(), acks.size(), 0), ssize_t(acks.size()));
        SendRaw("\x03");
    });
    EXPECT_EQ(Reply(), "T02thread:1;");
    flood.join();
    EXPECT_EQ(Eip(), flipStatus);
    Send("k");
    EXPECT_EQ(GuestError(), "gdb killed the run");
}

std::string HexText(std::string_view text) {
    std::string hex;
    for (unsigned char c : text) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex.append(two);
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return text;
}

// `monitor stop-at N` runs on to the first driver instruction of request N,
// whatever ran before it; `monitor where` and `monitor regs` say where the
// run is and how the board stands.
TEST_F(GdbStubTest, MonitorCommandsStopAtARequestAndSayWhereTheRunIs) {
    Guest([&] {
        stub->Entering("t.scene:1: mode 640 480 16", 1);
        driver->Load();
        stub->Entering("t.scene:2: surface a 8 8", 2);
        driver->Entry(3);  // DLL_THREAD_DETACH: code of the driver's, before the request stopped at
        stub->Entering("t.scene:3: fill a 0 0 8 8 0xF800", 3);
        driver->DriverInit(system.Display().Enable());
    });
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    auto monitor = [&](const std::string& command) { return FromHex(Ask("qRcmd," + HexText(command))); };
    EXPECT_NE(monitor("help").find("monitor stop-at N"), std::string::npos);
    EXPECT_NE(monitor("stop-at x").find("a number"), std::string::npos);
    EXPECT_NE(monitor("jump").find("unknown monitor command 'jump'"), std::string::npos);
    EXPECT_NE(monitor("where").find("place: t.scene:1: mode 640 480 16\napplication: "), std::string::npos);
    EXPECT_NE(monitor("stop-at 3").find("request 3"), std::string::npos);
    EXPECT_EQ(Ask("c"), "T05thread:1;");
    const uint32_t driverInit = driver->Image().Export("DriverInit");
    EXPECT_EQ(Eip(), driverInit);
    const std::string where = monitor("where");
    EXPECT_NE(where.find("place: t.scene:3: fill a 0 0 8 8 0xF800\n"), std::string::npos) << where;
    char called[64];
    std::snprintf(called, sizeof called, "request: the driver's callback at 0x%08X (DriverInit", driverInit);
    EXPECT_NE(where.find(called), std::string::npos) << where;
    EXPECT_NE(where.find("board tick: " + std::to_string(system.Machine().Orvo().Now()) + "\n"), std::string::npos)
        << where;
    // Peeked, not read: the board's time and reads stay as they were.
    sim::Board& board = system.Machine().Orvo();
    board.Poke(sim::reg::XY_DST, 0x00030005);
    const uint64_t reads = board.RegisterReads(), now = board.Now();
    const std::string regs = monitor("regs");
    EXPECT_NE(regs.find("XY_DST = 0x00030005\n"), std::string::npos) << regs;
    EXPECT_NE(regs.find("COMMAND = 0x"), std::string::npos) << regs;
    EXPECT_EQ(board.RegisterReads(), reads);
    EXPECT_EQ(board.Now(), now);
    Send("c");
    EXPECT_EQ(GuestError(), "");
    ExpectExit(0, "W00");
}

TEST_F(GdbStubTest, AClientThatGoesAwayLetsTheRunGoOnWithoutItsStopPoints) {
    uint32_t initialised = 0;
    Guest([&] {
        driver->Load();
        initialised = driver->DriverInit(system.Display().Enable());
        initialised += driver->DriverInit(system.Display().Enable());
    });
    Connect();
    EXPECT_EQ(Ask("?"), "T05thread:1;");
    const uint32_t driverInit = driver->Image().Export("DriverInit");
    EXPECT_EQ(Ask("Z0," + Hex(driverInit) + ",1"), "OK");
    EXPECT_EQ(Ask("c"), "T05thread:1;swbreak:;");
    SendRaw("$m0,4#");  // cut off in the middle of a packet
    ::close(client);
    client = -1;
    EXPECT_EQ(GuestError(), "");
    EXPECT_EQ(initialised, 2u);  // the second DriverInit ran past the breakpoint
    stub->Exited(0);             // nobody to tell
}

}  // namespace
}  // namespace orvo::emu
