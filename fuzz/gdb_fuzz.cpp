// The gdb stub's packet reader and command parser on arbitrary bytes, as
// they come and with every packet's checksum repaired (most mutations break
// a checksum, and the reader would stop there). Every packet gets an answer
// that fits a packet and survives framing and reading back; the target is
// asked only for ranges inside the 32-bit address space and registers that
// exist. Anything else, a crash or a sanitizer report, is a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gdb/debug_target.h"
#include "gdb/i386_registers.h"
#include "gdb/packet_framing.h"
#include "gdb/remote_session.h"

namespace {

using namespace orvo::gdb;

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "gdb_fuzz: %s\n", what.c_str());
    std::abort();
}

// Two threads and 4 KiB of memory at 0x1000.
class FuzzTarget : public DebugTarget {
public:
    std::vector<int> Threads() const override { return {1, 2}; }
    std::string ThreadName(int thread) const override { return "t" + std::to_string(thread); }
    bool ReadRegister(int thread, int regno, uint8_t* out) override {
        Check(thread, regno);
        std::memset(out, regno, kI386Registers[regno].bytes);
        return regno != 31;
    }
    bool WriteRegister(int thread, int regno, const uint8_t*) override {
        Check(thread, regno);
        return regno < 10;
    }
    bool ReadMemory(int, uint32_t address, uint8_t* out, uint32_t bytes) override {
        if (!Inside(address, bytes)) return false;
        std::memcpy(out, memory + (address - kBase), bytes);
        return true;
    }
    bool WriteMemory(int, uint32_t address, const uint8_t* in, uint32_t bytes) override {
        if (!Inside(address, bytes)) return false;
        std::memcpy(memory + (address - kBase), in, bytes);
        return true;
    }
    bool InsertStopPoint(StopPoint type, uint32_t address, uint32_t length) override {
        if (static_cast<int>(type) > 4 || uint64_t{address} + length > 0x100000000) Broken("a stop point out of range");
        return true;
    }
    bool RemoveStopPoint(StopPoint type, uint32_t address, uint32_t length) override {
        return InsertStopPoint(type, address, length);
    }
    // Says a lot for a long command, so that a reply must be cut to a packet.
    std::string Monitor(std::string_view command) override { return std::string(command.size() * 64, 'o'); }

private:
    static constexpr uint32_t kBase = 0x1000;
    static void Check(int thread, int regno) {
        if (thread < 1 || thread > 2 || regno < 0 || regno >= kI386RegisterCount) Broken("a register that is not");
    }
    static bool Inside(uint32_t address, uint32_t bytes) {
        if (uint64_t{address} + bytes > 0x100000000) Broken("a memory range past 4 GiB");
        return address >= kBase && uint64_t{address} + bytes <= kBase + sizeof memory;
    }
    uint8_t memory[4096] = {};
};

void Run(const std::string& bytes) {
    FuzzTarget target;
    RemoteSession session(target);
    PacketReader reader;
    std::vector<FrameEvent> events;
    // In two pieces, split where the first byte says: the reader must not care.
    size_t split = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]) % (bytes.size() + 1);
    reader.Feed(std::string_view(bytes).substr(0, split), events);
    reader.Feed(std::string_view(bytes).substr(split), events);
    for (const FrameEvent& e : events) {
        if (e.kind != FrameEvent::Kind::Packet) continue;
        if (e.payload.size() > kMaxPacketBytes) Broken("a packet longer than announced was taken");
        RemoteSession::Answer answer = session.Handle(e.payload);
        if (answer.reply.size() > kMaxPacketBytes) Broken("a reply longer than a packet");
        PacketReader back;
        std::vector<FrameEvent> framed;
        back.Feed(FramePacket(answer.reply), framed);
        std::string unescaped;
        if (framed.size() != 1 || framed[0].kind != FrameEvent::Kind::Packet || !Unescape(framed[0].payload, unescaped) ||
            unescaped != answer.reply)
            Broken("a reply does not read back as sent: " + answer.reply);
    }
}

// The same bytes with every "$...#xx" given the right checksum.
std::string WithGoodChecksums(std::string bytes) {
    for (size_t start = bytes.find('$'); start != std::string::npos; start = bytes.find('$', start + 1)) {
        size_t end = bytes.find('#', start + 1);
        if (end == std::string::npos || end + 2 >= bytes.size() + 0 || bytes.find('$', start + 1) < end) continue;
        uint8_t sum = 0;
        for (size_t i = start + 1; i < end; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(bytes[i]));
        const char digits[] = "0123456789abcdef";
        bytes[end + 1] = digits[sum >> 4];
        bytes[end + 2] = digits[sum & 15];
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Run(bytes);
    Run(WithGoodChecksums(bytes));
    return 0;
}
