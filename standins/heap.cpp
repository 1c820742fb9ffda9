#include "standins/heap.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace orvo {

FirstFitHeap::FirstFitHeap(std::string name, uint32_t base, uint32_t bytes, uint32_t alignment,
                           uint32_t skew)
    : name_(std::move(name)), base_(base), bytes_(bytes), alignment_(alignment ? alignment : 1),
      skew_(skew % alignment_) {
    if (bytes > 0) ranges_[base] = {bytes, false, 0};
}

uint32_t FirstFitHeap::Allocate(uint32_t bytes) {
    ++attempts_;
    if (failing_.erase(attempts_) != 0) {
        ++injected_;
        return 0;
    }
    uint64_t want = bytes == 0 ? 1 : bytes;  // every block has an address of its own
    for (auto it = ranges_.begin(); it != ranges_.end(); ++it) {
        auto [start, range] = *it;
        if (range.used) continue;
        uint64_t placed = start + (uint64_t{skew_} + alignment_ - start % alignment_) % alignment_;
        uint64_t end = uint64_t{start} + range.bytes;
        if (placed + want > end) continue;
        if (placed > start) {
            it->second.bytes = static_cast<uint32_t>(placed - start);
        } else {
            ranges_.erase(it);
        }
        ranges_[static_cast<uint32_t>(placed)] = {static_cast<uint32_t>(want), true, bytes};
        if (placed + want < end)
            ranges_[static_cast<uint32_t>(placed + want)] = {static_cast<uint32_t>(end - placed - want),
                                                            false, 0};
        ++liveBlocks_;
        liveBytes_ += bytes;
        return static_cast<uint32_t>(placed);
    }
    return 0;
}

bool FirstFitHeap::Release(uint32_t address) {
    auto it = ranges_.find(address);
    if (it == ranges_.end() || !it->second.used) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: release of 0x%08X, which is not a live block (%s)",
                      name_.c_str(), address, Owns(address) ? "double or interior free" : "foreign address");
        errors_.emplace_back(text);
        return false;
    }
    --liveBlocks_;
    liveBytes_ -= it->second.requested;
    it->second = {it->second.bytes, false, 0};
    auto next = std::next(it);
    if (next != ranges_.end() && !next->second.used) {
        it->second.bytes += next->second.bytes;
        ranges_.erase(next);
    }
    if (it != ranges_.begin()) {
        auto prev = std::prev(it);
        if (!prev->second.used) {
            prev->second.bytes += it->second.bytes;
            ranges_.erase(it);
        }
    }
    return true;
}

uint32_t FirstFitHeap::BlockSize(uint32_t address) const {
    auto it = ranges_.find(address);
    return it != ranges_.end() && it->second.used ? it->second.requested : 0;
}

}  // namespace orvo
