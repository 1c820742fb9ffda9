// DecodePng on arbitrary bytes, as they come and with their chunk checksums
// repaired: it either returns an image whose pixel count matches its size or
// throws std::runtime_error naming the source. Any other exception, a crash
// or a sanitizer report is a fault of the reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "image/read_png.h"

namespace {

const std::string kSource = "fuzz.png";

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "png_fuzz: %s\n", what.c_str());
    std::abort();
}

void Decode(const uint8_t* data, size_t size) {
    try {
        orvo::Image image = orvo::DecodePng(data, size, kSource, 4096);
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
}

// The same bytes with every whole chunk's CRC made right: most mutations
// break a CRC, and the reader would stop there without looking further.
std::vector<uint8_t> WithGoodChecksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> png(data, data + size);
    size_t at = 8;  // after the signature
    while (at + 12 <= png.size()) {
        uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
        if (length > png.size() - at - 12) break;
        uint32_t crc = static_cast<uint32_t>(::crc32(0, png.data() + at + 4, length + 4));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + size_t{length};
    }
    return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Decode(data, size);
    if (size > 8) {
        std::vector<uint8_t> fixed = WithGoodChecksums(data, size);
        Decode(fixed.data(), fixed.size());
    }
    return 0;
}
