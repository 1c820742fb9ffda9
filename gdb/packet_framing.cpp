/*
 * Turns gdb's incoming bytes into framing events and frames outgoing replies. PacketReader keeps
 * its state between Feed calls, so a packet split across reads is finished by a later call;
 * FramePacket and Unescape are the stateless escaping counterparts.
 */
#include "gdb/packet_framing.h"

namespace orvo::gdb {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

// Runs a four-state machine over each byte, adding one event per ack, nack, interrupt or finished
// frame; one call may add several events or none.
void PacketReader::Feed(std::string_view bytes, std::vector<FrameEvent>& events) {
    for (char c : bytes) {
        switch (state_) {
            case State::Idle:
                if (c == '$') {
                    state_ = State::Payload;
                    payload_.clear();
                    overlong_ = false;
                    // Each new '$' resets the sum and the overlong flag, so a frame never inherits
                    // state from an earlier one.
                    sum_ = 0;
                } else if (c == '\x03') {
                    events.push_back({FrameEvent::Kind::Interrupt, {}});
                } else if (c == '+') {
                    events.push_back({FrameEvent::Kind::Ack, {}});
                } else if (c == '-') {
                    events.push_back({FrameEvent::Kind::Nack, {}});
                }
                break;  // anything else between packets is line noise
            case State::Payload:
                if (c == '#') {
                    state_ = State::Check1;
                } else if (c == '$') {
                    // A packet cut short: the new one starts here.
                    payload_.clear();
                    overlong_ = false;
                    sum_ = 0;
                } else {
                    // The sum covers the bytes as sent, escapes included, and keeps running past
                    // kMaxPacketBytes so an overlong frame is still checked.
                    sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(c));
                    if (payload_.size() < kMaxPacketBytes) {
                        payload_.push_back(c);
                    } else {
                        overlong_ = true;
                    }
                }
                break;
            case State::Check1: {
                int d = HexDigit(c);
                // A bad first digit ends the frame at once; that byte is not looked at again as an
                // Idle byte.
                if (d < 0) {
                    events.push_back({FrameEvent::Kind::BadChecksum, {}});
                    state_ = State::Idle;
                } else {
                    expected_ = d << 4;
                    state_ = State::Check2;
                }
                break;
            }
            case State::Check2: {
                int d = HexDigit(c);
                state_ = State::Idle;
                // For $OK#9a: 'O' 0x4f plus 'K' 0x4b is 0x9a, and expected_ is 0x90 | 0xa, so the
                // packet is delivered.
                if (d < 0 || (expected_ | d) != sum_) {
                    events.push_back({FrameEvent::Kind::BadChecksum, {}});
                } else if (overlong_) {
                    events.push_back({FrameEvent::Kind::Overlong, {}});
                } else {
                    events.push_back({FrameEvent::Kind::Packet, std::move(payload_)});
                }
                // Leaves payload_ empty after the move, ready for the next frame.
                payload_.clear();
                break;
            }
        }
    }
}

std::string FramePacket(std::string_view payload) {
    std::string out = "$";
    uint8_t sum = 0;
    auto put = [&](char c) {
        out.push_back(c);
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    };
    for (char c : payload) {
        // '#' (0x23) goes out as '}' then 0x03; both bytes enter the checksum.
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            put('}');
            put(static_cast<char>(c ^ 0x20));
        } else {
            put(c);
        }
    }
    out.push_back('#');
    // The checksum is taken after escaping, over the bytes actually sent.
    out.push_back(kDigits[sum >> 4]);
    out.push_back(kDigits[sum & 15]);
    return out;
}

bool Unescape(std::string_view escaped, std::string& out) {
    out.clear();
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '}') {
            out.push_back(escaped[i]);
            continue;
        }
        // A '}' as the last byte has nothing after it to undo, so the data is refused.
        if (++i == escaped.size()) return false;
        out.push_back(static_cast<char>(escaped[i] ^ 0x20));
    }
    return true;
}

}  // namespace orvo::gdb
