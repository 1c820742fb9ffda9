// The gdb stub's protocol core against a small target of its own: framing,
// every command gdb sends in a session, and the error for what cannot be
// followed. The address it listens on is read here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gdb/i386_registers.h"
#include "gdb/listen_address.h"
#include "gdb/packet_framing.h"
#include "gdb/remote_session.h"

namespace orvo::gdb {
namespace {

// Two threads; 256 bytes of memory at 0x1000, the last 16 read-only.
class SmallTarget : public DebugTarget {
public:
    // Memory byte i holds i, so address 0x1000 + i reads back as i. Register r of thread t is
    // filled with the byte 16*t + r at the width kI386Registers gives it, so thread 2's register 8
    // is four bytes of 0x28.
    SmallTarget() {
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i);
        for (int t : {1, 2})
            for (int r = 0; r < kI386RegisterCount; ++r)
                registers[{t, r}] = std::vector<uint8_t>(kI386Registers[r].bytes, static_cast<uint8_t>(16 * t + r));
    }
    std::vector<int> Threads() const override { return {1, 2}; }
    std::string ThreadName(int thread) const override { return std::string("t").append(std::to_string(thread)); }
    // Register 27 always fails, so the session has to answer for it without a value. at() throws
    // for any thread or register number the constructor did not create.
    bool ReadRegister(int thread, int regno, uint8_t* out) override {
        if (regno == 27) return false;  // one the target cannot give
        const auto& r = registers.at({thread, regno});
        std::copy(r.begin(), r.end(), out);
        return true;
    }
    bool WriteRegister(int thread, int regno, const uint8_t* in) override {
        auto& r = registers.at({thread, regno});
        std::copy(in, in + r.size(), r.begin());
        return true;
    }
    // The bounds check widens to 64 bits so that an address near 4 GiB plus a length cannot wrap
    // around and pass. The readable range is 0x1000 to 0x10ff.
    bool ReadMemory(int, uint32_t address, uint8_t* out, uint32_t bytes) override {
        if (address < kBase || uint64_t{address} + bytes > kBase + memory.size()) return false;
        std::memcpy(out, memory.data() + (address - kBase), bytes);
        return true;
    }
    bool WriteMemory(int, uint32_t address, const uint8_t* in, uint32_t bytes) override {
        // Writes stop 16 bytes short of the end, so 0x10f0 to 0x10ff can be read but never
        // written.
        if (address < kBase || uint64_t{address} + bytes > kBase + memory.size() - 16) return false;
        std::memcpy(memory.data() + (address - kBase), in, bytes);
        return true;
    }
    // Each stop point is recorded as a (type, address, length) triple. Removal needs an exact
    // match and fails for one already removed.
    bool InsertStopPoint(StopPoint type, uint32_t address, uint32_t length) override {
        points.push_back({static_cast<uint32_t>(type), address, length});
        return true;
    }
    bool RemoveStopPoint(StopPoint type, uint32_t address, uint32_t length) override {
        auto it = std::find(points.begin(), points.end(), std::array<uint32_t, 3>{uint32_t(type), address, length});
        if (it == points.end()) return false;
        points.erase(it);
        return true;
    }

    // Every command is logged. "quiet" says nothing, "long" says more than a packet can carry once
    // it is hex-encoded, and anything else is echoed after "said: ".
    std::string Monitor(std::string_view command) override {
        monitored.emplace_back(command);
        return command == "quiet" ? "" : command == "long" ? std::string(kMaxPacketBytes, 'x') : "said: " + monitored.back() + "\n";
    }

