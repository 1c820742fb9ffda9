/*
 * Routes the driver's seam calls to the one bound Platform, aborting when none is bound, and gives
 * native callbacks code addresses. Bind must come before any call, and it also caches the
 * platform's arena as arenaBase for Linear. CodeAddress and CallbackAt translate over a 64-slot
 * table that only grows.
 */
#include "host_binding.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace orvo::host {
namespace {

Platform* bound = nullptr;

Platform& Bound() {
    if (bound == nullptr) {
        std::fputs("orvo: the driver ran with no host platform bound\n", stderr);
        std::abort();
    }
    return *bound;
}

// Every callback the driver publishes gets a stable slot on first use.
std::array<HalCallback, 64> codeSlots{};

}  // namespace

uint8_t* arenaBase = nullptr;

void Bind(Platform* platform) {
    bound = platform;
    arenaBase = platform != nullptr ? platform->Arena() : nullptr;
}

uint32_t ReadRegister(uint32_t address) { return Bound().ReadRegister(address); }
void WriteRegister(uint32_t address, uint32_t value) { Bound().WriteRegister(address, value); }

uint32_t CodeAddress(HalCallback callback) {
    for (uint32_t i = 0; i < codeSlots.size(); ++i) {
        // The first empty slot takes the callback, so a callback seen before returns its earlier
        // slot and a new one claims the next free one; slot i maps to base + 16i, so slot 2 is
        // 0xF0000020.
        if (codeSlots[i] == nullptr) codeSlots[i] = callback;
        if (codeSlots[i] == callback) return kCodeAddressBase + i * kCodeAddressStride;
    }
    std::fputs("orvo: too many native callbacks\n", stderr);
    std::abort();
}

HalCallback CallbackAt(uint32_t codeAddress) {
    uint32_t offset = codeAddress - kCodeAddressBase;
    // An address below the base, which wraps the subtraction, or one between slots names no
    // callback.
    if (codeAddress < kCodeAddressBase || offset % kCodeAddressStride != 0) return nullptr;
    uint32_t slot = offset / kCodeAddressStride;
    return slot < codeSlots.size() ? codeSlots[slot] : nullptr;
}

}  // namespace orvo::host

using orvo::host::Bound;

extern "C" {
uint32_t MapSLFix(uint32_t segmentedAddress) { return Bound().MapSLFix(segmentedAddress); }
uint32_t DisableThreadLibraryCalls(uint32_t module) {
    return Bound().DisableThreadLibraryCalls(module);
}
uint32_t GlobalAlloc(uint32_t flags, uint32_t bytes) { return Bound().GlobalAlloc(flags, bytes); }
uint32_t GlobalFree(uint32_t block) { return Bound().GlobalFree(block); }
uint32_t DDHAL32_VidMemAlloc(uint32_t lpDD, uint32_t heap, uint32_t width, uint32_t height) {
    return Bound().VidMemAlloc(lpDD, heap, width, height);
}
void DDHAL32_VidMemFree(uint32_t lpDD, uint32_t heap, uint32_t block) {
    Bound().VidMemFree(lpDD, heap, block);
}
}
