/*
 * Serves the driver's kernel calls. Selectors are handed out in sequence and map 16:16 addresses
 * by adding the offset to their base. Thread-notification calls are only logged, and global memory
 * comes from a first-fit heap over the committed system range.
 */
#include "standins/kernel.h"

#include "sim/memory_map.h"

namespace orvo {

// Global memory blocks are 8-byte aligned, as the real allocator gives them.
Kernel::Kernel(sim::Arena& arena) : heap_("GlobalAlloc", sim::kSystemBase, sim::kSystemBytes, 8) {
    // The heap keeps its bookkeeping elsewhere, so its whole range is committed up front for the
    // blocks to be usable.
    arena.Commit(sim::kSystemBase, sim::kSystemBytes);
}

uint16_t Kernel::AllocSelector(uint32_t base) {
    // Local-descriptor-table selectors: index << 3, table bit, ring 3.
    auto selector = static_cast<uint16_t>(((selectors_.size() + 0x20) << 3) | 7);
    selectors_[selector] = base;
    return selector;
}

uint32_t Kernel::MapSLFix(uint32_t segmented) const {
    auto it = selectors_.find(static_cast<uint16_t>(segmented >> 16));
    // The high word is the selector and the low word the offset: 0x010F0010 maps to the second
    // selector's base + 0x10.
    return it == selectors_.end() ? 0 : it->second + (segmented & 0xFFFF);
}

uint32_t Kernel::DisableThreadLibraryCalls(uint32_t module) {
    if (threadCallsDisabled_.size() < kKeptThreadCallsDisabled) threadCallsDisabled_.push_back(module);
    ++threadCallsDisabledCount_;
    return 1;
}

uint32_t Kernel::GlobalAlloc(uint32_t, uint32_t bytes) { return heap_.Allocate(bytes); }

uint32_t Kernel::GlobalFree(uint32_t block) { return heap_.Release(block) ? 0 : block; }

}  // namespace orvo
