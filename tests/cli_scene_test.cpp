// Scenes from strangers, run by the real `orvo run`: no file outside the
// scene's folder is read and none outside the output folder is written,
// whatever links, FIFOs or names a bundle brings; a scene wrong anywhere
// writes nothing at all.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cli_test.h"
#include "image/read_png.h"
#include "image/write_png.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* kPrecious = "precious bytes";

class CliSceneTest : public CliTest {
protected:
    // A file outside both folders that no scene may change, and a picture
    // outside that no scene may read.
    void SetUp() override {
        Put("outside/victim.raw", kPrecious);
        Image picture(2, 2);
        ASSERT_TRUE(WritePng((outside / "picture.png").string(), picture));
        fs::create_directories(work / "scenes");
        fs::create_directories(work / "out");
    }
    CliOutcome RunScene(const std::string& text, const std::vector<std::string>& more = {},
                        const CliLimits& limits = {}) {
        Put("work/scenes/s.scene", text);
        std::vector<std::string> args{"run", "scenes/s.scene", "--out", "out"};
        args.insert(args.end(), more.begin(), more.end());
        return Orvo(args, limits);
    }
    // Everything the run left in out/, by relative name.
    std::vector<std::string> Outputs() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(work / "out"))
            if (!e.is_directory()) names.push_back(fs::relative(e.path(), work / "out").string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Each case arranges the folders, runs a scene and must be refused with its
// message, leaving what lies outside as it was.
TEST_F(CliSceneTest, HostileScenesReachNothingOutsideTheirFolders) {
    const std::string head = "mode 32 16 16\nsurface s 4 4\nfill s 0 0 4 4 0xF800\n";
    struct Case {
        const char* what;
        std::function<void(const fs::path& work)> arrange;
        std::string scene;
        const char* message;
    };
    const Case cases[] = {
        {"a link in the output folder to a file outside",
         [](const fs::path& w) { fs::create_symlink("../../outside/victim.raw", w / "out/f.raw"); },
         head + "save s f.raw\n", "'f.raw': is a symbolic link"},
        {"a dangling link in the output folder",
         [](const fs::path& w) { fs::create_symlink("../../outside/new.raw", w / "out/g.raw"); },
         head + "save s g.raw\n", "'g.raw': is a symbolic link"},
        {"show through a link",
         [](const fs::path& w) { fs::create_symlink("../../outside/victim.raw", w / "out/shot.png"); },
         head + "show shot.png\n", "'shot.png': is a symbolic link"},
        {"a subfolder of the output folder that is a link outside",
         [](const fs::path& w) { fs::create_directory_symlink("../../outside", w / "out/sub"); },
         head + "save s sub/victim.raw\n", "'sub' is a symbolic link"},
        {"a FIFO in the output folder",
         [](const fs::path& w) { ASSERT_EQ(::mkfifo((w / "out/f.raw").c_str(), 0644), 0); },
         head + "save s f.raw\n", "'f.raw': is a FIFO; only a regular file is replaced"},
        {"a link beside the scene to a picture outside",
         [](const fs::path& w) { fs::create_symlink("../../outside/picture.png", w / "scenes/p.png"); },
         head + "load s p.png\n", "'p.png': is a symbolic link"},
        {"a linked folder beside the scene",
         [](const fs::path& w) { fs::create_directory_symlink("../../outside", w / "scenes/art"); },
         head + "load s art/picture.png\n", "'art' is a symbolic link"},
        {"a FIFO beside the scene",
         [](const fs::path& w) { ASSERT_EQ(::mkfifo((w / "scenes/pipe.png").c_str(), 0644), 0); },
         head + "load s pipe.png\n", "'pipe.png': is a FIFO"},
        {"a folder named like a picture",
         [](const fs::path& w) { fs::create_directories(w / "scenes/dir.png"); },
         head + "load s dir.png\n", "'dir.png': is a folder"},
        {"a NUL byte in a file name", [](const fs::path&) {}, head + "save s evil\0.png\n"s,
         "s.scene:4: the control character 0x00 has no place in a scene"},
        {"a climb out of the output folder", [](const fs::path&) {}, head + "save s ../../outside/victim.raw\n",
         "must be a relative path inside its folder"},
        {"an absolute path", [](const fs::path&) {}, head + "show /tmp/orvo-absolute.png\n",
         "must be a relative path inside its folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work / "out");
        fs::remove_all(work / "scenes");
        fs::create_directories(work / "out");
        fs::create_directories(work / "scenes");
        c.arrange(work);
        CliOutcome o = RunScene(c.scene);
        EXPECT_EQ(o.status, 2) << "trouble with the scene's files, not the driver";
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(Get("outside/victim.raw"), kPrecious);
        EXPECT_FALSE(fs::exists(outside / "new.raw"));
        EXPECT_FALSE(fs::exists(work / "evil"));
        EXPECT_FALSE(fs::exists(work / "out/evil"));
    }
    EXPECT_FALSE(fs::exists("/tmp/orvo-absolute.png"));
}

// A hard link in the output folder is a name like any other: the scene's file
// replaces the name, and the file it shared its bytes with is left alone.
TEST_F(CliSceneTest, AHardLinkIsReplacedNotWrittenThrough) {
    fs::create_hard_link(outside / "victim.raw", work / "out/h.raw");
    CliOutcome o = RunScene("mode 32 16 8\nsurface s 2 1\nfill s 0 0 2 1 0x41\nsave s h.raw\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Get("work/out/h.raw"), "AA");
    EXPECT_EQ(Get("outside/victim.raw"), kPrecious);
}

// The output folder itself may be a link the user made, and missing
// subfolders of it are made.
TEST_F(CliSceneTest, TheOutputFolderMayBeALinkAndSubfoldersAreMade) {
    fs::create_directories(work / "real-out");
    fs::create_directory_symlink("real-out", work / "linked-out");
    Put("work/scenes/s.scene", "mode 32 16 8\nsurface s 2 1\nfill s 0 0 2 1 0x42\nsave s deep/er/b.raw\n");
    CliOutcome o = Orvo({"run", "scenes/s.scene", "--out", "linked-out"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Get("work/real-out/deep/er/b.raw"), "BB");
}

// Whatever is wrong anywhere in a scene, it is found before the first line
// runs: nothing is written, and the error names the file and line once.
TEST_F(CliSceneTest, ASceneWrongOnItsLastLineWritesNothing) {
    const std::string head = "mode 32 16 16\nsurface s 4 4\nsave s a.raw\nshow b.png\n";
    struct Case {
        std::string last;
        const char* message;
    };
    const Case cases[] = {
        {"fill s 0 0 5 4 1", "s.scene:5: the fill rectangle 0,0 5x4 reaches outside 's' (4 x 4)"},
        {"blt primary 0 0 4 4 s 2 2 4 4", "s.scene:5: the source rectangle 2,2 4x4 reaches outside 's'"},
        {"save s ../c.raw", "s.scene:5: '../c.raw' must be a relative path"},
        {"show c.raw", "s.scene:5: 'c.raw': show writes a PNG image"},
        {"fill s 0 0 1 1 0x10000", "s.scene:5: colour 0x10000 does not fit 16 bits per pixel"},
        {"mode 4096 4096 32", "s.scene:5: the mode's buffers take"},
        {"load s c.bmp", "s.scene:5: 'c.bmp': load reads PNG images"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        CliOutcome o = RunScene(head + c.last + "\n");
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("s.scene:", o.err.find("s.scene:") + 1), std::string::npos) << "the location once";
        EXPECT_TRUE(Outputs().empty()) << Outputs().front();
    }
}

// What only running can tell fails at its line, naming the file and line once.
TEST_F(CliSceneTest, RunTimeFailuresNameTheirLineOnce) {
    Put("work/scenes/bad.png", "not a picture at all");
    struct Case {
        std::string scene;
        const char* message;
        int status;  // a file is trouble; a refusal no line expects is the driver's answer
    };
    const Case cases[] = {
        {"mode 32 16 8\nsurface s 4 4\nload s bad.png\n", "s.scene:3: bad.png: not a PNG image", 2},
        {"mode 32 16 8\nsurface s 4 4\nload s none.png\n", "s.scene:3: 'none.png': no such file", 2},
        {"mode 32 16 8\nsurface s 4000 4000\n", "s.scene:2: surface failed: DDERR_OUTOFVIDEOMEMORY", 1},
    };
    for (const Case& c : cases) {
        CliOutcome o = RunScene(c.scene);
        EXPECT_EQ(o.status, c.status) << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("s.scene:", o.err.find("s.scene:") + 1), std::string::npos) << o.err;
    }
}

// A scene as people write them: a byte-order mark, Windows line ends, '#'
// inside a file name, an upper-case extension; the file type follows the
// extension whatever its case.
TEST_F(CliSceneTest, ReadsWhatAPersonWritesAndTypesFilesByTheirExtension) {
    CliOutcome o = RunScene(
        "\xEF\xBB\xBFmode 32 16 8\r\n"
        "surface s 2 2   # a comment\r\n"
        "fill s 0 0 2 2 0xE0\r\n"
        "save s a#b.raw\r\n"
        "save s UP.PNG\r\n");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("wrote a#b.raw, UP.PNG to out/"), std::string::npos) << o.out;
    EXPECT_EQ(Get("work/out/a#b.raw"), std::string(4, '\xE0'));
    EXPECT_EQ(Get("work/out/UP.PNG").substr(0, 8), "\x89PNG\r\n\x1A\n");
}

// The scene itself: a FIFO is refused at once instead of waiting for a
// writer, and a file too large for a scene before it is read into memory.
TEST_F(CliSceneTest, OnlyARegularFileOfASceneSizeIsReadAsAScene) {
    ASSERT_EQ(::mkfifo((work / "pipe.scene").c_str(), 0644), 0);
    CliOutcome fifo = Orvo({"run", "pipe.scene"}, CliLimits{-1, 10});
    EXPECT_EQ(fifo.status, 2);
    EXPECT_NE(fifo.err.find("pipe.scene: is not a regular file"), std::string::npos) << fifo.err;

    Put("work/huge.scene", "mode 32 16 8\n");
    fs::resize_file(work / "huge.scene", 64ull << 20);  // sparse: no 64 MiB written
    CliOutcome huge = Orvo({"run", "huge.scene"});
    EXPECT_EQ(huge.status, 2);
    EXPECT_NE(huge.err.find("huge.scene: is larger than a scene may be"), std::string::npos) << huge.err;

    // procfs gives its files a size of 0: they are read to their end.
    CliOutcome proc = Orvo({"run", "/proc/self/status"});
    EXPECT_EQ(proc.status, 2);
    EXPECT_NE(proc.err.find("/proc/self/status:1: unknown command 'Name:'"), std::string::npos) << proc.err;
}

// A scene that asserts runs to its end whatever fails, then lists every
// failed expectation by its line and exits 1; when all hold it exits 0. A
// refusal no line expects still stops the scene, after the failures before it.
TEST_F(CliSceneTest, ASceneThatAssertsListsEveryFailedExpectationAndExitsOneAtTheEnd) {
    const std::string scene = "mode 32 16 16\n"
                              "surface s 4 4\n"
                              "fill s 0 0 4 4 0x1234 via=driver\n"
                              "expect pixel s 1 1 0x1234\n"
                              "expect pixel s 2 2 0x4321\n"
                              "mode 32 16 16\n"
                              "fill s 0 0 4 4 0 expect=DDERR_SURFACELOST\n"
                              "restore s\n"
                              "fill s 0 0 4 4 0 expect=DDERR_SURFACELOST\n"
                              "save s s.raw\n";
    CliOutcome failing = RunScene(scene);
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.err,
              "orvo: scenes/s.scene:5: expect pixel: 's' at 2,2 is 0x1234, not 0x4321\n"
              "orvo: scenes/s.scene:9: fill answered DD_OK; expected DDERR_SURFACELOST\n");
    EXPECT_NE(failing.out.find("expectations: 3 held, 2 failed"), std::string::npos) << failing.out;
    EXPECT_EQ(Get("work/out/s.raw"), std::string(32, '\0')) << "the scene went on to its end";

    CliOutcome holding = RunScene("mode 32 16 16\nsurface s 4 4\nfill s 0 0 4 4 0x1234 via=driver\n"
                                  "expect pixel s 1 1 0x1234\nmode 32 16 16\nfill s 0 0 4 4 0 expect=DDERR_SURFACELOST\n");
    EXPECT_EQ(holding.status, 0) << holding.err;
    EXPECT_EQ(holding.err, "");
    EXPECT_NE(holding.out.find("expectations: 3 held, 0 failed"), std::string::npos) << holding.out;

    CliOutcome stopped = RunScene("mode 32 16 16\nsurface s 4 4\nexpect pixel s 0 0 1\nsurface t 4000 4000\n"
                                  "expect pixel s 0 0 2\n");
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.err,
              "orvo: scenes/s.scene:3: expect pixel: 's' at 0,0 is 0x0000, not 0x0001\n"
              "orvo: scenes/s.scene:4: surface failed: DDERR_OUTOFVIDEOMEMORY\n");
}

