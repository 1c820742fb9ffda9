#include "image/read_png.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace orvo {
namespace {

// Larger images are refused before any pixel memory is reserved for them.
constexpr uint32_t kMaxSide = 16384;

// Deflate expands its input at most 1032 times.
constexpr uint64_t kMaxDeflateRatio = 1032;

}  // namespace

Image DecodePng(const uint8_t* bytes, size_t size, const std::string& name) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    auto fail = [&](const std::string& what) {
        std::string message = name + ": " + what;
        png_image_free(&png);
        throw std::runtime_error(message);
    };
    if (!png_image_begin_read_from_memory(&png, bytes, size))
        fail(std::string("not a readable PNG image (") + png.message + ")");
    if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide)
        fail("image size " + std::to_string(png.width) + " x " + std::to_string(png.height) +
             " is out of range");
    // Every row takes a filter byte and every pixel at least a bit: an image
    // whose rows the whole file could not inflate to is refused before its
    // pixel memory is reserved, however large the header says it is.
    uint64_t leastRowBytes = png.height + (uint64_t{png.width} * png.height + 7) / 8;
    if (leastRowBytes > kMaxDeflateRatio * size)
        fail("image size " + std::to_string(png.width) + " x " + std::to_string(png.height) +
             " is more than " + std::to_string(size) + " bytes can hold");
    png.format = PNG_FORMAT_RGB;
    Image image(png.width, png.height);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        fail(std::string("corrupt PNG data (") + png.message + ")");
    png_image_free(&png);
    return image;
}

Image ReadPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the file");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodePng(bytes.data(), bytes.size(), path);
}

}  // namespace orvo
