// The built-in animated scene: a scrolling background, moving colour-keyed
// sprites, integer and fractional enlargements, raster operations and fills,
// drawn into the back buffer and flipped onto the display every frame.
#pragma once

#include <cstdint>
#include <functional>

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

// Sets the mode, builds the scene's surfaces and draws the frames. Returns
// DD_OK or the first failing request's result.
uint32_t Run(DirectDraw& dd, const DemoOptions& options, const FrameSink& sink);

}  // namespace orvo::demo
