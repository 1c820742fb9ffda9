// The simulated Orvo board: its register file, the engine's busy behaviour,
// the host aperture's settle time, the retrace status and the display start.
//
// Time is a count of bus cycles ("ticks") that advances with every register
// access, never with the wall clock, so every run is repeatable. A run of
// equal reads of one status register longer than any call makes without
// waiting (a poll: the driver's wait loops) moves time on before its next
// read, to the tick at which reading on would first have seen the board's
// next event, so a wait costs a handful of reads and its trace differs from
// reading on only in how many equal reads it holds. A status read once or
// twice by a call that does not wait costs one bus cycle a read. A poll that
// goes on past the budget throws BoardHang: the driver's waits have no
// time-out, the simulation ends a stuck test instead. The skip happens only
// when the poll goes on reading, never before a read-modify-write of the
// status, so no retrace edge is lost between a wait and its clear.
//
// Read and Write are inline for the accesses that make up nearly all the
// traffic: a storage register between events with nobody observing, and a
// poll's equal reads while nothing the polled register shows can change
// (worked out once, at a read that goes the whole way). Everything else goes
// out of line, and each access comes out exactly as the whole way has it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/engine.h"
#include "sim/palette.h"
#include "sim/register_map.h"

namespace orvo::sim {

struct BoardTiming {
    uint64_t framePeriod = 166'667;  // ticks per frame (a tick is one bus cycle)
    uint64_t blankLength = 8'333;    // ticks of vertical blank at the end of a frame
    uint64_t pixelsPerTick = 8;      // engine throughput
    uint64_t engineStartTicks = 16;  // fixed cost of every engine operation
    uint64_t hostSettleTicks = 6;    // host aperture busy after reconfiguration
    uint64_t pollBudget = 100'000;   // unchanged status reads before BoardHang
    // Equal status reads in a row after which time skips: more than any
    // call that does not wait makes, however many such calls come in a row
    // in a scene that asks again and again.
    uint64_t pollBeforeSkip = 16;
};

// A protocol fault the board can see.
struct BoardFault {
    enum Kind {
        SetupWriteWhileBusy,  // a set-up register written while SETUP_BUSY is set
        StartWhileDrawing,    // XY_DST written while DRAW_BUSY is set
        ReadOnlyWrite,        // a status register written
        BadAccess,            // outside the register window, misaligned or not of 32 bits
    };
    Kind kind;
    uint32_t offset;
    uint32_t value;
    uint64_t time;
    uint32_t width = 4;  // bytes of the access
};
std::string Describe(const BoardFault& fault);

struct RegisterAccess {
    uint32_t offset;
    uint32_t value;
    bool write;
    bool operator==(const RegisterAccess&) const = default;
};

// "0x1F": a register value as faults and reports write it.
std::string Hex(uint32_t value);

// "W XY_DST = 0x00030005", as the trace is written for people.
std::string Describe(const RegisterAccess& access);

// Sees every register access as the bus carries it, at the tick it happens,
// and the board's own events: the engine taking an operation in and
// finishing it (its pixels are in video memory by then; an operation cut
// short by a start while drawing finishes at that start), a vertical blank
// beginning and ending, and a new display start taking effect as a blank
// ends. The board calls none of these when nobody observes.
class BoardObserver {
public:
    virtual ~BoardObserver() = default;
    virtual void Access(const RegisterAccess& access, uint64_t tick) = 0;
    // finishes: the tick the operation's busy time ends, unless cut short.
    virtual void EngineStarted(const EngineOp&, uint64_t /*tick*/, uint64_t /*finishes*/) {}
    virtual void EngineFinished(uint64_t /*tick*/) {}
    virtual void RetraceBegan(uint64_t /*tick*/) {}
    virtual void RetraceEnded(uint64_t /*tick*/) {}
    virtual void DisplayStartTaken(uint32_t /*start*/, uint64_t /*tick*/) {}
};

// The register trace: every access in order.
class RegisterTrace : public BoardObserver {
public:
    void Access(const RegisterAccess& access, uint64_t) override { accesses_.push_back(access); }
    const std::vector<RegisterAccess>& Accesses() const { return accesses_; }
    void Clear() { accesses_.clear(); }

private:
    std::vector<RegisterAccess> accesses_;
};

class BoardHang : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Board {
public:
    Board(VideoMemory video, BoardTiming timing = {});

