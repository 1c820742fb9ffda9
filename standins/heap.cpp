#include "standins/heap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "sim/memory_map.h"

namespace orvo {
namespace {

constexpr uint32_t kPage = sim::kPageSize;
constexpr uint8_t kSlackFill = 0xFD;  // between a guarded block's end and its guard page

// The used range whose block starts at the address, or ranges.end(). A
// guarded block lies inside its range, so the search is for the range that
// holds the address.
template <typename Ranges>
auto FindLive(Ranges& ranges, uint32_t block) {
    auto it = ranges.upper_bound(block);
    if (it == ranges.begin()) return ranges.end();
    --it;
    return it->second.used && it->second.block == block ? it : ranges.end();
}

}  // namespace

FirstFitHeap::FirstFitHeap(std::string name, uint32_t base, uint32_t bytes, uint32_t alignment,
                           uint32_t skew)
    : name_(std::move(name)), base_(base), bytes_(bytes), alignment_(alignment ? alignment : 1),
      skew_(skew % alignment_) {
    if (bytes > 0) SetFree(base, bytes);
}

uint32_t FirstFitHeap::PlacementAlignment() const { return arena_ != nullptr ? kPage : alignment_; }
uint32_t FirstFitHeap::PlacementSkew() const { return arena_ != nullptr ? 0 : skew_; }

void FirstFitHeap::SetFree(uint32_t start, uint32_t bytes) {
    ranges_[start] = {bytes, false, 0, 0};
    uint32_t alignment = PlacementAlignment();
    uint64_t pad = (uint64_t{PlacementSkew()} + alignment - start % alignment) % alignment;
    free_.erase(start);
    free_.insert({start, pad < bytes ? static_cast<uint32_t>(bytes - pad) : 0});
}

uint32_t FirstFitHeap::Allocate(uint32_t bytes) {
    ++attempts_;
    if (failing_.erase(attempts_) != 0) {
        ++injected_;
        return 0;
    }
    uint64_t want = bytes == 0 ? 1 : bytes;  // every block has an address of its own
    uint32_t block = 0;
    if (arena_ == nullptr) {
        block = Take(want, bytes);
    } else {
        // Pages enough for the block wherever the alignment moves it, then
        // the guard page; the block ends as late in its pages as it may.
        uint64_t dataBytes = (want + alignment_ - 1 + kPage - 1) / kPage * kPage;
        uint32_t span = Take(dataBytes + kPage, bytes);
        if (span != 0) {
            uint64_t placed = span + dataBytes - want;
            placed -= (placed + alignment_ - skew_) % alignment_;
            block = static_cast<uint32_t>(placed);
            ranges_[span].block = block;
            arena_->Commit(span, static_cast<uint32_t>(dataBytes));
            // The few bytes the alignment leaves between the block and its
            // guard page are checked on release instead.
            std::memset(arena_->Host(block + bytes), kSlackFill, span + dataBytes - block - bytes);
        }
    }
    if (block != 0) {
        ++liveBlocks_;
        liveBytes_ += bytes;
    }
    return block;
}

uint32_t FirstFitHeap::Take(uint64_t want, uint32_t requested) {
    // Down from the root, to the left whenever a range there can place the
    // block: the lowest such range is the first fit.
    auto node = free_.node_begin();
    if (node == free_.node_end() || node.get_metadata() < want) return 0;
    while ((**node).second < want || (node.get_l_child() != free_.node_end() &&
                                       node.get_l_child().get_metadata() >= want)) {
        auto left = node.get_l_child();
        node = left != free_.node_end() && left.get_metadata() >= want ? left : node.get_r_child();
    }
    const uint32_t start = (**node).first;
    const uint64_t end = uint64_t{start} + ranges_.at(start).bytes;
    const uint32_t alignment = PlacementAlignment();
    const uint64_t placed = start + (uint64_t{PlacementSkew()} + alignment - start % alignment) % alignment;
    free_.erase(start);
    if (placed > start) {
        SetFree(start, static_cast<uint32_t>(placed - start));
    } else {
        ranges_.erase(start);
    }
    auto at = static_cast<uint32_t>(placed);
    ranges_[at] = {static_cast<uint32_t>(want), true, requested, at};
    if (placed + want < end) SetFree(static_cast<uint32_t>(placed + want), static_cast<uint32_t>(end - placed - want));
    return at;
}

void FirstFitHeap::GuardPages(sim::Arena& arena) {
    if (liveBlocks_ != 0) throw std::logic_error(name_ + ": guard pages need a heap with no live block");
    if (base_ % kPage != 0 || bytes_ % kPage != 0)
        throw std::invalid_argument(name_ + ": guard pages need a range of whole pages");
    arena.Decommit(base_, bytes_);
    arena_ = &arena;
    // The placement rule changed: every free range (with no live block, the
    // whole heap) is indexed again under it.
    free_.clear();
    if (bytes_ > 0) SetFree(base_, bytes_);
}

void FirstFitHeap::NoteError(std::string text) {
    if (errors_.size() < kKeptErrors) errors_.push_back(std::move(text));
    ++errorCount_;
}

bool FirstFitHeap::Release(uint32_t address) {
    auto it = FindLive(ranges_, address);
    if (it == ranges_.end()) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: release of 0x%08X, which is not a live block (%s)",
                      name_.c_str(), address, Owns(address) ? "double or interior free" : "foreign address");
        NoteError(text);
        return false;
    }
    --liveBlocks_;
    liveBytes_ -= it->second.requested;
    if (arena_ != nullptr) {
        uint32_t slack = it->second.block + it->second.requested;
        uint32_t pagesEnd = it->first + it->second.bytes - kPage;
        const uint8_t* tail = arena_->Host(slack);
        if (std::any_of(tail, tail + (pagesEnd - slack), [](uint8_t b) { return b != kSlackFill; })) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: bytes past the end of block 0x%08X (%u bytes) were written",
                          name_.c_str(), address, it->second.requested);
            NoteError(text);
        }
        arena_->Decommit(it->first, pagesEnd - it->first);
    }
    uint32_t start = it->first;
    uint64_t end = uint64_t{start} + it->second.bytes;
    auto next = std::next(it);
    if (next != ranges_.end() && !next->second.used) {
        end += next->second.bytes;
        free_.erase(next->first);
        ranges_.erase(next);
    }
    if (it != ranges_.begin()) {
        auto prev = std::prev(it);
        if (!prev->second.used) {
            start = prev->first;
            free_.erase(start);
            ranges_.erase(it);
        }
    }
    SetFree(start, static_cast<uint32_t>(end - start));
    return true;
}

uint32_t FirstFitHeap::BlockSize(uint32_t address) const {
    auto it = FindLive(ranges_, address);
    return it != ranges_.end() ? it->second.requested : 0;
}

bool FirstFitHeap::Holds(uint32_t address, uint64_t bytes) const {
    auto it = ranges_.upper_bound(address);
    if (it == ranges_.begin()) return false;
    const Range& range = std::prev(it)->second;
    return range.used && address >= range.block && address - range.block + bytes <= range.requested;
}

}  // namespace orvo
