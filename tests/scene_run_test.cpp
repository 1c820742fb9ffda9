// Scene files run end to end on the runtime, the driver and the board.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "image/read_png.h"
#include "runtime/directdraw.h"
#include "runtime/native_driver.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "tools/orvo/scene.h"
#include "tools/orvo/scene_run.h"

namespace orvo::scene {
namespace {

namespace fs = std::filesystem;

class SceneRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("orvo-scene-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "in");
        ASSERT_EQ(dd.Initialize(), DD_OK);
    }
    void TearDown() override {
        fs::remove_all(dir);
        for (const sim::BoardFault& f : system.Board().Faults()) ADD_FAILURE() << sim::Describe(f);
    }

    void Run(const std::string& text) {
        Scene scene = Parse(text, "test.scene");
        SceneRunner(dd, scanout, RunOptions{dir / "in", dir}).Run(scene);
    }
    std::vector<uint8_t> Saved(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::vector<uint8_t> Pixels16(std::initializer_list<uint16_t> values) {
        std::vector<uint8_t> out;
        for (uint16_t v : values) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
        return out;
    }

    HostSystem system;
    NativeDriver driver{system};
    DirectDraw dd{system, driver};
    sim::Scanout scanout{system.Machine()};
    fs::path dir;
};

TEST_F(SceneRunTest, FillsLandWhereTheSceneSays) {
    Run("mode 64 48 16\n"
        "surface a 4 3\n"
        "fill a 0 0 4 3 0x1234\n"
        "fill a 1 1 2 1 0xF800\n"
        "save a a.raw\n");
    EXPECT_EQ(Saved("a.raw"), Pixels16({0x1234, 0x1234, 0x1234, 0x1234,  //
                                        0x1234, 0xF800, 0xF800, 0x1234,  //
                                        0x1234, 0x1234, 0x1234, 0x1234}));
}

TEST_F(SceneRunTest, CopiesAndWholeFactorEnlargementsMatchAReference) {
    Run("mode 64 48 8\n"
        "surface src 5 4\n"
        "surface dst 10 8\n"
        "pattern src 7\n"
        "fill dst 0 0 10 8 0\n"
        "blt dst 0 0 10 8 src 0 0 5 4 wait\n"
        "save src src.raw\n"
        "save dst dst.raw\n");
    std::vector<uint8_t> src = PatternBytes(7, 5 * 4);
    ASSERT_EQ(Saved("src.raw"), src);
    std::vector<uint8_t> expected(10 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) expected[y * 10 + x] = src[(y / 2) * 5 + x / 2];
    EXPECT_EQ(Saved("dst.raw"), expected);
}

TEST_F(SceneRunTest, SourceKeyLeavesKeyedPixelsAlone) {
    Run("mode 64 48 16\n"
        "surface sprite 4 1\n"
        "surface dst 4 1\n"
        "fill sprite 0 0 4 1 0x0001\n"
        "fill sprite 1 0 2 1 0xF81F\n"
        "fill dst 0 0 4 1 0x7777\n"
        "blt dst 0 0 4 1 sprite 0 0 4 1 srckey=0xF81F wait\n"
        "save dst dst.raw\n");
    EXPECT_EQ(Saved("dst.raw"), Pixels16({0x0001, 0x7777, 0x7777, 0x0001}));
}

TEST_F(SceneRunTest, ShowWritesWhatTheDisplayScansOutAfterAFlip) {
    Run("mode 32 16 16 backbuffers 1\n"
        "fill primary 0 0 32 16 0x001F\n"
        "fill back1 0 0 32 16 0xF800\n"
        "flip\n"
        "vsync\n"
        "vsync\n"
        "show screen.png\n");
    Image shown = ReadPng((dir / "screen.png").string());
    ASSERT_EQ(shown.width, 32u);
    EXPECT_EQ(shown.At(5, 5), (Rgb8{255, 0, 0})) << "the back buffer, now displayed";
}

TEST_F(SceneRunTest, TheDriverAndTheSoftwareFallbackDrawTheSame) {
    const char* text =
        "mode 64 48 16\n"
        "surface a 24 16\n"
        "surface b 24 16\n"
        "surface big 48 32\n"
        "pattern a 3\n"
        "pattern b 4\n"
        "blt b 2 2 10 10 a 0 0 10 10 rop=SRCINVERT wait\n"
        "blt b 0 0 24 16 b 0 0 24 16 rop=DSTINVERT wait\n"
        "blt a 1 1 20 12 a 0 0 20 12 wait\n"
        "blt big 0 0 48 32 a 0 0 24 16 wait\n"
        "fill a 3 3 5 5 0xABCD\n"
        "blt b 0 0 24 16 a 0 0 24 16 srckey=0xABCD wait\n"
        "save a a.raw\nsave b b.raw\nsave big big.raw\n";
    Run(text);
    std::vector<uint8_t> a = Saved("a.raw"), b = Saved("b.raw"), big = Saved("big.raw");
    dd.SetDriverEnabled(false);
    Run(text);
    EXPECT_EQ(Saved("a.raw"), a);
    EXPECT_EQ(Saved("b.raw"), b);
    EXPECT_EQ(Saved("big.raw"), big);
}

TEST_F(SceneRunTest, RunTimeErrorsNameTheLineAndStop) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"mode 64 48 8\nsurface a 8 8\nfill a 4 4 8 8 1\n", 3, "DDERR_INVALIDRECT"},
        {"mode 64 48 8\nsurface a 8 8\nsave a ../escape.raw\n", 3, "must be a relative path"},
        {"mode 64 48 8\nshow /tmp/screen.png\n", 2, "must be a relative path"},
        {"mode 64 48 8\nsurface a 8 8\nload a missing.png\n", 3, "missing.png"},
    };
    for (const Case& c : cases) {
        try {
            Run(c.text);
            ADD_FAILURE() << "ran: " << c.text;
        } catch (const SceneError& e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.raw"));
}

}  // namespace
}  // namespace orvo::scene
