// The board from arbitrary bus traffic: register writes and reads (in and
// outside the register window), engine starts with whatever the set-up
// registers hold, polls, idle time, drains and display modes of 8, 16 and 32
// bits per pixel.
//
// The machine has 256 KiB of video memory, a whole number of pages, so the
// page after its last byte (and the one before its first) is uncommitted in
// the arena: an engine access outside video memory faults at once. Besides
// never crashing, the board must
//  - account for faults exactly: a write adds at most one fault, of the kind
//    its register calls for, naming the offset and value written; a bad
//    access adds exactly one BadAccess; a read adds none; faults only grow,
//    in time order, never later than now;
//  - keep time monotonic and count every access and every engine start;
//  - read back what was written to a storage register;
//  - end every poll of a busy bit without BoardHang (a poll skips to the
//    board's next event, and the longest operation spans fewer retrace
//    events than the poll budget); only a status that cannot change, such
//    as a frozen retrace, may run out the budget;
//  - be idle after Drain().
// One operation's drawing is kept to about 65,000 pixels (BoundWork), so that
// every input runs quickly under the sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/board.h"
#include "sim/machine.h"
#include "sim/memory_map.h"
#include "sim/register_map.h"

namespace {

using namespace orvo::sim;

constexpr uint32_t kVideoBytes = 256u << 10;
static_assert(kVideoBytes % kPageSize == 0, "video memory must end where a page ends");
static_assert(kVideoBase + kVideoBytes <= kRegisterBase - kPageSize,
              "nothing may be committed right after video memory");

// A busy wait moves on to the change it waits for after a few equal reads,
// however many retrace events the operation spans (the longest, 65535 x 65535
// pixels, spans about 6,450); holds add at most kMaxHold reads.
constexpr uint64_t kPollBudget = 8192;
constexpr uint32_t kMaxHold = 256;
constexpr uint64_t kMaxIdle = 4 * BoardTiming{}.framePeriod;
constexpr int kMaxPollReads = 2 * kPollBudget + 4;
constexpr uint64_t kMaxPixels = 1u << 16;  // drawn by one operation, about

// COMMAND bit 22 and XY_ZOOM bit 16 together: a stretch line of at most 8 rows.
constexpr uint32_t kStretchLine = 1u << 22;
constexpr uint32_t kZoomRepeat = 1u << 16;

constexpr uint32_t kRegisters[] = {
    reg::DISPLAY_START, reg::HOST_STATUS,   reg::HOST_CONFIG,   reg::HOST_OFFSET_A,
    reg::HOST_OFFSET_B, reg::HOST_MASK,     reg::DRAW_BUSY,     reg::SETUP_BUSY,
    reg::MODE_CONTROL,  reg::SRC_ORIGIN,    reg::DST_ORIGIN,    reg::KEY_ORIGIN,
    reg::KEY_COLOR,     reg::KEY_CONTROL,   reg::SRC_PITCH,     reg::DST_PITCH,
    reg::COMMAND,       reg::FORE_COLOR,    reg::CLIP_TOP_LEFT, reg::CLIP_BOTTOM_RIGHT,
    reg::XY_SRC,        reg::XY_DST,        reg::XY_SIZE,       reg::XY_DIR,
    reg::XY_ZOOM,       reg::RETRACE_STATUS,
};

// The set-up registers the engine latches at a start; XY_DST, written after
// them, starts it.
constexpr uint32_t kEngineSetup[] = {
    reg::COMMAND,    reg::MODE_CONTROL,  reg::SRC_ORIGIN, reg::DST_ORIGIN,    reg::KEY_ORIGIN,
    reg::KEY_COLOR,  reg::KEY_CONTROL,   reg::SRC_PITCH,  reg::DST_PITCH,     reg::FORE_COLOR,
    reg::CLIP_TOP_LEFT, reg::CLIP_BOTTOM_RIGHT, reg::XY_SRC, reg::XY_SIZE,    reg::XY_DIR,
    reg::XY_ZOOM,
};

// Values the registers mean something with: operation words, key modes,
// stretch repeats.
constexpr uint32_t kWords[] = {
    0x00010C01, 0x00400C01, 0x00000A01, 0x00000C01, 0x00000001, 0x00000601, 0x00000F01,
    0x00000801, 0x00200800, 0x00000008, 0x0000000C, 0x00010000, 0x00010008,
    0x0001000F, 0x00000003, 0x0000000F, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
};

constexpr uint32_t kReadOnly[] = {reg::DRAW_BUSY, reg::SETUP_BUSY, reg::HOST_STATUS};

bool IsReadOnly(uint32_t offset) {
    for (uint32_t r : kReadOnly)
        if (r == offset) return true;
    return false;
}

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "board_fuzz: %s\n", what.c_str());
    std::abort();
}