    static constexpr uint32_t kBase = 0x1000;
    std::vector<std::string> monitored;
    std::array<uint8_t, 256> memory{};
    std::map<std::pair<int, int>, std::vector<uint8_t>> registers;
    std::vector<std::array<uint32_t, 3>> points;
};

// Feeds the bytes to one reader in slices of at most piece bytes, as they might arrive from a
// socket, and gathers every event; substr shortens the last slice.
std::vector<FrameEvent> Read(PacketReader& reader, const std::string& bytes, size_t piece) {
    std::vector<FrameEvent> events;
    for (size_t i = 0; i < bytes.size(); i += piece) reader.Feed(std::string_view(bytes).substr(i, piece), events);
    return events;
}

TEST(GdbFraming, RepliesAreEscapedAndSummedAndReadBackWhateverThePieces) {
    // The checksum is the byte sum of the payload modulo 256, written as two lowercase hex digits:
    // 'O' 0x4f + 'K' 0x4b = 0x9a, and an empty payload sums to 00.
    EXPECT_EQ(FramePacket("OK"), "$OK#9a");
    EXPECT_EQ(FramePacket(""), "$#00");
    // '$', '#', '}' and '*' go as '}' and the byte xor 0x20; the sum covers what is sent.
    EXPECT_EQ(FramePacket("a$#}*"), "$a}\x04}\x03}]}\x0a#c3");
    // Slices of 1, 3 and 1000 bytes must give the same five events, so the reader has to keep
    // partial packets between calls. '+' is Ack, '-' is Nack and a bare 0x03 byte is Interrupt.
    for (size_t piece : {1, 3, 1000}) {
        SCOPED_TRACE(piece);
        PacketReader reader;
        std::vector<FrameEvent> events = Read(reader, "+$m1000,4#8e-\x03$g#67", piece);
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(events[0].kind, FrameEvent::Kind::Ack);
        EXPECT_EQ(events[1].kind, FrameEvent::Kind::Packet);
        EXPECT_EQ(events[1].payload, "m1000,4");
        EXPECT_EQ(events[2].kind, FrameEvent::Kind::Nack);
        EXPECT_EQ(events[3].kind, FrameEvent::Kind::Interrupt);
        EXPECT_EQ(events[4].payload, "g");
    }
    std::string unescaped;
    EXPECT_TRUE(Unescape("a}\x04}]", unescaped));
    EXPECT_EQ(unescaped, "a$}");
    // A '}' with nothing after it cannot be unescaped.
    EXPECT_FALSE(Unescape("a}", unescaped));
}

TEST(GdbFraming, DamagedOrOverlongPacketsAreToldApartFromGoodOnes) {
    struct Case {
        std::string bytes;
        FrameEvent::Kind kind;
    };
    // 0x69 is not the sum of 'g' (0x67), and x or z is no hex digit, so all three give
    // BadChecksum. Ack here only marks the case that must yield no event at all.
    const Case cases[] = {
        {"$g#69", FrameEvent::Kind::BadChecksum},
        {"$g#6x", FrameEvent::Kind::BadChecksum},
        {"$g#z8", FrameEvent::Kind::BadChecksum},
        {"$g#6", FrameEvent::Kind::Ack},  // incomplete: nothing yet (an Ack follows below)
        {"$" + std::string(kMaxPacketBytes + 1, 'a') + "#" +
             [] {
                 // The checksum is correct, so Overlong comes from the length alone: one byte past
                 // kMaxPacketBytes.
                 uint8_t sum = static_cast<uint8_t>('a' * (kMaxPacketBytes + 1));
                 char text[3];
                 std::snprintf(text, sizeof text, "%02x", sum);
                 return std::string(text);
             }(),
         FrameEvent::Kind::Overlong},
        {"$m10$g#67", FrameEvent::Kind::Packet},  // cut short by a new packet: the new one counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 12));
        PacketReader reader;
        std::vector<FrameEvent> events = Read(reader, c.bytes, 7);
        // The incomplete packet is still open, so this case skips the recovery check below.
        if (c.kind == FrameEvent::Kind::Ack) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, c.kind);
        if (c.kind == FrameEvent::Kind::Packet) {
            EXPECT_EQ(events[0].payload, "g");
        }
        // The reader is ready for the next packet.
        events.clear();
        // After each bad frame the reader must have dropped what it held, so a clean packet in a
        // fresh Feed comes out whole.
        reader.Feed("$g#67", events);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload, "g");
    }
}

class GdbCommands : public ::testing::Test {
protected:
    std::string Ask(const std::string& packet) { return session.Handle(packet).reply; }
    std::vector<uint8_t>& Reg(int thread, int regno) { return target.registers[{thread, regno}]; }
    SmallTarget target;
    // Members are built in declaration order, so target exists before the session is handed a
    // reference to it.
    RemoteSession session{target};
};

