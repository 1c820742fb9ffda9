// The kernel calls the driver makes: 16:16 to flat mapping, thread
// notifications, and shareable global memory.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "standins/heap.h"
#include "sim/arena.h"

namespace orvo {

class Kernel {
public:
    explicit Kernel(sim::Arena& arena);

    // Gives a selector whose segment starts at the linear address base.
    uint16_t AllocSelector(uint32_t base);
    // 16:16 to flat; 0 for a selector that names no segment.
    uint32_t MapSLFix(uint32_t segmented) const;

    // The modules of the first calls, in order (a driver may call it at
    // will: only the first kKeptThreadCallsDisabled are kept), and how many
    // calls there were.
    uint32_t DisableThreadLibraryCalls(uint32_t module);
    static constexpr size_t kKeptThreadCallsDisabled = 8;
    const std::vector<uint32_t>& ThreadCallsDisabled() const { return threadCallsDisabled_; }
    uint64_t ThreadCallsDisabledCount() const { return threadCallsDisabledCount_; }

    uint32_t GlobalAlloc(uint32_t flags, uint32_t bytes);
    uint32_t GlobalFree(uint32_t block);  // 0 on success, the block on failure
    FirstFitHeap& SystemHeap() { return heap_; }

private:
    FirstFitHeap heap_;
    std::map<uint16_t, uint32_t> selectors_;
    std::vector<uint32_t> threadCallsDisabled_;
    uint64_t threadCallsDisabledCount_ = 0;
};

}  // namespace orvo
