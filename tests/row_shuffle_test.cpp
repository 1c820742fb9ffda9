// The host's shuffled widening of a row through a replication table, against
// the pixel-by-pixel rule it stands in for: pixel i stored counts[i] times,
// the last one `surplus` times more.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "blit/replication_tables.h"
#include "platform/row_shuffle.h"

namespace {

// Holds the host's row shuffle to a plain pixel loop: PixelByPixel stores source pixel i counts[i]
// times and the last pixel surplus times more. Each test plans with PlanRowShuffle or
// PlanRowShuffleWithin before ShuffleRow widens a row through that plan. Counts come from
// BuildReplicationTable by way of TableCounts, or are written out. Rows are sized exactly, and
// guard bytes follow the output. The three tests cover fixed cases, random tables across both
// vector widths, and tables a plan must decline.
std::vector<uint8_t> TableCounts(uint32_t n, uint32_t m) {
    std::vector<uint8_t> counts(n);
    BuildReplicationTable(static_cast<int32_t>(n), static_cast<int32_t>(m), counts.data());
    return counts;
}

// Example: counts {2, 1, 3}, surplus 1 and one-byte pixels a, b, c give a a b c c c c, the last
// pixel stored its 3 times plus 1.
std::vector<uint8_t> PixelByPixel(const std::vector<uint8_t>& row, uint32_t pixelBytes,
                                  const std::vector<uint8_t>& counts, uint32_t surplus) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < counts.size(); ++i) {
        uint32_t times = counts[i] + (i + 1 == counts.size() ? surplus : 0);
        for (uint32_t t = 0; t < times; ++t) out.insert(out.end(), &row[i * pixelBytes], &row[(i + 1) * pixelBytes]);
    }
    return out;
}

struct Case {
    std::string what;
    uint32_t pixelBytes;
    std::vector<uint8_t> counts;
    uint32_t surplus;
};

TEST(RowShuffleTest, WritesWhatThePixelLoopWritesAndNothingBeyond) {
    // The hand-written tables sit at the edges of one 16-byte vector: exactly 16 one-byte pixels
    // each copied once, and 17 bytes, one past a vector.
    const std::vector<Case> cases = {
        {"1.5x at 8 bpp", 1, TableCounts(427, 640), 2},
        {"1.5x at 16 bpp", 2, TableCounts(427, 640), 2},
        {"1.5x at 32 bpp", 4, TableCounts(427, 640), 2},
        {"a fractional factor above 2", 2, TableCounts(100, 333), 0},
        {"one vector of source copied", 1, std::vector<uint8_t>(16, 1), 0},
        {"a row one byte longer than a vector", 1, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3}, 1},
        {"four pixels of 32 bits", 4, {2, 1, 3, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the row, so that a load past its end is an overrun the
        // sanitizer sees.
        std::vector<uint8_t> row(c.counts.size() * c.pixelBytes);
        // 37 is odd, so any 256 consecutive bytes differ, and a byte taken from the wrong place
        // shows in the comparison.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + 11);
        const std::vector<uint8_t> expected = PixelByPixel(row, c.pixelBytes, c.counts, c.surplus);

        // ShuffleRow is given no table; it follows the plan this call made, so each case plans
        // first.
        ASSERT_TRUE(PlanRowShuffle(c.counts.data(), static_cast<uint32_t>(c.counts.size()), c.pixelBytes, c.surplus));
        constexpr uint8_t kUntouched = 0xEE;
        // The 32 guard bytes must come back untouched, so the second check fails on any store past
        // the widened row.
        std::vector<uint8_t> out(expected.size() + 32, kUntouched);
        ShuffleRow(row.data(), out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expected.size()), expected);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + expected.size(), out.end()), std::vector<uint8_t>(32, kUntouched));
    }
}

// Random tables through both widths of shuffle, often the same rows again
// (a kept plan) or the same table changed in place (a plan that must not be
// kept), against the pixel loop.
TEST(RowShuffleTest, KeptAndFreshPlansOfEitherWidthWidenAsThePixelLoopDoes) {
    std::mt19937 rng(0x5417);
    auto pick = [&rng](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(rng); };
    std::vector<uint8_t> counts;
    uint32_t pixelBytes = 1, surplus = 0, widest = 16;
    int widened[2] = {0, 0};  // by 16-byte and by 64-byte shuffles
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(testing::Message() << "round " << i);
        // Five choices: 0 keeps everything, 1 rewrites one count inside the same vector, 2 picks a
        // new pixel size, and 3 or 4 build a new table, surplus and vector width.
        switch (pick(0, 4)) {
            case 0: break;  // the same rows again
            case 1:
                if (!counts.empty()) counts[pick(0, static_cast<uint32_t>(counts.size()) - 1)] = uint8_t(pick(1, 4));
                break;
            case 2: pixelBytes = 1u << pick(0, 2); break;
            default: {
                uint32_t pixels = pick(1, 400);
                counts = pick(0, 1) != 0 ? TableCounts(pixels, pixels + pick(1, 2 * pixels))
                                         : std::vector<uint8_t>(pixels);
                // Both sources can yield zero counts (the zero-filled vector gives nothing else),
                // so each zero becomes 1 to 5 and every pixel appears in the output.
                for (auto& c : counts) c = c != 0 ? c : uint8_t(pick(1, 5));
                surplus = pick(0, 3);
                widest = pick(0, 1) != 0 ? 64 : 16;
            }
        }
        if (counts.empty()) continue;
        std::vector<uint8_t> row(counts.size() * pixelBytes);
        for (auto& b : row) b = static_cast<uint8_t>(rng());
        // A plan declined at this width skips the round, so widened counts only rows that were
        // shuffled.
        if (!PlanRowShuffleWithin(widest, counts.data(), static_cast<uint32_t>(counts.size()), pixelBytes, surplus))
            continue;
        ++widened[widest == 64];
        const std::vector<uint8_t> expected = PixelByPixel(row, pixelBytes, counts, surplus);
        std::vector<uint8_t> out(expected.size() + 64, 0xEE);
        ShuffleRow(row.data(), out.data());
        ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expected.size()), expected);
        ASSERT_EQ(std::vector<uint8_t>(out.begin() + expected.size(), out.end()), std::vector<uint8_t>(64, 0xEE));
    }
    EXPECT_GT(widened[0], 500);
    // The 64-byte count is held to 500 only where __builtin_cpu_supports reports AVX-512 VBMI.
    if (__builtin_cpu_supports("avx512vbmi")) {
        EXPECT_GT(widened[1], 500);
    }
}

TEST(RowShuffleTest, DeclinesWhatOneVectorCannotDo) {
    // Each table is one a single vector cannot serve: 15 one-byte pixels are fewer than 16 bytes;
    // three 4-byte pixels make 12; sixteen zero counts widen to nothing; and in the last, the
    // first two output bytes come from pixel 0 and the next pixel with a nonzero count, more than
    // 16 bytes apart.
    const std::vector<Case> cases = {
        {"a source row shorter than a vector", 1, std::vector<uint8_t>(15, 2), 0},
        {"three pixels of 32 bits", 4, {4, 4, 4}, 0},
        {"a widened row shorter than a vector", 1, std::vector<uint8_t>(16, 0), 0},
        {"output bytes whose sources lie further apart than a vector", 1,
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(PlanRowShuffle(c.counts.data(), static_cast<uint32_t>(c.counts.size()), c.pixelBytes, c.surplus));
    }
}

}  // namespace
