#include "stress/replication_model.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvo::stress {

std::vector<uint32_t> ReplicationCounts(uint32_t n, uint32_t m) {
    if (n == 0 || m < n) throw std::invalid_argument("a replication table needs 1 <= n <= m");
    std::vector<uint32_t> table(n, 0);

    // The walk: an error term over the m destination positions; each time it
    // turns positive, the run counted so far belongs to the next source
    // position. The run still open at the end is not stored.
    int64_t along = 2 * int64_t{n};
    int64_t across = 2 * (int64_t{n} - m);
    int64_t error = across;
    uint32_t run = m > 2 * n ? 1 : 0;
    uint32_t next = 0;
    uint64_t sum = 0;
    for (uint32_t j = 0; j < m; ++j) {
        if (error > 0) {
            error += across;
            ++run;
            if (next >= n) throw std::logic_error("the walk stored more runs than there are positions");
            table[next++] = run;
            sum += run;
            run = 0;
        } else {
            error += along;
            ++run;
        }
    }

    // The shortfall, handed out one at a time to every step-th entry from 0.
    while (sum < m) {
        uint64_t shortfall = m - sum;
        uint64_t step = m / shortfall;
        for (uint32_t i = 0; i < n; ++i) {
            if (i % step == 0 && sum < m) {
                ++table[i];
                ++sum;
            }
        }
    }
    return table;
}

bool TablesFit(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight) {
    for (const auto& table : {ReplicationCounts(srcWidth, dstWidth), ReplicationCounts(srcHeight, dstHeight)}) {
        if (*std::max_element(table.begin(), table.end()) > kLargestTableCount) return false;
    }
    return true;
}

namespace {

// For each destination position, the source position whose run covers it.
std::vector<uint32_t> Origins(uint32_t n, uint32_t m) {
    std::vector<uint32_t> origins;
    origins.reserve(m);
    std::vector<uint32_t> counts = ReplicationCounts(n, m);
    for (uint32_t i = 0; i < n; ++i) origins.insert(origins.end(), counts[i], i);
    if (origins.size() != m) throw std::logic_error("a replication table does not sum to its length");
    return origins;
}

}  // namespace

void TableEnlarge(const PixelImage& src, const Rect& srcRect, PixelImage& dst, const Rect& dstRect) {
    auto sw = static_cast<uint32_t>(srcRect.right - srcRect.left);
    auto sh = static_cast<uint32_t>(srcRect.bottom - srcRect.top);
    auto dw = static_cast<uint32_t>(dstRect.right - dstRect.left);
    auto dh = static_cast<uint32_t>(dstRect.bottom - dstRect.top);
    std::vector<uint32_t> columns = Origins(sw, dw);
    std::vector<uint32_t> rows = Origins(sh, dh);

    const uint32_t pixel = src.bytesPerPixel;
    const std::vector<uint8_t> before = src.bytes;  // src may be dst itself
    for (uint32_t y = 0; y < dh; ++y) {
        size_t from = (size_t{srcRect.top + rows[y]} * src.width + srcRect.left) * pixel;
        size_t to = (size_t{dstRect.top + y} * dst.width + dstRect.left) * pixel;
        for (uint32_t x = 0; x < dw; ++x)
            std::memcpy(&dst.bytes[to + size_t{x} * pixel], &before[from + size_t{columns[x]} * pixel], pixel);
    }
}

}  // namespace orvo::stress
