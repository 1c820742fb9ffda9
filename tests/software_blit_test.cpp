// The runtime's software fallback against the naive reference, at every
// depth, on images whose rows are padded with guard bytes that must survive.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/software_blit.h"
#include "tests/blit_reference.h"

namespace orvo::test {
namespace {

// Width and height of every picture in the parameterised test; the rectangles in kCases stay
// within 40 by 30.
constexpr uint32_t kWidth = 40;
constexpr uint32_t kHeight = 30;
// Both keys are given to RandomPicture masked to the depth being tested, while the runtime and the
// reference receive them unmasked.
constexpr uint32_t kSrcKey = 0x9C3A5E71;
constexpr uint32_t kDstKey = 0x21D4B68F;
constexpr uint32_t kSolid = 0x7B3D19E5;
// Value written into the padding after every row; any change to it means a write went past a row's
// pixel bytes.
constexpr uint8_t kGuard = 0xEE;
constexpr uint32_t kGuardBytes = 24;

// A picture laid out in host memory with a padded pitch.
class HostImage {
public:
    // Rows are repacked with kGuardBytes of guard after each one: a 40-pixel row at 16 bpp has 80
    // pixel bytes and a pitch of 104, so a 30-row image takes 3120 bytes.
    explicit HostImage(const Picture& p)
        : rowBytes_(p.width * p.PixelBytes()), pitch_(rowBytes_ + kGuardBytes), height_(p.height),
          buffer_(size_t{pitch_} * p.height, kGuard) {
        for (uint32_t y = 0; y < height_; ++y)
            std::copy_n(&p.bytes[size_t{y} * rowBytes_], rowBytes_, &buffer_[size_t{y} * pitch_]);
    }
    // The returned image points into buffer_, so it is usable only while this HostImage is alive.
    soft::Image Image() { return {buffer_.data(), static_cast<int32_t>(pitch_)}; }
    // Gathers only the pixel bytes of each row, dropping the guards, so the result has the same
    // packed layout as Picture::bytes and can be compared with it directly.
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < height_; ++y)
            out.insert(out.end(), &buffer_[size_t{y} * pitch_], &buffer_[size_t{y} * pitch_ + rowBytes_]);
        return out;
    }
    // Checks every byte from rowBytes_ up to the pitch in each row.
    bool GuardsIntact() const {
        for (uint32_t y = 0; y < height_; ++y)
            for (uint32_t i = rowBytes_; i < pitch_; ++i)
                if (buffer_[size_t{y} * pitch_ + i] != kGuard) return false;
        return true;
    }

private:
    uint32_t rowBytes_;
    uint32_t pitch_;
    uint32_t height_;
    std::vector<uint8_t> buffer_;
};

// Converts edge coordinates to origin plus size; for example {5, 6, 25, 20} becomes x 5, y 6,
// width 20, height 14.
soft::Area AreaOf(const Rect& r) {
    return {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.right - r.left),
            static_cast<uint32_t>(r.bottom - r.top)};
}

struct SoftCase {
    const char* name;
    Rect dst;
    Rect src;  // empty: no source
    uint32_t rop;
    soft::KeyMode key;
    bool oneImage;  // the source is the destination's own image
};