    // Bus access by offset from the register base (inside the window and
    // 32-bit aligned: Machine checks the address).
    uint32_t Read(uint32_t offset) {
        if (offset == lastReadOffset_ && now_ + 1 < pollSteadyUntil_) {
            ++now_;
            ++reads_;
            ++pollRepeats_;
            return lastReadValue_;
        }
        if (observer_ == nullptr && !reg::IsStatusRegister(offset) && now_ + 1 < nextEventAt_) {
            ++now_;
            ++reads_;
            lastReadOffset_ = kNoStatusRead;
            return regs_[offset / 4];
        }
        return ReadTheWholeWay(offset);
    }
    void Write(uint32_t offset, uint32_t value) {
        if (observer_ == nullptr && now_ + 1 < nextEventAt_) {
            ++now_;
            ++writes_;
            lastReadOffset_ = kNoStatusRead;
            Store(offset, value);
            return;
        }
        WriteTheWholeWay(offset, value);
    }

    // The display driver's mode setting: pixel size and the display's shape.
    struct DisplayMode {
        uint32_t width = 640;
        uint32_t height = 480;
        uint32_t bpp = 8;
        uint32_t pitch = 640;
    };
    void SetDisplayMode(const DisplayMode& mode);
    const DisplayMode& Mode() const { return mode_; }
    // The colour table 8-bit pixels are shown through, as the display
    // driver programmed it.
    const Palette& DacPalette() const { return palette_; }
    void SetPaletteEntry(uint8_t index, Rgb8 colour) { palette_[index] = colour; }
    void ResetPalette() { palette_ = DefaultPalette(); }
    // Byte offset in video memory of the frame being scanned out.
    uint32_t ScanoutStart() const { return scanoutStart_; }
    uint64_t FramesScanned() const { return frames_; }

    uint64_t Now() const { return now_; }
    // Lets time pass without bus traffic (as if the processor were busy elsewhere).
    void Idle(uint64_t ticks);
    // Finishes whatever the engine is drawing, as if the processor had waited.
    void Drain();

    // --- Inspection and scripting for tests (no bus cycle, no time) ---
    uint32_t Peek(uint32_t offset) const;
    void Poke(uint32_t offset, uint32_t value);
    void HoldDrawBusy(uint32_t reads) {
        holdDrawReads_ = reads;
        pollSteadyUntil_ = 0;
    }
    void HoldSetupBusy(uint32_t reads) {
        holdSetupReads_ = reads;
        pollSteadyUntil_ = 0;
    }
    void HoldHostBusy(uint32_t reads) {
        holdHostReads_ = reads;
        pollSteadyUntil_ = 0;
    }
    // Stops or restarts the retrace generator; stopped, the status bits change
    // only by SetRetraceStatus and the driver's clears.
    void FreezeRetrace(bool frozen);
    void SetRetraceStatus(uint32_t bits) {
        retraceBits_ = bits & 3;
        pollSteadyUntil_ = 0;
    }
    uint32_t RetraceStatus() const { return retraceBits_; }
    bool EngineBusy() const { return drawing_; }
    // A display start written that the scan-out takes only at the end of
    // the next vertical blank.
    bool DisplayStartPending() const { return regs_[reg::DISPLAY_START / 4] != scanoutStart_; }
    const BoardTiming& Timing() const { return timing_; }
    uint64_t EngineOperations() const { return engineOps_; }
    uint64_t RegisterReads() const { return reads_; }
    uint64_t RegisterWrites() const { return writes_; }

    // The first faults, in order, and how many there were in all: a driver
    // can make one at every access, so only the first kKeptFaults are kept
    // (and the last, for a caller checking the access it just made).
    static constexpr size_t kKeptFaults = 16;
    const std::vector<BoardFault>& Faults() const { return faults_; }
    uint64_t FaultCount() const { return faultCount_; }
    const BoardFault& LastFault() const { return lastFault_; }
    void RecordBadAccess(uint32_t offset, uint32_t value, uint32_t width = 4);

    // One observer of the bus at a time, or null: with none, an access costs
    // the board nothing beyond its own bookkeeping.
    void Observe(BoardObserver* observer) {
        observer_ = observer;
        pollSteadyUntil_ = 0;
    }
    BoardObserver* Observer() const { return observer_; }

    // The board's own register trace, observing until switched off.
    void EnableTrace(bool on) { Observe(on ? &trace_ : nullptr); }
    const std::vector<RegisterAccess>& Trace() const { return trace_.Accesses(); }
    void ClearTrace() { trace_.Clear(); }

private:
    // lastReadOffset_ when the last access was no status read (no register
    // is read at an unaligned offset).
    static constexpr uint32_t kNoStatusRead = 1;

