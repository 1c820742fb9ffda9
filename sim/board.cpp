#include "sim/board.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "sim/memory_map.h"
#include "sim/register_map.h"

namespace orvo::sim {
namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

std::string RegisterName(uint32_t offset) {
    const char* name = reg::Name(offset);
    return name != nullptr ? name : "register " + Hex(offset);
}

}  // namespace

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

const char* reg::Name(uint32_t offset) {
    switch (offset) {
        case DISPLAY_START: return "DISPLAY_START";
        case HOST_STATUS: return "HOST_STATUS";
        case HOST_CONFIG: return "HOST_CONFIG";
        case HOST_OFFSET_A: return "HOST_OFFSET_A";
        case HOST_OFFSET_B: return "HOST_OFFSET_B";
        case HOST_MASK: return "HOST_MASK";
        case DRAW_BUSY: return "DRAW_BUSY";
        case SETUP_BUSY: return "SETUP_BUSY";
        case MODE_CONTROL: return "MODE_CONTROL";
        case SRC_ORIGIN: return "SRC_ORIGIN";
        case DST_ORIGIN: return "DST_ORIGIN";
        case KEY_ORIGIN: return "KEY_ORIGIN";
        case KEY_COLOR: return "KEY_COLOR";
        case KEY_CONTROL: return "KEY_CONTROL";
        case SRC_PITCH: return "SRC_PITCH";
        case DST_PITCH: return "DST_PITCH";
        case COMMAND: return "COMMAND";
        case FORE_COLOR: return "FORE_COLOR";
        case CLIP_TOP_LEFT: return "CLIP_TOP_LEFT";
        case CLIP_BOTTOM_RIGHT: return "CLIP_BOTTOM_RIGHT";
        case XY_SRC: return "XY_SRC";
        case XY_DST: return "XY_DST";
        case XY_SIZE: return "XY_SIZE";
        case XY_DIR: return "XY_DIR";
        case XY_ZOOM: return "XY_ZOOM";
        case RETRACE_STATUS: return "RETRACE_STATUS";
        default: return nullptr;
    }
}

std::string Describe(const BoardFault& fault) {
    std::string what;
    switch (fault.kind) {
        case BoardFault::SetupWriteWhileBusy: what = "set-up write while SETUP_BUSY"; break;
        case BoardFault::StartWhileDrawing: what = "start while DRAW_BUSY"; break;
        case BoardFault::ReadOnlyWrite: what = "write to a read-only register"; break;
        case BoardFault::BadAccess:
            if (fault.offset >= kRegisterWindowBytes) {
                what = "access outside the register window";
            } else if (fault.width != 4) {
                what = std::to_string(fault.width) + "-byte register access (the board takes 32-bit ones only)";
            } else {
                what = "misaligned register access";
            }
            break;
    }
    return what + ": " + RegisterName(fault.offset) + " = " + Hex(fault.value) + " at tick " +
           std::to_string(fault.time);
}

std::string Describe(const RegisterAccess& access) {
    char value[16];
    std::snprintf(value, sizeof value, "0x%08X", access.value);
    return std::string(access.write ? "W " : "R ") + RegisterName(access.offset) + " = " + value;
}

Board::Board(VideoMemory video, BoardTiming timing)
    : video_(video), timing_(timing), regs_(kRegisterWindowBytes / 4, 0) {
    mode_.bpp = video.bpp;
    pollCountedRepeats_ = std::min(timing_.pollBeforeSkip, timing_.pollBudget);
}

// Setting a mode restarts the scan-out: the next frame is the new mode's,
// from the display start as it stands, without waiting for a retrace.
void Board::SetDisplayMode(const DisplayMode& mode) {
    Drain();
    mode_ = mode;
    video_.bpp = mode.bpp;
    setupChanged_ = true;  // the shortcut's decoding depends on the pixel size
    scanoutStart_ = regs_[reg::DISPLAY_START / 4];
}

// --- Time -------------------------------------------------------------------

