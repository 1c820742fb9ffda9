// The board model's timing, register file, protocol faults and poll budget,
// driven directly through its bus, with no driver involved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board_observers.h"
#include "sim/machine.h"
#include "sim/register_map.h"

namespace orvo::sim {
namespace {

// Reads a status register until (value & mask) == want, as the driver's waits do.
void Await(Board& board, uint32_t offset, uint32_t mask, uint32_t want) {
    while ((board.Read(offset) & mask) != want) {
    }
}

class BoardTest : public ::testing::Test {
protected:
    MachineConfig Config() {
        MachineConfig config;
        config.videoBytes = 64 * 1024;
        return config;
    }
    Machine machine{Config()};
    Board& board = machine.Orvo();

    void StartFill(uint32_t width, uint32_t height) {
        board.Write(reg::XY_SIZE, (width << 16) | height);
        board.Write(reg::COMMAND, 0x10C01);
        board.Write(reg::XY_DST, 0);
    }
    // Polls a status register until (value & mask) == want; returns the reads taken.
    int PollUntil(uint32_t offset, uint32_t mask, uint32_t want) {
        int reads = 1;
        while ((board.Read(offset) & mask) != want) ++reads;
        return reads;
    }
};

TEST_F(BoardTest, EngineStartRaisesBothBusyBitsAndSetupFallsFirst) {
    StartFill(64, 64);
    EXPECT_EQ(board.Peek(reg::DRAW_BUSY) & 1, 1u);
    EXPECT_EQ(board.Peek(reg::SETUP_BUSY) & 1, 1u);
    PollUntil(reg::SETUP_BUSY, 1, 0);
    EXPECT_EQ(board.Peek(reg::DRAW_BUSY) & 1, 1u) << "set-up frees before drawing ends";
    PollUntil(reg::DRAW_BUSY, 1, 0);
    EXPECT_FALSE(board.EngineBusy());
    EXPECT_TRUE(board.Faults().empty());
}

TEST_F(BoardTest, BusyTimeGrowsWithTheWork) {
    auto busyTicks = [&](uint32_t w, uint32_t h) {
        board.Drain();
        uint64_t start = board.Now();
        StartFill(w, h);
        PollUntil(reg::DRAW_BUSY, 1, 0);
        return board.Now() - start;
    };
    uint64_t small = busyTicks(8, 8);
    uint64_t large = busyTicks(128, 128);
    EXPECT_GT(large, small * 10);
}

// Neither the retraces an operation spans nor a hold scripted on another
// status register make a wait read on through them.
TEST_F(BoardTest, AWaitTakesAHandfulOfReadsHoweverLongTheOperation) {
    const int handful = static_cast<int>(BoardTiming{}.pollBeforeSkip) + 2;
    StartFill(256, 200);
    EXPECT_LE(PollUntil(reg::DRAW_BUSY, 1, 0), handful);

    StartFill(8192, 8192);  // about 50 frames
    board.HoldHostBusy(1000);
    uint64_t frames = board.FramesScanned();
    EXPECT_LE(PollUntil(reg::DRAW_BUSY, 1, 0), handful);
    EXPECT_GE(board.FramesScanned() - frames, 40u) << "the retraces on the way still happen";
    EXPECT_LE(PollUntil(reg::SETUP_BUSY, 1, 0), 1);
}

TEST_F(BoardTest, HostStatusDropsAfterApertureReconfigurationAndRises) {
    EXPECT_EQ(board.Peek(reg::HOST_STATUS) & reg::kHostIdle, reg::kHostIdle);
    board.Write(reg::HOST_CONFIG, 0x30);
    EXPECT_EQ(board.Read(reg::HOST_STATUS) & reg::kHostIdle, 0u);
    EXPECT_LE(PollUntil(reg::HOST_STATUS, reg::kHostIdle, reg::kHostIdle),
              static_cast<int>(BoardTiming{}.hostSettleTicks));
}

// A status read a few times in a row, as calls that never wait read it (a
// scene asking three times whether the display is in its blank), costs a
// bus cycle a read: the blank they are all inside is still there.
TEST_F(BoardTest, AFewEqualStatusReadsDoNotMoveTimeOn) {
    PollUntil(reg::RETRACE_STATUS, 1, 1);
    uint64_t began = board.Now();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(board.Read(reg::RETRACE_STATUS) & 3, 1u) << "read " << i;
    EXPECT_EQ(board.Now(), began + 6);
    StartFill(256, 200);
    uint64_t started = board.Now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(board.Read(reg::DRAW_BUSY) & 1, 1u);
    EXPECT_EQ(board.Now(), started + 3);
}

// Where a poll skips time, its next read lands on the tick at which a poll
// reading on without skipping first sees the change: the two traces differ
// only in how many equal reads each run of them holds. Each script waits as
// the driver does, through the engine's two busy bits, the host aperture's
// settle time and a whole retrace with the clear between its two halves.
TEST(BoardPolls, ASkippedPollSeesEachChangeAtTheTickReadingOnWould) {
    struct Read {
        RegisterAccess access;
        uint64_t tick;
        size_t count;  // equal reads folded into this one
    };
    struct Folded : BoardObserver {
        std::vector<Read> reads;
        void Access(const RegisterAccess& access, uint64_t tick) override {
            if (!reads.empty() && reads.back().access == access && !access.write) {
                ++reads.back().count;
            } else {
                reads.push_back({access, tick, 1});
            }
        }
    };
    using Script = void (*)(Board&);
    struct Case {
        const char* name;
        bool skips;  // the host aperture settles within fewer reads than a skip waits for
        Script script;
    };
    const Case cases[] = {
        {"engine", true, [](Board& b) {
             b.Write(reg::XY_SIZE, (256u << 16) | 200u);
             b.Write(reg::COMMAND, 0x10C01);
             b.Write(reg::XY_DST, 0);
             Await(b, reg::SETUP_BUSY, 1, 0);
             Await(b, reg::DRAW_BUSY, 1, 0);
         }},
        {"host aperture", false, [](Board& b) {
             b.Write(reg::HOST_CONFIG, 0x30);
             Await(b, reg::HOST_STATUS, reg::kHostIdle, reg::kHostIdle);
         }},
        {"retrace", true, [](Board& b) {
             Await(b, reg::RETRACE_STATUS, 1, 1);
             b.Write(reg::RETRACE_STATUS, b.Read(reg::RETRACE_STATUS) & ~3u);
             Await(b, reg::RETRACE_STATUS, 2, 2);
             b.Write(reg::RETRACE_STATUS, b.Read(reg::RETRACE_STATUS) & ~3u);
             Await(b, reg::RETRACE_STATUS, 1, 1);
         }},
        {"engine across a blank", true, [](Board& b) {
             Await(b, reg::RETRACE_STATUS, 1, 1);
             b.Idle(BoardTiming{}.blankLength - 2000);
             b.Write(reg::XY_SIZE, (1024u << 16) | 60u);
             b.Write(reg::COMMAND, 0x10C01);
             b.Write(reg::XY_DST, 0);
             Await(b, reg::DRAW_BUSY, 1, 0);
         }},
    };
    for (const auto& [name, skips, script] : cases) {
        SCOPED_TRACE(name);
        MachineConfig config;
        config.videoBytes = 1 << 20;
        config.timing.pollBudget = 1'000'000;
        Machine skipping(config);
        config.timing.pollBeforeSkip = ~uint64_t{0};
        Machine readingOn(config);
        Folded skipped, read;
        skipping.Orvo().Observe(&skipped);
        readingOn.Orvo().Observe(&read);
        script(skipping.Orvo());
        script(readingOn.Orvo());
        ASSERT_EQ(skipped.reads.size(), read.reads.size());
        bool fewer = false;
        for (size_t i = 0; i < read.reads.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(skipped.reads[i].access, read.reads[i].access);
            EXPECT_EQ(skipped.reads[i].tick, read.reads[i].tick);
            EXPECT_LE(skipped.reads[i].count, read.reads[i].count);
            fewer = fewer || skipped.reads[i].count < read.reads[i].count;
        }
        EXPECT_EQ(fewer, skips);
        EXPECT_EQ(skipping.Orvo().Now(), readingOn.Orvo().Now());
    }
}

TEST_F(BoardTest, RetraceBitsAreStickyUntilWrittenToZero) {
    PollUntil(reg::RETRACE_STATUS, 1, 1);
    EXPECT_EQ(board.Peek(reg::RETRACE_STATUS) & 3, 1u) << "retrace begun, not yet ended";
    PollUntil(reg::RETRACE_STATUS, 2, 2);
    EXPECT_EQ(board.Peek(reg::RETRACE_STATUS) & 3, 3u);
    board.Write(reg::RETRACE_STATUS, board.Read(reg::RETRACE_STATUS) & ~3u);
    EXPECT_EQ(board.Peek(reg::RETRACE_STATUS) & 3, 0u);
    // The next frame sets them again, one frame period later.
    uint64_t cleared = board.Now();
    PollUntil(reg::RETRACE_STATUS, 2, 2);
    EXPECT_LE(board.Now() - cleared, BoardTiming{}.framePeriod);
    EXPECT_EQ(board.FramesScanned(), 2u);
}

TEST_F(BoardTest, AClearRightAfterAWaitLosesNoRetraceEdge) {
    PollUntil(reg::RETRACE_STATUS, 2, 2);
    uint64_t ended = board.Now();
    // The clear's read repeats the wait's last value; it must not skip time.
    board.Write(reg::RETRACE_STATUS, board.Read(reg::RETRACE_STATUS) & ~3u);
    EXPECT_LT(board.Now() - ended, 10u);
    PollUntil(reg::RETRACE_STATUS, 1, 1);
    BoardTiming timing;
    EXPECT_EQ(board.Now() - ended, timing.framePeriod - timing.blankLength) << "the very next retrace";
}

TEST_F(BoardTest, ScanoutStartIsLatchedWhenARetraceEnds) {
    board.Write(reg::DISPLAY_START, 0x8000);
    EXPECT_EQ(board.ScanoutStart(), 0u);
    PollUntil(reg::RETRACE_STATUS, 2, 2);
    EXPECT_EQ(board.ScanoutStart(), 0x8000u);
}

TEST_F(BoardTest, RegistersHoldWhatWasLastWritten) {
    for (uint32_t offset : std::initializer_list<uint32_t>{reg::SRC_ORIGIN, reg::DST_PITCH, reg::MODE_CONTROL, reg::HOST_MASK,
                            reg::CLIP_BOTTOM_RIGHT, reg::XY_ZOOM, 0x1234u & ~3u}) {
        board.Write(offset, 0xA5000000 | offset);
        EXPECT_EQ(board.Read(offset), 0xA5000000 | offset) << "offset 0x" << std::hex << offset;
    }
}

TEST_F(BoardTest, ProtocolFaultsAreReported) {
    StartFill(64, 64);
    board.Write(reg::SRC_ORIGIN, 1);  // set-up write while SETUP_BUSY
    board.Write(reg::XY_DST, 0);      // start while DRAW_BUSY
    board.Write(reg::DRAW_BUSY, 0);   // read-only
    machine.WriteRegister(machine.RegisterBase() + 0x10000, 5);  // outside the window
    EXPECT_EQ(machine.ReadRegister(machine.RegisterBase() + 2), 0xFFFFFFFFu);  // unaligned
    std::vector<BoardFault::Kind> kinds;
    for (const BoardFault& f : board.Faults()) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, (std::vector<BoardFault::Kind>{
                         BoardFault::SetupWriteWhileBusy, BoardFault::StartWhileDrawing,
                         BoardFault::ReadOnlyWrite, BoardFault::BadAccess, BoardFault::BadAccess}));
    EXPECT_NE(Describe(board.Faults()[0]).find("SRC_ORIGIN"), std::string::npos);

