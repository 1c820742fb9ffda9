#include "blit/replication_tables.h"

#include "platform/platform.h"

namespace {

constexpr uint32_t kLargestCount = 255;

}  // namespace

uint32_t AllocStretchTables(uint32_t columnBytes, uint32_t rowBytes, uint32_t* columnTable,
                            uint32_t* rowTable) {
    *columnTable = GlobalAlloc(GMEM_DDESHARE, columnBytes);
    if (*columnTable == 0) return 0;
    *rowTable = GlobalAlloc(GMEM_DDESHARE, rowBytes);
    if (*rowTable != 0) return 1;
    GlobalFree(*columnTable);
    *columnTable = 0;
    return 0;
}

// A line-drawing walk over the m destination positions stores the run of
// each of the first n - 1 source positions; the run still open at the end is
// dropped, and top-up passes hand the shortfall out from entry 0 on, every
// m / shortfall entries, until the entries sum to m.
void BuildReplicationTable(int32_t n, int32_t m, uint8_t* table) {
    for (int32_t i = 0; i < n; ++i) table[i] = 0;

    uint8_t run = m > 2 * n ? 1 : 0;
    int32_t along = 2 * n;
    int32_t across = 2 * (n - m);
    int32_t error = across;
    int32_t next = 0;
    int32_t sum = 0;
    for (int32_t j = 0; j < m; ++j) {
        ++run;
        if (error > 0) {
            error += across;
            table[next++] = run;
            sum += run;
            run = 0;
        } else {
            error += along;
        }
    }

    while (sum < m) {
        int32_t step = m / (m - sum);
        for (int32_t i = 0; i < n && sum < m; i += step) {
            ++table[i];
            ++sum;
        }
    }
}

// Entry 0 is the largest count the construction makes, so it alone decides.
// The walk's c-th store (c from 0) falls on position (m * (c + 1)) / n, so
// entry 0 gets the opening run plus m / n + 1, and the n - 1 stores together
// account for m - ceil(m / n) + 1 positions beyond that opening run. Every
// top-up pass then adds 1 to entry 0 and at most one entry in each step.
uint32_t ReplicationFits(uint32_t n, uint32_t m) {
    uint32_t opening = m > 2 * n ? 1 : 0;
    uint32_t first = 0;
    uint32_t sum = 0;
    if (n > 1) {
        first = opening + m / n + 1;
        sum = opening + m - (m + n - 1) / n + 1;
    }
    while (sum < m && first <= kLargestCount) {
        uint32_t shortfall = m - sum;
        uint32_t step = m / shortfall;
        uint32_t reached = (n - 1) / step + 1;
        sum += reached < shortfall ? reached : shortfall;
        ++first;
    }
    return first <= kLargestCount ? 1 : 0;
}

void UpdateReplicationTables(BlitDescriptor* blit) {
    SurfacePrivate* p = blit->srcPrivate;
    if (p->tableSrcWidth != blit->srcWidth || p->tableDstWidth != blit->dstWidth) {
        BuildReplicationTable(blit->srcWidth, blit->dstWidth, Linear<uint8_t>(p->columnTable));
        p->tableSrcWidth = blit->srcWidth;
        p->tableDstWidth = blit->dstWidth;
    }
    if (p->tableSrcHeight != blit->srcHeight || p->tableDstHeight != blit->dstHeight) {
        BuildReplicationTable(blit->srcHeight, blit->dstHeight, Linear<uint8_t>(p->rowTable));
        p->tableSrcHeight = blit->srcHeight;
        p->tableDstHeight = blit->dstHeight;
    }
}
