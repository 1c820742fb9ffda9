// An animated GIF of a sequence of frames, for a quick look at a run.
#pragma once

#include <string>
#include <vector>

#include "image/image.h"

namespace orvo {

class GifWriter {
public:
    // Frames are quantised to a fixed 6 x 7 x 6 colour cube (252 colours).
    GifWriter(uint32_t width, uint32_t height, uint32_t delayCentiseconds);
    void AddFrame(const Image& frame);  // frames of another size are refused
    bool Save(const std::string& path) const;
    size_t Frames() const { return frames_; }

private:
    uint32_t width_;
    uint32_t height_;
    uint32_t delay_;
    size_t frames_ = 0;
    std::vector<uint8_t> body_;  // the encoded frames, after the header
};

}  // namespace orvo