// Cases with an empty src take no source. The Overlap cases move the same 30 by 20 block in
// different directions within one image, and the stretch cases scale each axis separately
// (EnlargeByTwoAndThree scales 10 by 8 up to 20 by 24).
const SoftCase kCases[] = {
    {"Fill", {3, 4, 20, 17}, {}, SRCCOPY, soft::KeyMode::None, false},
    {"Blackness", {0, 0, 40, 30}, {}, BLACKNESS, soft::KeyMode::None, false},
    {"Whiteness", {7, 1, 8, 29}, {}, WHITENESS, soft::KeyMode::None, false},
    {"DstInvert", {10, 10, 31, 12}, {}, DSTINVERT, soft::KeyMode::None, false},
    {"SrcCopy", {5, 6, 25, 20}, {1, 2, 21, 16}, SRCCOPY, soft::KeyMode::None, false},
    {"NotSrcCopy", {5, 6, 25, 20}, {1, 2, 21, 16}, NOTSRCCOPY, soft::KeyMode::None, false},
    {"NotSrcErase", {5, 6, 25, 20}, {1, 2, 21, 16}, NOTSRCERASE, soft::KeyMode::None, false},
    {"SrcErase", {5, 6, 25, 20}, {1, 2, 21, 16}, SRCERASE, soft::KeyMode::None, false},
    {"SrcInvert", {5, 6, 25, 20}, {1, 2, 21, 16}, SRCINVERT, soft::KeyMode::None, false},
    {"SrcAnd", {5, 6, 25, 20}, {1, 2, 21, 16}, SRCAND, soft::KeyMode::None, false},
    {"MergePaint", {5, 6, 25, 20}, {1, 2, 21, 16}, MERGEPAINT, soft::KeyMode::None, false},
    {"SrcPaint", {5, 6, 25, 20}, {1, 2, 21, 16}, SRCPAINT, soft::KeyMode::None, false},
    {"SourceKey", {0, 0, 40, 30}, {0, 0, 40, 30}, SRCCOPY, soft::KeyMode::Source, false},
    {"DestinationKey", {0, 0, 40, 30}, {0, 0, 40, 30}, SRCCOPY, soft::KeyMode::Destination, false},
    {"BothKeys", {0, 0, 40, 30}, {0, 0, 40, 30}, SRCCOPY, soft::KeyMode::Both, false},
    {"SourceKeyedSrcInvert", {2, 2, 30, 22}, {4, 5, 32, 25}, SRCINVERT, soft::KeyMode::Source, false},
    {"EnlargeByTwoAndThree", {2, 1, 22, 25}, {0, 0, 10, 8}, SRCCOPY, soft::KeyMode::None, false},
    {"EnlargeByAFraction", {0, 0, 30, 15}, {5, 5, 25, 15}, SRCCOPY, soft::KeyMode::None, false},
    {"Shrink", {3, 3, 19, 15}, {0, 0, 32, 24}, SRCCOPY, soft::KeyMode::None, false},
    {"ShrinkWidthEnlargeHeight", {4, 4, 14, 29}, {0, 0, 30, 10}, SRCCOPY, soft::KeyMode::None, false},
    {"SourceKeyedStretch", {0, 0, 37, 29}, {1, 1, 13, 11}, SRCCOPY, soft::KeyMode::Source, false},
    {"DestinationKeyedShrink", {0, 0, 13, 11}, {0, 0, 37, 29}, SRCAND, soft::KeyMode::Destination, false},
    {"OverlapDownRight", {8, 7, 38, 27}, {5, 5, 35, 25}, SRCCOPY, soft::KeyMode::None, true},
    {"OverlapUpLeft", {2, 3, 32, 23}, {5, 5, 35, 25}, SRCCOPY, soft::KeyMode::None, true},
    {"OverlapRight", {9, 5, 39, 25}, {5, 5, 35, 25}, SRCCOPY, soft::KeyMode::None, true},
    {"OverlapUp", {5, 2, 35, 22}, {5, 5, 35, 25}, SRCCOPY, soft::KeyMode::None, true},
    {"OverlapDownLeft", {3, 9, 33, 29}, {5, 5, 35, 25}, SRCCOPY, soft::KeyMode::None, true},
    {"OntoItself", {5, 5, 35, 25}, {5, 5, 35, 25}, SRCCOPY, soft::KeyMode::None, true},
    {"OverlapSrcInvert", {7, 6, 37, 26}, {5, 5, 35, 25}, SRCINVERT, soft::KeyMode::None, true},
    {"OverlapKeyed", {7, 6, 37, 26}, {5, 5, 35, 25}, SRCCOPY, soft::KeyMode::Destination, true},
    {"OverlapEnlarge", {5, 5, 25, 25}, {0, 0, 10, 10}, SRCCOPY, soft::KeyMode::None, true},
    {"OverlapShrink", {0, 0, 15, 10}, {5, 5, 35, 25}, SRCCOPY, soft::KeyMode::None, true},
};

// gtest uses this to print the parameter by its case name rather than as raw bytes.
void PrintTo(const SoftCase& c, std::ostream* os) { *os << c.name; }

