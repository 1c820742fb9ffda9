/*
 * Answers gdb remote-protocol packets for a stopped i386 target. Handle picks a helper by the
 * packet's first character; each helper parses the payload, calls DebugTarget and returns the
 * reply text, and Answer adds the action to take, such as continue, step, detach or kill. Stopped
 * must be told of each stop: it keeps the event that '?' reports and moves registerThread_, the
 * thread every register and memory packet uses, to the stopped thread. Hg also moves
 * registerThread_.
 */
#include "gdb/remote_session.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "gdb/i386_registers.h"
#include "gdb/packet_framing.h"

namespace orvo::gdb {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
// The replies to a packet that cannot be followed.
const std::string kMalformed = "E01";
// Errors are E and two hex digits; an empty reply, used below, means the packet is not supported.
const std::string kNoAccess = "E0e";  // the memory or register cannot be reached

// The most bytes one m packet reads: its reply, two digits a byte, fits a packet.
constexpr uint32_t kMaxReadBytes = (kMaxPacketBytes - 4) / 2;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole field of hex digits, at most 8 of them.
std::optional<uint32_t> Hex32(std::string_view text) {
    // Eight digits at most means the shift never loses bits: ffffffff is the largest value taken,
    // and an empty field is refused.
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

// A thread id: -1 for all threads, 0 for any, otherwise positive hex.
std::optional<int> ThreadId(std::string_view text) {
    // Values above 0x7FFFFFFF are refused so every accepted id fits an int; 0 passes through as
    // "any".
    if (text == "-1") return -1;
    std::optional<uint32_t> v = Hex32(text);
    if (!v || *v > 0x7FFFFFFF) return std::nullopt;
    return static_cast<int>(*v);
}

bool DecodeHex(std::string_view hex, std::vector<uint8_t>& out) {
    // On failure out may already be resized and partly filled, so callers use only the return
    // value then; an empty string decodes to no bytes and succeeds.
    if (hex.size() % 2 != 0) return false;
    out.resize(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

void AppendHex(std::string& out, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
}

std::string HexNumber(uint32_t v) {
    char text[8];
    int start = 8;
    // The do-while writes at least one digit, so 0 gives "0"; there are no leading zeros, e.g.
    // 0x1a0 gives "1a0".
    do {
        text[--start] = kDigits[v & 15];
        v >>= 4;
    } while (v != 0);
    return std::string(text + start, text + 8);
}

// Only the low eight bits are kept: 0x105 gives "05".
std::string HexByte(uint32_t v) { return {kDigits[(v >> 4) & 15], kDigits[v & 15]}; }

// "ADDR,LENGTH" and what follows the separator after it, if any.
bool AddressAndLength(std::string_view text, char separator, uint32_t& address, uint32_t& length,
                      std::string_view* rest) {
    // With rest null the length runs to the end and separator is ignored; otherwise it ends at the
    // first separator after the comma, e.g. "1000,4:deadbeef" with ':' gives 0x1000, 4 and rest
    // "deadbeef".
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    size_t end = rest != nullptr ? text.find(separator, comma + 1) : text.size();
    if (end == std::string_view::npos) return false;
    std::optional<uint32_t> a = Hex32(text.substr(0, comma));
    std::optional<uint32_t> n = Hex32(text.substr(comma + 1, end - comma - 1));
    if (!a || !n) return false;
    address = *a;
    length = *n;
    if (rest != nullptr) *rest = text.substr(end + 1);
    return true;
}

uint32_t RegisterOffset(int regno) {
    uint32_t offset = 0;
    // Sums the sizes of all lower registers: st0 (16) starts at 16*4 = 64, fctrl (24) at 64 + 8*10
    // = 144.
    for (int i = 0; i < regno; ++i) offset += kI386Registers[i].bytes;
    return offset;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string StopReply(const StopEvent& event) {
    // An exit becomes W and its status; every other stop is T with a signal, Trap unless the event
    // itself is a signal.
    std::string reply(1, event.kind == StopEvent::Kind::Exited ? 'W' : 'T');
    if (event.kind == StopEvent::Kind::Exited) return reply.append(HexByte(static_cast<uint32_t>(event.status)));
    int signal = event.kind == StopEvent::Kind::Signal ? static_cast<int>(event.signal) : static_cast<int>(Signal::Trap);
    reply.append(HexByte(static_cast<uint32_t>(signal)));
    reply.append("thread:").append(HexNumber(static_cast<uint32_t>(event.thread))).append(";");
    if (event.kind == StopEvent::Kind::Breakpoint) {
        reply.append(event.point == StopPoint::Software ? "swbreak:;" : "hwbreak:;");
    } else if (event.kind == StopEvent::Kind::Watchpoint) {
        // Any watchpoint type other than Write or Read is reported as an access watchpoint.
        const char* what = event.point == StopPoint::Write  ? "watch"
                           : event.point == StopPoint::Read ? "rwatch"
                                                            : "awatch";
        reply.append(what).append(":").append(HexNumber(event.dataAddress)).append(";");
    }
    return reply;
}

void RemoteSession::Stopped(const StopEvent& event) {
    last_ = event;
    // An exit names no thread to inspect, so registerThread_ keeps its last value.
    if (event.kind != StopEvent::Kind::Exited) registerThread_ = event.thread;
}

bool RemoteSession::Alive(int thread) const {
    // Asks the target for its threads on every call, so a thread that has gone is seen at once.
    std::vector<int> threads = target_.Threads();
    return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

RemoteSession::Answer RemoteSession::Handle(std::string_view packet) {
    // An empty payload gets the empty "not supported" reply.
    if (packet.empty()) return {""};
    const char command = packet[0];
    const std::string_view args = packet.substr(1);
    switch (command) {
        case '?': return {StopReply(last_)};
        case 'g': return {args.empty() ? ReadRegisters() : kMalformed};
        case 'G': return {WriteRegisters(args)};
        case 'p': return {ReadOneRegister(args)};
        case 'P': return {WriteOneRegister(args)};
        case 'm': return {ReadMemory(args)};
        case 'M': return {WriteMemory(args, false)};
        case 'X': return {WriteMemory(args, true)};
        case 'Z': return {StopPointPacket(args, true)};
        case 'z': return {StopPointPacket(args, false)};
        case 'c':
        case 's':
        case 'C':
        case 'S': return Resume(command, args);
        case 'H': return {SetThread(args)};
        case 'T': {
            std::optional<int> thread = ThreadId(args);
            if (!thread) return {kMalformed};
            // Ids 0 and -1 name no single thread and fail like a dead one.
            return {*thread > 0 && Alive(*thread) ? "OK" : "E01"};
        }
        case 'D': return {"OK", Action::Detach};
        case 'k': return {"", Action::Kill, false};
        case 'q':
        case 'Q': return {Query(packet)};
        case 'v':
            // Advertises exactly the actions ContinueOrStep accepts.
            if (packet == "vCont?") return {"vCont;c;C;s;S"};
            if (StartsWith(packet, "vCont;")) return ContinueOrStep(packet.substr(6));
            if (StartsWith(packet, "vKill")) return {"OK", Action::Kill};
            return {""};
        default: return {""};
    }
}

std::string RemoteSession::ReadRegisters() {
    std::string reply;
    uint8_t value[kLargestRegisterBytes];
    for (int regno = 0; regno < kI386RegisterCount; ++regno) {
        const uint32_t bytes = kI386Registers[regno].bytes;
        if (target_.ReadRegister(registerThread_, regno, value)) {
            AppendHex(reply, value, bytes);
        } else {
            // gdb reads a run of x digits as a value it cannot show; the other registers are still
            // sent.
            reply.append(2 * bytes, 'x');  // unavailable
        }
    }
    return reply;
}

std::string RemoteSession::WriteRegisters(std::string_view hex) {
    std::vector<uint8_t> bytes;
    // The whole file must be given: 176 bytes (16 of 4, 8 of 10, 8 of 4), that is 352 hex digits.
    if (!DecodeHex(hex, bytes) || bytes.size() != I386RegisterFileBytes()) return kMalformed;
    for (int regno = 0; regno < kI386RegisterCount; ++regno) {
        // Writes stop at the first refusal, so registers before it keep their new values when E0e
        // is returned.
        if (!target_.WriteRegister(registerThread_, regno, bytes.data() + RegisterOffset(regno))) return kNoAccess;
    }
    return "OK";
}

std::string RemoteSession::ReadOneRegister(std::string_view args) {
    std::optional<uint32_t> regno = Hex32(args);
    if (!regno) return kMalformed;
    // A number past the table is an unreachable register, not a malformed packet.
    if (*regno >= static_cast<uint32_t>(kI386RegisterCount)) return kNoAccess;
    uint8_t value[kLargestRegisterBytes];
    const uint32_t bytes = kI386Registers[*regno].bytes;
    if (!target_.ReadRegister(registerThread_, static_cast<int>(*regno), value)) return std::string(2 * bytes, 'x');
    std::string reply;
    AppendHex(reply, value, bytes);
    return reply;
}

std::string RemoteSession::WriteOneRegister(std::string_view args) {
    size_t equals = args.find('=');
    if (equals == std::string_view::npos) return kMalformed;
    std::optional<uint32_t> regno = Hex32(args.substr(0, equals));
    std::vector<uint8_t> bytes;
    if (!regno || !DecodeHex(args.substr(equals + 1), bytes)) return kMalformed;
    if (*regno >= static_cast<uint32_t>(kI386RegisterCount)) return kNoAccess;
    // The value must have exactly the register's width, e.g. 8 hex digits for eax and 20 for st0.
    if (bytes.size() != kI386Registers[*regno].bytes) return kMalformed;
    return target_.WriteRegister(registerThread_, static_cast<int>(*regno), bytes.data()) ? "OK" : kNoAccess;
}

std::string RemoteSession::ReadMemory(std::string_view args) {
    uint32_t address, length;
    // Nothing to read has no reply: an empty one says "not supported".
    if (!AddressAndLength(args, 0, address, length, nullptr) || length == 0) return kMalformed;
    // A longer request gets fewer bytes: 0x4000 less '$', '#' and two checksum digits leaves 16380
    // characters, 8190 bytes of hex.
    length = std::min(length, kMaxReadBytes);
    // The range may not pass the top of the 32-bit space: 0xfffffff0 plus 0x20 is 0x100000010, so
    // E0e.
    if (uint64_t{address} + length > 0x100000000) return kNoAccess;
    std::vector<uint8_t> bytes(length);
    if (!target_.ReadMemory(registerThread_, address, bytes.data(), length)) return kNoAccess;
    std::string reply;
    AppendHex(reply, bytes.data(), bytes.size());
    return reply;
}

std::string RemoteSession::WriteMemory(std::string_view args, bool binary) {
    uint32_t address, length;
    std::string_view data;
    if (!AddressAndLength(args, ':', address, length, &data)) return kMalformed;
    std::vector<uint8_t> bytes;
    if (binary) {
        std::string raw;
        // X data is binary with '}' escapes; M data is hex.
        if (!Unescape(data, raw)) return kMalformed;
        bytes.assign(raw.begin(), raw.end());
    } else if (!DecodeHex(data, bytes)) {
        return kMalformed;
    }
    // The stated length must match the data before the zero case is looked at, so X1000,0: is OK
    // while X1000,1: with no data is E01.
    if (bytes.size() != length) return kMalformed;
    if (length == 0) return "OK";  // gdb's probe for X
    if (uint64_t{address} + length > 0x100000000) return kNoAccess;
    return target_.WriteMemory(registerThread_, address, bytes.data(), length) ? "OK" : kNoAccess;
}

std::string RemoteSession::StopPointPacket(std::string_view args, bool insert) {
    // TYPE,ADDR,KIND, perhaps followed by conditions, which are not taken.
    if (args.size() < 2 || args[1] != ',' || args[0] < '0' || args[0] > '9') return kMalformed;
    // Only one digit is taken as the type; 5 to 9 parse but get the empty "not supported" reply.
    int type = args[0] - '0';
    uint32_t address, kind;
    if (!AddressAndLength(args.substr(2), 0, address, kind, nullptr)) return kMalformed;
    if (type > static_cast<int>(StopPoint::Access)) return "";
    auto point = static_cast<StopPoint>(type);
    bool watch = point != StopPoint::Software && point != StopPoint::Hardware;
    // A breakpoint's kind is the length of the instruction it replaces (1 on
    // x86); a watchpoint's is the length watched.
    if (kind == 0 || (watch && (kind > 8 || uint64_t{address} + kind > 0x100000000))) return kMalformed;
    // Breakpoints reach the target with length 1 whatever kind was sent; watchpoints pass their
    // length, 1 to 8.
    bool done = insert ? target_.InsertStopPoint(point, address, watch ? kind : 1)
                       : target_.RemoveStopPoint(point, address, watch ? kind : 1);
    return done ? "OK" : kNoAccess;
}

RemoteSession::Answer RemoteSession::Resume(char command, std::string_view args) {
    std::string_view address = args;
    if (command == 'C' || command == 'S') {
        // A signal to deliver: the guest has no signals, so it is dropped.
        size_t semicolon = args.find(';');
        // The signal field is checked for form only; with no ';' the whole of args is the signal
        // and there is no address.
        if (!Hex32(args.substr(0, semicolon))) return {kMalformed};
        address = semicolon == std::string_view::npos ? std::string_view() : args.substr(semicolon + 1);
    }
    if (!address.empty()) {
        std::optional<uint32_t> pc = Hex32(address);
        if (!pc) return {kMalformed};
        // The new pc goes to EIP little-endian: 0x401000 is written as 00 10 40 00.
        uint8_t bytes[4] = {static_cast<uint8_t>(*pc), static_cast<uint8_t>(*pc >> 8), static_cast<uint8_t>(*pc >> 16),
                            static_cast<uint8_t>(*pc >> 24)};
        if (!target_.WriteRegister(registerThread_, kEip, bytes)) return {kNoAccess};
    }
    bool step = command == 's' || command == 'S';
    // Only the command letter decides between step and continue; C and S differ from c and s just
    // by the dropped signal.
    return {"", step ? Action::Step : Action::Continue, false};
}

// vCont;ACTION[:THREAD];... One process runs at a time, so a step of any
// thread steps the one that runs; otherwise everything continues. A thread
// named must be one that is there.
RemoteSession::Answer RemoteSession::ContinueOrStep(std::string_view actions) {
    // Any step action in the list makes the whole answer a step, e.g. vCont;s:2;c steps.
    bool step = false;
    while (true) {
        size_t semicolon = actions.find(';');
        // An empty action, as from "vCont;" alone or a trailing ';', has an empty verb and is
        // refused below.
        std::string_view action = actions.substr(0, semicolon);
        size_t colon = action.find(':');
        std::string_view verb = action.substr(0, colon);
        if (colon != std::string_view::npos) {
            std::optional<int> thread = ThreadId(action.substr(colon + 1));
            if (!thread || (*thread > 0 && !Alive(*thread))) return {kMalformed};
        }
        // S and C take exactly two hex digits, as S05; the signal is otherwise unused.
        if (verb == "s" || (verb.size() == 3 && verb[0] == 'S' && Hex32(verb.substr(1)))) {
            step = true;
        } else if (!(verb == "c" || (verb.size() == 3 && verb[0] == 'C' && Hex32(verb.substr(1))))) {
            return {kMalformed};
        }
        if (semicolon == std::string_view::npos) break;
        actions = actions.substr(semicolon + 1);
    }
    return {"", step ? Action::Step : Action::Continue, false};
}

std::string RemoteSession::SetThread(std::string_view args) {
    if (args.empty() || (args[0] != 'g' && args[0] != 'c')) return kMalformed;
    std::optional<int> thread = ThreadId(args.substr(1));
    if (!thread) return kMalformed;
    if (*thread <= 0) return "OK";  // any or all: the one stopped
    if (!Alive(*thread)) return "E01";
    // Only Hg moves registerThread_; Hc is checked but changes nothing.
    if (args[0] == 'g') registerThread_ = *thread;
    return "OK";
}

std::string RemoteSession::Query(std::string_view packet) {
    if (StartsWith(packet, "qSupported")) {
        // PacketSize is given in hex: 0x4000 goes out as 4000.
        return "PacketSize=" + HexNumber(static_cast<uint32_t>(kMaxPacketBytes)) +
               ";qXfer:features:read+;swbreak+;hwbreak+;vContSupported+";
    }
    if (packet == "qAttached") return "1";  // quitting gdb detaches: the run goes on
    if (packet == "qC") return "QC" + HexNumber(static_cast<uint32_t>(registerThread_));
    if (packet == "qfThreadInfo") {
        std::string reply = "m";
        // Every thread goes in the first reply, so qsThreadInfo always ends the list; with no
        // threads the first reply is already l.
        for (int thread : target_.Threads()) {
            if (reply.size() > 1) reply += ',';
            reply += HexNumber(static_cast<uint32_t>(thread));
        }
        return reply.size() > 1 ? reply : "l";
    }
    if (packet == "qsThreadInfo") return "l";
    if (StartsWith(packet, "qThreadExtraInfo,")) {
        std::optional<int> thread = ThreadId(packet.substr(17));
        if (!thread || *thread <= 0 || !Alive(*thread)) return kMalformed;
        // The name is sent hex-encoded, two digits a byte.
        std::string name = target_.ThreadName(*thread), reply;
        AppendHex(reply, reinterpret_cast<const uint8_t*>(name.data()), name.size());
        return reply;
    }
    if (packet == "qSymbol::") return "OK";
    if (StartsWith(packet, "qRcmd,")) {
        std::vector<uint8_t> command;
        // The command arrives hex-encoded and is decoded to text before it reaches Monitor.
        if (!DecodeHex(packet.substr(6), command)) return kMalformed;
        const std::string said =
            target_.Monitor(std::string_view(reinterpret_cast<const char*>(command.data()), command.size()));
        if (said.empty()) return "OK";
        // Hex takes two characters a byte: what does not fit a reply is cut.
        std::string reply;
        // At most 8191 bytes of output are sent.
        AppendHex(reply, reinterpret_cast<const uint8_t*>(said.data()), std::min(said.size(), kMaxPacketBytes / 2 - 1));
        return reply;
    }
    if (StartsWith(packet, "qXfer:features:read:")) {
        std::string_view rest = packet.substr(20);
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return kMalformed;
        // Only target.xml is offered; any other annex gets E00.
        if (rest.substr(0, colon) != "target.xml") return "E00";
        uint32_t offset, length;
        if (!AddressAndLength(rest.substr(colon + 1), 0, offset, length, nullptr)) return kMalformed;
        std::string_view xml = TargetDescriptionXml();
        // An offset equal to the size is allowed and yields an empty l reply.
        if (offset > xml.size()) return kMalformed;
        // Escaping can double a character: half a packet always fits.
        length = std::min<uint32_t>(length, static_cast<uint32_t>(kMaxPacketBytes / 2 - 1));
        std::string_view part = xml.substr(offset, length);
        // m says more remains and l that this is the last part: for a 3000-byte description read
        // at 0 with length 0xffb, all 3000 bytes come back after l.
        std::string reply(1, offset + part.size() < xml.size() ? 'm' : 'l');
        return reply.append(part);
    }
    return "";
}

}  // namespace orvo::gdb