// For fixed messages; a check whose message must be built builds it only
// when it fails.
void Require(bool holds, const char* what) {
    if (!holds) Broken(what);
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// The input, read from the front: bytes, and 32-bit words in little-endian
// order; past the end everything reads as zero. An input is a run of steps,
// each a byte that chooses it (Session::Step) followed by its operands, plain
// enough that the seed inputs are written by hand.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    bool Empty() const { return left_ == 0; }
    uint8_t Byte() {
        if (left_ == 0) return 0;
        --left_;
        return *data_++;
    }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{Byte()} << (8 * i);
        return w;
    }
    // 0 to most; one byte when that covers the range, else a word.
    uint32_t UpTo(uint32_t most) { return most < 256 ? Byte() % (most + 1) : Word() % (uint64_t{most} + 1); }
    bool Flag() { return (Byte() & 1) != 0; }
    template <typename T, size_t n>
    T Pick(const T (&values)[n]) {
        return values[UpTo(n - 1)];
    }

private:
    const uint8_t* data_;
    size_t left_;
};

class Session {
public:
    explicit Session(const uint8_t* data, size_t size)
        : in_(data, size), machine_(Config()), board_(machine_.Orvo()) {}

    void Run() {
        while (!in_.Empty()) {
            Step();
            CheckTime();
        }
        // Whatever the engine was given last is drawn too.
        board_.Drain();
        Require(!board_.EngineBusy(), "busy after the final drain");
        CheckTime();
    }

private:
    static MachineConfig Config() {
        MachineConfig config;
        config.videoBytes = kVideoBytes;
        config.timing.pollBudget = kPollBudget;
        return config;
    }

    uint32_t Small(uint32_t most) { return in_.UpTo(most); }

    uint32_t Value() {
        switch (Small(5)) {
            case 0: return in_.Word();
            case 1: return Small(64);
            case 2: return kVideoBytes - Small(4096);  // around the end of video memory
            case 3: {  // a point or a size
                uint32_t high = Small(72);
                return high << 16 | Small(72);
            }
            case 4: return 0u - Small(4096);  // a small negative pitch or coordinate
            default: return in_.Pick(kWords);
        }
    }

    void Step() {
        switch (Small(11)) {
            case 0: {
                uint32_t offset = in_.Pick(kRegisters);
                Write(offset, Value());
                break;
            }
            case 1: {
                uint32_t offset = Small(kRegisterWindowBytes / 4 - 1) * 4;
                Write(offset, Value());
                break;
            }
            case 2: TryRead(in_.Pick(kRegisters)); break;
            case 3: Start(); break;
            case 4: MachineAccess(); break;
            case 5: Poll(); break;
            case 6:
                board_.Drain();
                Require(!board_.EngineBusy(), "busy after Drain()");
                break;
            case 7: board_.Idle(Small(kMaxIdle)); break;
            case 8: {
                const uint32_t depths[] = {8, 16, 32};
                Board::DisplayMode mode{Small(1024), Small(1024), in_.Pick(depths), Small(4096)};
                board_.SetDisplayMode(mode);
                Require(!board_.EngineBusy(), "busy after a mode change");
                break;
            }
            case 9: {
                uint32_t reads = Small(kMaxHold);
                switch (Small(2)) {
                    case 0: board_.HoldDrawBusy(reads); break;
                    case 1: board_.HoldSetupBusy(reads); break;
                    default: board_.HoldHostBusy(reads); break;
                }
                break;
            }
            case 10: board_.FreezeRetrace(in_.Flag()); break;
            default: board_.SetRetraceStatus(Small(3)); break;
        }
    }

