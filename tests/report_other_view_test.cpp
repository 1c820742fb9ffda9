// The other run's pixels as set beside a program's after a call: a
// difference both runs carried into the call and left alone is not the
// call's, and shows as this run's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/orvo/program_recording.h"

namespace orvo {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ReportOtherView, OnlyADifferenceTheCallMadeShows) {
    struct Case {
        const char* what;
        Bytes otherBefore, otherAfter, before, after, view;
    };
    const Case cases[] = {
        {"no difference", {1, 2}, {3, 2}, {1, 2}, {3, 2}, {3, 2}},
        {"made by the call", {1, 2}, {3, 2}, {1, 2}, {4, 2}, {3, 2}},
        {"carried in, left alone", {1, 9}, {3, 9}, {1, 2}, {3, 2}, {3, 2}},
        {"carried in, drawn over alike", {1, 9}, {3, 7}, {1, 2}, {3, 7}, {3, 7}},
        {"carried in, drawn over otherwise", {1, 9}, {3, 7}, {1, 2}, {3, 8}, {3, 7}},
        {"carried in, drawn in one run only", {1, 9}, {3, 9}, {1, 2}, {3, 5}, {3, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeptPixels other{Digest(c.otherAfter), c.otherBefore, c.otherAfter};
        EXPECT_EQ(OtherView(other, c.before, c.after), c.view);
    }
}

TEST(ReportOtherView, PixelsOfAnotherSizeOrNotKeptGiveNoView) {
    KeptPixels kept{0, {1, 2}, {1, 2}};
    EXPECT_TRUE(OtherView(kept, {1, 2, 3}, {1, 2, 3}).empty());
    KeptPixels digestOnly{Digest({1, 2}), {}, {}};
    EXPECT_TRUE(OtherView(digestOnly, {1, 2}, {1, 2}).empty());
    EXPECT_NE(Digest({1, 2}), Digest({2, 1}));
}

}  // namespace
}  // namespace orvo
