// Scene files run end to end on the runtime, the driver and the board; and
// every scene here and in scenes/, and the demo, run once on the native
// library and once on the DLL, which must leave the same machine behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "driver_under_test.h"
#include "emu/emulated_driver.h"
#include "image/read_png.h"
#include "image/write_png.h"
#include "runtime/directdraw.h"
#include "runtime/native_driver.h"
#include "sim/memory_map.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "stress/software_model.h"
#include "tools/orvo/demo.h"
#include "tools/orvo/scene.h"
#include "tools/orvo/scene_run.h"

namespace orvo::scene {
namespace {

namespace fs = std::filesystem;

// The scenes the tests below run, named for the parity test at the end.
constexpr const char* kFillScene =
    "mode 64 48 16\n"
    "surface a 4 3\n"
    "fill a 0 0 4 3 0x1234\n"
    "fill a 1 1 2 1 0xF800\n"
    "save a a.raw\n";
constexpr const char* kEnlargeScene =
    "mode 64 48 8\n"
    "surface src 5 4\n"
    "surface dst 10 8\n"
    "pattern src 7\n"
    "fill dst 0 0 10 8 0\n"
    "blt dst 0 0 10 8 src 0 0 5 4 wait\n"
    "save src src.raw\n"
    "save dst dst.raw\n";
constexpr const char* kSourceKeyScene =
    "mode 64 48 16\n"
    "surface sprite 4 1\n"
    "surface dst 4 1\n"
    "fill sprite 0 0 4 1 0x0001\n"
    "fill sprite 1 0 2 1 0xF81F\n"
    "fill dst 0 0 4 1 0x7777\n"
    "blt dst 0 0 4 1 sprite 0 0 4 1 srckey=0xF81F wait\n"
    "save dst dst.raw\n";
constexpr const char* kFlipScene =
    "mode 32 16 16 backbuffers 1\n"
    "fill primary 0 0 32 16 0x001F\n"
    "fill back1 0 0 32 16 0xF800\n"
    "flip\n"
    "vsync\n"
    "vsync\n"
    "show screen.png\n";
constexpr const char* kEveryRouteScene =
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

struct FailingScene {
    const char* text;
    int line;
    const char* message;
};
// What only running can tell; everything else is refused by Parse.
const FailingScene kFailingScenes[] = {
    {"mode 64 48 8\nsurface a 8 8\nsurface big 4096 2048\n", 3, "surface failed: DDERR_OUTOFVIDEOMEMORY"},
    {"mode 64 48 8\nsurface a 8 8\nload a missing.png\n", 3, "'missing.png': no such file"},
    // 2.25 MB in 8 bits per pixel each: after the mode is set again, the
    // second takes the memory the first would be restored in.
    {"mode 64 48 8\nsurface big 1500 1500\nmode 64 48 8\nsurface other 1500 1500\nrestore big\n", 5,
     "restore failed: DDERR_OUTOFVIDEOMEMORY"},
    // DirectDraw's software does no SRCPAINT, and no driver blits system memory.
    {"mode 64 48 16\nsurface a 8 8 system\nsurface b 8 8 system\nblt a 0 0 8 8 b 0 0 8 8 rop=SRCPAINT\n", 4,
     "blt failed: DDERR_NORASTEROPHW"},
    // A request whose being done the whole-scene check followed, done or
    // refused against its expectation: the lines after it are unchecked.
    {"mode 64 48 8\nsurface a 8 8 expect=DDERR_OUTOFVIDEOMEMORY\nfill primary 0 0 8 8 1\n", 2,
     "surface answered DD_OK; expected DDERR_OUTOFVIDEOMEMORY: the lines after it were checked as if it had been "
     "refused, so the scene stops here"},
    {"mode 64 48 8\nsurface big 4096 2048 expect=DD_OK\nfill big 0 0 8 8 1\n", 2,
     "surface answered DDERR_OUTOFVIDEOMEMORY; expected DD_OK: the lines after it were checked as if it had been done"},
};

// A directory of its own for the running test, removed with it.
struct TestDirectory {
    explicit TestDirectory(const std::string& what)
        : path(fs::temp_directory_path() / ("orvo-scene-" + std::to_string(::getpid()) + "-" + what)) {
        fs::remove_all(path);
        fs::create_directories(path / "in");
    }
    ~TestDirectory() { fs::remove_all(path); }
    fs::path path;
};

class SceneRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dd.Initialize(), DD_OK);
    }
    void TearDown() override {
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

    TestDirectory directory{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path& dir = directory.path;
    HostSystem system;
    std::unique_ptr<DriverModule> driver = test::NewDriverUnderTest(system);
    DirectDraw dd{system, *driver};
    sim::Scanout scanout{system.Machine()};
};

TEST_F(SceneRunTest, FillsLandWhereTheSceneSays) {
    Run(kFillScene);
    EXPECT_EQ(Saved("a.raw"), Pixels16({0x1234, 0x1234, 0x1234, 0x1234,  //
                                        0x1234, 0xF800, 0xF800, 0x1234,  //
                                        0x1234, 0x1234, 0x1234, 0x1234}));
}

TEST_F(SceneRunTest, CopiesAndWholeFactorEnlargementsMatchAReference) {
    Run(kEnlargeScene);
    std::vector<uint8_t> src = PatternBytes(7, 5 * 4);
    ASSERT_EQ(Saved("src.raw"), src);
    std::vector<uint8_t> expected(10 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) expected[y * 10 + x] = src[(y / 2) * 5 + x / 2];
    EXPECT_EQ(Saved("dst.raw"), expected);
}

TEST_F(SceneRunTest, SourceKeyLeavesKeyedPixelsAlone) {
    Run(kSourceKeyScene);
    EXPECT_EQ(Saved("dst.raw"), Pixels16({0x0001, 0x7777, 0x7777, 0x0001}));
}

TEST_F(SceneRunTest, ShowWritesWhatTheDisplayScansOutAfterAFlip) {
    Run(kFlipScene);
    Image shown = ReadPng((dir / "screen.png").string(), kMaxSurfaceSide);
    ASSERT_EQ(shown.width, 32u);
    EXPECT_EQ(shown.At(5, 5), (Rgb8{255, 0, 0})) << "the back buffer, now displayed";
}

// Palette entries set in an 8-bit mode are what show shows; a mode set again
// starts from the default table.
TEST_F(SceneRunTest, ShowGoesThroughThePaletteSet) {
    Run("mode 32 16 8\nfill primary 0 0 32 16 5\nfill primary 0 0 1 1 6\npalette 5 0x123456 0xABCDEF\n"
        "vsync\nshow set.png\nmode 32 16 8\nfill primary 0 0 32 16 5\nshow reset.png\n");
    Image set = ReadPng((dir / "set.png").string(), kMaxSurfaceSide);
    EXPECT_EQ(set.At(0, 0), (Rgb8{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(set.At(9, 9), (Rgb8{0x12, 0x34, 0x56}));
    EXPECT_EQ(ReadPng((dir / "reset.png").string(), kMaxSurfaceSide).At(9, 9), sim::DefaultPalette()[5]);
}

// A new display start takes effect only as a vertical blank ends. A flip is
// made at the beginning of a blank and clears the retrace status, so a
// `vsync` right after it, finding the status 0 and then the blank's end,
// returns at that end (as WaitRetraceBegin does when its first edge is an
// end): the flip shows. `vsync end` waits for the end whatever came before.
// Each case on a fresh machine.
TEST(SceneVsync, AFlipIsShownOnceABlankHasEnded) {
    TestDirectory directory("vsync");
    const fs::path& dir = directory.path;
    struct Case {
        const char* wait;
        Rgb8 shown;
        const char* answer;  // of a `vsync test` after the wait
    };
    const Rgb8 before{0, 0, 255}, after{255, 0, 0};
    const Case cases[] = {
        {"", before, "not in a vertical blank"},
        {"vsync\n", after, "not in a vertical blank"},
        {"vsync end\n", after, "not in a vertical blank"},
        {"vsync end\nvsync\n", after, "in a vertical blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        Scene scene = Parse(std::string("mode 32 16 16 backbuffers 1\n"
                                        "fill primary 0 0 32 16 0x001F\n"
                                        "fill back1 0 0 32 16 0xF800\n"
                                        "flip\n") +
                                c.wait + "vsync test\nshow screen.png\n",
                            "test.scene");
        HostSystem fresh;
        std::unique_ptr<DriverModule> module = test::NewDriverUnderTest(fresh);
        DirectDraw app(fresh, *module);
        ASSERT_EQ(app.Initialize(), DD_OK);
        sim::Scanout display(fresh.Machine());
        SceneRunner runner(app, display, RunOptions{dir / "in", dir});
        runner.Run(scene);
        Image shown = ReadPng((dir / "screen.png").string(), kMaxSurfaceSide);
        ASSERT_EQ(shown.width, 32u);
        EXPECT_EQ(shown.At(5, 5), c.shown);
        ASSERT_EQ(runner.Answers().size(), 1u);
        EXPECT_EQ(runner.Answers()[0], "test.scene:" + std::to_string(scene.commands.size() - 1) +
                                           ": vsync test: " + c.answer);
    }
}

// Asking whether the display is in its blank moves no time on: three
// questions right after the wait for a blank, microseconds apart on a board,
// are all answered inside that blank.
TEST(SceneVsync, QuestionsInARowAreAllAnsweredInsideTheSameBlank) {
    TestDirectory directory("vsync-test");
    Scene scene = Parse("mode 320 240 16\nvsync\nvsync test\nvsync test\nvsync test\n", "test.scene");
    HostSystem fresh;
    std::unique_ptr<DriverModule> module = test::NewDriverUnderTest(fresh);
    DirectDraw app(fresh, *module);
    ASSERT_EQ(app.Initialize(), DD_OK);
    sim::Scanout display(fresh.Machine());
    SceneRunner runner(app, display, RunOptions{directory.path, directory.path});
    runner.Run(scene);
    ASSERT_EQ(runner.Answers().size(), 3u);
    for (int line = 3; line <= 5; ++line)
        EXPECT_EQ(runner.Answers()[static_cast<size_t>(line - 3)],
                  "test.scene:" + std::to_string(line) + ": vsync test: in a vertical blank");
}

// Without the driver, DirectDraw refuses SRCINVERT and DSTINVERT: its
// software routines draw them directly, as the reference.
TEST_F(SceneRunTest, TheDriverAndTheSoftwareFallbackDrawTheSame) {
    Run(kEveryRouteScene);
    std::vector<uint8_t> a = Saved("a.raw"), b = Saved("b.raw"), big = Saved("big.raw");
    dd.SetDriverEnabled(false);
    Scene scene = Parse(kEveryRouteScene, "test.scene");
    SceneRunner runner(dd, scanout, RunOptions{dir / "in", dir});
    size_t modelled = 0;
    for (const Command& c : scene.commands) {
        if (c.op != Op::Blt || SoftwareDoes(c.rop)) {
            runner.RunCommand(scene, c);
            continue;
        }
        SurfaceId dst = runner.SurfaceNamed(c.name), src = runner.SurfaceNamed(c.source);
        Rect d{c.dst.x, c.dst.y, c.dst.x + c.dst.w, c.dst.y + c.dst.h};
        Rect r{c.src.x, c.src.y, c.src.x + c.src.w, c.src.y + c.src.h};
        EXPECT_EQ(dd.Blt(dst, &d, src, &r, DDBLT_ROP | DDBLT_WAIT, {c.rop}), DDERR_NORASTEROPHW);
        stress::ModelBlt(dd, dst, d, src, r, DDBLT_ROP, {c.rop});
        ++modelled;
    }
    EXPECT_EQ(modelled, 2u);
    EXPECT_EQ(Saved("a.raw"), a);
    EXPECT_EQ(Saved("b.raw"), b);
    EXPECT_EQ(Saved("big.raw"), big);
}

// `lock` reaches the driver's Lock callback, which answers still drawing
// while a flip is pending and is asked again, and the lock is held until
// `unlock`; an empty rectangle locks.
TEST_F(SceneRunTest, LockReachesTheDriverAndHoldsTheSurface) {
    struct LockCalls : CallbackObserver {
        void CallbackCalled(const char*) override {}
        void CallbackReturned(const char* name, bool handled, uint32_t result) override {
            if (std::string_view(name) != "Lock" || !handled) return;
            if (result == DD_OK) ++locked;
            if (result == DDERR_WASSTILLDRAWING) ++stillDrawing;
        }
        int locked = 0, stillDrawing = 0;
    } calls;
    dd.Observe(&calls);
    Scene scene = Parse("mode 64 48 16 backbuffers 1\nsurface a 16 16\nfill a 0 0 16 16 0x1234\nlock a 4 4 0 6\n"
                        "unlock a\nflip\nlock primary 0 0 64 48\nlock a\n",
                        "test.scene");
    SceneRunner runner(dd, scanout, RunOptions{dir / "in", dir});
    runner.Run(scene);
    dd.Observe(nullptr);
    EXPECT_EQ(calls.locked, 3);
    EXPECT_GT(calls.stillDrawing, 0) << "the lock of the primary surface waited for the flip";
    uint32_t address = 0;
    EXPECT_EQ(dd.Lock(runner.SurfaceNamed("a"), nullptr, DDLOCK_WAIT, &address), DDERR_SURFACEBUSY);
    EXPECT_EQ(dd.Unlock(runner.SurfaceNamed("a")), DD_OK);
    EXPECT_EQ(dd.Unlock(dd.Primary()), DD_OK);
}

// Each expectation that does not hold is noted with its line and what was
// found, and the scene goes on; a request refused as expected changes
// nothing, and one expected refused that is done is done.
TEST_F(SceneRunTest, ExpectationsAreNotedWithTheirLinesAndTheSceneGoesOn) {
    Scene scene = Parse(R"(mode 64 48 16
surface v 4 4
surface m 4 4 system
fill v 0 0 4 4 0x1234 via=driver
fill m 0 0 4 4 0x1234 via=driver
fill m 0 0 4 4 0x4321 via=software
expect pixel v 3 3 0x1234
expect pixel m 0 0 0x1234
surface big 4096 2048 expect=DDERR_OUTOFMEMORY
mode 64 48 16
fill v 0 0 4 4 5 expect=DDERR_SURFACELOST
blt m 0 0 4 4 v 0 0 4 4 expect=DDERR_SURFACELOST
lock v expect=DDERR_SURFACELOST
restore v
fill v 0 0 4 4 0x0F0F expect=DDERR_SURFACELOST via=driver
expect pixel v 0 0 0x0F0F
save m m.raw
)",
                        "test.scene");
    SceneRunner runner(dd, scanout, RunOptions{dir / "in", dir});
    runner.Run(scene);
    std::vector<std::pair<int, std::string>> failures;
    for (const FailedExpectation& f : runner.Failures()) failures.emplace_back(f.line, f.what);
    EXPECT_EQ(failures, (std::vector<std::pair<int, std::string>>{
                            {5, "expected the driver to do it (via=driver); DirectDraw's software did it"},
                            {8, "expect pixel: 'm' at 0,0 is 0x4321, not 0x1234"},
                            {9, "surface answered DDERR_OUTOFVIDEOMEMORY; expected DDERR_OUTOFMEMORY"},
                            {15, "fill answered DD_OK; expected DDERR_SURFACELOST"},
                        }));
    EXPECT_EQ(runner.SurfaceNamed("big"), 0u) << "a refused surface is not named";
    EXPECT_EQ(Saved("m.raw"), Pixels16({0x4321, 0x4321, 0x4321, 0x4321, 0x4321, 0x4321, 0x4321, 0x4321,  //
                                        0x4321, 0x4321, 0x4321, 0x4321, 0x4321, 0x4321, 0x4321, 0x4321}))
        << "the blit from a lost surface was refused";
    uint32_t address = 0;
    EXPECT_EQ(dd.Lock(runner.SurfaceNamed("v"), nullptr, DDLOCK_WAIT, &address), DD_OK) << "the lost surface's lock was refused";
    EXPECT_EQ(dd.Unlock(runner.SurfaceNamed("v")), DD_OK);
}

// The surface against a PNG image beside the scene, as `save` writes it; a
// difference is noted with its count and first pixel, and pictured in the
// output folder: the differing pixels magenta, the rest a quarter as bright.
TEST_F(SceneRunTest, ExpectImageComparesWithTheImageBesideTheScene) {
    Run("mode 64 48 16\nsurface s 4 4\nfill s 0 0 4 4 0xF800\nsave s ref.png\n");
    fs::copy_file(dir / "ref.png", dir / "in" / "ref.png");
    std::vector<uint8_t> small = EncodePng(Image(2, 2));
    std::ofstream(dir / "in" / "small.png", std::ios::binary).write(reinterpret_cast<const char*>(small.data()),
                                                                    static_cast<std::streamsize>(small.size()));
    Scene scene = Parse("mode 64 48 16\nsurface s 4 4\nfill s 0 0 4 4 0xF800\nexpect image s ref.png\n"
                        "fill s 1 2 1 1 0x001F\nexpect image s ref.png\nexpect image s small.png\n",
                        "test.scene");
    SceneRunner runner(dd, scanout, RunOptions{dir / "in", dir});
    runner.Run(scene);
    ASSERT_EQ(runner.Failures().size(), 2u);
    EXPECT_EQ(runner.Failures()[0].line, 6);
    EXPECT_EQ(runner.Failures()[0].what,
              "expect image: 's' differs from ref.png in 1 of 16 pixels (the first at 1,2: 0x001F (RGB 0x0000FF) where the "
              "image has RGB 0xFF0000 (0xF800)); the differing pixels are shown in s-6-diff.png");
    EXPECT_EQ(runner.Failures()[1].line, 7);
    EXPECT_EQ(runner.Failures()[1].what, "expect image: 's' is 4 x 4 and small.png 2 x 2");
    EXPECT_EQ(runner.Written(), std::vector<std::string>{"s-6-diff.png"});
    Image difference = ReadPng((dir / "s-6-diff.png").string(), kMaxSurfaceSide);
    ASSERT_EQ(difference.width, 4u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(difference.At(x, y), x == 1 && y == 2 ? (Rgb8{255, 0, 255}) : (Rgb8{63, 0, 0})) << x << "," << y;
}

TEST_F(SceneRunTest, RunTimeErrorsNameTheLineAndStop) {
    for (const FailingScene& c : kFailingScenes) {
        try {
            Run(c.text);
            ADD_FAILURE() << "ran: " << c.text;
        } catch (const SceneError& e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("test.scene:", 1), std::string::npos) << "the location once";
        }
    }
}

// --- The DLL against the native library ------------------------------------

struct ParityCase {
    std::string name;
    std::string text;
    fs::path inputDir;
};

void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.name; }

// The scenes of this file, then every scene file of scenes/.
std::vector<ParityCase> ParityCases() {
    std::vector<ParityCase> cases = {
        {"Fill", kFillScene, {}},         {"Enlarge", kEnlargeScene, {}},
        {"SourceKey", kSourceKeyScene, {}}, {"Flip", kFlipScene, {}},
        {"EveryRoute", kEveryRouteScene, {}},
    };
    for (size_t i = 0; i < std::size(kFailingScenes); ++i)
        cases.push_back({"Failing" + std::to_string(i + 1), kFailingScenes[i].text, {}});
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(ORVO_SCENES_DIR))
        if (e.path().extension() == ".scene") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file);
        std::string name = file.stem().string();
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
                   name.end());
        cases.push_back({"File_" + name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
                         file.parent_path()});
    }
    return cases;
}

