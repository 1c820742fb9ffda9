#include "image/write_png.h"

#include <png.h>

#include <stdexcept>

#include "image/output_file.h"

namespace orvo {

std::vector<uint8_t> EncodePng(const Image& image) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height)
        return {};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    const auto stride = static_cast<png_int_32>(image.width * sizeof(Rgb8));
    // Room for the largest file the image can make, so that it is compressed
    // once rather than measured first.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), stride, nullptr)) size = 0;
    bytes.resize(size);
    // Whoever keeps the file keeps its size, not the room it was made in.
    bytes.shrink_to_fit();
    png_image_free(&png);
    return bytes;
}

bool WritePng(const std::string& path, const Image& image) {
    std::vector<uint8_t> bytes = EncodePng(image);
    if (bytes.empty()) return false;
    try {
        WriteWholeFile(path, bytes);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace orvo
