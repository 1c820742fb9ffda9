// An animated GIF of a sequence of frames, for a quick look at a run,
// written to its file frame by frame: memory does not grow with the frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/output_file.h"

namespace orvo {

class GifWriter {
public:
    // Creates the file and writes the header and the colour table. Frames
    // are quantised to a fixed 6 x 7 x 6 colour cube (252 colours). Throws
    // std::runtime_error when the file cannot be created or written.
    GifWriter(const std::string& path, uint32_t width, uint32_t height, uint32_t delayCentiseconds);
    // Encodes the frame and writes it at once; a frame of another size is
    // refused with std::invalid_argument.
    void AddFrame(const Image& frame);
    // Writes the trailer and closes the file, checked.
    void Finish();
    size_t Frames() const { return frames_; }

private:
    uint32_t width_;
    uint32_t height_;
    uint32_t delay_;
    size_t frames_ = 0;
    OutputFile file_;
};

}  // namespace orvo