uint64_t Board::NextRetraceEvent(bool* begins) const {
    if (now_ < retraceCacheFrom_ || now_ >= retraceCacheAt_) {
        uint64_t phase = (now_ - retraceOrigin_) % timing_.framePeriod;
        uint64_t blankStart = timing_.framePeriod - timing_.blankLength;
        retraceCacheBegins_ = phase < blankStart;
        retraceCacheFrom_ = now_;
        retraceCacheAt_ = now_ + (retraceCacheBegins_ ? blankStart - phase : timing_.framePeriod - phase);
    }
    *begins = retraceCacheBegins_;
    return retraceCacheAt_;
}

// The first event that can change what a status register reads. Events of
// other kinds (a retrace while the driver waits for the engine) change nothing
// a poll of this register sees, so a wait is not made to walk through them.
// A status held for a number of reads changes by reads, not by time: it may
// read otherwise at any read, which is now.
uint64_t Board::NextChangeOf(uint32_t offset) const {
    switch (offset) {
        case reg::DRAW_BUSY:
            if (holdDrawReads_ > 0) return now_;
            return drawing_ ? drawEnd_ : kNever;
        case reg::SETUP_BUSY:
            if (holdSetupReads_ > 0) return now_;
            return drawing_ && setupEnd_ > now_ ? setupEnd_ : kNever;
        case reg::HOST_STATUS:
            if (holdHostReads_ > 0) return now_;
            return hostIdleAt_ > now_ ? hostIdleAt_ : kNever;
        default: {  // RETRACE_STATUS
            if (retraceFrozen_) return kNever;
            bool begins;
            return NextRetraceEvent(&begins);
        }
    }
}

void Board::AdvanceTo(uint64_t time) {
    if (time < nextEventAt_) {
        now_ = std::max(now_, time);
        return;
    }
    for (;;) {
        uint64_t retraceAt = kNever;
        bool begins = false;
        if (!retraceFrozen_) retraceAt = NextRetraceEvent(&begins);
        uint64_t drawAt = drawing_ ? drawEnd_ : kNever;
        uint64_t next = std::min(retraceAt, drawAt);
        if (next > time) {
            nextEventAt_ = next;
            break;
        }
        now_ = next;
        if (drawAt == next) {
            FinishEngine();
        } else if (begins) {
            retraceBits_ |= 1;
            if (observer_ != nullptr) TellRetrace(true, scanoutStart_);
        } else {
            // The new frame starts scanning from the latched display start.
            retraceBits_ |= 2;
            uint32_t previous = scanoutStart_;
            scanoutStart_ = regs_[reg::DISPLAY_START / 4];
            ++frames_;
            if (observer_ != nullptr) TellRetrace(false, previous);
        }
    }
    now_ = std::max(now_, time);
}

void Board::TellRetrace(bool begins, uint32_t previousStart) {
    if (begins) {
        observer_->RetraceBegan(now_);
        return;
    }
    observer_->RetraceEnded(now_);
    if (scanoutStart_ != previousStart) observer_->DisplayStartTaken(scanoutStart_, now_);
}

void Board::Idle(uint64_t ticks) { AdvanceTo(now_ + ticks); }

void Board::Drain() {
    if (drawing_) AdvanceTo(drawEnd_);
}

void Board::FreezeRetrace(bool frozen) {
    pollSteadyUntil_ = 0;
    if (retraceFrozen_ && !frozen) {
        retraceOrigin_ = now_;
        retraceCacheAt_ = 0;  // the frames start afresh
        nextEventAt_ = 0;
    }
    retraceFrozen_ = frozen;
}

// --- Engine -----------------------------------------------------------------

bool Board::SetupBusyNow() const { return holdSetupReads_ > 0 || (drawing_ && now_ < setupEnd_); }
bool Board::DrawBusyNow() const { return holdDrawReads_ > 0 || drawing_; }
bool Board::HostIdleNow() const { return holdHostReads_ == 0 && now_ >= hostIdleAt_; }

