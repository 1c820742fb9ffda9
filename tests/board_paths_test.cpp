// The board's quick paths held to the whole way: seeded random bus traffic
// (stretch-like engine starts that change only XY_DST and XY_ZOOM for runs
// of starts, set-up writes and pokes between them, polls, holds, the host
// aperture, retrace clears, pixel sizes) run on an unobserved board, which
// takes the inline reads and keeps the decoded set-up between starts, and
// on an observed one, whose every access goes the whole way. Both must read
// the same values at the same ticks, and draw what the engine's general way
// draws from each start's registers decoded afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sim/machine.h"
#include "sim/register_map.h"

namespace orvo::sim {
namespace {

constexpr uint32_t kVideoBytes = 64 * 1024;

struct Step {
    enum Kind { Write, Poke, Poll, Reads, Hold, Mode, Idle, Freeze, RetraceBits } kind;
    uint32_t offset;
    uint32_t value;
};

// The set-up registers the engine takes in at a start, XY_DST and XY_ZOOM aside.
constexpr uint32_t kKeptSetup[] = {
    reg::COMMAND,    reg::MODE_CONTROL, reg::SRC_ORIGIN,    reg::DST_ORIGIN,        reg::KEY_ORIGIN,
    reg::KEY_COLOR,  reg::KEY_CONTROL,  reg::SRC_PITCH,     reg::DST_PITCH,         reg::FORE_COLOR,
    reg::CLIP_TOP_LEFT, reg::CLIP_BOTTOM_RIGHT, reg::XY_SRC, reg::XY_SIZE,          reg::XY_DIR,
};
constexpr uint32_t kStatus[] = {reg::DRAW_BUSY, reg::SETUP_BUSY, reg::HOST_STATUS, reg::RETRACE_STATUS};

class Script {
public:
    explicit Script(uint32_t seed) : rng_(seed) {}

