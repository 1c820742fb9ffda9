// DirectDraw programs on the emulated machine: ddraw.dll bound to the COM
// layer, over the run's DirectDraw. ddraw_tour makes one call of each kind
// and prints what came back. sprite_flip draws a flipping animation
// with colour-keyed sprites and a stretched blit, checks every frame it drew
// against its own software picture and exits non-zero on a difference; it
// runs through `orvo exe` on the native driver and the DLL, and finds the
// planted driver's short fills.
#include <string>
#include <vector>

#include "cli_test.h"
#include "ddraw/ddraw_module.h"
#include "winapi/process.h"

namespace orvo::test {
namespace {

std::string ProgramPath(const std::string& name) { return std::string(ORVO_PROGRAMS_DIR) + "/" + name; }

class DdrawProgram : public CliTest {
protected:
    void SetUp() override {
        if (*ORVO_PROGRAMS_DIR == '\0') GTEST_SKIP() << "this build cross-compiles no programs";
    }
};

TEST_F(DdrawProgram, SpriteFlipDrawsWhatItComputesOnEitherDriver) {
    for (const char* driver : {"native", "dll"}) {
        SCOPED_TRACE(driver);
        if (std::string(driver) == "dll" && *ORVO_DLL_PATH == '\0') continue;
        CliOutcome o = Orvo({"exe", ProgramPath("sprite_flip.exe"), "--driver", driver});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "frames 8, pixels differing 0\n");
        EXPECT_EQ(o.err, "");
    }
}

// sprite_flip and palette_cycle take a frame count: a longer sprite_flip
// goes round the animation's 30 frames and checks every EVERY-th frame and
// the last; arguments out of range are refused.
TEST_F(DdrawProgram, ProgramsTakeAFrameCount) {
    const std::string spriteUsage =
        "usage: sprite_flip [FRAMES [EVERY]], FRAMES from 1 to 1000000, EVERY at least 1\n";
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"sprite_flip.exe", {"75", "30"}, 0, "frames 75, checked 4, pixels differing 0\n"},
        {"sprite_flip.exe", {"3", "1"}, 0, "frames 3, pixels differing 0\n"},
        {"sprite_flip.exe", {"0"}, 3, spriteUsage},
        {"sprite_flip.exe", {"5", "0"}, 3, spriteUsage},
        {"palette_cycle.exe", {"70"}, 0, "frames 70, entries differing 0, pixels differing 0\n"},
        {"palette_cycle.exe", {"100001"}, 3, "usage: palette_cycle [FRAMES], FRAMES from 1 to 100000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0]);
        std::vector<std::string> args = {"exe", ProgramPath(c.program), "--"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        CliOutcome o = Orvo(args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.out, c.out);
    }
}

// The planted driver leaves a wide fill's last column undrawn: the program
// sees it in what it locked and says where.
TEST_F(DdrawProgram, SpriteFlipFindsADriverThatDrawsWrong) {
    if (*ORVO_PLANTED_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
    CliOutcome o = Orvo({"exe", ProgramPath("sprite_flip.exe"), "--dll", ORVO_PLANTED_DLL_PATH});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("frame 0 pixel (319, 0): drawn 0x"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("pixels differing"), std::string::npos) << o.out;
}

// One call of each kind from compiled C: the callbacks, a second interface,
// an older DDCAPS, a palette, a clip list, GetDC refused; the one method not
// performed is named when the program ends.
TEST_F(DdrawProgram, TheTourGetsWhatItAsksForOnEitherDriver) {
    const char* const kTour =
        "device Orvo display driver (display), guid none, context tour\n"
        "mode 320x200x8 pitch 320\n"
        "mode 320x200x16 pitch 640\n"
        "mode 320x200x32 pitch 1280\n"
        "modes 15\n"
        "IDirectDraw2 another pointer\n"
        "video memory 4117504 of 4117504 free\n"
        "caps: blt yes, untouched past 172: yes\n"
        "palette 200,255,0 1,254,0\n"
        "clip list 1: 0,0-320,240\n"
        "released: palette 1, clipper 0, surface 0, IDirectDraw2 0, IDirectDraw 0\n"
        "failures 0\n";
    for (const char* driver : {"native", "dll"}) {
        SCOPED_TRACE(driver);
        if (std::string(driver) == "dll" && *ORVO_DLL_PATH == '\0') continue;
        CliOutcome o = Orvo({"exe", ProgramPath("ddraw_tour.exe"), "--driver", driver});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, kTour);
        EXPECT_EQ(o.err, "orvo: IDirectDraw::Compact: not performed, DDERR_UNSUPPORTED (1 call)\n");
    }
}

// A run without a DirectDraw has no device to offer: DirectDrawCreate fails
// and the program says so.
TEST_F(DdrawProgram, WithoutADisplayDirectDrawCreateFails) {
    HostSystem system;
    std::string out;
    winapi::ProcessOptions options;
    options.program = ProgramPath("sprite_flip.exe");
    options.system = &system;
    options.modules.Add(ddraw::DirectDrawModule());
    options.output = [&out](int, std::string_view text) { out += text; };
    winapi::Process process(std::move(options));
    EXPECT_EQ(process.Run(), 2u);
    EXPECT_EQ(out, "DirectDrawCreate failed: 0x88760233\n");
    EXPECT_TRUE(ddraw::UnsupportedCalls(process).empty());
}

}  // namespace
}  // namespace orvo::test
