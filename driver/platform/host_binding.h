// Host binding of the platform seam: the native driver reaches the simulated
// machine and the stand-ins through one bound Platform.
#pragma once

#include <cstdint>

#include "platform.h"

namespace orvo::host {

// What the host environment provides to the natively built driver. The
// simulated machine and the stand-ins implement it; tests bind one instance.
class Platform {
public:
    virtual ~Platform() = default;
    virtual uint8_t* Arena() = 0;
    virtual uint32_t ReadRegister(uint32_t address) = 0;
    virtual void WriteRegister(uint32_t address, uint32_t value) = 0;
    virtual uint32_t MapSLFix(uint32_t segmentedAddress) = 0;
    virtual uint32_t DisableThreadLibraryCalls(uint32_t module) = 0;
    virtual uint32_t GlobalAlloc(uint32_t flags, uint32_t bytes) = 0;
    virtual uint32_t GlobalFree(uint32_t block) = 0;
    virtual uint32_t VidMemAlloc(uint32_t lpDD, uint32_t heap, uint32_t width, uint32_t height) = 0;
    virtual void VidMemFree(uint32_t lpDD, uint32_t heap, uint32_t block) = 0;
};

// Binds the platform the driver's seam calls reach; null unbinds.
void Bind(Platform* platform);

// Code addresses handed out for native callbacks lie in this range, which no
// memory ever occupies, so a stray jump there cannot be mistaken for data.
constexpr uint32_t kCodeAddressBase = 0xF0000000;
constexpr uint32_t kCodeAddressStride = 16;

// Resolves a code address published by the native driver back to its function;
// null for an address that names no callback.
HalCallback CallbackAt(uint32_t codeAddress);

}  // namespace orvo::host
