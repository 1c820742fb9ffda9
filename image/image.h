// An RGB image with 8 bits per channel, rows top to bottom, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo {

struct Rgb8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb8&) const = default;
};
static_assert(sizeof(Rgb8) == 3, "pixels are packed RGB triples");

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgb8> pixels;  // width * height, row by row

    Image() = default;
    Image(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t{w} * h) {}

    Rgb8& At(uint32_t x, uint32_t y) { return pixels[size_t{y} * width + x]; }
    const Rgb8& At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
    bool operator==(const Image&) const = default;
};

}  // namespace orvo
