// Sees every call the runtime makes into the driver, as it makes it: the
// callback by name, whether the driver handled it and the result it wrote.
// Requests, creations, destructions and the runtime's own waits for the
// engine all call the driver the same way, so all of them are seen.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

class CallbackObserver {
public:
    virtual ~CallbackObserver() = default;
    // name: "Blt", "WaitForVerticalBlank" and the like, as published.
    virtual void CallbackCalled(const char* name) = 0;
    virtual void CallbackReturned(const char* name, bool handled, uint32_t result) = 0;
    // The parameter record's fields that matter, decoded, as the driver was
    // given them (just after CallbackCalled) and as it left them (just
    // before CallbackReturned).
    virtual void CallbackArguments(const std::string& /*given*/) {}
    virtual void CallbackAnswers(const std::string& /*leftBehind*/) {}
    // Why a request went to DirectDraw's software, done or refused there:
    // the capability the driver lacks, its answer, system memory...
    virtual void RequestRouted(const char* /*reason*/) {}
};

}  // namespace orvo