    // One register write through the bus, with its fault accounting. A write
    // to XY_DST, whichever step makes it, starts the engine on bounded work.
    void Write(uint32_t offset, uint32_t value) {
        if (offset == reg::XY_DST) BoundWork();
        uint64_t faults = board_.FaultCount();
        uint64_t writes = board_.RegisterWrites();
        uint64_t ops = board_.EngineOperations();
        board_.Write(offset, value);
        Require(board_.RegisterWrites() == writes + 1, "a write was not counted");
        Require(board_.EngineOperations() == ops + (offset == reg::XY_DST ? 1 : 0),
                "engine starts do not match XY_DST writes");
        Require(board_.FaultCount() <= faults + 1, "one write recorded several faults");
        if (IsReadOnly(offset)) {
            Require(board_.FaultCount() == faults + 1 && board_.LastFault().kind == BoardFault::ReadOnlyWrite,
                    "a status register write was not recorded as ReadOnlyWrite");
        }
        if (board_.FaultCount() > faults) {
            const BoardFault& f = board_.LastFault();
            BoardFault::Kind expected = IsReadOnly(offset)           ? BoardFault::ReadOnlyWrite
                                        : offset == reg::XY_DST       ? BoardFault::StartWhileDrawing
                                        : reg::IsSetupRegister(offset) ? BoardFault::SetupWriteWhileBusy
                                                                       : BoardFault::BadAccess;
            if (expected == BoardFault::BadAccess || f.kind != expected || f.offset != offset || f.value != value)
                Broken("fault recorded as '" + Describe(f) + "' for a write of " + Hex(value) + " to " + Hex(offset));
        }
        if (!IsReadOnly(offset) && offset != reg::RETRACE_STATUS) {
            if (board_.Peek(offset) != value) Broken("register " + Hex(offset) + " does not read back");
        }
        CheckFaults();
    }

    uint32_t Read(uint32_t offset) {
        uint64_t faults = board_.FaultCount();
        uint64_t reads = board_.RegisterReads();
        uint32_t value = 0;
        try {
            value = board_.Read(offset);
        } catch (const BoardHang&) {
            Require(board_.RegisterReads() == reads + 1, "a read that hung was not counted");
            throw;
        }
        Require(board_.RegisterReads() == reads + 1, "a read was not counted");
        Require(board_.FaultCount() == faults, "a read recorded a fault");
        return value;
    }

    // Programs every set-up register (or leaves some as they are) and starts.
    void Start() {
        for (uint32_t offset : kEngineSetup)
            if (in_.Flag()) Write(offset, Value());
        Write(reg::XY_DST, Value());
    }

    // Keeps one operation's drawing to about kMaxPixels, so that an input
    // runs in well under a second under the sanitizers. Rows whose
    // destinations do not overlap cannot draw more than video memory holds;
    // rows that do (a destination pitch smaller than the row, 0 say) can draw
    // 65535 x 65535 pixels over the same bytes. For those the clip is
    // narrowed, without a bus cycle, so every row is still walked (and cut to
    // video memory) over fewer columns.
    void BoundWork() {
        uint32_t size = board_.Peek(reg::XY_SIZE);
        uint32_t topLeft = board_.Peek(reg::CLIP_TOP_LEFT), bottomRight = board_.Peek(reg::CLIP_BOTTOM_RIGHT);
        uint32_t clipLeft = topLeft >> 16, clipTop = topLeft & 0xFFFF;
        uint32_t clipRight = bottomRight >> 16, clipBottom = bottomRight & 0xFFFF;
        if (clipRight < clipLeft || clipBottom < clipTop) return;
        bool stretchLine = (board_.Peek(reg::COMMAND) & kStretchLine) != 0 &&
                           (board_.Peek(reg::XY_ZOOM) & kZoomRepeat) != 0;
        uint64_t pixelBytes = std::max<uint32_t>(board_.Mode().bpp / 8, 1);
        uint64_t rows = std::min<uint64_t>(stretchLine ? 8 : size & 0xFFFF, clipBottom - clipTop + 1);
        uint64_t columns = std::min<uint64_t>({size >> 16, clipRight - clipLeft + 1, kVideoBytes / pixelBytes});
        int64_t pitch = static_cast<int32_t>(board_.Peek(reg::DST_PITCH));
        if (rows * columns <= kMaxPixels || static_cast<uint64_t>(pitch < 0 ? -pitch : pitch) >= columns * pixelBytes)
            return;
        uint64_t keep = std::max<uint64_t>(kMaxPixels / rows, 1);
        board_.Poke(reg::CLIP_BOTTOM_RIGHT, static_cast<uint32_t>(clipLeft + keep - 1) << 16 | clipBottom);
    }

