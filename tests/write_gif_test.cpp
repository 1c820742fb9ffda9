// The animated preview is written frame by frame: each frame is on disk once
// added, the finished file reads back (with giflib) as the frames given, and
// a write error is reported rather than lost.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "image/write_gif.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// Colours that lie exactly on the preview's 6 x 7 x 6 cube.
const Rgb8 kColours[] = {{255, 0, 0}, {0, 255, 255}, {102, 85, 204}};

// Colour index is (n + x / 3 + y) mod 3, so columns come in runs of three and each frame shifts
// the pattern by one colour; e.g. frame 0 at (4, 1) picks kColours[(0 + 1 + 1) % 3] = {102, 85,
// 204}, and frame 1 there picks kColours[0].
Image Frame(uint32_t w, uint32_t h, size_t n) {
    Image image(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) image.At(x, y) = kColours[(n + x / 3 + y) % std::size(kColours)];
    return image;
}

TEST(WriteGif, WritesEachFrameAsItComesAndReadsBackAsGiven) {
    const fs::path path = fs::path(::testing::TempDir()) / "orvo_preview_test.gif";
    constexpr uint32_t kWidth = 40, kHeight = 30;
    GifWriter gif(path.string(), kWidth, kHeight, 4);
    // The size right after construction is the baseline, so each AddFrame must grow the file
    // itself; a writer that held frames back until Finish would fail here.
    uintmax_t size = fs::file_size(path);
    for (size_t n = 0; n < std::size(kColours); ++n) {
        gif.AddFrame(Frame(kWidth, kHeight, n));
        uintmax_t grown = fs::file_size(path);
        EXPECT_GT(grown, size) << "frame " << n << " is on disk once added";
        size = grown;
    }
    gif.Finish();

    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(file, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(file), GIF_OK) << GifErrorString(file->Error);
    ASSERT_EQ(file->ImageCount, static_cast<int>(std::size(kColours)));
    for (int n = 0; n < file->ImageCount; ++n) {
        const SavedImage& frame = file->SavedImages[n];
        ASSERT_EQ(frame.ImageDesc.Width, static_cast<int>(kWidth));
        ASSERT_EQ(frame.ImageDesc.Height, static_cast<int>(kHeight));
        Image expected = Frame(kWidth, kHeight, static_cast<size_t>(n));
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                // Colours are looked up in the global colour map, so this relies on the writer
                // putting its palette there; RasterBits is row-major, kWidth indexes to a row.
                const GifColorType& c = file->SColorMap->Colors[frame.RasterBits[y * kWidth + x]];
                ASSERT_EQ((Rgb8{c.Red, c.Green, c.Blue}), expected.At(x, y)) << "frame " << n << " at " << x << "," << y;
            }
    }
    DGifCloseFile(file, &error);
    fs::remove(path);
}

TEST(WriteGif, RefusesAFrameOfAnotherSizeAndReportsAFullDevice) {
    const fs::path path = fs::path(::testing::TempDir()) / "orvo_preview_size_test.gif";
    {
        GifWriter gif(path.string(), 8, 8, 4);
        // A frame one row taller than the writer's 8 x 8 must be refused with invalid_argument.
        EXPECT_THROW(gif.AddFrame(Frame(8, 9, 0)), std::invalid_argument);
    }
    fs::remove(path);
    try {
        // On Linux /dev/full opens but every write fails, so the error must surface as a
        // runtime_error naming the path, whether AddFrame or Finish meets it.
        GifWriter full("/dev/full", 8, 8, 4);
        full.AddFrame(Frame(8, 8, 0));
        full.Finish();
        ADD_FAILURE() << "a preview was written to a full device";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace orvo
