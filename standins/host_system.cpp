/*
 * Builds the simulated PC in member order: the machine, the kernel over its memory, the display
 * driver over both, then the record heap. It then commits the record range, sets the default
 * display mode and lays heap 0 over the video memory that mode leaves free. Records come from the
 * record heap already zeroed. The platform's video-memory calls are served for heap 0 only, by the
 * current video heap, which ResetVideoHeap replaces while the old heap's account carries over.
 */
#include "standins/host_system.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace orvo {

HostSystem::HostSystem(const sim::MachineConfig& config)
    : machine_(config),
      kernel_(machine_.Memory()),
      display_(machine_, kernel_),
      recordHeap_("DirectDraw records", sim::kRecordBase, sim::kRecordBytes, 8) {
    // The record heap keeps its bookkeeping outside its range, so the range itself must be
    // committed before TryNewRecord zeroes any record there.
    machine_.Memory().Commit(sim::kRecordBase, sim::kRecordBytes);
    // The mode comes first because the free video range read by ResetVideoHeap depends on it;
    // videoHeap_ is still null here, so the first heap starts a fresh account.
    display_.SetMode(DisplayMode{});
    ResetVideoHeap();
}

void HostSystem::GuardPages() {
    kernel_.SystemHeap().GuardPages(machine_.Memory());
    recordHeap_.GuardPages(machine_.Memory());
}

void HostSystem::ResetVideoHeap(uint32_t alignment, uint32_t skew) {
    uint32_t start = display_.FreeVideoStart();
    // The heap spans [FreeVideoStart, FreeVideoEnd); for example, free video from 0x200000 to
    // 0x400000 gives a heap of 0x200000 bytes.
    auto heap = std::make_unique<FirstFitHeap>("DDHAL32_VidMemAlloc", start, display_.FreeVideoEnd() - start,
                                               alignment, skew);
    if (videoHeap_ != nullptr) {
        heap->ContinueFrom(*videoHeap_);
        if (videoHeap_->LiveBlocks() != 0)
            heap->NoteError("DDHAL32_VidMemAlloc: " + std::to_string(videoHeap_->LiveBlocks()) +
                            " blocks still live when heap 0 was laid afresh");
    }
    // Assigning the unique_ptr destroys the old heap, so later releases of its blocks go to the
    // new heap instead.
    videoHeap_ = std::move(heap);
}

uint32_t HostSystem::NewRecord(uint32_t bytes) {
    uint32_t address = TryNewRecord(bytes);
    if (address == 0) throw std::runtime_error("DirectDraw's record memory is exhausted");
    return address;
}

uint32_t HostSystem::TryNewRecord(uint32_t bytes) {
    uint32_t address = recordHeap_.Allocate(bytes);
    // A 0 result is passed on without zeroing, so that NewRecord can throw on it.
    if (address != 0) std::memset(machine_.Memory().Host(address), 0, bytes);
    return address;
}

uint32_t HostSystem::VidMemAlloc(uint32_t, uint32_t heap, uint32_t width, uint32_t height) {
    // The product is taken in 64 bits so that 65536 × 65536 = 2^32 is refused as too large instead
    // of wrapping to 0; the first parameter is ignored.
    uint64_t bytes = uint64_t{width} * height;
    if (heap != 0 || bytes > UINT32_MAX) return 0;
    return videoHeap_->Allocate(static_cast<uint32_t>(bytes));
}

void HostSystem::VidMemFree(uint32_t, uint32_t heap, uint32_t block) {
    // A block of any other heap is ignored, matching VidMemAlloc, which hands out blocks from heap
    // 0 only.
    if (heap == 0) videoHeap_->Release(block);
}

}  // namespace orvo
