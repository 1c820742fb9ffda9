// Sees every call the runtime makes into the driver, as it makes it: the
// callback by name, whether the driver handled it and the result it wrote.
// Requests, creations, destructions and the runtime's own waits for the
// engine all call the driver the same way, so all of them are seen.
#pragma once

#include <cstdint>

namespace orvo {

class CallbackObserver {
public:
    virtual ~CallbackObserver() = default;
    // name: "Blt", "WaitForVerticalBlank" and the like, as published.
    virtual void CallbackCalled(const char* name) = 0;
    virtual void CallbackReturned(const char* name, bool handled, uint32_t result) = 0;
};

}  // namespace orvo
