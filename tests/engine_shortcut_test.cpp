// The engine's shortcut for a stretch's per-row starts, held to the general
// way of drawing: seeded random operations, most of them near the shortcut's
// edges (clips cutting the rows, rows running out of video memory, a source
// row among the destination rows, other commands and directions), each run
// both ways on the same random memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/engine.h"

namespace orvo::sim {
namespace {

constexpr uint32_t kVideoBytes = 16 * 1024;

class Operations {
public:
    explicit Operations(uint32_t seed) : rng_(seed) {}

    EngineOp Next() {
        EngineOp op{};
        op.command = 0x400C01;  // the stretch's own start
        if (OneIn(6)) op.command ^= Bit(Pick(0, 23));
        if (OneIn(8)) op.modeControl = OneIn(2) ? 0x8 : 0x00200800;  // a keyed draw, a key load
        op.xyDir = OneIn(6) ? Pick(1, 3) : 0;
        op.xyZoom = (OneIn(10) ? 0 : 0x10000) | Pick(0, 15);
        op.xySize = Pack(OneIn(20) ? Pick(0, 0xFFFF) : Pick(0, 200), Pick(0, 3));
        op.dstPitch = Pitch();
        op.srcPitch = OneIn(3) ? op.dstPitch : Pitch();
        op.dstOrigin = Origin();
        // Often the source row lies in or beside the destination rows.
        op.srcOrigin = OneIn(2) ? op.dstOrigin + Pick(0, 2048) - 1024 : Origin();
        op.xyDst = Pack(Pick(0, 40), Pick(0, 40));
        op.xySrc = Pack(Pick(0, 40), Pick(0, 40));
        if (OneIn(3)) {
            op.clipTopLeft = 0;
            op.clipBottomRight = 0xFFFFFFFF;
        } else {
            op.clipTopLeft = Pack(Pick(0, 60), Pick(0, 60));
            op.clipBottomRight = Pack(Pick(0, 260), Pick(0, 60));
        }
        return op;
    }

private:
    static uint32_t Bit(uint32_t i) { return 1u << i; }
    static uint32_t Pack(uint32_t high, uint32_t low) { return high << 16 | (low & 0xFFFF); }
    uint32_t Pick(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(rng_); }
    bool OneIn(uint32_t n) { return Pick(1, n) == 1; }
    uint32_t Pitch() {
        switch (Pick(0, 4)) {
            case 0: return 0;
            case 1: return 0u - Pick(1, 1024);  // rows walking down in memory
            case 2: return Pick(1, 64);         // rows overlapping one another
            default: return Pick(256, 1024);
        }
    }
    uint32_t Origin() {
        switch (Pick(0, 5)) {
            case 0: return kVideoBytes - Pick(0, 4096);  // rows running off the end
            case 1: return 0u - Pick(0, 4096);           // and off the start
            default: return Pick(0, kVideoBytes);
        }
    }
    std::mt19937 rng_;
};

TEST(EngineShortcut, StretchLineCopyDrawsWhatTheGeneralWayDraws) {
    for (uint32_t bpp : {8u, 16u, 32u}) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        Operations operations(0x5EED + bpp);
        std::mt19937 fill(bpp);
        std::vector<uint8_t> before(kVideoBytes);
        int taken = 0, declined = 0;
        constexpr int kOperations = 8000;
        for (int i = 0; i < kOperations; ++i) {
            EngineOp op = operations.Next();
            for (auto& b : before) b = static_cast<uint8_t>(fill());
            std::vector<uint8_t> shortcut = before, general = before;
            bool took = ExecuteStretchLineCopy(op, {shortcut.data(), kVideoBytes, bpp});
            ExecuteGeneralEngineOp(op, {general.data(), kVideoBytes, bpp});
            if (took) {
                ++taken;
                ASSERT_EQ(shortcut, general) << "operation " << i;
            } else {
                if (general != before) ++declined;
                ASSERT_EQ(shortcut, before) << "operation " << i << " was declined but drew";
            }
            // Whichever way it goes, the engine draws what the general way draws.
            std::vector<uint8_t> engine = before;
            ExecuteEngineOp(op, {engine.data(), kVideoBytes, bpp});
            ASSERT_EQ(engine, general) << "operation " << i;
        }
        // Both sides of the shortcut's edges are exercised.
        EXPECT_GT(taken, kOperations / 20);
        EXPECT_GT(declined, kOperations / 20);
    }
}

TEST(EngineShortcut, StretchLineCopyTakesAStretchsRowsInsideTheClip) {
    // A 2x stretch's start at 16 bpp: two rows of 648 pixels (the row and its
    // pad), clipped to 640 columns, from a scratch line elsewhere in memory.
    constexpr uint32_t kPitch = 1280;
    std::vector<uint8_t> video(64 * kPitch);
    for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<uint8_t>(i * 7);
    EngineOp op{};
    op.command = 0x400C01;
    op.xyZoom = 0x10002;
    op.xySize = 648u << 16 | 1;
    op.srcOrigin = 60 * kPitch;
    op.srcPitch = op.dstPitch = kPitch;
    op.clipBottomRight = 639u << 16 | 47;
    op.xyDst = 10;
    ASSERT_TRUE(ExecuteStretchLineCopy(op, {video.data(), static_cast<uint32_t>(video.size()), 16}));
    for (uint32_t y : {10u, 11u})
        EXPECT_TRUE(std::equal(video.begin() + y * kPitch, video.begin() + (y + 1) * kPitch,
                               video.begin() + 60 * kPitch));
    op.xyDst = 47;  // the second row falls below the clip
    EXPECT_FALSE(ExecuteStretchLineCopy(op, {video.data(), static_cast<uint32_t>(video.size()), 16}));
}

}  // namespace
}  // namespace orvo::sim