    // An access by linear address: inside the window and aligned it reaches
    // the board; anywhere else it is one BadAccess fault and nothing more.
    void MachineAccess() {
        bool write = in_.Flag();
        uint32_t address = in_.Flag() ? in_.Word()
                                              : kRegisterBase + Small(kRegisterWindowBytes + 64);
        uint32_t value = Value();
        uint32_t offset = address - kRegisterBase;
        bool reaches = offset < kRegisterWindowBytes && offset % 4 == 0;
        if (reaches) {
            if (write) {
                Write(offset, value);
            } else {
                TryRead(offset);
            }
            return;
        }
        uint64_t faults = board_.FaultCount();
        uint64_t reads = board_.RegisterReads(), writes = board_.RegisterWrites();
        if (write) {
            machine_.WriteRegister(address, value);
        } else {
            Require(machine_.ReadRegister(address) == 0xFFFFFFFF, "a bad read did not see all ones");
        }
        const BoardFault& last = board_.LastFault();
        if (board_.FaultCount() != faults + 1 || last.kind != BoardFault::BadAccess || last.offset != offset ||
            last.value != (write ? value : 0))
            Broken("a bad access at " + Hex(address) + " was not recorded once as BadAccess");
        Require(board_.RegisterReads() == reads && board_.RegisterWrites() == writes,
                "a bad access reached the register file");
        CheckFaults();
    }

    bool TryRead(uint32_t offset) {
        try {
            Read(offset);
            return true;
        } catch (const BoardHang&) {
            return false;
        }
    }

    // Polls a busy bit until it clears, as the driver waits, or the retrace
    // status until it changes. A busy bit always clears within the budget;
    // the retrace status may stay as it is (both bits set, or frozen).
    void Poll() {
        const uint32_t busyBits[][2] = {
            {reg::DRAW_BUSY, 1}, {reg::SETUP_BUSY, 1}, {reg::HOST_STATUS, reg::kHostIdle}, {reg::RETRACE_STATUS, 0}};
        const uint32_t* which = busyBits[Small(3)];
        uint32_t offset = which[0];
        // Busy means bit 0 set, except for HOST_STATUS, whose bit 8 means idle.
        auto done = [&](uint32_t value, uint32_t first) {
            if (offset == reg::RETRACE_STATUS) return (value & 3) != (first & 3);
            if (offset == reg::HOST_STATUS) return (value & which[1]) != 0;
            return (value & which[1]) == 0;
        };
        try {
            uint32_t first = Read(offset);
            if (offset != reg::RETRACE_STATUS && done(first, first)) return;
            for (int i = 0; i < kMaxPollReads; ++i)
                if (done(Read(offset), first)) return;
        } catch (const BoardHang& hang) {
            if (offset != reg::RETRACE_STATUS) Broken(std::string("a busy poll hung: ") + hang.what());
            return;
        }
        Broken("a poll outlasted the budget without BoardHang");
    }

    // Each fault since the last look: the kept ones, and the last of the rest.
    void CheckFaults() {
        const auto& kept = board_.Faults();
        Require(board_.FaultCount() >= faultsSeen_, "faults were lost");
        Require(kept.size() == std::min<uint64_t>(board_.FaultCount(), Board::kKeptFaults),
                "not the first faults kept");
        std::vector<BoardFault> recent(kept.begin() + static_cast<long>(std::min<uint64_t>(faultsSeen_, kept.size())),
                                       kept.end());
        if (board_.FaultCount() > std::max<uint64_t>(faultsSeen_, kept.size())) recent.push_back(board_.LastFault());
        for (const BoardFault& f : recent) {
            if (f.kind != BoardFault::SetupWriteWhileBusy && f.kind != BoardFault::StartWhileDrawing &&
                f.kind != BoardFault::ReadOnlyWrite && f.kind != BoardFault::BadAccess)
                Broken("a fault of unknown kind " + std::to_string(static_cast<int>(f.kind)));
            Require(f.time >= lastFaultTime_ && f.time <= board_.Now(), "a fault out of time order");
            lastFaultTime_ = f.time;
        }
        faultsSeen_ = board_.FaultCount();
    }

    void CheckTime() {
        Require(board_.Now() >= lastNow_, "time went backwards");
        lastNow_ = board_.Now();
        CheckFaults();
    }

    Input in_;
    Machine machine_;
    Board& board_;
    uint64_t faultsSeen_ = 0;
    uint64_t lastFaultTime_ = 0;
    uint64_t lastNow_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session(data, size).Run();
    return 0;
}