// A line that states the refusal it expects runs and is asserted, whatever
// the whole-scene check would have refused before the run had it expected
// nothing: a restore in another mode, a second lock, an unlock of what is
// not locked, a flip without back buffers, a blit between formats, a lost
// surface, a mode set or a flip by an application that does not own the
// display. The same lines expecting nothing are refused before the run.
TEST_F(CliSceneTest, ALineThatExpectsARefusalRunsAndIsAsserted) {
    const std::string head = "mode 64 48 16\nsurface a 4 4\nsurface s 4 4 system\nmode 32 32 32\nsurface b 4 4\n"
                             "lock b\n";
    struct Case {
        std::string line;
        const char* refusedBeforeTheRun;  // the line's error without expect=
    };
    const Case cases[] = {
        {"restore a expect=DDERR_WRONGMODE", "s.scene:7: 'a' was made in the mode 64 x 48 x 16"},
        {"lock b expect=DDERR_SURFACEBUSY", "s.scene:7: 'b' is locked already, since line 6"},
        {"unlock s expect=DDERR_NOTLOCKED", "s.scene:7: 's' is not locked"},
        {"unlock a expect=DDERR_SURFACELOST", "s.scene:7: 'a' lost its video memory, and its lock with it"},
        {"flip expect=DDERR_NOTFLIPPABLE", "s.scene:7: flip needs a mode with back buffers"},
        {"blt b 0 0 4 4 s 0 0 4 4 expect=DDERR_UNSUPPORTED", "s.scene:7: 's' is of 16 bits per pixel"},
        {"fill a 0 0 1 1 0 expect=DDERR_SURFACELOST", "s.scene:7: 'a' lost its video memory"},
        {"app v\nmode 32 32 16 expect=DDERR_NOEXCLUSIVEMODE", "s.scene:8: only 'main', which owns the display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CliOutcome held = RunScene(head + c.line + "\n");
        EXPECT_EQ(held.status, 0) << held.err;
        EXPECT_NE(held.out.find("expectations: 1 held, 0 failed"), std::string::npos) << held.out;

        std::string bare = c.line.substr(0, c.line.rfind(" expect="));
        CliOutcome refused = RunScene(head + bare + "\n");
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find(c.refusedBeforeTheRun), std::string::npos) << refused.err;
    }
    // Another refusal than the one expected is a failed expectation; the
    // scene goes on, as the line changed nothing either way.
    CliOutcome other = RunScene(head + "lock b expect=DDERR_NOTLOCKED\nunlock b\n");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "orvo: scenes/s.scene:7: lock answered DDERR_SURFACEBUSY; expected DDERR_NOTLOCKED\n");
}

