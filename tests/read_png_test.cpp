// Reading PNG data from memory: a header promising more pixels than the file
// could ever inflate to is refused before memory is reserved for them, while
// a real image that deflate shrank as far as it goes still reads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/read_png.h"

namespace orvo {
namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, static_cast<uint32_t>(::crc32(0, out.data() + start, static_cast<uInt>(data.size() + 4))));
}

// A one-bit greyscale PNG whose image data inflates to `raw` bytes of zeros.
std::vector<uint8_t> GreyPng(uint32_t width, uint32_t height, size_t raw) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, greyscale, deflate, no filter set, no interlace
    Chunk(png, "IHDR", header);
    std::vector<uint8_t> zeros(raw, 0);
    uLongf packedBytes = compressBound(static_cast<uLong>(raw));
    std::vector<uint8_t> packed(packedBytes);
    EXPECT_EQ(compress2(packed.data(), &packedBytes, zeros.data(), static_cast<uLong>(raw), 9), Z_OK);
    packed.resize(packedBytes);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

TEST(ReadPngTest, RefusesAHeaderItsDataCannotFillBeforeReservingPixels) {
    // 16384 x 16384 would be 768 MiB of pixels; ten bytes of data inflate to
    // nowhere near the 32 MiB its rows take at the least.
    std::vector<uint8_t> bomb = GreyPng(16384, 16384, 10);
    try {
        DecodePng(bomb.data(), bomb.size(), "bomb.png");
        ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        EXPECT_EQ(what.rfind("bomb.png: image size 16384 x 16384 is more than ", 0), 0u) << what;
    }
}

TEST(ReadPngTest, ReadsAnImageDeflateShrankAsFarAsItGoes) {
    // 2048 rows of a filter byte and 256 bytes of pixels, all zero.
    std::vector<uint8_t> png = GreyPng(2048, 2048, 2048 * 257);
    Image image = DecodePng(png.data(), png.size(), "flat.png");
    ASSERT_EQ(image.width, 2048u);
    ASSERT_EQ(image.height, 2048u);
    EXPECT_EQ(image.At(2047, 2047), (Rgb8{0, 0, 0}));
}

}  // namespace
}  // namespace orvo
