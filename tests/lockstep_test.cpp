// How two runs' states after a request are told apart (tools/orvo/lockstep.h):
// the answer first, then who served it, then the surfaces (which exist,
// their shapes, whether lost, their pixels) and last the display, each named
// with the first difference and both values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tools/orvo/lockstep.h"

namespace orvo::lockstep {
namespace {

// A 16-bit surface of 4 x 2 pixels, all 0x1234.
SurfaceState Tile(const std::string& application = "main", const std::string& name = "tile") {
    SurfaceState s{application, name, 4, 2, 16, false, {}};
    for (int i = 0; i < 8; ++i) s.pixels.insert(s.pixels.end(), {0x34, 0x12});
    return s;
}

State Agreeing() {
    State s;
    s.answer = {"DD_OK", "the driver"};
    s.surfaces = {Tile("", "primary"), Tile()};
    s.display = Image(2, 2);
    return s;
}

TEST(Lockstep, NamesTheFirstDifferenceWithBothValues) {
    struct Case {
        const char* what;
        std::function<void(State& other)> change;
        const char* parting;  // empty: they agree
    };
    const Case cases[] = {
        {"the same", [](State&) {}, ""},
        {"another answer", [](State& o) { o.answer.answer = "DDERR_GENERIC"; },
         "answered DD_OK with this driver and DDERR_GENERIC with the other"},
        {"another route", [](State& o) { o.answer.route = "DirectDraw's software"; },
         "served by the driver with this driver and by DirectDraw's software with the other"},
        {"a surface more", [](State& o) { o.surfaces.push_back(Tile("viewer", "badge")); },
         "'badge' of viewer exists with the other driver only"},
        {"a surface fewer", [](State& o) { o.surfaces.pop_back(); }, "'tile' exists with this driver only"},
        {"another shape", [](State& o) { o.surfaces[1].bpp = 32; }, "'tile' is 4 x 2 x 16 with this driver and 4 x 2 x 32"},
        {"lost in one", [](State& o) {
             o.surfaces[1].lost = true;
             o.surfaces[1].pixels.clear();
         },
         "'tile' is not lost with this driver and lost with the other"},
        {"two pixels", [](State& o) {
             o.surfaces[1].pixels[2 * 6] = 0x35;      // 2,1 becomes 0x1235
             o.surfaces[1].pixels[2 * 5 + 1] = 0xAB;  // 1,1 becomes 0xAB34, the first in row order
         },
         "'tile': 2 pixels differ, the first at 1,1: 0x1234 with this driver, 0xAB34 with the other"},
        {"the primary before the others", [](State& o) {
             o.surfaces[0].pixels[0] = 0;
             o.surfaces[1].pixels[0] = 0;
         },
         "'primary': 1 pixel differs, the first at 0,0: 0x1234 with this driver, 0x1200 with the other"},
        {"the display last", [](State& o) { o.display.At(1, 1) = {0x11, 0x22, 0x33}; },
         "the display: 1 pixel differs, the first at 1,1: RGB 0x000000 with this driver, RGB 0x112233 with the other"},
        {"the answer before the pixels", [](State& o) {
             o.answer.answer = "DDERR_SURFACELOST";
             o.surfaces[1].pixels[0] = 0;
         },
         "answered DD_OK with this driver and DDERR_SURFACELOST with the other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State here = Agreeing(), other = Agreeing();
        c.change(other);
        std::optional<Parting> parting = Compare(here, other);
        if (*c.parting == '\0') {
            EXPECT_FALSE(parting) << parting->what;
            continue;
        }
        ASSERT_TRUE(parting);
        EXPECT_EQ(parting->what.rfind(c.parting, 0), 0u) << parting->what;
    }
}

}  // namespace
}  // namespace orvo::lockstep
