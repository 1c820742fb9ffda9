/*
 * Turns one recorded register access into readable text: DescribeAccess names the register and
 * hands the access to Value, which picks a decoder by the offset. For status registers the decoder
 * also depends on direction, since a read reports state while a write to RETRACE_STATUS clears
 * bits. The timeline also uses Point and RopNibbleName, and RopNibbleName builds its table once,
 * on its first call.
 */
#include "report/register_fields.h"

#include <array>

#include "runtime/raster_operations.h"
#include "runtime/software_blit.h"
#include "sim/board.h"
#include "sim/engine.h"
#include "sim/register_map.h"

namespace orvo::report {
namespace {

std::string Command(uint32_t v) {
    // Only low byte 1 draws. For example, 0x10C01 reads as rectangle transfer, rop C by name,
    // solid source.
    std::string text = (v & 0xFF) == 1 ? "rectangle transfer" : std::string("operation ") + std::to_string(v & 0xFF) + " (draws nothing)";
    uint32_t rop = (v >> 8) & 0xF;
    text += std::string(", rop ") + sim::Hex(rop) + " " + RopNibbleName(rop);
    if ((v & (1u << 16)) != 0) text += ", solid source";
    if ((v & (1u << 22)) != 0) text += ", stretch line";
    return text;
}

std::string ModeControl(uint32_t v) {
    switch (sim::KeyPassOf(v)) {
        case sim::KeyPass::Load: return "key load";
        case sim::KeyPass::OnSource: return "keyed draw, source pixels against the key";
        case sim::KeyPass::OnKeyPlane: return "keyed draw, key-plane pixels against the key";
        case sim::KeyPass::None: break;
    }
    return std::string("no key (") + sim::Hex(v) + ")";
}

// Bit 0 reverses rows and bit 1 reverses columns, so 3 gives "rows bottom to top, right to left".
std::string Direction(uint32_t v) {
    std::string rows = (v & 1) != 0 ? "bottom to top" : "top to bottom";
    std::string columns = (v & 2) != 0 ? "right to left" : "left to right";
    return "rows " + rows + ", " + columns;
}

std::string Zoom(uint32_t v) {
    // Bit 16 turns repeat on and the low four bits count the rows, so 0x10003 gives "source row on
    // 3 rows".
    if ((v & (1u << 16)) == 0) return std::string("no repeat (") + sim::Hex(v) + ")";
    return std::string("source row on ") + std::to_string(v & 0xF) + " rows";
}

std::string KeyBytes(uint32_t v) {
    std::string bytes;
    // Bit i selects byte i, so 0x5 gives "bytes 0, 2 compared".
    for (int i = 0; i < 4; ++i)
        if ((v & (1u << i)) != 0) bytes += (bytes.empty() ? "" : ", ") + std::to_string(i);
    return bytes.empty() ? "no bytes compared" : "bytes " + bytes + " compared";
}

// Value calls this only for reads of status registers. Any status register other than DRAW_BUSY,
// SETUP_BUSY and HOST_STATUS is read as retrace edges in bits 0 and 1.
std::string Status(uint32_t offset, uint32_t v) {
    switch (offset) {
        case sim::reg::DRAW_BUSY:
        case sim::reg::SETUP_BUSY: return (v & 1) != 0 ? "busy" : "idle";
        case sim::reg::HOST_STATUS: return (v & sim::reg::kHostIdle) != 0 ? "host aperture idle" : "host aperture busy";
        default: {
            std::string bits;
            if ((v & 1) != 0) bits = "blank began";
            if ((v & 2) != 0) bits += std::string(bits.empty() ? "" : ", ") + "blank ended";
            return bits.empty() ? "no retrace edge" : bits;
        }
    }
}

std::string Value(const sim::RegisterAccess& a) {
    uint32_t v = a.value;
    namespace reg = sim::reg;
    if (!a.write && reg::IsStatusRegister(a.offset)) return Status(a.offset, v);
    switch (a.offset) {
        case reg::XY_SRC:
        case reg::XY_DST:
        case reg::CLIP_TOP_LEFT:
        case reg::CLIP_BOTTOM_RIGHT: return Point(v);
        case reg::XY_SIZE: return std::string("size ") + Point(v);
        case reg::COMMAND: return Command(v);
        case reg::MODE_CONTROL: return ModeControl(v);
        case reg::XY_DIR: return Direction(v);
        case reg::XY_ZOOM: return Zoom(v);
        case reg::KEY_CONTROL: return KeyBytes(v);
        case reg::SRC_PITCH:
        // Pitches are signed, so 0xFFFFFC00 shows as -1024 bytes.
        case reg::DST_PITCH: return std::to_string(static_cast<int32_t>(v)) + " bytes";
        case reg::RETRACE_STATUS: {
            // A status bit written 0 is cleared; a 1 leaves it.
            std::string cleared = (v & 1) == 0 ? "blank began" : "";
            if ((v & 2) == 0) cleared += std::string(cleared.empty() ? "" : ", ") + "blank ended";
            // Writing 2 clears only "blank began"; writing 3 clears nothing.
            return cleared.empty() ? "clears nothing" : "clears " + cleared;
        }
        default: return sim::Hex(v);
    }
}

}  // namespace

std::string Point(uint32_t packed) {
    std::string text = "(";
    // Both halves print as unsigned, so a low half of 0xFFFF shows as 65535.
    text += std::to_string(packed >> 16);
    text += ", ";
    text += std::to_string(packed & 0xFFFF);
    text += ")";
    return text;
}

std::string RopNibbleName(uint32_t nibble) {
    // The names scenes use, by the truth table each stands for.
    static const std::array<std::string, 16> names = [] {
        std::array<std::string, 16> table;
        // Operations that share a nibble overwrite one another, and the last in kRasterOperations
        // wins; nibbles that no operation uses stay empty.
        for (const RasterOperation& r : kRasterOperations) table[soft::RopNibble(r.rop) & 0xF] = r.name;
        return table;
    }();
    const std::string& name = names[nibble & 0xF];
    if (!name.empty()) return name;
    // An empty entry falls back to "destination unchanged" for nibble A, and to the nibble in hex
    // otherwise.
    return nibble == 0xA ? "destination unchanged" : std::string("table ") + sim::Hex(nibble);
}

std::string DescribeAccess(const sim::RegisterAccess& access) {
    const char* name = sim::reg::Name(access.offset);
    std::string reg = name != nullptr ? name : std::string("register ") + sim::Hex(access.offset);
    return reg + " = " + Value(access);
}

}  // namespace orvo::report