    [[gnu::noinline]] uint32_t ReadTheWholeWay(uint32_t offset);
    [[gnu::noinline]] void WriteTheWholeWay(uint32_t offset, uint32_t value);
    // What a write does to the board, once its bus cycle has passed.
    void Store(uint32_t offset, uint32_t value);
    bool SetupBusyNow() const;
    bool DrawBusyNow() const;
    bool HostIdleNow() const;
    uint32_t StatusValue(uint32_t offset);
    // One bus cycle: nothing but a count until the next event is due.
    void Tick() {
        if (now_ + 1 < nextEventAt_) {
            ++now_;
        } else {
            AdvanceTo(now_ + 1);
        }
    }
    void AdvanceTo(uint64_t time);
    uint64_t NextChangeOf(uint32_t offset) const;
    uint64_t NextRetraceEvent(bool* begins) const;
    void StartEngine();
    void FinishEngine();
    void Fault(BoardFault::Kind kind, uint32_t offset, uint32_t value, uint32_t width = 4);
    bool SkipDue(uint32_t offset) const;
    void NotePoll(uint32_t offset, uint32_t value, uint64_t steadyUntil);
    // Kept out of the polling path, which runs on every status read.
    [[noreturn, gnu::cold, gnu::noinline]] void Hang(uint32_t offset, uint32_t value);
    // Reads of a poll past pollBeforeSkip; out of line, so that the other
    // reads keep few registers.
    [[gnu::noinline]] void SkipToNextChange(uint32_t offset);
    // The observer's events, out of the paths that run unobserved.
    [[gnu::cold, gnu::noinline]] void TellAccess(const RegisterAccess& access);
    [[gnu::cold, gnu::noinline]] void TellEngine(bool started);
    [[gnu::cold, gnu::noinline]] void TellRetrace(bool begins, uint32_t previousStart);

    VideoMemory video_;
    BoardTiming timing_;
    DisplayMode mode_;
    Palette palette_ = DefaultPalette();
    std::vector<uint32_t> regs_;

    uint64_t now_ = 0;
    // No event of the engine or the retrace falls before this time: it is
    // lowered whenever one may come sooner, and worked out again once reached.
    uint64_t nextEventAt_ = 0;
    bool drawing_ = false;
    uint64_t setupEnd_ = 0;
    uint64_t drawEnd_ = 0;
    EngineOp pending_{};
    // A stretch's starts after the first change only XY_DST and XY_ZOOM:
    // while no other register the engine takes in is written (or poked, or
    // the pixel size set), a start takes those two into pending_ and keeps
    // the rest, with stretch_, the shortcut's decoding of it.
    bool setupChanged_ = true;
    StretchLineSetup stretch_{};
    uint64_t hostIdleAt_ = 0;

    bool retraceFrozen_ = false;
    uint64_t retraceOrigin_ = 0;  // time at which the current frame count started
    // The next retrace event as last worked out, good for any time in
    // [retraceCacheFrom_, retraceCacheAt_): it saves a division per access.
    mutable uint64_t retraceCacheFrom_ = 0;
    mutable uint64_t retraceCacheAt_ = 0;
    mutable bool retraceCacheBegins_ = false;
    uint32_t retraceBits_ = 0;
    uint32_t scanoutStart_ = 0;
    uint64_t frames_ = 0;

    uint32_t holdDrawReads_ = 0;
    uint32_t holdSetupReads_ = 0;
    uint32_t holdHostReads_ = 0;

    // Poll detection: the last access, when it was a status read, else
    // kNoStatusRead.
    uint32_t lastReadOffset_ = kNoStatusRead;
    uint32_t lastReadValue_ = 0;
    uint64_t pollRepeats_ = 0;  // equal reads in a row after the first
    // Another read of lastReadOffset_ before this tick reads lastReadValue_
    // again, with no event due, no skip and no hang: it is only counted.
    // Zeroed by whatever changes a status other than by time.
    uint64_t pollSteadyUntil_ = 0;
    // Repeats below both pollBeforeSkip (a read from which on skips) and
    // pollBudget (at which the poll hangs) can be only counted.
    uint64_t pollCountedRepeats_ = 0;

    uint64_t engineOps_ = 0;
    uint64_t reads_ = 0;
    uint64_t writes_ = 0;
    std::vector<BoardFault> faults_;
    uint64_t faultCount_ = 0;
    BoardFault lastFault_{};
    BoardObserver* observer_ = nullptr;
    RegisterTrace trace_;
};

}  // namespace orvo::sim