// One fresh machine with the runtime on one driver, its register traffic
// traced from before the driver is loaded.
struct SceneMachine {
    SceneMachine(const std::string& driverName, const fs::path& inputDir, const fs::path& outputDir)
        : outputDir(outputDir.string()),
          driver(driverName == "dll" ? std::unique_ptr<DriverModule>(
                                           std::make_unique<emu::EmulatedDriver>(system, emu::BuiltDllPath()))
                                     : std::make_unique<NativeDriver>(system)),
          runner(dd, scanout, RunOptions{inputDir, outputDir}) {
        system.Board().EnableTrace(true);
        EXPECT_EQ(dd.Initialize(), DD_OK);
    }
    // The command's SceneError message with the output directory named OUT,
    // or "" when it ran.
    std::string Run(const Scene& step) {
        try {
            runner.Run(step);
            return "";
        } catch (const SceneError& e) {
            std::string message = e.what();
            for (size_t at; (at = message.find(outputDir)) != std::string::npos;)
                message.replace(at, outputDir.size(), "OUT");
            return message;
        }
    }

    std::string outputDir;
    HostSystem system;
    std::unique_ptr<DriverModule> driver;
    DirectDraw dd{system, *driver};
    sim::Scanout scanout{system.Machine()};
    SceneRunner runner;
};

