// The built-in animated scene: a scrolling background, moving colour-keyed
// sprites, integer and fractional enlargements, raster operations and fills,
// drawn into the back buffer and flipped onto the display every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"
#include "runtime/directdraw.h"

namespace orvo::demo {

// The smallest mode whose screen holds the demo's sprites and enlargements.
constexpr uint32_t kMinWidth = 160, kMinHeight = 120;

struct DemoOptions {
    DisplayMode mode{640, 480, 16, 1};
    uint32_t frames = 120;
};

// Called after each flip, once the flip has completed.
using FrameSink = std::function<void(uint32_t frame)>;

// The demo a frame at a time, for a caller that runs it in step with
// another run: SetUp once, then each frame in order.
class DemoRun {
public:
    DemoRun(DirectDraw& dd, const DemoOptions& options);
    // Sets the mode and builds the scene's surfaces.
    uint32_t SetUp();
    // Draws a frame into the back buffer, flips it onto the display and
    // waits until the flip has completed. DD_OK or the first failing
    // request's result.
    uint32_t Frame(uint32_t frame);
    // The demo's own surfaces by name (the display's are the runtime's).
    std::vector<std::pair<std::string, SurfaceId>> Surfaces() const;

private:
    DirectDraw& dd_;
    DemoOptions options_;
    SurfaceId background_ = 0, emblem_ = 0, tile_ = 0;
    std::vector<SurfaceId> balls_;
};

// Sets the mode, builds the scene's surfaces and draws the frames. Returns
// DD_OK or the first failing request's result.
uint32_t Run(DirectDraw& dd, const DemoOptions& options, const FrameSink& sink);

}  // namespace orvo::demo
