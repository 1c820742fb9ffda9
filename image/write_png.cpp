#include "image/write_png.h"

#include <png.h>

#include <cstring>

namespace orvo {

bool WritePng(const std::string& path, const Image& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != size_t{image.width} * image.height) {
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    int written = png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(),
                                          static_cast<png_int_32>(image.width * sizeof(Rgb8)),
                                          nullptr);
    png_image_free(&png);
    return written != 0;
}

}  // namespace orvo
