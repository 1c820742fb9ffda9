// DecodePng on arbitrary bytes: it either returns an image whose pixel count
// matches its size or throws std::runtime_error naming the source. Any other
// exception, a crash or a sanitizer report is a fault of the reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "image/read_png.h"

namespace {

const std::string kSource = "fuzz.png";

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "png_fuzz: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        orvo::Image image = orvo::DecodePng(data, size, kSource);
        if (image.width == 0 || image.height == 0 ||
            image.pixels.size() != size_t{image.width} * image.height) {
            Broken("decoded an image of " + std::to_string(image.width) + " x " +
                   std::to_string(image.height) + " with " + std::to_string(image.pixels.size()) +
                   " pixels");
        }
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).rfind(kSource + ": ", 0) != 0)
            Broken(std::string("error does not name the source: ") + e.what());
    }
    return 0;
}
