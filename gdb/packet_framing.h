// The framing of gdb's remote serial protocol, apart from any transport: a
// packet is "$payload#cs" (cs the payload's byte sum modulo 256, two hex
// digits) and is acknowledged with '+' (or '-' to ask for it again); a lone
// 0x03 outside a packet asks a running target to stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::gdb {

// The longest packet taken (and announced to gdb as PacketSize). A longer one
// is answered with an error, never held without bound.
constexpr size_t kMaxPacketBytes = 0x4000;

struct FrameEvent {
    enum class Kind {
        Packet,       // a whole packet whose checksum matched: acknowledge and answer it
        Overlong,     // a packet longer than kMaxPacketBytes: acknowledge and answer an error
        BadChecksum,  // ask for it again
        Interrupt,    // 0x03
        Ack,
        Nack,         // the last reply did not arrive whole: send it again
    };
    Kind kind;
    std::string payload;  // Packet: as sent, escapes included
};

// Turns the bytes gdb sends, in pieces of any size, into events.
class PacketReader {
public:
    void Feed(std::string_view bytes, std::vector<FrameEvent>& events);

private:
    enum class State { Idle, Payload, Check1, Check2 };
    State state_ = State::Idle;
    std::string payload_;
    bool overlong_ = false;
    uint8_t sum_ = 0;
    int expected_ = 0;
};

// The reply as sent: '$', the payload with '$', '#', '}' and '*' escaped as
// '}' and the byte xor 0x20, '#', the checksum.
std::string FramePacket(std::string_view payload);

// Undoes '}' escapes of binary data (the X packet); false when the data ends
// inside an escape.
bool Unescape(std::string_view escaped, std::string& out);

}  // namespace orvo::gdb