    // A bad access says what was bad about it: where, how aligned, how wide.
    board.RecordBadAccess(reg::COMMAND, 0, 2);
    board.RecordBadAccess(reg::COMMAND, 0, 8);
    const std::vector<std::string> said = {Describe(board.Faults()[3]), Describe(board.Faults()[4]),
                                           Describe(board.Faults()[5]), Describe(board.Faults()[6])};
    EXPECT_EQ(said[0].rfind("access outside the register window: register 0x10000 = 0x5", 0), 0u) << said[0];
    EXPECT_EQ(said[1].rfind("misaligned register access: register 0x2 = 0x0", 0), 0u) << said[1];
    EXPECT_EQ(said[2].rfind("2-byte register access (the board takes 32-bit ones only): COMMAND", 0), 0u) << said[2];
    EXPECT_EQ(said[3].rfind("8-byte register access", 0), 0u) << said[3];
}

TEST_F(BoardTest, ScriptedHoldsLastForTheGivenNumberOfReads) {
    board.HoldSetupBusy(3);
    EXPECT_EQ(PollUntil(reg::SETUP_BUSY, 1, 0), 4);
    board.HoldHostBusy(2);
    EXPECT_EQ(PollUntil(reg::HOST_STATUS, reg::kHostIdle, reg::kHostIdle), 3);
    board.Poke(reg::DRAW_BUSY, 0xFFFFFFFE);
    EXPECT_EQ(board.Read(reg::DRAW_BUSY), 0xFFFFFFFEu) << "other bits never mean busy";
}

TEST_F(BoardTest, AnEndlessPollEndsInABoardHang) {
    MachineConfig config = Config();
    config.timing.pollBudget = 1000;
    Machine stuck(config);
    stuck.Orvo().HoldDrawBusy(1u << 30);
    try {
        while (stuck.Orvo().Read(reg::DRAW_BUSY) & 1) {
        }
        FAIL() << "the poll should not end";
    } catch (const BoardHang& hang) {
        EXPECT_NE(std::string(hang.what()).find("DRAW_BUSY"), std::string::npos) << hang.what();
    }
    // The board is usable afterwards: the next poll gets a fresh budget.
    stuck.Orvo().HoldDrawBusy(10);
    int reads = 1;
    while (stuck.Orvo().Read(reg::DRAW_BUSY) & 1) ++reads;
    EXPECT_EQ(reads, 11);
}

TEST_F(BoardTest, TraceRecordsEveryAccessInOrder) {
    board.EnableTrace(true);
    board.Write(reg::FORE_COLOR, 7);
    board.Read(reg::FORE_COLOR);
    EXPECT_EQ(board.Trace(), (std::vector<RegisterAccess>{{reg::FORE_COLOR, 7, true},
                                                          {reg::FORE_COLOR, 7, false}}));
}

// What a timeline built on the bus sees: every access, in order, with the
// tick the board was at when it happened, the same accesses the board's own
// trace records; detached, it sees nothing more.
TEST_F(BoardTest, AnObserverSeesEveryAccessAtTheTickItHappens) {
    struct Seen {
        RegisterAccess access;
        uint64_t tick;
        uint64_t now;
    };
    struct Timeline : BoardObserver {
        const Board* board = nullptr;
        std::vector<Seen> seen;
        void Access(const RegisterAccess& access, uint64_t tick) override { seen.push_back({access, tick, board->Now()}); }
    };
    auto traffic = [](Board& b) {
        b.Write(reg::FORE_COLOR, 7);
        b.Write(reg::XY_SIZE, (64 << 16) | 64);
        b.Write(reg::COMMAND, 0x10C01);
        b.Write(reg::XY_DST, 0);
        while (b.Read(reg::DRAW_BUSY) & 1) {
        }
        b.Read(reg::FORE_COLOR);
    };
    Timeline timeline;
    timeline.board = &board;
    board.Observe(&timeline);
    EXPECT_EQ(board.Observer(), &timeline);
    traffic(board);

    Machine traced(Config());
    traced.Orvo().EnableTrace(true);
    traffic(traced.Orvo());
    ASSERT_EQ(timeline.seen.size(), traced.Orvo().Trace().size());
    for (size_t i = 0; i < timeline.seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(timeline.seen[i].access, traced.Orvo().Trace()[i]);
        EXPECT_EQ(timeline.seen[i].tick, timeline.seen[i].now);
        if (i > 0) {
            EXPECT_GT(timeline.seen[i].tick, timeline.seen[i - 1].tick);
        }
    }
    EXPECT_EQ(timeline.seen.back().tick, board.Now());
    EXPECT_TRUE(board.Trace().empty());

    board.Observe(nullptr);
    board.Read(reg::FORE_COLOR);
    EXPECT_EQ(timeline.seen.size(), traced.Orvo().Trace().size());
}

// The board's events as an observer sees them, one line each with its tick.
class EventLog : public BoardObserver {
public:
    void Access(const RegisterAccess&, uint64_t) override { ++accesses; }
    void EngineStarted(const EngineOp& op, uint64_t tick, uint64_t finishes) override {
        Note("engine starts at " + std::to_string(op.xyDst) + " until " + std::to_string(finishes), tick);
    }
    void EngineFinished(uint64_t tick) override { Note("engine finishes", tick); }
    void RetraceBegan(uint64_t tick) override { Note("blank begins", tick); }
    void RetraceEnded(uint64_t tick) override { Note("blank ends", tick); }
    void DisplayStartTaken(uint32_t start, uint64_t tick) override {
        Note("display start " + std::to_string(start), tick);
    }
    void Note(const std::string& what, uint64_t tick) { events.push_back(what + " @" + std::to_string(tick)); }
    uint64_t accesses = 0;
    std::vector<std::string> events;
};

TEST_F(BoardTest, AnObserverSeesEveryEventAtItsTick) {
    BoardTiming timing;
    EventLog log;
    board.Observe(&log);
    board.Write(reg::XY_SIZE, (64 << 16) | 1);  // 64 pixels: 16 + 8 ticks of drawing
    board.Write(reg::COMMAND, 0x10C01);
    board.Write(reg::XY_DST, 5);                // tick 3
    board.Write(reg::DISPLAY_START, 0x8000);
    board.Idle(timing.framePeriod);             // one whole frame: a blank begins and ends
    board.Write(reg::DISPLAY_START, 0x8000);    // the same start again: nothing new is taken
    board.Idle(timing.framePeriod);
    uint64_t blank = timing.framePeriod - timing.blankLength;
    EXPECT_EQ(log.events, (std::vector<std::string>{
                              "engine starts at 5 until 27 @3",
                              "engine finishes @27",
                              "blank begins @" + std::to_string(blank),
                              "blank ends @" + std::to_string(timing.framePeriod),
                              "display start 32768 @" + std::to_string(timing.framePeriod),
                              "blank begins @" + std::to_string(timing.framePeriod + blank),
                              "blank ends @" + std::to_string(2 * timing.framePeriod),
                          }));
    EXPECT_EQ(log.accesses, 5u);
}

TEST_F(BoardTest, AnOperationCutShortFinishesAtTheStartThatCutIt) {
    EventLog log;
    board.Observe(&log);
    StartFill(64, 64);
    board.Write(reg::XY_DST, 9);  // while drawing: a protocol fault
    ASSERT_EQ(board.Faults().size(), 1u);
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events[1], "engine finishes @4");
    EXPECT_EQ(log.events[2].rfind("engine starts at 9 until ", 0), 0u) << log.events[2];
    EXPECT_EQ(board.EngineOperations(), 2u);
}

TEST_F(BoardTest, ObserversSeeTheSameEventsSideBySide) {
    EventLog first, second;
    BoardObservers both;
    both.Add(&first);
    both.Add(&second);
    board.Observe(&both);
    StartFill(8, 8);
    board.Idle(BoardTiming{}.framePeriod);
    EXPECT_EQ(first.events, second.events);
    EXPECT_EQ(first.accesses, 3u);
    EXPECT_EQ(second.accesses, 3u);
    EXPECT_EQ(first.events.size(), 4u);  // the fill's start and finish, a blank's beginning and end
}

TEST_F(BoardTest, TimeDependsOnlyOnBusTraffic) {
    auto run = [this](Machine& m) {
        Board& b = m.Orvo();
        b.Write(reg::XY_SIZE, (100 << 16) | 100);
        b.Write(reg::XY_DST, 0);
        while (b.Read(reg::DRAW_BUSY) & 1) {
        }
        while (!(b.Read(reg::RETRACE_STATUS) & 2)) {
        }
        return b.Now();
    };
    Machine a(Config()), b(Config());
    EXPECT_EQ(run(a), run(b));
}

}  // namespace
}  // namespace orvo::sim