::testing::AssertionResult SameBytes(const uint8_t* native, const uint8_t* dll, size_t bytes, uint32_t address) {
    if (std::memcmp(native, dll, bytes) == 0) return ::testing::AssertionSuccess();
    auto diverge = std::mismatch(native, native + bytes, dll);
    return ::testing::AssertionFailure() << "first difference at 0x" << std::hex
                                         << address + (diverge.first - native) << std::dec << ": native "
                                         << int{*diverge.first} << ", DLL " << int{*diverge.second};
}

std::map<std::string, std::vector<uint8_t>> Files(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[fs::relative(e.path(), dir).string()] = {std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>()};
    }
    return files;
}

// Each scene runs command by command on two fresh machines, one with the
// native library and one with the DLL. After every command both display the
// same frame and have made the same register accesses at the same board
// times, or both stopped with the same error; at the end video memory, system
// memory (but for the code addresses DriverInit publishes), DirectDraw's
// record memory and every file written are the same.
class SceneParity : public ::testing::TestWithParam<ParityCase> {};

TEST_P(SceneParity, TheDllLeavesWhatTheNativeLibraryLeaves) {
    if (emu::BuiltDllPath().empty()) GTEST_SKIP() << "this configuration builds no DLL";
    const ParityCase& c = GetParam();
    TestDirectory directory("parity-" + c.name);
    const fs::path inputDir = c.inputDir.empty() ? directory.path / "in" : c.inputDir;
    SceneMachine native("native", inputDir, directory.path / "native");
    SceneMachine dll("dll", inputDir, directory.path / "dll");
    fs::create_directories(directory.path / "native");
    fs::create_directories(directory.path / "dll");
    sim::Board& n = native.system.Board();
    sim::Board& d = dll.system.Board();

    const Scene scene = Parse(c.text, c.name + ".scene");
    size_t accesses = 0;
    for (const Command& command : scene.commands) {
        SCOPED_TRACE("line " + std::to_string(command.line));
        const Scene step{scene.file, {command}};
        const std::string nativeError = native.Run(step);
        ASSERT_EQ(dll.Run(step), nativeError);
        ASSERT_TRUE(native.scanout.Snapshot() == dll.scanout.Snapshot()) << "the displayed frames differ";
        auto diverge = std::mismatch(n.Trace().begin(), n.Trace().end(), d.Trace().begin(), d.Trace().end());
        ASSERT_TRUE(diverge.first == n.Trace().end() && diverge.second == d.Trace().end())
            << "the register traffic diverges after " << accesses + (diverge.first - n.Trace().begin())
            << " accesses: native "
            << (diverge.first != n.Trace().end() ? sim::Describe(*diverge.first) : std::string("nothing"))
            << ", DLL " << (diverge.second != d.Trace().end() ? sim::Describe(*diverge.second) : std::string("nothing"));
        ASSERT_EQ(n.Now(), d.Now());
        accesses += n.Trace().size();
        n.ClearTrace();
        d.ClearTrace();
        if (!nativeError.empty()) break;
    }
    EXPECT_GT(accesses, 0u);
    EXPECT_EQ(n.Faults().size(), d.Faults().size());

    auto expectSame = [&](uint32_t address, uint32_t bytes) {
        EXPECT_TRUE(SameBytes(native.system.At<uint8_t>(address), dll.system.At<uint8_t>(address), bytes, address));
    };
    expectSame(native.system.Machine().VideoBase(), native.system.Machine().VideoBytes());
    const uint32_t record = native.system.Display().DriverDataAddress();
    ASSERT_EQ(dll.system.Display().DriverDataAddress(), record);
    // The heaps hand out memory from their low end; a scene's blocks all lie
    // in the first few MiB of each, which is what is compared there.
    constexpr uint32_t kHeapBytes = 8u << 20;
    const uint32_t afterRecord = record + DisplayDriver::kRecordBytes;
    expectSame(sim::kSystemBase, record - sim::kSystemBase);
    expectSame(afterRecord, sim::kSystemBase + kHeapBytes - afterRecord);
    expectSame(sim::kRecordBase, kHeapBytes);
    EXPECT_EQ(Files(directory.path / "native"), Files(directory.path / "dll"));
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneParity, ::testing::ValuesIn(ParityCases()),
                         [](const ::testing::TestParamInfo<ParityCase>& info) { return info.param.name; });