// Gives two lowercase hex digits per byte, the way gdb encodes monitor text: "t1" becomes 7431.
std::string HexText(std::string_view text) {
    std::string hex;
    for (unsigned char c : text) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

// `monitor TEXT` comes hex-encoded; what the target says goes back so, and
// nothing said is "OK". A reply never outgrows a packet; bad hex is an error.
TEST_F(GdbCommands, MonitorCommandsReachTheTargetAndTheirOutputComesBackInHex) {
    struct Case {
        std::string packet;
        std::string reply;
    };
    // The target's kMaxPacketBytes characters are cut to kMaxPacketBytes / 2 - 1, so the hex reply
    // stays within one packet.
    const Case cases[] = {
        {"qRcmd," + HexText("where"), HexText("said: where\n")},
        {"qRcmd," + HexText("stop-at 12"), HexText("said: stop-at 12\n")},
        {"qRcmd," + HexText("quiet"), "OK"},
        {"qRcmd," + HexText("long"), HexText(std::string(kMaxPacketBytes / 2 - 1, 'x'))},
        {"qRcmd,77686", "E01"},  // odd number of digits
        {"qRcmd,zz", "E01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(Ask(c.packet), c.reply);
    }
    // The two packets with bad hex never reach the target, so only four commands are logged.
    EXPECT_EQ(target.monitored, (std::vector<std::string>{"where", "stop-at 12", "quiet", "long"}));
}

TEST_F(GdbCommands, AnswersTheQueriesOfAConnectingGdb) {
    StopEvent stop;
    stop.thread = 2;
    // Stopped makes thread 2 current, so the stop reply names it and qC answers QC2.
    session.Stopped(stop);
    EXPECT_EQ(Ask("?"), "T05thread:2;");
    EXPECT_EQ(Ask("qSupported:multiprocess+;swbreak+;hwbreak+;xmlRegisters=i386"),
              "PacketSize=4000;qXfer:features:read+;swbreak+;hwbreak+;vContSupported+");
    EXPECT_EQ(Ask("qC"), "QC2");
    // Both threads come in the first reply, and qsThreadInfo's 'l' ends the list.
    EXPECT_EQ(Ask("qfThreadInfo"), "m1,2");
    EXPECT_EQ(Ask("qsThreadInfo"), "l");
    EXPECT_EQ(Ask("qThreadExtraInfo,1"), "7431");  // "t1"
    EXPECT_EQ(Ask("qAttached"), "1");
    EXPECT_EQ(Ask("vCont?"), "vCont;c;C;s;S");
    EXPECT_EQ(Ask("vMustReplyEmpty"), "");
    EXPECT_EQ(Ask("qTStatus"), "");
    // The description in pieces, 'm' while more follows, 'l' with the last.
    std::string xml, piece;
    // Each request asks for up to 0x100 bytes at the next offset. The offset advances by the piece
    // minus its 'm' or 'l' prefix, and the loop ends on the first piece that starts with 'l'.
    for (uint32_t offset = 0; piece.empty() || piece[0] == 'm'; offset += static_cast<uint32_t>(piece.size() - 1)) {
        char packet[64];
        std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%x,100", offset);
        piece = Ask(packet);
        // An empty piece would repeat the same offset forever, so it stops the test.
        ASSERT_FALSE(piece.empty());
        xml += piece.substr(1);
    }
    EXPECT_EQ(xml, TargetDescriptionXml());
    EXPECT_NE(xml.find("<reg name=\"st7\" bitsize=\"80\" type=\"i387_ext\" regnum=\"23\"/>"), std::string::npos);
    // Only target.xml exists, so any other annex is answered with E00.
    EXPECT_EQ(Ask("qXfer:features:read:other.xml:0,100"), "E00");
}

TEST_F(GdbCommands, ReadsAndWritesTheRegistersOfTheThreadChosen) {
    std::string all = Ask("g");
    ASSERT_EQ(all.size(), 2 * I386RegisterFileBytes());
    EXPECT_EQ(all.substr(0, 8), "10101010");                   // thread 1's eax
    // 64 + 80 + 12 bytes covers 16 four-byte registers, eight ten-byte ones and three more, so
    // this is register 27. The target cannot read it, and it comes out as x digits.
    EXPECT_EQ(all.substr(2 * (64 + 80 + 12), 8), "xxxxxxxx");  // fiseg, which the target cannot give
    // Register numbers are hex: p8 is thread 1's register 8 (16 + 8 = 0x18), and p10 is register
    // 16 (16 + 16 = 0x20).
    EXPECT_EQ(Ask("p8"), "18181818");
    EXPECT_EQ(Ask("p10"), "20202020202020202020");  // st0, ten bytes
    EXPECT_EQ(Ask("Hg2"), "OK");
    // After Hg2, register reads go to thread 2: 32 + 8 = 0x28.
    EXPECT_EQ(Ask("p8"), "28282828");
    // The value is in target byte order, so 78563412 stores 0x78 first. Thread 1's copy stays
    // untouched.
    EXPECT_EQ(Ask("P8=78563412"), "OK");
    EXPECT_EQ(Reg(2, 8), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(Reg(1, 8), (std::vector<uint8_t>{0x18, 0x18, 0x18, 0x18}));
    std::string changed = all;
    changed.replace(0, 8, "efbeadde");
    // G needs a value for every register, so the x placeholders become zeros. Eax becomes ef be ad
    // de on thread 2, the thread chosen.
    std::replace(changed.begin(), changed.end(), 'x', '0');
    EXPECT_EQ(Ask(std::string("G").append(changed)), "OK");
    EXPECT_EQ(Reg(2, 0), (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(Ask("Hg0"), "OK");  // any thread: the one chosen stays
    // Thread 3 does not exist, so Hg and T both answer E01.
    EXPECT_EQ(Ask("Hg3"), "E01");
    EXPECT_EQ(Ask("T2"), "OK");
    EXPECT_EQ(Ask("T3"), "E01");
}

TEST_F(GdbCommands, ReachesOnlyTheMemoryTheTargetHas) {
    EXPECT_EQ(Ask("m1000,4"), "00010203");
    EXPECT_EQ(Ask("m10fe,2"), "feff");
    EXPECT_EQ(Ask("m10ff,2"), "E0e");     // runs past the end
    EXPECT_EQ(Ask("m0,4"), "E0e");        // nothing there
    // ffffffff plus 2 would wrap a 32-bit sum, and the read must still fail.
    EXPECT_EQ(Ask("mffffffff,2"), "E0e"); // past 4 GiB
    EXPECT_EQ(Ask("M1004,2:abcd"), "OK");
    EXPECT_EQ(Ask("m1004,2"), "abcd");
    // 0x10f8 lies in the last 16 bytes, which WriteMemory refuses.
    EXPECT_EQ(Ask("M10f8,1:00"), "E0e");  // read-only
    // X carries binary data with '}' escapes.
    EXPECT_EQ(Ask("X1010,0:"), "OK");
    // }\x04 unescapes to '$' (0x24) and }] unescapes to '}' (0x7d), hence 24 7d 61.
    EXPECT_EQ(Ask("X1010,3:}\x04}]a"), "OK");
    EXPECT_EQ(Ask("m1010,3"), "247d61");
    EXPECT_EQ(Ask("Z0,10001b70,1"), "OK");
    EXPECT_EQ(Ask("Z2,e8004048,4"), "OK");
    EXPECT_EQ(target.points.size(), 2u);
    EXPECT_EQ(Ask("z2,e8004048,4"), "OK");
    // The second removal finds no matching triple, so RemoveStopPoint fails and the stub answers
    // E0e.
    EXPECT_EQ(Ask("z2,e8004048,4"), "E0e");
    // An empty reply marks the kind as unsupported, and nothing is recorded.
    EXPECT_EQ(Ask("Z9,1000,1"), "");  // a kind this stub has not
}

TEST_F(GdbCommands, ResumingCommandsAreHandedBackForTheCallerToCarryOut) {
    using Action = RemoteSession::Action;
    struct Case {
        const char* packet;
        Action action;
        bool hasReply;
    };
    // Only D and vKill come with a reply. The rest carry none, so the caller sends nothing for
    // them at this point.
    const Case cases[] = {
        {"c", Action::Continue, false},          {"s", Action::Step, false},
        {"C0b", Action::Continue, false},        {"S05", Action::Step, false},
        {"vCont;c", Action::Continue, false},    {"vCont;s:1;c", Action::Step, false},
        {"vCont;C02:2;c", Action::Continue, false}, {"D", Action::Detach, true},
        {"D;1", Action::Detach, true},           {"k", Action::Kill, false},
        {"vKill;1", Action::Kill, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        RemoteSession::Answer a = session.Handle(c.packet);
        EXPECT_EQ(a.action, c.action);
        EXPECT_EQ(a.hasReply, c.hasReply);
    }
    // An address to resume from moves EIP first.
    EXPECT_EQ(session.Handle("c10001000").action, Action::Continue);
    EXPECT_EQ(Reg(1, kEip), (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x10}));
}

TEST_F(GdbCommands, MalformedPacketsGetAnErrorAndChangeNothing) {
    const char* packets[] = {
        "gx", "G00", "Gzz", "p", "pz", "P8", "P8=12", "P8=zz345678", "m", "m1000", "m1000,", "m1000,0", "m,4", "mz,4",
        "m123456789,1", "M1000,2", "M1000,2:ab", "M1000,1:zz", "X1000,2:a", "X1000,1:}", "Z", "Z0", "Z0,", "Z0,1000",
        "Z0,1000,0", "Z2,1000,9", "Z2,ffffffff,2", "Zx,1000,1", "Hx1", "Hg", "Hgz", "T", "Tz", "Cz", "S", "cq",
        "vCont;", "vCont;x", "vCont;c:zz", "vCont;c:99", "vCont;s:3;c", "qXfer:features:read:target.xml", "qXfer:features:read:target.xml:ffff,10",
        "qThreadExtraInfo,9", "qThreadExtraInfo,",
    };
    // These copies are taken first, so a packet that changed memory or registers before failing
    // shows up in the comparisons below.
    const auto memory = target.memory;
    const auto registers = target.registers;
    for (const char* packet : packets) {
        SCOPED_TRACE(packet);
        RemoteSession::Answer a = session.Handle(packet);
        // Every malformed packet gets an E reply and no action, so none of them resumes the
        // target.
        EXPECT_EQ(a.reply.substr(0, 1), "E");
        EXPECT_EQ(a.action, RemoteSession::Action::None);
    }
    EXPECT_EQ(target.memory, memory);
    EXPECT_EQ(target.registers, registers);
    // points stays empty, so none of the bad Z forms reached InsertStopPoint.
    EXPECT_TRUE(target.points.empty());
}

TEST(GdbStopReply, SaysWhyAndWhere) {
    StopEvent e;
    e.thread = 3;
    e.kind = StopEvent::Kind::Signal;
    e.signal = Signal::Segv;
    // The reply is T and the signal number in two hex digits, then the thread. Breakpoints add
    // their kind, watchpoints add the data address, and an exit is W with the status.
    EXPECT_EQ(StopReply(e), "T0bthread:3;");
    e.signal = Signal::Interrupt;
    EXPECT_EQ(StopReply(e), "T02thread:3;");
    e.kind = StopEvent::Kind::Breakpoint;
    e.point = StopPoint::Hardware;
    EXPECT_EQ(StopReply(e), "T05thread:3;hwbreak:;");
    e.kind = StopEvent::Kind::Watchpoint;
    e.point = StopPoint::Read;
    e.dataAddress = 0xE8004048;
    EXPECT_EQ(StopReply(e), "T05thread:3;rwatch:e8004048;");
    e.kind = StopEvent::Kind::Exited;
    e.status = 1;
    EXPECT_EQ(StopReply(e), "W01");
}

TEST(GdbListenAddress, IsLoopbackUnlessAHostIsNamedAndIsCheckedWhole) {
    struct Good {
        const char* text;
        const char* described;
        bool loopback;
    };
    const Good good[] = {
        {"1234", "127.0.0.1:1234", true},       {"0", "127.0.0.1:0", true},
        {"localhost:80", "127.0.0.1:80", true}, {"127.0.0.2:65535", "127.0.0.2:65535", true},
        {"[::1]:9", "[::1]:9", true},           {"0.0.0.0:1234", "0.0.0.0:1234", false},
        {"10.1.2.3:1", "10.1.2.3:1", false},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        ListenAddress a = ParseListenAddress(g.text);
        EXPECT_EQ(Describe(a), g.described);
        EXPECT_EQ(a.Loopback(), g.loopback);
    }
    struct Bad {
        const char* text;
        const char* message;
    };
    // 65536 is refused as out of range, while 123456 is refused as no port number at all.
    const Bad bad[] = {
        {"", "'' is not a port number"},
        {"65536", "port 65536 is out of range"},
        {"123456", "'123456' is not a port number"},
        {"-1", "'-1' is not a port number"},
        {"12ab", "'12ab' is not a port number"},
        {"host:", "'host' is not an IPv4 address (nor localhost); host names are not looked up"},
        {"127.0.0.1:", "'' is not a port number"},
        {"256.0.0.1:1", "'256.0.0.1' is not an IPv4 address"},
        {"::1:1234", "an IPv6 address goes in brackets"},
        {"[::1]", "is not [IPv6]:PORT"},
        {"[::1:1234", "is not [IPv6]:PORT"},
        {"[nothing]:1", "'nothing' is not an IPv6 address"},
        {"gdb.example:1", "host names are not looked up"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            ParseListenAddress(b.text);
            ADD_FAILURE() << "taken";
        } catch (const BadListenAddress& e) {
            // The message only has to contain the expected text. A parse that returns without
            // throwing is a failure.
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace orvo::gdb
