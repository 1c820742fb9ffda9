// The board's display side: the scanned-out frame as an RGB image, its PNG
// file, and a two-buffer flip chain watched through it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ddraw_requests.h"
#include "image/write_png.h"
#include "sim/scanout.h"

namespace orvo::test {
namespace {

using sim::Board;

constexpr Rgb8 kBlack{0, 0, 0};
constexpr Rgb8 kWhite{255, 255, 255};
constexpr Rgb8 kRed{255, 0, 0};
constexpr Rgb8 kGreen{0, 255, 0};
constexpr Rgb8 kBlue{0, 0, 255};

TEST(Scanout, EachPixelFormatBecomesRgb) {
    struct Case {
        uint32_t bpp;
        std::vector<uint8_t> pixel;  // as stored in video memory
        Rgb8 colour;
    };
    const Case cases[] = {
        {8, {0xE0}, kRed},   {8, {0x1C}, kGreen},           {8, {0x03}, kBlue},
        {8, {0x00}, kBlack}, {8, {0xFF}, kWhite},           {8, {0x92}, {146, 146, 170}},
        {16, {0x00, 0xF8}, kRed},  {16, {0xE0, 0x07}, kGreen}, {16, {0x1F, 0x00}, kBlue},
        {16, {0x10, 0x84}, {132, 130, 132}},
        {32, {0x11, 0x22, 0x33, 0xFF}, {0x33, 0x22, 0x11}},  // the X byte plays no part
    };
    for (const Case& c : cases) {
        Image image = sim::ScanOut(c.pixel.data(), static_cast<uint32_t>(c.pixel.size()), 0,
                                   Board::DisplayMode{1, 1, c.bpp, 16}, sim::DefaultPalette());
        ASSERT_EQ(image.pixels.size(), 1u);
        EXPECT_EQ(image.At(0, 0), c.colour) << c.bpp << " bpp, first byte " << int(c.pixel[0]);
    }
}

// The display driver programs the board's palette in 8-bit modes only; a
// mode set starts again from the default table.
TEST(Scanout, EightBitPixelsGoThroughThePaletteSet) {
    HostSystem system;
    system.Display().SetMode(DisplayMode{640, 480, 8});
    system.At<uint8_t>(system.Machine().VideoBase())[1] = 7;
    system.At<uint8_t>(system.Machine().VideoBase())[2] = 255;
    sim::Scanout scanout(system.Machine());
    EXPECT_EQ(scanout.Snapshot().At(1, 0), sim::DefaultPalette()[7]);
    EXPECT_TRUE(system.Display().SetPalette(7, {{1, 2, 3}}));
    EXPECT_TRUE(system.Display().SetPalette(255, {{9, 8, 7}}));
    EXPECT_FALSE(system.Display().SetPalette(255, {{1, 1, 1}, {2, 2, 2}})) << "past the last entry";
    EXPECT_EQ(scanout.Snapshot().At(1, 0), (Rgb8{1, 2, 3}));
    EXPECT_EQ(scanout.Snapshot().At(2, 0), (Rgb8{9, 8, 7}));
    system.Display().SetMode(DisplayMode{640, 480, 8});
    EXPECT_EQ(scanout.Snapshot().At(1, 0), sim::DefaultPalette()[7]);
    system.Display().SetMode(DisplayMode{640, 480, 16});
    EXPECT_FALSE(system.Display().SetPalette(0, {{1, 2, 3}}));
    EXPECT_EQ(scanout.GetPalette(), sim::DefaultPalette());
}

// Video memory of 64 bytes, all white pixels, scanned as 4 x 4 at 16 bits per
// pixel with rows 16 bytes apart from different starts. The buffer is exactly
// video memory's size, so a read past it is caught by the address sanitizer.
TEST(Scanout, PixelsOutsideVideoMemoryAreBlack) {
    struct Case {
        uint32_t start;
        std::vector<uint32_t> whitePerRow;
    };
    const Case cases[] = {
        {0, {4, 4, 4, 4}},
        {40, {4, 4, 0, 0}},
        {58, {3, 0, 0, 0}},          // the row's last pixel would straddle the end
        {0xFFFFFFF0, {0, 0, 0, 0}},  // rows past 4 GiB do not wrap into video memory
    };
    auto video = std::make_unique<uint8_t[]>(64);
    std::memset(video.get(), 0xFF, 64);
    for (const Case& c : cases) {
        Image image = sim::ScanOut(video.get(), 64, c.start, Board::DisplayMode{4, 4, 16, 16},
                                   sim::DefaultPalette());
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 4; ++x) {
                EXPECT_EQ(image.At(x, y), x < c.whitePerRow[y] ? kWhite : kBlack)
                    << "start " << c.start << " at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(WritePng, ReadsBackAsWritten) {
    Image image(3, 2);
    image.At(0, 0) = kRed;
    image.At(1, 0) = kGreen;
    image.At(2, 0) = kBlue;
    image.At(0, 1) = kWhite;
    image.At(2, 1) = {12, 34, 56};
    const std::string path = ::testing::TempDir() + "orvo_scanout_test.png";
    ASSERT_TRUE(WritePng(path, image));

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&png, path.c_str()), 0);
    png.format = PNG_FORMAT_RGB;
    Image read(png.width, png.height);
    ASSERT_NE(png_image_finish_read(&png, nullptr, read.pixels.data(), 0, nullptr), 0);
    EXPECT_EQ(read, image);
    std::remove(path.c_str());

