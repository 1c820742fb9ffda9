// Reading PNG data: a header larger than any surface is refused before
// anything is decoded, a header promising more pixels than the image data
// could ever inflate to is refused before memory is reserved for them (however
// much else the file holds), a real image that deflate shrank as far as it
// goes still reads, and 16-bit samples keep their brightness.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/read_png.h"

namespace orvo {
namespace {

constexpr uint32_t kMaxSide = 4096;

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

struct PngShape {
    uint32_t width, height;
    uint8_t bitDepth, colourType;
};

// A PNG of the shape whose image data inflates to `raw` (filter bytes and
// samples), with `before` chunks ahead of the image data.
std::vector<uint8_t> MakePng(PngShape shape, const std::vector<uint8_t>& raw,
                             const std::vector<std::pair<const char*, std::vector<uint8_t>>>& before = {}) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, shape.width);
    Put32(header, shape.height);
    header.insert(header.end(), {shape.bitDepth, shape.colourType, 0, 0, 0});
    Chunk(png, "IHDR", header);
    for (const auto& [type, data] : before) Chunk(png, type, data);
    uLongf packedBytes = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedBytes);
    EXPECT_EQ(compress2(packed.data(), &packedBytes, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    packed.resize(packedBytes);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

// A one-bit greyscale PNG whose image data inflates to `raw` bytes of zeros.
std::vector<uint8_t> GreyPng(uint32_t width, uint32_t height, size_t raw) {
    return MakePng({width, height, 1, 0}, std::vector<uint8_t>(raw, 0));
}

std::string Refusal(const std::vector<uint8_t>& png, const std::string& name) {
    try {
        DecodePng(png.data(), png.size(), name, kMaxSide);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "decoded";
}

TEST(ReadPngTest, RefusesAHeaderItsDataCannotFillBeforeReservingPixels) {
    // 4096 x 4096 would be 48 MiB of pixels; ten bytes of data inflate to
    // nowhere near the 2 MiB its rows take at the least.
    std::string what = Refusal(GreyPng(4096, 4096, 10), "bomb.png");
    EXPECT_EQ(what.rfind("bomb.png: image size 4096 x 4096 is more than ", 0), 0u) << what;
}

// Hostile images, each refused with a message that names it and says why,
// before memory for its pixels is reserved.
TEST(ReadPngTest, RefusesHostileHeadersBeforeDecoding) {
    // A large ancillary chunk makes the file big enough for its header's size
    // if the file's size were the measure; the image data is what counts.
    std::vector<uint8_t> padding(2u << 20, 'x');
    struct Case {
        const char* what;
        std::vector<uint8_t> png;
        const char* message;
    };
    const Case cases[] = {
        {"a 32 KB one-bit image of 16384 x 16384, larger than any surface",
         GreyPng(16384, 16384, 16384 * 2049), "image size 16384 x 16384 is out of range (at most 4096 x 4096)"},
        {"wider than any surface", GreyPng(4097, 1, 1 + 513), "image size 4097 x 1 is out of range"},
        {"a zero height", GreyPng(8, 0, 0), "image size 8 x 0 is out of range"},
        {"a lying header padded with a large ancillary chunk",
         MakePng({4096, 4096, 1, 0}, std::vector<uint8_t>(10, 0), {{"zzPd", padding}}),
         "image size 4096 x 4096 is more than "},
        {"not a PNG at all", std::vector<uint8_t>(64, 'A'), "not a PNG image"},
        {"a signature and nothing else", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "not a PNG image"},
    };
    for (const Case& c : cases) {
        std::string what = Refusal(c.png, "evil.png");
        EXPECT_EQ(what.rfind("evil.png: ", 0), 0u) << c.what << ": " << what;
        EXPECT_NE(what.find(c.message), std::string::npos) << c.what << ": " << what;
    }
}

// A small image followed by a long run of zeros and no end chunk, as a
// sparse file costs nothing to make: past the size limit it is refused
// unread; below it the walk over the chunk headers stops at the first that
// is not one, instead of reading a header every 12 bytes to the end.
TEST(ReadPngTest, AFileOfZerosAfterTheImageIsNotWalked) {
    std::vector<uint8_t> png = GreyPng(4, 4, 4 * 2);
    png.resize(png.size() - 12);  // no IEND
    struct Case {
        uint64_t zeros;
        const char* message;
    };
    const Case cases[] = {{uint64_t{1} << 30, "larger than a PNG image may be here (64 MiB)"},
                          {uint64_t{48} << 20, "corrupt PNG data"}};
    for (const Case& c : cases) {
        std::string path = ::testing::TempDir() + "/sparse.png";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), file), png.size());
        std::fclose(file);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(png.size() + c.zeros)), 0);
        std::string what = "decoded";
        try {
            ReadPng(path, kMaxSide);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        std::remove(path.c_str());
    }
}

