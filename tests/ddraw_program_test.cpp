// DirectDraw programs on the emulated machine: ddraw.dll bound to the COM
// layer, over the run's DirectDraw. sprite_flip draws a flipping animation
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

// The planted driver leaves a wide fill's last column undrawn: the program
// sees it in what it locked and says where.
TEST_F(DdrawProgram, SpriteFlipFindsADriverThatDrawsWrong) {
    if (*ORVO_PLANTED_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
    CliOutcome o = Orvo({"exe", ProgramPath("sprite_flip.exe"), "--dll", ORVO_PLANTED_DLL_PATH});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("frame 0 pixel (319, 0): drawn 0x"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("pixels differing"), std::string::npos) << o.out;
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
