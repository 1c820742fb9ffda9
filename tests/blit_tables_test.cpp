// Replication tables: the construction's worked examples, which counts fit
// in 8 bits, their allocation, and rebuilding only what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "blit/replication_tables.h"
#include "ddraw_requests.h"

namespace orvo::test {
namespace {

// Gives back the n entries BuildReplicationTable writes for n -> m, checking through the eight
// guard bytes behind them that it writes no entry past n - 1.
std::vector<uint8_t> Built(int32_t n, int32_t m) {
    constexpr uint8_t kGuard = 0xEE;
    std::vector<uint8_t> table(static_cast<size_t>(n) + 8, kGuard);
    BuildReplicationTable(n, m, table.data());
    for (size_t i = static_cast<size_t>(n); i < table.size(); ++i) EXPECT_EQ(table[i], kGuard) << "entry " << i;
    table.resize(static_cast<size_t>(n));
    return table;
}

// first, then entries 1 to n - 2 as odd / even, then a last entry of 0.
std::vector<uint8_t> Alternating(size_t n, uint8_t first, uint8_t odd, uint8_t even) {
    std::vector<uint8_t> table(n, 0);
    table[0] = first;
    for (size_t i = 1; i + 1 < n; ++i) table[i] = i % 2 == 1 ? odd : even;
    return table;
}

TEST(BlitTablesTest, BuildsTheWorkedExamples) {
    struct Case {
        int32_t n;
        int32_t m;
        std::vector<uint8_t> table;
    };
    // In every case the entries add up to m, as 3 + 1 + 0 = 4 for 3 -> 4 or 5 + 49 * 3 + 49 * 2 =
    // 250 for 100 -> 250, and for n above 1 the last entry is 0.
    const Case cases[] = {
        {1, 1, {1}},
        {3, 4, {3, 1, 0}},
        {2, 5, {5, 0}},
        {4, 4, {2, 1, 1, 0}},
        {5, 8, {3, 2, 1, 2, 0}},
        {10, 25, {5, 3, 2, 3, 2, 3, 2, 3, 2, 0}},
        {100, 250, Alternating(100, 5, 3, 2)},
        {320, 480, Alternating(320, 3, 2, 1)},
        {320, 640, Alternating(320, 4, 2, 2)},
        {10, 10, {2, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {1, 200, {200}},
        {3, 20, {13, 7, 0}},
        {10, 15, {3, 2, 1, 2, 1, 2, 1, 2, 1, 0}},
        {20, 30, Alternating(20, 3, 2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " -> " << c.m);
        EXPECT_EQ(Built(c.n, c.m), c.table);
    }
}

// The construction with counts too wide to overflow: what the 8-bit entries
// would have to hold.
uint32_t LargestCount(uint32_t n, uint32_t m) {
    // The first loop records a run length each time the error term turns positive; the while loop
    // then spreads what is left of m over the entries, every m / (m - s) places, until they sum to
    // m. For 1 -> 255 the error never turns positive within 255 steps, so s stays 0 and each of
    // 255 passes adds one to t[0], giving 255.
    std::vector<uint32_t> t(n, 0);
    uint32_t run = m > 2 * n ? 1 : 0;
    int64_t e = 2 * (int64_t{n} - m);
    uint32_t k = 0;
    uint32_t s = 0;
    for (uint32_t j = 0; j < m; ++j) {
        ++run;
        if (e > 0) {
            e += 2 * (int64_t{n} - m);
            t[k++] = run;
            s += run;
            run = 0;
        } else {
            e += 2 * int64_t{n};
        }
    }
    while (s < m) {
        // Only reached while s < m, so m - s is at least 1 and step at least 1.
        uint32_t step = m / (m - s);
        for (uint32_t i = 0; i < n && s < m; i += step, ++s) ++t[i];
    }
    return *std::max_element(t.begin(), t.end());
}

// Around the enlargements where the largest count crosses 255 (about 128
// times), and a few well clear of it on either side.
TEST(BlitTablesTest, FitsExactlyWhenEveryCountIsAtMost255) {
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 10u, 16u, 33u, 64u, 100u, 255u, 511u}) {
        std::vector<uint32_t> sizes;
        for (uint32_t m = 125 * n; m <= std::min(130 * n, 65535u); ++m) sizes.push_back(m);
        for (uint32_t m : {n, n + 1, 2 * n + 1, 64 * n + 3, 200 * n}) {
            if (m <= 65535) sizes.push_back(m);
        }
        for (uint32_t m : sizes) {
            // ASSERT stops at the first size pair whose fit disagrees with the widened
            // construction, naming it.
            ASSERT_EQ(ReplicationFits(n, m), LargestCount(n, m) <= 255 ? 1u : 0u) << n << " -> " << m;
        }
    }
    EXPECT_EQ(ReplicationFits(2, 256), 0u) << "entry 0 would need 256";
    EXPECT_EQ(ReplicationFits(1, 255), 1u);
    EXPECT_EQ(ReplicationFits(1, 256), 0u);
}

// Each test gets a fresh 40 by 20 surface, destroyed before the base fixture tears down, the
// reverse of set-up.
class BlitTableSurfaceTest : public RequestFixture {
protected:
    void SetUp() override {
        RequestFixture::SetUp();
        surface = Created(40, 20);
    }
    void TearDown() override {
        Destroy(surface);
        RequestFixture::TearDown();
    }
    SurfaceRecords surface;
};

TEST_F(BlitTableSurfaceTest, AllocationThatFailsHalfwayLeavesNeitherTable) {
    ORVO_NATIVE_ONLY("AllocStretchTables");
    SurfacePrivate& p = Private(surface);
    const uint32_t live = SystemHeap().LiveBlocks();
    // The second heap attempt fails, so the column table is allocated and the row table is not;
    // the live-block count shows the column block was freed again.
    SystemHeap().FailAttempt(2);
    EXPECT_EQ(AllocStretchTables(40, 20, &p.columnTable, &p.rowTable), 0u);
    EXPECT_EQ(p.columnTable, 0u);
    EXPECT_EQ(p.rowTable, 0u);
    EXPECT_EQ(SystemHeap().LiveBlocks(), live) << "the column table is given back";

    ASSERT_EQ(AllocStretchTables(40, 20, &p.columnTable, &p.rowTable), 1u);
    // One byte per destination column or row.
    EXPECT_EQ(SystemHeap().BlockSize(p.columnTable), 40u);
    EXPECT_EQ(SystemHeap().BlockSize(p.rowTable), 20u);
}

// Each table is rebuilt only when its own pair of sizes changes.
TEST_F(BlitTableSurfaceTest, RebuildsOnlyTheTableWhoseSizesChanged) {
    ORVO_NATIVE_ONLY("AllocStretchTables and UpdateReplicationTables");
    // The sizes lambda refills both tables with this byte before each update, so any entry that
    // differs from it afterwards was written by that update.
    constexpr uint8_t kStale = 0x77;
    SurfacePrivate& p = Private(surface);
    ASSERT_EQ(AllocStretchTables(40, 20, &p.columnTable, &p.rowTable), 1u);
    uint8_t* columns = At<uint8_t>(p.columnTable);
    uint8_t* rows = At<uint8_t>(p.rowTable);
    BlitDescriptor blit{};
    blit.srcPrivate = &p;
    auto sizes = [&](uint16_t sw, uint16_t sh, uint16_t dw, uint16_t dh) {
        blit.srcWidth = sw;
        blit.srcHeight = sh;
        blit.dstWidth = dw;
        blit.dstHeight = dh;
        std::fill_n(columns, 40, kStale);
        std::fill_n(rows, 20, kStale);
        UpdateReplicationTables(&blit);
    };

    // From freshly allocated tables both are built: columns for 20 -> 30, rows for 10 -> 10, and
    // the four sizes are stored.
    sizes(20, 10, 30, 10);
    EXPECT_EQ(std::vector<uint8_t>(columns, columns + 20), Built(20, 30));
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + 10), (std::vector<uint8_t>{2, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(p.tableSrcWidth, 20);
    EXPECT_EQ(p.tableSrcHeight, 10);
    EXPECT_EQ(p.tableDstWidth, 30);
    EXPECT_EQ(p.tableDstHeight, 10);

    sizes(20, 10, 30, 10);
    EXPECT_EQ(columns[0], kStale) << "same sizes: nothing rebuilt";
    EXPECT_EQ(rows[0], kStale);

    // Only the row pair changed, from 10 -> 10 to 10 -> 15, so only the rows are rebuilt.
    sizes(20, 10, 30, 15);
    EXPECT_EQ(columns[0], kStale) << "only dstHeight changed";
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + 10), Built(10, 15));
    EXPECT_EQ(p.tableDstHeight, 15);

    // A new source width changes the column pair, so 21 column entries are rebuilt while the rows
    // stay stale.
    sizes(21, 10, 30, 15);
    EXPECT_EQ(std::vector<uint8_t>(columns, columns + 21), Built(21, 30));
    EXPECT_EQ(rows[0], kStale);
}

}  // namespace
}  // namespace orvo::test