    EXPECT_FALSE(WritePng(::testing::TempDir() + "no-such-directory/x.png", image));
    EXPECT_FALSE(WritePng(path, Image{}));
}

// Two buffers in video memory, each with its own picture, flipped back and
// forth through the driver. Each flip takes effect at the end of the retrace
// in which it was made; afterwards the monitor shows the buffer Flip named.
class FlipChainTest : public RequestFixture {
protected:
    FlipChainTest() : RequestFixture(DisplayMode{640, 480, 16, 1}) {}

    static uint16_t Stored(uint32_t buffer, uint32_t x, uint32_t y) {
        if (buffer == 0) return x == y ? 0xFFFF : 0xF800;  // white diagonal on red
        return (x / 8) % 2 == 0 ? 0x001F : 0x07E0;        // blue and green stripes
    }
    static Rgb8 Shown(uint32_t buffer, uint32_t x, uint32_t y) {
        if (buffer == 0) return x == y ? kWhite : kRed;
        return (x / 8) % 2 == 0 ? kBlue : kGreen;
    }

    void Paint(uint32_t buffer) {
        const DisplayDriver& display = system.Display();
        for (uint32_t y = 0; y < display.Mode().height; ++y)
            for (uint32_t x = 0; x < display.Mode().width; ++x)
                *At<uint16_t>(display.BufferAddress(buffer) + y * display.Pitch() + 2 * x) = Stored(buffer, x, y);
    }
    uint32_t Mismatches(const Image& image, uint32_t buffer) {
        uint32_t count = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) count += image.At(x, y) == Shown(buffer, x, y) ? 0 : 1;
        return count;
    }
    uint32_t BufferAt(uint32_t address) { return address == system.Display().BufferAddress(0) ? 0 : 1; }
};

TEST_F(FlipChainTest, MonitorShowsTheBufferEachFlipNamed) {
    sim::Scanout monitor(system.Machine());
    Paint(0);
    Paint(1);
    SurfaceRecords front = NewSurface(640, 480, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_FLIP);
    SurfaceRecords back = NewSurface(640, 480, DDSCAPS_FLIP);
    Global(front).fpVidMem = system.Display().BufferAddress(0);
    Global(back).fpVidMem = system.Display().BufferAddress(1);
    ASSERT_EQ(Mismatches(monitor.Snapshot(), 0), 0u);

    for (int flip = 0; flip < 4; ++flip) {
        SCOPED_TRACE(::testing::Message() << "flip " << flip);
        const uint32_t named = BufferAt(Global(back).fpVidMem);
        auto answer = Request(SurfaceCallbacks().Flip,
                              DDHAL_FLIPDATA{lpDD, front.local, back.local, 0, kUntouched, 0});
        ASSERT_EQ(answer.record.ddRVal, DD_OK);
        EXPECT_EQ(Mismatches(monitor.Snapshot(), 1 - named), 0u) << "the old frame until the retrace ends";

        if (flip % 2 == 0) {
            auto wait = Request(DdCallbacks().WaitForVerticalBlank,
                                DDHAL_WAITFORVERTICALBLANKDATA{lpDD, DDWAITVB_BLOCKEND, 0, 0, kUntouched, 0});
            ASSERT_EQ(wait.record.ddRVal, DD_OK);
        } else {
            uint32_t status = DDERR_WASSTILLDRAWING;
            for (int poll = 0; poll < 100 && status != DD_OK; ++poll) {
                status = Request(SurfaceCallbacks().GetFlipStatus,
                                 DDHAL_GETFLIPSTATUSDATA{lpDD, front.local, DDGFS_ISFLIPDONE, kUntouched, 0})
                             .record.ddRVal;
            }
            ASSERT_EQ(status, DD_OK);
        }
        EXPECT_EQ(Mismatches(monitor.Snapshot(), named), 0u);
        // DirectDraw swaps the buffers' memory between the two surfaces.
        std::swap(Global(front).fpVidMem, Global(back).fpVidMem);
    }
}

}  // namespace
}  // namespace orvo::test