class SoftwareBlitTest : public ::testing::TestWithParam<std::tuple<SoftCase, uint32_t>> {};

TEST_P(SoftwareBlitTest, MatchesTheReference) {
    const auto& [c, bpp] = GetParam();
    // A source exists only when its rectangle has positive width.
    bool hasSource = c.src.right > c.src.left;
    std::vector<uint32_t> keys = {kSrcKey & PixelMask(bpp), kDstKey & PixelMask(bpp)};
    Picture dstPicture = RandomPicture(kWidth, kHeight, bpp, 1, keys);
    // For a single image, the copy keeps the destination's original pixels, and the reference
    // reads from that copy.
    Picture srcPicture = c.oneImage ? dstPicture : RandomPicture(kWidth, kHeight, bpp, 2, keys);
    HostImage dst(dstPicture), src(srcPicture);

    soft::Blit blit;
    blit.bpp = bpp;
    blit.dst = dst.Image();
    blit.dstArea = AreaOf(c.dst);
    blit.hasSource = hasSource;
    // Points the source at the destination's own buffer, so the runtime must handle the overlap
    // itself.
    blit.src = c.oneImage ? dst.Image() : src.Image();
    blit.srcArea = AreaOf(c.src);
    blit.solid = kSolid;
    blit.rop = soft::RopNibble(c.rop);
    blit.key = c.key;
    blit.srcKey = kSrcKey;
    blit.dstKey = kDstKey;
    soft::Execute(blit);

    // ApplyReference modifies this copy in place, starting from the same pixels the destination
    // had before the blit.
    Picture expected = dstPicture;
    ReferenceBlit r;
    r.dst = c.dst;
    // In the single-image cases this is the copy taken before the blit ran, so the expected result
    // is what a copy from unmodified source pixels would give.
    r.src = hasSource ? &srcPicture : nullptr;
    r.srcRect = c.src;
    r.solid = kSolid;
    r.rop3 = c.rop;
    r.srcKeyed = c.key == soft::KeyMode::Source || c.key == soft::KeyMode::Both;
    r.dstKeyed = c.key == soft::KeyMode::Destination || c.key == soft::KeyMode::Both;
    r.srcKey = kSrcKey;
    r.dstKey = kDstKey;
    ApplyReference(expected, r);

    EXPECT_EQ(dst.Pixels(), expected.bytes);
    EXPECT_TRUE(dst.GuardsIntact()) << "a write landed outside the image's rows";
    // With one image, the source is the destination, which was just checked above.
    if (!c.oneImage) {
        EXPECT_EQ(src.Pixels(), srcPicture.bytes) << "the source was written";
    }
}

// Combines 32 cases with three depths to give 96 tests, named, for example, SrcCopyAt16.
INSTANTIATE_TEST_SUITE_P(SoftwareBlit, SoftwareBlitTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(8u, 16u, 32u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "At" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Independent of any formula: by whole factors, each source pixel becomes a
// block of factor × factor copies.
TEST(SoftwareBlitReplication, WholeFactorsRepeatEachPixel) {
    // Scaling 3 by 2 up to 9 by 8 gives whole factors of 3 across and 4 down; for example,
    // destination pixel (7, 5) must equal source pixel (2, 1).
    for (uint32_t bpp : {8u, 16u, 32u}) {
        Picture source = RandomPicture(3, 2, bpp, 7);
        Picture target = RandomPicture(9, 8, bpp, 8);
        HostImage src(source), dst(target);
        soft::Blit blit;
        blit.bpp = bpp;
        blit.dst = dst.Image();
        blit.dstArea = {0, 0, 9, 8};
        blit.hasSource = true;
        blit.src = src.Image();
        blit.srcArea = {0, 0, 3, 2};
        soft::Execute(blit);
        // Keeps target's width and depth so that Get reads the blitted bytes with the
        // destination's layout.
        Picture result = target;
        result.bytes = dst.Pixels();
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 9; ++x)
                ASSERT_EQ(result.Get(x, y), source.Get(x / 3, y / 4)) << bpp << " bpp at " << x << "," << y;
    }
}

}  // namespace
}  // namespace orvo::test
