// A whole simulated PC around the driver: the machine with its board, the
// kernel, the display driver and DirectDraw's video-memory heap. It is the
// platform the natively built driver is bound to.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host_binding.h"
#include "sim/machine.h"
#include "standins/display_driver.h"
#include "standins/heap.h"
#include "standins/kernel.h"

namespace orvo {

class HostSystem : public host::Platform {
public:
    explicit HostSystem(const sim::MachineConfig& config = {});

    sim::Machine& Machine() { return machine_; }
    sim::Board& Board() { return machine_.Orvo(); }
    Kernel& Kernel32() { return kernel_; }
    DisplayDriver& Display() { return display_; }
    FirstFitHeap& VideoHeap() { return *videoHeap_; }
    // DirectDraw's private memory for its surface and parameter records.
    FirstFitHeap& RecordHeap() { return recordHeap_; }
    // A zeroed record of the given size there; throws when none is left.
    uint32_t NewRecord(uint32_t bytes);
    // The same, or 0 when none is left.
    uint32_t TryNewRecord(uint32_t bytes);
    // Puts the kernel's global memory and DirectDraw's record memory in
    // guarded placement (FirstFitHeap::GuardPages): every shadow, table,
    // record and system-memory surface then ends against an uncommitted
    // page, so a write past its end, or into it after its release, faults at
    // once. Call before anything is allocated there, that is before the
    // display driver is enabled.
    void GuardPages();
    // Lays heap 0 afresh over the video memory the display mode leaves free.
    // Blocks start at address % alignment == skew. The new heap goes on
    // with the old one's account (FirstFitHeap::ContinueFrom) and counts a
    // block still live in the old one as an error: everything in video
    // memory is given back before the mode changes.
    void ResetVideoHeap(uint32_t alignment = 1, uint32_t skew = 0);

    template <typename T>
    T* At(uint32_t address) {
        return machine_.Memory().At<T>(address);
    }

    // host::Platform
    uint8_t* Arena() override { return machine_.Memory().Base(); }
    uint32_t ReadRegister(uint32_t address) override { return machine_.ReadRegister(address); }
    void WriteRegister(uint32_t address, uint32_t value) override {
        machine_.WriteRegister(address, value);
    }
    uint32_t MapSLFix(uint32_t segmented) override { return kernel_.MapSLFix(segmented); }
    uint32_t DisableThreadLibraryCalls(uint32_t module) override {
        return kernel_.DisableThreadLibraryCalls(module);
    }
    uint32_t GlobalAlloc(uint32_t flags, uint32_t bytes) override {
        return kernel_.GlobalAlloc(flags, bytes);
    }
    uint32_t GlobalFree(uint32_t block) override { return kernel_.GlobalFree(block); }
    uint32_t VidMemAlloc(uint32_t lpDD, uint32_t heap, uint32_t width, uint32_t height) override;
    void VidMemFree(uint32_t lpDD, uint32_t heap, uint32_t block) override;

private:
    sim::Machine machine_;
    Kernel kernel_;
    DisplayDriver display_;
    std::unique_ptr<FirstFitHeap> videoHeap_;
    FirstFitHeap recordHeap_;
};

}  // namespace orvo
