// Surfaces at the edge of what 32-bit block sizes can describe.
#include <gtest/gtest.h>

#include <cstdint>

#include "ddraw_requests.h"

namespace orvo::test {
namespace {

using SurfaceLimitsTest = RequestFixture;

constexpr uint32_t kOffscreen = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;

// At 16 bits per pixel a row of 65535 pixels is 131072 bytes from the next.
// 32768 rows of them make 4 GiB, a block size that would wrap round to 15
// bytes, and 32769 rows one that would wrap to 131087: both are refused
// before anything is allocated, rather than placed in a block their image
// overruns. 32767 rows still fit in 32 bits and are asked of the heap, which
// has no 4 GiB to give.
TEST_F(SurfaceLimitsTest, AnImageBeyondFourGigabytesIsNotPlaced) {
    struct Case {
        uint16_t height;
        bool askedOfTheHeap;
    };
    for (const Case& c : {Case{32768, false}, Case{32769, false}, Case{32767, true}}) {
        SCOPED_TRACE(c.height);
        const uint32_t globalBlocks = SystemHeap().LiveBlocks();
        const uint32_t videoBlocks = VideoHeap().LiveBlocks();
        const uint64_t videoAttempts = VideoHeap().Attempts();
        SurfaceRecords surface = NewSurface(65535, c.height);
        EXPECT_EQ(CreateRequest(surface, kOffscreen).result, DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(Global(surface).dwReserved1, 0u);
        EXPECT_EQ(SystemHeap().LiveBlocks(), globalBlocks);
        EXPECT_EQ(VideoHeap().LiveBlocks(), videoBlocks);
        EXPECT_EQ(VideoHeap().Attempts() > videoAttempts, c.askedOfTheHeap);
    }
}

}  // namespace
}  // namespace orvo::test