void Board::StartEngine() {
    auto r = [&](uint32_t offset) { return regs_[offset / 4]; };
    if (setupChanged_) {
        pending_ = EngineOp{r(reg::COMMAND),     r(reg::MODE_CONTROL),  r(reg::SRC_ORIGIN),
                            r(reg::DST_ORIGIN),  r(reg::KEY_ORIGIN),    r(reg::KEY_COLOR),
                            r(reg::KEY_CONTROL), r(reg::SRC_PITCH),     r(reg::DST_PITCH),
                            r(reg::FORE_COLOR),  r(reg::CLIP_TOP_LEFT), r(reg::CLIP_BOTTOM_RIGHT),
                            r(reg::XY_SRC),      r(reg::XY_DST),        r(reg::XY_SIZE),
                            r(reg::XY_DIR),      r(reg::XY_ZOOM)};
        stretch_ = PrepareStretchLineCopy(pending_, video_);
        setupChanged_ = false;
    } else {
        pending_.xyDst = r(reg::XY_DST);
        pending_.xyZoom = r(reg::XY_ZOOM);
    }
    uint64_t duration = timing_.engineStartTicks + EngineWork(pending_) / timing_.pixelsPerTick;
    // The set-up registers are free again once the engine has taken them in,
    // which takes longer the more it has to fetch.
    setupEnd_ = now_ + 2 + duration / 8;
    drawEnd_ = now_ + duration;
    drawing_ = true;
    nextEventAt_ = std::min(nextEventAt_, drawEnd_);
    ++engineOps_;
    if (observer_ != nullptr) TellEngine(true);
}

void Board::FinishEngine() {
    drawing_ = false;
    if (!ExecuteStretchLineCopy(stretch_, pending_.xyDst, pending_.xyZoom, video_)) {
        ExecuteGeneralEngineOp(pending_, video_);
    }
    if (observer_ != nullptr) TellEngine(false);
}

void Board::TellEngine(bool started) {
    if (started) {
        observer_->EngineStarted(pending_, now_, drawEnd_);
    } else {
        observer_->EngineFinished(now_);
    }
}

// --- Bus --------------------------------------------------------------------

void Board::Fault(BoardFault::Kind kind, uint32_t offset, uint32_t value, uint32_t width) {
    lastFault_ = {kind, offset, value, now_, width};
    ++faultCount_;
    if (faults_.size() < kKeptFaults) faults_.push_back(lastFault_);
}

void Board::RecordBadAccess(uint32_t offset, uint32_t value, uint32_t width) {
    Fault(BoardFault::BadAccess, offset, value, width);
}

uint32_t Board::StatusValue(uint32_t offset) {
    uint32_t stored = regs_[offset / 4];
    switch (offset) {
        case reg::DRAW_BUSY: {
            bool busy = DrawBusyNow();
            if (holdDrawReads_ > 0) --holdDrawReads_;
            return (stored & ~1u) | (busy ? 1u : 0u);
        }
        case reg::SETUP_BUSY: {
            bool busy = SetupBusyNow();
            if (holdSetupReads_ > 0) --holdSetupReads_;
            return (stored & ~1u) | (busy ? 1u : 0u);
        }
        case reg::HOST_STATUS: {
            bool idle = HostIdleNow();
            if (holdHostReads_ > 0) --holdHostReads_;
            return (stored & ~reg::kHostIdle) | (idle ? reg::kHostIdle : 0u);
        }
        default:  // RETRACE_STATUS
            return (stored & ~3u) | retraceBits_;
    }
}

// A run of equal reads longer than a call makes without waiting is a poll:
// if the next access reads the same register again, time first moves on to
// just before the next event. Any other access in between (a read-modify-
// write, say) cancels that.
bool Board::SkipDue(uint32_t offset) const {
    return lastReadOffset_ == offset && pollRepeats_ > 0 && pollRepeats_ + 1 >= timing_.pollBeforeSkip;
}

void Board::NotePoll(uint32_t offset, uint32_t value, uint64_t steadyUntil) {
    bool repeat = lastReadOffset_ == offset && lastReadValue_ == value;
    pollRepeats_ = repeat ? pollRepeats_ + 1 : 0;
    lastReadOffset_ = offset;
    lastReadValue_ = value;
    if (repeat && pollRepeats_ >= timing_.pollBudget) Hang(offset, value);

    // Until the register may read otherwise, the next event is due or the
    // repeat comes that skips or runs out the budget (whichever is first),
    // Read only counts the poll's reads: each moves time and the repeats on
    // by one.
    pollSteadyUntil_ = 0;
    if (observer_ != nullptr || pollRepeats_ + 1 >= pollCountedRepeats_) return;
    uint64_t counted = pollCountedRepeats_ - pollRepeats_;
    uint64_t countedUntil = counted < kNever - now_ ? now_ + counted : kNever;
    pollSteadyUntil_ = std::min({nextEventAt_, steadyUntil, countedUntil});
}