TEST(ReadPngTest, ReadsAnImageDeflateShrankAsFarAsItGoes) {
    // 2048 rows of a filter byte and 256 bytes of pixels, all zero.
    std::vector<uint8_t> png = GreyPng(2048, 2048, 2048 * 257);
    Image image = DecodePng(png.data(), png.size(), "flat.png", kMaxSide);
    ASSERT_EQ(image.width, 2048u);
    ASSERT_EQ(image.height, 2048u);
    EXPECT_EQ(image.At(2047, 2047), (Rgb8{0, 0, 0}));
}

// A palette image is read through its PLTE; a pixel whose index lies past
// the entries the PLTE holds names no colour, and the file is refused.
TEST(ReadPngTest, PaletteIndicesPastThePlteAreRefused) {
    const std::vector<uint8_t> plte = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};  // red, green, blue
    std::vector<uint8_t> inside = MakePng({4, 1, 8, 3}, {0, 2, 1, 0, 2}, {{"PLTE", plte}});
    Image image = DecodePng(inside.data(), inside.size(), "p.png", kMaxSide);
    EXPECT_EQ(image.At(0, 0), (Rgb8{0, 0, 0xFF}));
    EXPECT_EQ(image.At(1, 0), (Rgb8{0, 0xFF, 0}));
    EXPECT_EQ(image.At(2, 0), (Rgb8{0xFF, 0, 0}));
    for (uint8_t bitDepth : {uint8_t{8}, uint8_t{2}}) {
        SCOPED_TRACE(int{bitDepth});
        // Index 3 in the last pixel; at two bits a pixel, 0b00'10'01'11.
        std::vector<uint8_t> raw = bitDepth == 8 ? std::vector<uint8_t>{0, 2, 1, 0, 3} : std::vector<uint8_t>{0, 0x27};
        std::vector<uint8_t> past = MakePng({4, 1, bitDepth, 3}, raw, {{"PLTE", plte}});
        EXPECT_EQ(Refusal(past, "p.png"), "p.png: a pixel's palette index 3 lies past its PLTE's 3 colours");
    }
}

// 16-bit samples are scaled to 8 bits as v * 255 / 65535, rounded; a gamma
// chunk changes nothing, and alpha is dropped.
TEST(ReadPngTest, SixteenBitSamplesScaleExactlyWithoutGamma) {
    const uint16_t samples[] = {0x0000, 0x8000, 0xFFFF, 0x7F7F, 0x8080, 0x0101, 0x4000};
    auto scaled = [](uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); };
    const uint8_t gamma[] = {0, 0, 0xB1, 0x8F};  // 1/2.2, as many files carry
    struct Format {
        const char* name;
        uint8_t colourType;
        int channels;  // samples per pixel
    };
    for (Format f : {Format{"grey", 0, 1}, Format{"grey with alpha", 4, 2}, Format{"RGB", 2, 3},
                     Format{"RGBA", 6, 4}}) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> raw{0};  // one row, no filter
        for (uint16_t v : samples)
            for (int k = 0; k < f.channels; ++k) {
                // Colour channels take v, v/2 and v/4 apart; alpha is zero.
                uint16_t sample = k == 3 || (k == 1 && f.channels == 2) ? 0 : static_cast<uint16_t>(v >> k);
                raw.push_back(static_cast<uint8_t>(sample >> 8));
                raw.push_back(static_cast<uint8_t>(sample));
            }
        std::vector<uint8_t> png = MakePng({std::size(samples), 1, 16, f.colourType}, raw,
                                           {{"gAMA", std::vector<uint8_t>(std::begin(gamma), std::end(gamma))}});
        Image image = DecodePng(png.data(), png.size(), "deep.png", kMaxSide);
        ASSERT_EQ(image.width, std::size(samples));
        for (size_t i = 0; i < std::size(samples); ++i) {
            uint16_t v = samples[i];
            Rgb8 expected = f.channels >= 3 ? Rgb8{scaled(v), scaled(static_cast<uint16_t>(v >> 1)),
                                                   scaled(static_cast<uint16_t>(v >> 2))}
                                            : Rgb8{scaled(v), scaled(v), scaled(v)};
            EXPECT_EQ(image.At(static_cast<uint32_t>(i), 0), expected) << "sample 0x" << std::hex << v;
        }
    }
    EXPECT_EQ(scaled(0x8000), 128);
}

}  // namespace
}  // namespace orvo