// Modes whose buffers leave too little video memory for the demo's surfaces:
// those go to system memory and the frames are still drawn and shown.
TEST(Demo, LargeModesPutWhatVideoMemoryCannotHoldInSystemMemory) {
    for (DisplayMode mode : {DisplayMode{800, 600, 32, 1}, DisplayMode{1024, 768, 16, 1}}) {
        SCOPED_TRACE(testing::Message() << mode.width << " x " << mode.height << " x " << mode.bpp);
        SceneMachine machine(test::DllUnderTest() ? "dll" : "native", {}, {});
        uint32_t shown = 0;
        Image first;
        EXPECT_EQ(demo::Run(machine.dd, demo::DemoOptions{mode, 3},
                            [&](uint32_t) {
                                if (shown++ == 0) first = machine.scanout.Snapshot();
                            }),
                  DD_OK);
        EXPECT_EQ(shown, 3u);
        EXPECT_GT(machine.dd.Counters().fallback, 0u) << "some surfaces are in system memory";
        EXPECT_TRUE(machine.system.Board().Faults().empty());
        EXPECT_FALSE(first == machine.scanout.Snapshot()) << "the frames move";
    }
}

// The built-in demo run whole on each driver: the same frame on display after
// every flip, and the same register traffic at the same board times.
TEST(DemoParity, TheDllShowsWhatTheNativeLibraryShows) {
    if (emu::BuiltDllPath().empty()) GTEST_SKIP() << "this configuration builds no DLL";
    struct Shown {
        std::vector<size_t> frames;  // a digest of each frame's pixels
        std::vector<sim::RegisterAccess> trace;
        uint64_t now = 0;
    };
    auto show = [](const std::string& driver) {
        SceneMachine machine(driver, {}, {});
        Shown shown;
        EXPECT_EQ(demo::Run(machine.dd, demo::DemoOptions{}, [&](uint32_t) {
                      const std::vector<Rgb8> pixels = machine.scanout.Snapshot().pixels;
                      shown.frames.push_back(std::hash<std::string_view>{}(
                          {reinterpret_cast<const char*>(pixels.data()), pixels.size() * sizeof(Rgb8)}));
                  }),
                  DD_OK);
        EXPECT_TRUE(machine.system.Board().Faults().empty());
        shown.trace = machine.system.Board().Trace();
        shown.now = machine.system.Board().Now();
        return shown;
    };
    const Shown native = show("native");
    const Shown dll = show("dll");
    ASSERT_EQ(native.frames.size(), demo::DemoOptions{}.frames);
    EXPECT_EQ(dll.frames, native.frames);
    auto diverge = std::mismatch(native.trace.begin(), native.trace.end(), dll.trace.begin(), dll.trace.end());
    EXPECT_TRUE(diverge.first == native.trace.end() && diverge.second == dll.trace.end())
        << "the register traffic diverges after " << diverge.first - native.trace.begin() << " of "
        << native.trace.size() << " accesses";
    EXPECT_EQ(dll.now, native.now);
}

}  // namespace
}  // namespace orvo::scene