void Board::Hang(uint32_t offset, uint32_t value) {
    // Whoever catches this may go on using the board: start counting afresh.
    uint64_t repeats = pollRepeats_;
    pollRepeats_ = 0;
    lastReadOffset_ = kNoStatusRead;
    pollSteadyUntil_ = 0;
    throw BoardHang("the board never changed: " + RegisterName(offset) + " read " + Hex(value) + " " +
                    std::to_string(repeats + 1) + " times in a row (tick " + std::to_string(now_) + ")");
}

uint32_t Board::ReadTheWholeWay(uint32_t offset) {
    if (SkipDue(offset)) SkipToNextChange(offset);
    Tick();
    ++reads_;
    if (!reg::IsStatusRegister(offset)) {
        uint32_t value = regs_[offset / 4];
        if (observer_ != nullptr) TellAccess({offset, value, false});
        lastReadOffset_ = kNoStatusRead;
        return value;
    }
    // Taken before the read, which may count a hold down.
    uint64_t steadyUntil = NextChangeOf(offset);
    uint32_t value = StatusValue(offset);
    if (observer_ != nullptr) TellAccess({offset, value, false});
    NotePoll(offset, value, steadyUntil);
    return value;
}

// The read that follows ticks once more, so it lands on the event's own tick:
// the first at which a poll reading on would have seen it. Events on the way
// happen in order.
void Board::SkipToNextChange(uint32_t offset) {
    uint64_t next = NextChangeOf(offset);
    if (next != kNever && next > now_ + 1) AdvanceTo(next - 1);
}

void Board::TellAccess(const RegisterAccess& access) { observer_->Access(access, now_); }

void Board::WriteTheWholeWay(uint32_t offset, uint32_t value) {
    Tick();
    ++writes_;
    lastReadOffset_ = kNoStatusRead;
    if (observer_ != nullptr) TellAccess({offset, value, true});
    Store(offset, value);
}

void Board::Store(uint32_t offset, uint32_t value) {
    switch (offset) {
        case reg::DRAW_BUSY:
        case reg::SETUP_BUSY:
        case reg::HOST_STATUS:
            Fault(BoardFault::ReadOnlyWrite, offset, value);
            return;
        case reg::RETRACE_STATUS:
            // Status bits are cleared by writing 0 to them; the rest is storage.
            regs_[offset / 4] = value & ~3u;
            retraceBits_ &= value & 3u;
            return;
        case reg::XY_DST:
            if (DrawBusyNow()) {
                Fault(BoardFault::StartWhileDrawing, offset, value);
                if (drawing_) FinishEngine();
            }
            regs_[offset / 4] = value;
            StartEngine();
            return;
        default:
            break;
    }
    if (reg::IsSetupRegister(offset)) {
        if (SetupBusyNow()) Fault(BoardFault::SetupWriteWhileBusy, offset, value);
        if (offset != reg::XY_ZOOM) setupChanged_ = true;
    }
    if (reg::IsHostApertureRegister(offset)) hostIdleAt_ = now_ + timing_.hostSettleTicks;
    regs_[offset / 4] = value;
}

uint32_t Board::Peek(uint32_t offset) const {
    uint32_t stored = regs_[(offset % kRegisterWindowBytes) / 4];
    switch (offset) {
        case reg::DRAW_BUSY: return (stored & ~1u) | (DrawBusyNow() ? 1u : 0u);
        case reg::SETUP_BUSY: return (stored & ~1u) | (SetupBusyNow() ? 1u : 0u);
        case reg::HOST_STATUS:
            return (stored & ~reg::kHostIdle) | (HostIdleNow() ? reg::kHostIdle : 0u);
        case reg::RETRACE_STATUS: return (stored & ~3u) | retraceBits_;
        default: return stored;
    }
}

void Board::Poke(uint32_t offset, uint32_t value) {
    regs_[(offset % kRegisterWindowBytes) / 4] = value;
    setupChanged_ = true;
    pollSteadyUntil_ = 0;
}

}  // namespace orvo::sim