    std::vector<Step> Make(int stretches) {
        std::vector<Step> steps;
        for (int s = 0; s < stretches; ++s) {
            // A stretch's set-up, then its starts, one per source row.
            steps.push_back({Step::Write, reg::COMMAND, OneIn(12) ? 0x00400C01u ^ (1u << Pick(0, 23)) : 0x00400C01u});
            if (OneIn(12)) steps.push_back({Step::Write, reg::MODE_CONTROL, OneIn(2) ? 0x8u : 0x00200800u});
            steps.push_back({Step::Write, reg::XY_DIR, OneIn(12) ? Pick(1, 3) : 0});
            steps.push_back({Step::Write, reg::XY_SIZE, Pick(1, 200) << 16 | 1});
            // Mostly the destination rows in the lower part of video memory
            // and a scratch line in the upper, now and then anywhere.
            steps.push_back({Step::Write, reg::SRC_ORIGIN, OneIn(12) ? Origin() : kVideoBytes - 8192 + Pick(0, 2048)});
            steps.push_back({Step::Write, reg::DST_ORIGIN, OneIn(12) ? Origin() : Pick(0, 4096)});
            uint32_t pitch = OneIn(12) ? 0u - Pick(1, 512) : Pick(256, 768);
            steps.push_back({Step::Write, reg::SRC_PITCH, pitch});
            steps.push_back({Step::Write, reg::DST_PITCH, pitch});
            steps.push_back({Step::Write, reg::XY_SRC, Pick(0, 8) << 16 | Pick(0, OneIn(6) ? 40 : 3)});
            steps.push_back({Step::Write, reg::CLIP_TOP_LEFT, Pick(0, 8) << 16 | Pick(0, 4)});
            steps.push_back({Step::Write, reg::CLIP_BOTTOM_RIGHT, Pick(100, 300) << 16 | Pick(40, 60)});
            uint32_t dstX = Pick(0, 30), row = Pick(0, 10);
            for (int starts = static_cast<int>(Pick(1, 12)); starts > 0; --starts) {
                steps.push_back({Step::Poll, reg::DRAW_BUSY, 0});
                if (OneIn(2)) steps.push_back({Step::Reads, reg::HOST_STATUS, Pick(1, 3)});
                uint32_t zoom = OneIn(10) ? Pick(0, 0x1FFFF) : 0x10000 | Pick(1, 4);
                if (OneIn(2)) steps.push_back({Step::Write, reg::XY_ZOOM, zoom});
                Between(&steps);
                steps.push_back({Step::Write, reg::XY_DST, dstX << 16 | row});
                row += zoom & 0xF;
            }
        }
        return steps;
    }

private:
    // Now and then something else between two starts: whatever it is, the
    // next start must draw what its registers say.
    void Between(std::vector<Step>* steps) {
        switch (Pick(0, 24)) {
            case 0: steps->push_back({Step::Write, kKeptSetup[Pick(0, 14)], Value()}); break;
            case 1: steps->push_back({Step::Poke, kKeptSetup[Pick(0, 14)], Value()}); break;
            case 2: steps->push_back({Step::Poke, kStatus[Pick(0, 3)], Pick(0, 1) == 0 ? 0 : 0xFFFFFFFF}); break;
            case 3: steps->push_back({Step::Hold, kStatus[Pick(0, 2)], Pick(1, 40)}); break;
            case 4: steps->push_back({Step::Mode, 0, 8u << Pick(0, 2)}); break;
            case 5: steps->push_back({Step::Idle, kStatus[Pick(0, 3)], Pick(0, 3) == 0 ? Pick(0, 200'000) : Pick(0, 40)}); break;
            case 6: steps->push_back({Step::Write, reg::HOST_CONFIG, Pick(0, 0xFF)}); break;
            case 7: steps->push_back({Step::Poll, reg::HOST_STATUS, 0}); break;
            case 8: steps->push_back({Step::Poll, reg::RETRACE_STATUS, 0}); break;
            case 9: steps->push_back({Step::Write, reg::RETRACE_STATUS, Pick(0, 3)}); break;
            case 10: steps->push_back({Step::Freeze, reg::RETRACE_STATUS, Pick(0, 1)}); break;
            case 11: steps->push_back({Step::RetraceBits, reg::RETRACE_STATUS, Pick(0, 3)}); break;
            case 12: steps->push_back({Step::Reads, kStatus[Pick(0, 3)], Pick(1, 40)}); break;
            case 13: steps->push_back({Step::Poll, reg::SETUP_BUSY, 0}); break;
            default: break;
        }
    }
    uint32_t Value() {
        switch (Pick(0, 3)) {
            case 0: return Pick(0, 0xFFFFFFFF);
            case 1: return Pick(0, 300) << 16 | Pick(0, 70);
            default: return Origin();
        }
    }
    uint32_t Origin() { return OneIn(6) ? kVideoBytes - Pick(0, 8192) : Pick(0, kVideoBytes / 2); }
    uint32_t Pick(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(rng_); }
    bool OneIn(uint32_t n) { return Pick(1, n) == 1; }
    std::mt19937 rng_;
};

// Every read's value and tick, every engine start's registers as the board
// took them in.
struct Played {
    std::vector<uint64_t> reads;
    std::vector<EngineOp> starts;
    std::vector<uint8_t> video;
    uint64_t now;
    size_t faults;
};

struct StartLog : BoardObserver {
    std::vector<EngineOp> starts;
    void Access(const RegisterAccess&, uint64_t) override {}
    void EngineStarted(const EngineOp& op, uint64_t, uint64_t) override { starts.push_back(op); }
};

Played Play(const std::vector<Step>& steps, bool observed) {
    MachineConfig config;
    config.videoBytes = kVideoBytes;
    Machine machine(config);
    Board& board = machine.Orvo();
    StartLog log;
    if (observed) board.Observe(&log);
    Played run;
    auto read = [&](uint32_t offset) {
        uint32_t value = board.Read(offset);
        run.reads.push_back(uint64_t{value} << 32 ^ board.Now());
        return value;
    };
    for (const Step& step : steps) {
        // What changes the board without a bus access comes in the middle
        // of a run of equal status reads.
        bool aside = step.kind != Step::Write && step.kind != Step::Poll && step.kind != Step::Reads &&
                     reg::IsStatusRegister(step.offset);
        if (aside) {
            for (int i = 0; i < 3; ++i) read(step.offset);
        }
        switch (step.kind) {
            case Step::Write: board.Write(step.offset, step.value); break;
            case Step::Poke: board.Poke(step.offset, step.value); break;
            case Step::Poll: {  // until the value changes, as a wait does, or 64 reads
                uint32_t first = read(step.offset);
                for (int i = 0; i < 64 && read(step.offset) == first; ++i) {
                }
                break;
            }
            case Step::Reads:
                for (uint32_t i = 0; i < step.value; ++i) read(step.offset);
                break;
            case Step::Hold:
                if (step.offset == reg::DRAW_BUSY) board.HoldDrawBusy(step.value);
                if (step.offset == reg::SETUP_BUSY) board.HoldSetupBusy(step.value);
                if (step.offset == reg::HOST_STATUS) board.HoldHostBusy(step.value);
                break;
            case Step::Mode: board.SetDisplayMode({640, 480, step.value, 640 * step.value / 8}); break;
            case Step::Idle: board.Idle(step.value); break;
            case Step::Freeze: board.FreezeRetrace(step.value != 0); break;
            case Step::RetraceBits: board.SetRetraceStatus(step.value); break;
        }
        if (aside) {
            for (int i = 0; i < 20; ++i) read(step.offset);
        }
    }
    board.Drain();
    const uint8_t* bytes = machine.Memory().Host(machine.VideoBase());
    run.video.assign(bytes, bytes + kVideoBytes);
    run.starts = log.starts;
    run.now = board.Now();
    run.faults = board.Faults().size();
    return run;
}

std::vector<uint32_t> Words(const EngineOp& op) {
    std::vector<uint32_t> words(sizeof op / 4);
    std::memcpy(words.data(), &op, sizeof op);
    return words;
}

TEST(BoardPaths, KeptSetUpAndInlineReadsMatchTheWholeWay) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::vector<Step> steps = Script(seed).Make(150);
        Played quick = Play(steps, false);
        Played whole = Play(steps, true);
        EXPECT_EQ(quick.reads, whole.reads) << "read values or ticks differ";
        EXPECT_EQ(quick.now, whole.now);
        EXPECT_EQ(quick.faults, whole.faults);
        ASSERT_EQ(quick.video, whole.video);

        // Each start as its registers stood, decoded afresh: the registers
        // are followed through the script's writes and pokes.
        std::vector<uint32_t> regs(kRegisterWindowBytes / 4, 0);
        VideoMemory video{nullptr, kVideoBytes, 8};
        std::vector<uint8_t> memory(kVideoBytes, 0);
        size_t start = 0;
        int shortcuts = 0;
        for (const Step& step : steps) {
            if (step.kind == Step::Write || step.kind == Step::Poke) regs[step.offset / 4] = step.value;
            if (step.kind == Step::Mode) video.bpp = step.value;
            if (step.kind != Step::Write || step.offset != reg::XY_DST) continue;
            auto r = [&](uint32_t offset) { return regs[offset / 4]; };
            EngineOp op{r(reg::COMMAND),     r(reg::MODE_CONTROL),  r(reg::SRC_ORIGIN),
                        r(reg::DST_ORIGIN),  r(reg::KEY_ORIGIN),    r(reg::KEY_COLOR),
                        r(reg::KEY_CONTROL), r(reg::SRC_PITCH),     r(reg::DST_PITCH),
                        r(reg::FORE_COLOR),  r(reg::CLIP_TOP_LEFT), r(reg::CLIP_BOTTOM_RIGHT),
                        r(reg::XY_SRC),      r(reg::XY_DST),        r(reg::XY_SIZE),
                        r(reg::XY_DIR),      r(reg::XY_ZOOM)};
            ASSERT_LT(start, whole.starts.size());
            ASSERT_EQ(Words(whole.starts[start]), Words(op)) << "start " << start;
            ++start;
            std::vector<uint8_t> scratch = memory;
            video.bytes = scratch.data();
            if (ExecuteStretchLineCopy(op, video)) ++shortcuts;
            video.bytes = memory.data();
            ExecuteGeneralEngineOp(op, video);
        }
        EXPECT_EQ(start, whole.starts.size());
        EXPECT_EQ(quick.video, memory) << "the board drew otherwise than the general way";
        // Both ways of drawing are exercised: the script's edges (clips,
        // memory's ends, overlaps, other commands) keep most starts off the
        // shortcut.
        EXPECT_GT(shortcuts, static_cast<int>(start) / 20) << shortcuts << " of " << start;
        EXPECT_LT(shortcuts, static_cast<int>(start) / 2) << shortcuts << " of " << start;
    }
}

}  // namespace
}  // namespace orvo::sim
