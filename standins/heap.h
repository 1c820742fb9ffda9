// A first-fit heap with coalescing over a range of linear addresses: the
// kernel's shareable global memory and DirectDraw's video-memory heap are both
// one of these. It keeps its bookkeeping outside the memory it hands out.
//
// First fit is found in logarithmic time: the free ranges are also kept in a
// balanced tree by address in which every node knows the largest block any
// range below it can place, so the search walks one path from the root to
// the lowest range that fits instead of every range before it.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/arena.h"

namespace orvo {

class FirstFitHeap {
public:
    // Blocks start at addresses with address % alignment == skew.
    FirstFitHeap(std::string name, uint32_t base, uint32_t bytes, uint32_t alignment = 1,
                 uint32_t skew = 0);

    // Returns the block's address, or 0 when no free range fits or this
    // attempt was set to fail.
    uint32_t Allocate(uint32_t bytes);
    // Returns false (and records an error) for an address that is not a live block.
    bool Release(uint32_t address);

    // Guarded placement, to catch overruns and uses after release where they
    // happen: from now on every block gets whole pages of its own, committed
    // in the arena only while the block lives, its last byte as near the end
    // of its last page as the alignment allows, and the page after it never
    // committed. The few bytes the alignment leaves between block and guard
    // page are filled when the block is handed out and checked when it is
    // released: a write there is recorded as an error. The heap's range is
    // decommitted here, so it must hold no live block, and its base and size
    // must be whole pages.
    void GuardPages(sim::Arena& arena);
    bool Guarded() const { return arena_ != nullptr; }

    // Makes the n-th allocation attempt from now fail (1 = the next one).
    void FailAttempt(uint64_t n) { failing_.insert(attempts_ + n); }
    void FailNoMore() { failing_.clear(); }

    uint32_t Base() const { return base_; }
    uint32_t Bytes() const { return bytes_; }
    uint64_t Attempts() const { return attempts_; }
    uint64_t InjectedFailures() const { return injected_; }
    uint32_t LiveBlocks() const { return liveBlocks_; }
    uint64_t LiveBytes() const { return liveBytes_; }
    bool Owns(uint32_t address) const { return address - base_ < bytes_; }
    uint32_t BlockSize(uint32_t address) const;  // requested size of a live block, or 0
    // Whether [address, address + bytes) lies within the requested bytes of
    // one live block.
    bool Holds(uint32_t address, uint64_t bytes) const;
    // The first errors, in order, and how many there were in all: a driver
    // can make one at every free, so only the first kKeptErrors are kept.
    static constexpr size_t kKeptErrors = 8;
    const std::vector<std::string>& Errors() const { return errors_; }
    uint64_t ErrorCount() const { return errorCount_; }
    // Records an error found by whoever manages the heap.
    void NoteError(std::string text);
    // A heap laid afresh in place of `old` goes on with its account: its
    // errors, its count of attempts and the failures planned for later ones.
    void ContinueFrom(const FirstFitHeap& old) {
        errors_ = old.errors_;
        errorCount_ = old.errorCount_;
        failing_ = old.failing_;
        attempts_ = old.attempts_;
        injected_ = old.injected_;
    }

private:
    // Tree node bookkeeping: the most bytes a free range in the node's
    // subtree can place (each range's own figure is its mapped value).
    template <class NodeConstIterator, class NodeIterator, class Compare, class Allocator>
    struct MostPlaceable {
        using metadata_type = uint32_t;
        void operator()(NodeIterator node, NodeConstIterator end) {
            uint32_t most = (*node)->second;
            if (node.get_l_child() != end) most = std::max(most, node.get_l_child().get_metadata());
            if (node.get_r_child() != end) most = std::max(most, node.get_r_child().get_metadata());
            const_cast<uint32_t&>(node.get_metadata()) = most;
        }
        virtual NodeConstIterator node_begin() const = 0;
        virtual NodeConstIterator node_end() const = 0;
        virtual ~MostPlaceable() = default;
    };
    // Free ranges by start address, each with the bytes it can place at an
    // address the placement rule allows.
    using FreeIndex = __gnu_pbds::tree<uint32_t, uint32_t, std::less<uint32_t>, __gnu_pbds::rb_tree_tag,
                                       MostPlaceable>;

    struct Range {
        uint32_t bytes;
        bool used;
        uint32_t requested;
        uint32_t block;  // the address handed out: the range's start unless guarded
    };
    // Takes `bytes` from the first free range that holds them at an address
    // the placement rule allows; returns that address, or 0.
    uint32_t Take(uint64_t bytes, uint32_t requested);
    // Blocks start at address % alignment == skew; whole pages when guarded.
    uint32_t PlacementAlignment() const;
    uint32_t PlacementSkew() const;
    // Records a free range in ranges_ and in the index.
    void SetFree(uint32_t start, uint32_t bytes);
    std::string name_;
    uint32_t base_;
    uint32_t bytes_;
    uint32_t alignment_;
    uint32_t skew_;
    std::map<uint32_t, Range> ranges_;  // every byte of the heap, in address order
    FreeIndex free_;                    // the free ones among them
    std::set<uint64_t> failing_;
    uint64_t attempts_ = 0;
    uint64_t injected_ = 0;
    uint32_t liveBlocks_ = 0;
    uint64_t liveBytes_ = 0;
    std::vector<std::string> errors_;
    uint64_t errorCount_ = 0;
    sim::Arena* arena_ = nullptr;  // set when guarded
};

}  // namespace orvo