// expect image reads its reference beside the scene; a difference is
// pictured in the output folder, a name the run's other outputs may not take.
TEST_F(CliSceneTest, ExpectImageReadsBesideTheSceneAndPicturesTheDifferenceInTheOutput) {
    Image reference(2, 1);
    reference.At(0, 0) = {255, 0, 0};
    reference.At(1, 0) = {255, 0, 0};
    ASSERT_TRUE(WritePng((work / "scenes" / "red.png").string(), reference));
    CliOutcome o = RunScene("mode 32 16 16\nsurface s 2 1\nfill s 0 0 2 1 0xF800\nexpect image s red.png\n"
                            "fill s 1 0 1 1 0\nexpect image s red.png\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("scenes/s.scene:6: expect image: 's' differs from red.png in 1 of 2 pixels (the first at 1,0: "
                         "0x0000 (RGB 0x000000) where the image has RGB 0xFF0000 (0xF800)); the differing pixels are shown in s-6-diff.png"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(Outputs(), std::vector<std::string>{"s-6-diff.png"});
    EXPECT_NE(o.out.find("wrote s-6-diff.png to out/"), std::string::npos) << o.out;

    CliOutcome shared = Orvo({"run", "scenes/s.scene", "--out", "out", "--trace", "out/s-6-diff.png"});
    EXPECT_EQ(shared.status, 2);
    EXPECT_NE(shared.err.find("the file scenes/s.scene:6 writes when the image differs are one file"), std::string::npos)
        << shared.err;
}

// --update-images makes the images expect image lines name from this run,
// beside the scene, where they are missing or differ, and lists each it
// wrote; a run without it then holds on them, and one whose build draws
// otherwise fails on them. An image that is the same is left alone.
TEST_F(CliSceneTest, UpdateImagesWritesTheExpectedImagesFromThisRun) {
    Image red(2, 1);
    red.At(0, 0) = red.At(1, 0) = {255, 0, 0};
    ASSERT_TRUE(WritePng((work / "scenes" / "same.png").string(), red));
    Put("work/scenes/stale.png", "not a picture");
    const std::string scene = "mode 32 16 16\nsurface s 2 1\nfill s 0 0 2 1 0xF800\nexpect image s same.png\n"
                              "fill s 1 0 1 1 0x001F\nexpect image s stale.png\nexpect image s art/new.png\n";
    fs::file_time_type sameTime = fs::last_write_time(work / "scenes" / "same.png");

    CliOutcome before = RunScene(scene);
    EXPECT_EQ(before.status, 2) << "stale.png is no picture: " << before.err;

    CliOutcome updated = RunScene(scene, {"--update-images"});
    ASSERT_EQ(updated.status, 0) << updated.err;
    EXPECT_NE(updated.out.find("wrote stale.png, art/new.png to scenes/ from this run (--update-images)\n"),
              std::string::npos)
        << updated.out;
    EXPECT_EQ(fs::last_write_time(work / "scenes" / "same.png"), sameTime) << "the same image is not written";
    Image made = ReadPng((work / "scenes" / "art" / "new.png").string(), 64);
    ASSERT_EQ(made.width, 2u);
    EXPECT_EQ(made.At(1, 0).b, 255);
    EXPECT_TRUE(Outputs().empty()) << "nothing goes to the output folder";

    CliOutcome holding = RunScene(scene);
    EXPECT_EQ(holding.status, 0) << holding.err;
    EXPECT_NE(holding.out.find("expectations: 3 held, 0 failed"), std::string::npos) << holding.out;

    // A link beside the scene is not written through.
    fs::remove(work / "scenes" / "stale.png");
    fs::create_symlink("../../outside/victim.raw", work / "scenes" / "stale.png");
    CliOutcome linked = RunScene(scene, {"--update-images"});
    EXPECT_EQ(linked.status, 2);
    EXPECT_NE(linked.err.find("'stale.png': is a symbolic link"), std::string::npos) << linked.err;
    EXPECT_EQ(Get("outside/victim.raw"), kPrecious);
}

}  // namespace
}  // namespace orvo::test
