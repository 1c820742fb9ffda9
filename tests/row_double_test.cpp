// The host's vectorised 2x widening against the pixel loop it stands in for,
// on random rows at every depth and alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/row_double.h"

namespace {

TEST(RowDouble, StoresEveryPixelTwiceAndNothingBeyond) {
    std::mt19937 rng(0xD0B1E);
    auto pick = [&rng](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(rng); };
    for (int i = 0; i < 2000; ++i) {
        uint32_t pixelBytes = 1u << pick(0, 2);
        uint32_t pixels = pick(0, 1) != 0 ? pick(0, 40) : pick(0, 1000);
        uint32_t offset = pick(0, 63);  // the rows start anywhere
        SCOPED_TRACE(testing::Message() << pixels << " pixels of " << pixelBytes << " bytes at offset " << offset);
        // The source ends where the row does, so that a read past it is an
        // overrun the sanitizer sees.
        std::vector<uint8_t> source(offset + pixels * pixelBytes);
        for (auto& b : source) b = static_cast<uint8_t>(rng());
        const uint8_t* row = source.data() + offset;
        std::vector<uint8_t> expected(offset, 0xEE);
        for (uint32_t p = 0; p < pixels; ++p)
            for (int twice = 0; twice < 2; ++twice) expected.insert(expected.end(), row + p * pixelBytes, row + (p + 1) * pixelBytes);
        expected.resize(expected.size() + 64, 0xEE);
        std::vector<uint8_t> out(expected.size(), 0xEE);
        DoubleRow(row, out.data() + offset, pixels, pixelBytes);
        ASSERT_EQ(out, expected);
    }
}

}  // namespace
