// Scene files: every way a scene can be wrong is reported with its file and
// line before anything runs.
#include <gtest/gtest.h>

#include "runtime/raster_operations.h"
#include "hal/ddraw_records.h"
#include "runtime/directdraw.h"
#include "tools/orvo/scene.h"

namespace orvo::scene {
namespace {

using namespace std::string_literals;

// One line of every kind of command is parsed, and the fields each kind fills are checked. The
// comment lines, the trailing comment and the empty last line add no commands.
TEST(SceneParseTest, ReadsEveryCommand) {
    Scene s = Parse(R"(# a comment line
mode 320 200 16 backbuffers 2
surface sprite 0x20 32 system   # trailing comment
pattern sprite 42
load sprite art/ball.png
fill back1 1 2 3 4 0xF800
blt back2 0 0 64 64 sprite 0 0 32 32 rop=SRCPAINT srckey=0x1F dstkey=7 wait async
flip
vsync
save sprite out.raw
show screen.png
destroy sprite
)",
                    "t.scene");
    // Eleven commands, one for each line that has a command on it. The empty line before the
    // closing delimiter produces nothing.
    ASSERT_EQ(s.commands.size(), 11u);
    const Command& mode = s.commands[0];
    // Lines are counted in the raw text from 1, comment lines included.
    EXPECT_EQ(mode.line, 2);
    EXPECT_EQ(mode.backBuffers, 2u);
    // The width is written `0x20`, so 32 here shows that a size may be given in hex.
    EXPECT_EQ(s.commands[1].width, 32u);
    EXPECT_TRUE(s.commands[1].system);
    // `commands[5]` is the blt line. It holds the destination name and its rectangle, then the
    // source name and its rectangle, then the options in any order.
    const Command& blt = s.commands[5];
    EXPECT_EQ(blt.op, Op::Blt);
    EXPECT_EQ(blt.name, "back2");
    EXPECT_EQ(blt.source, "sprite");
    EXPECT_EQ(blt.dst.w, 64);
    EXPECT_EQ(blt.src.h, 32);
    // `rop=SRCPAINT` is looked up by name; without `rop=` the default would be SRCCOPY.
    EXPECT_EQ(blt.rop, SRCPAINT);
    EXPECT_TRUE(blt.hasSrcKey && blt.hasDstKey && blt.wait && blt.async);
    // `srckey=0x1F` gives 31 and `dstkey=7` gives 7: keys take both decimal and 0x-hex, as other
    // numbers do.
    EXPECT_EQ(blt.srcKey, 0x1Fu);
    EXPECT_EQ(blt.dstKey, 7u);
    // `commands[4]` is the fill of back1, which exists because the mode asked for 2 back buffers.
    // Its sixth field, 0xF800, is the colour.
    EXPECT_EQ(s.commands[4].color, 0xF800u);
}

// Each application names its own surfaces (the same name twice is two
// surfaces); a surface made again after a change of depth takes the format
// of the mode in force, one restored in its own mode keeps it; a
// system-memory surface keeps its own.
TEST(SceneParseTest, ReadsTheLifecycleOfSeveralApplications) {
    // Trace: under `app other` a second `s` is accepted, not refused as "exists already". Main's
    // second mode (16 bits) loses main's `s`, which is destroyed and made again in 16 bits, so
    // 0xFFFF fits it. `keep` is in system memory and stays 8 bits, so 0xFF fits it. The last mode
    // is the same 32 x 32 x 16, so `restore s` is allowed. Other's lost `s` may still be
    // destroyed.
    Scene s = Parse(R"(mode 64 64 8 backbuffers 1
surface s 8 8
surface keep 8 8 system
app other
surface s 4 4
blt primary 0 0 4 4 s 0 0 4 4
app main
mode 32 32 16
destroy s
surface s 8 8
fill s 0 0 8 8 0xFFFF
fill keep 0 0 8 8 0xFF
mode 32 32 16 backbuffers 1
restore s
fill s 0 0 8 8 0xFFFF
app other
destroy s
app main
destroy keep
)",
                    "t.scene");
    // Nineteen commands, one for each line.
    ASSERT_EQ(s.commands.size(), 19u);
    // `commands[3]` is the first `app other`, which switches the application the following lines
    // act for.
    EXPECT_EQ(s.commands[3].op, Op::App);
    EXPECT_EQ(s.commands[3].name, "other");
    // `commands[8]` destroys main's `s` after the mode change took its memory: a lost surface may
    // be destroyed.
    EXPECT_EQ(s.commands[8].op, Op::Destroy);
    // This is the fill of the remade `s`. 0xFFFF is accepted only because the surface took the
    // 16-bit format of the mode in force.
    EXPECT_EQ(s.commands[10].color, 0xFFFFu);
    // `restore s` is accepted because the mode in force is the one the remade surface was made in.
    EXPECT_EQ(s.commands[13].op, Op::Restore);
}

// Locks are each application's, the display's surfaces included; a mode
// change ends those on the memory it takes, not those on system memory; a
// destroyed surface's lock goes with it; a lock's rectangle may be empty.
TEST(SceneParseTest, ReadsLocksAndUnlocks) {
    // Trace: main locks primary, and `b` may still lock and unlock primary because locks are per
    // application. `lock v 8 8 0 0` sits on the 8 x 8 surface's far corner with no area. The
    // repeated mode ends main's locks on primary and `v`, so primary locks again, while `k`
    // (system memory) keeps its lock until `unlock k`. Destroying `v` drops its lock, so the new
    // `v` locks.
    Scene s = Parse(R"(mode 64 64 8
surface v 8 8
surface k 8 8 system
lock primary
app b
lock primary 0 0 64 64
unlock primary
app main
lock v 8 8 0 0
lock k 2 2 4 0
mode 64 64 8
lock primary
unlock k
restore v
lock v
destroy v
surface v 4 4
lock v
)",
                    "t.scene");
    // Eighteen commands, one for each line.
    ASSERT_EQ(s.commands.size(), 18u);
    EXPECT_EQ(s.commands[3].op, Op::Lock);
    // A `lock` with no rectangle has no area, meaning the whole surface.
    EXPECT_FALSE(s.commands[3].hasArea);
    // `commands[8]` is `lock v 8 8 0 0`. Its x of 8 equals the surface width, yet a zero-width
    // rectangle there is still inside.
    const Command& empty = s.commands[8];
    EXPECT_EQ(empty.op, Op::Lock);
    EXPECT_TRUE(empty.hasArea);
    EXPECT_EQ(empty.dst.x, 8);
    EXPECT_EQ(empty.dst.w, 0);
    // `commands[12]` is `unlock k`. It is accepted after the mode change because `k` lives in
    // system memory and kept its lock.
    EXPECT_EQ(s.commands[12].op, Op::Unlock);
}

// A bare `vsync` waits for a blank to begin, `vsync end` waits for one to end, and `vsync test`
// only asks.
TEST(SceneParseTest, VsyncWaitsForABlankToBeginOrToEndOrOnlyAsks) {
    // Commands here are split by `\n` alone, and the file name passed is just "t".
    Scene s = Parse("mode 64 64 8\nvsync\nvsync end\nvsync test\n", "t");
    ASSERT_EQ(s.commands.size(), 4u);
    EXPECT_EQ(s.commands[1].vsync, Vsync::Begin);
    EXPECT_EQ(s.commands[2].vsync, Vsync::End);
    EXPECT_EQ(s.commands[3].vsync, Vsync::Test);
}

// A blt without `rop=` takes SRCCOPY, and exactly eleven operation names are known.
TEST(SceneParseTest, RopDefaultsToSourceCopyAndKnowsTheElevenNames) {
    Scene s = Parse("mode 64 64 8\nsurface a 8 8\nblt primary 0 0 8 8 a 0 0 8 8\n", "t");
    EXPECT_EQ(s.commands[2].rop, SRCCOPY);
    // Each known name must map to a nonzero code. RopByName answers 0 for a name it does not know,
    // as the PATCOPY check shows.
    for (const char* name : {"BLACKNESS", "NOTSRCERASE", "NOTSRCCOPY", "SRCERASE", "DSTINVERT", "SRCINVERT",
                             "SRCAND", "MERGEPAINT", "SRCCOPY", "SRCPAINT", "WHITENESS"})
        EXPECT_NE(RopByName(name), 0u) << name;
    // PATCOPY is a raster operation name, yet it is not among those the scene accepts.
    EXPECT_EQ(RopByName("PATCOPY"), 0u);
}

// expect=ANSWER and via=WHO end a request's line in either order; expect
// lines name a pixel or an image.
TEST(SceneParseTest, ReadsExpectations) {
    // Trace: the second mode takes `s`'s video memory. The later fill, blt and lock that name the
    // lost `s` are accepted only because each expects DDERR_SURFACELOST. After `restore s`, the
    // pixel check at 7,7 lies inside the 8 x 8 surface, and 0xFFFF fits 16 bits. The upper-case
    // `.PNG` path is accepted.
    Scene s = Parse(R"(mode 64 48 16
surface s 8 8
fill s 0 0 8 8 0x1234 via=driver
blt s 0 0 4 4 s 4 4 4 4 rop=SRCINVERT wait expect=DD_OK
mode 64 48 16 via=software expect=DD_OK
fill s 0 0 8 8 5 expect=DDERR_SURFACELOST
blt primary 0 0 8 8 s 0 0 8 8 expect=DDERR_SURFACELOST   # a lost source
lock s expect=DDERR_SURFACELOST
restore s
expect pixel s 7 7 0xFFFF
expect image s art/s.PNG
fill s 0 0 8 8 5
)",
                    "t.scene");
    ASSERT_EQ(s.commands.size(), 12u);
    const Command& fill = s.commands[2];
    // `via=` alone sets no expectation.
    EXPECT_FALSE(fill.hasExpect);
    EXPECT_EQ(fill.via, Via::Driver);
    const Command& blt = s.commands[3];
    // `wait` and `expect=` mix on one blt line, after `rop=`.
    EXPECT_TRUE(blt.hasExpect && blt.wait);
    EXPECT_EQ(blt.expect, DD_OK);
    EXPECT_EQ(blt.rop, SRCINVERT);
    // `commands[4]` is the second mode line. Its `via=software` comes before `expect=`, showing
    // either order is read.
    EXPECT_EQ(s.commands[4].via, Via::Software);
    EXPECT_EQ(s.commands[5].expect, DDERR_SURFACELOST);
    // The colour field 5 is still read as the colour when `expect=` follows it.
    EXPECT_EQ(s.commands[5].color, 5u);
    // The blt onto primary keeps `s` as its source although `s` is lost; the trailing comment is
    // dropped.
    EXPECT_EQ(s.commands[6].source, "s");
    const Command& pixel = s.commands[9];
    EXPECT_EQ(pixel.op, Op::ExpectPixel);
    EXPECT_EQ(pixel.name, "s");
    EXPECT_EQ(pixel.dst.x, 7);
    EXPECT_EQ(pixel.dst.y, 7);
    EXPECT_EQ(pixel.color, 0xFFFFu);
    // `expect pixel` is a check, not a request, so it carries no `expect=` answer.
    EXPECT_FALSE(pixel.hasExpect);
    EXPECT_EQ(s.commands[10].op, Op::ExpectImage);
    EXPECT_EQ(s.commands[10].path, "art/s.PNG");
    EXPECT_EQ(DifferenceFile(s.commands[10]), "s-11-diff.png");
    // A request with no `via=` accepts either route.
    EXPECT_EQ(s.commands[11].via, Via::Any);
}

// Each case is a text that Parse must refuse, the line the error must name, and a piece of text
// its message must contain.
TEST(SceneParseTest, ErrorsNameTheLineAndWhatIsWrong) {
    struct Case {
        std::string text;
        int line;
        const char* message;
    };
    std::string twentySurfaces = "mode 64 48 8\n";
    for (int i = 0; i < 20; ++i) twentySurfaces += "surface s" + std::to_string(i) + " 1 1\n";
    // Worked examples: `mode 4096 4096 32` needs 4096*4096*4 = 67108864 bytes against 4194304 of
    // video memory. The cases with an embedded `\0` use the `s` suffix, so the NUL stays inside
    // the std::string rather than ending the literal. The expected-refusal cases show that a
    // request expected to fail leaves the surface state as it was for the lines after it.
    const Case cases[] = {
        {twentySurfaces + "fill t 0 0 1 1 0\n", 22, "no surface named 't' (alive: primary, s0, s1, s10, s11, s12, s13, s14, s15, s16, s17, s18, s19, s2, s3, s4 and 5 more)"},
        {"surface a 8 8\n", 1, "'surface' before 'mode'"},
        {"mode 64 64 24\n", 1, "bits per pixel must be 8, 16 or 32"},
        {"mode 64 0 8\n", 1, "needs a width and a height"},
        {"mode 64 64 8 backbuffer 1\n", 1, "expected 'backbuffers N'"},
        {"mode 64 64 8\n\n# c\nfill nothing 0 0 1 1 0\n", 4, "no surface named 'nothing'"},
        {"mode 64 64 8\nsurface a 8 8\nsurface a 4 4\n", 3, "exists already"},
        {"mode 64 64 8\nsurface a 8 8 video\n", 2, "expected 'system'"},
        {"mode 64 64 8\nfill primary 0 0 1\n", 2, "usage: fill NAME X Y W H COLOR"},
        {"mode 64 64 8\nfill primary 0 0 1 1 0xZZ\n", 2, "bad colour '0xZZ'"},
        {"mode 64 64 8\nfill primary -1 0 1 1 0\n", 2, "bad x '-1'"},
        {"mode 64 64 8\nfill primary 70000 0 1 1 0\n", 2, "x 70000 is too large"},
        {"mode 64 64 8\nfill primary 0 0 1 1 0x100000000\n", 2, "too large"},
        {"mode 64 64 8\nblt primary 0 0 1 1 primary 0 0 1 1 rop=PATCOPY\n", 2, "unknown raster operation 'PATCOPY'"},
        {"mode 64 64 8\nblt primary 0 0 1 1 primary 0 0 1 1 srckey=\n", 2, "unknown blt option 'srckey='"},
        {"mode 64 64 8\nblt primary 0 0 1 1 primary 0 0 1 1 wait wait\n", 2, "'wait' given twice"},
        {"mode 64 64 8\nblt primary 0 0 1 1 primary 0 0 1 1 fast\n", 2, "unknown blt option 'fast'"},
        {"mode 64 64 8\nflip\n", 2, "flip needs a mode with back buffers"},
        {"mode 64 64 8 backbuffers 1\nfill back2 0 0 1 1 0\n", 2, "no surface named 'back2'"},
        {"mode 64 64 8\nsurface a 8 8\ndestroy a\npattern a 1\n", 4, "no surface named 'a'"},
        {"mode 64 64 8\ndestroy primary\n", 2, "belongs to the display mode"},
        {"mode 64 64 8\nsurface a/b 8 8\n", 2, "bad surface name 'a/b'"},
        {"mode 64 64 8\nexplode\n", 2, "unknown command 'explode'"},
        // A palette belongs to 8-bit modes and the display's owner.
        {"mode 64 64 16\npalette 0 0xFF0000\n", 2, "a palette belongs to 8-bit modes; this mode has 16 bits per pixel"},
        {"mode 64 64 8\npalette 255 0xFF0000 0x00FF00\n", 2, "2 colours from entry 255 run past the palette's 256 entries"},
        {"mode 64 64 8\npalette 0 0x1000000\n", 2, "colour 0x1000000 is too large (at most 16777215)"},
        {"mode 64 64 8\npalette 3\n", 2, "usage: palette FIRST 0xRRGGBB..."},
        {"mode 64 64 8\napp b\npalette 0 0xFF\n", 3, "only 'main', which owns the display, sets the palette"},
        // The lifecycle: a mode change takes video memory, names belong to
        // their application, formats do not mix, only main owns the display.
        {"mode 64 64 8 backbuffers 1\nsurface s 4 4\nmode 32 32 8\nfill s 0 0 1 1 0\n", 4,
         "'s' lost its video memory to the mode change on line 3; restore it first"},
        {"mode 64 64 8\nsurface s 4 4\nmode 64 64 8\nrestore s\nmode 32 32 8\nblt s 0 0 1 1 primary 0 0 1 1\n", 6,
         "lost its video memory to the mode change on line 5"},
        {"mode 64 64 8\nsurface s 4 4\nmode 64 64 16\nrestore s\n", 4,
         "'s' was made in the mode 64 x 64 x 8 and the mode is 64 x 64 x 16: a surface is restored only in the mode "
         "it was made in; destroy it and make it again"},
        {"mode 64 64 8\napp b\nsurface s 4 4\napp main\nmode 32 64 8\nmode 64 64 8 backbuffers 2\nmode 64 32 8\n"
         "app b\nrestore s\n",
         9, "'s' was made in the mode 64 x 64 x 8 and the mode is 64 x 32 x 8"},
        {"mode 64 64 8\nsurface s 4 4\nlock s\nlock s 0 0 1 1\n", 4, "'s' is locked already, since line 3; unlock it first"},
        {"mode 64 64 8\nunlock primary\n", 2, "'primary' is not locked"},
        {"mode 64 64 8\nlock primary\napp b\nunlock primary\n", 4, "'primary' is not locked"},
        {"mode 64 64 8\nlock primary\nmode 64 64 8\nunlock primary\n", 4, "'primary' is not locked"},
        {"mode 64 64 8\nsurface s 4 4\nlock s\nmode 64 64 8\nunlock s\n", 5,
         "'s' lost its video memory, and its lock with it, to the mode change on line 4"},
        {"mode 64 64 8\nsurface s 4 4\nmode 64 64 8\nlock s\n", 4, "'s' lost its video memory to the mode change on line 3"},
        {"mode 64 64 8\nlock primary 60 60 5 0\n", 2, "the lock rectangle 60,60 5x0 reaches outside 'primary' (64 x 64)"},
        {"mode 64 64 8\nlock primary 0 0 1\n", 2, "usage: lock NAME [X Y W H]"},
        {"mode 64 64 8\nunlock\n", 2, "usage: unlock NAME"},
        {"mode 64 64 8\nsurface s 4 4 system\nmode 32 32 16\nblt primary 0 0 4 4 s 0 0 4 4\n", 4,
         "'s' is of 8 bits per pixel and 'primary' of 16: a blit does not convert between formats"},
        {"mode 64 64 8\nsurface s 4 4 system\nmode 32 32 16\nfill s 0 0 1 1 0x100\n", 4, "does not fit 8 bits per pixel"},
        {"mode 64 64 8\nrestore primary\n", 2, "belongs to the display mode and is never lost"},
        {"mode 64 64 8\nsurface s 4 4\napp b\nfill s 0 0 1 1 0\n", 4, "no surface named 's' of application 'b'"},
        {"app b\nmode 64 64 8\n", 2, "only 'main', which owns the display, sets the display mode (this line acts for 'b')"},
        {"mode 64 64 8 backbuffers 1\napp b\nflip\n", 3, "only 'main', which owns the display, flips"},
        {"mode 64 64 8\napp a1\napp a2\napp a3\napp a4\napp a5\napp a6\napp a7\napp a8\n", 9,
         "a scene has at most 8 applications"},
        {"mode 64 64 8\napp b/c\n", 2, "bad surface name 'b/c'"},
        // Known before running: rectangles, colours and keys against the
        // mode, modes against video memory, file names.
        {"mode 64 48 8\nsurface a 8 8\nfill a 4 4 8 8 1\n", 3, "the fill rectangle 4,4 8x8 reaches outside 'a' (8 x 8)"},
        {"mode 64 48 8\nfill primary 0 0 0 4 1\n", 2, "the fill rectangle is empty"},
        {"mode 64 48 8\nfill primary 0 0 64 49 1\n", 2, "reaches outside 'primary' (64 x 48)"},
        {"mode 64 48 8\nsurface a 8 8\nblt primary 0 0 8 8 a 1 0 8 8\n", 3, "the source rectangle 1,0 8x8 reaches outside 'a'"},
        {"mode 64 48 8\nsurface a 8 8\nblt a 0 0 9 8 primary 0 0 8 8\n", 3, "the destination rectangle 0,0 9x8 reaches outside 'a'"},
        {"mode 64 48 8 backbuffers 1\nmode 32 32 8\nfill primary 0 0 64 48 1\n", 3, "reaches outside 'primary' (32 x 32)"},
        {"mode 64 48 8\nfill primary 0 0 1 1 0x100\n", 2, "colour 0x100 does not fit 8 bits per pixel"},
        {"mode 64 48 16\nblt primary 0 0 1 1 primary 1 1 1 1 srckey=0x10000\n", 2, "source key 0x10000 does not fit 16"},
        {"mode 64 48 16\nblt primary 0 0 1 1 primary 1 1 1 1 rop=BLACKNESS dstkey=1\n", 2, "a colour key needs an operation that reads the source"},
        {"mode 4096 4096 32\n", 1, "the mode's buffers take 67108864 bytes; video memory holds 4194304"},
        {"mode 64 48 8 backbuffers 9\n", 1, "back buffer count 9 is too large (at most 8)"},
        {"mode 4097 48 8\n", 1, "width 4097 is too large (at most 4096)"},
        {"mode 64 48 8\nsurface a 8 8\nsave a ../escape.raw\n", 3, "'../escape.raw' must be a relative path inside its folder"},
        {"mode 64 48 8\nshow /tmp/screen.png\n", 2, "'/tmp/screen.png' must be a relative path"},
        {"mode 64 48 8\nshow a/../../b.png\n", 2, "must be a relative path"},
        {"mode 64 48 8\nshow shot.raw\n", 2, "'shot.raw': show writes a PNG image, named .png"},
        {"mode 64 48 8\nload primary art.bmp\n", 2, "'art.bmp': load reads PNG images, named .png"},
        {"mode 64 48 8\nsave primary out/\n", 2, "'out/' names a folder, not a file"},
        {"mode 64 48 8\nsave primary evil\0.png\n"s, 2, "control character 0x00"},
        {"mode 64 48 8\nsave primary a\x01.raw\n", 2, "control character 0x01"},
        {"mode 64 48 8\nfill primary 0 0 1 1 1\0002\n"s, 2, "control character 0x00"},
        {"mode 64 48 8\nfill primary 0b1 0 1 1 1\n", 2, "bad x '0b1' (numbers are decimal or 0x-hex)"},
        {"mode 64 48 8\nfill primary 0x 0 1 1 1\n", 2, "bad x '0x'"},
        // An unknown name lists the known ones.
        {"mode 64 48 8\nblt primary 0 0 1 1 primary 0 0 1 1 rop=PATCOPY\n", 2, "(one of BLACKNESS, NOTSRCERASE, NOTSRCCOPY, SRCERASE, DSTINVERT, SRCINVERT, SRCAND, MERGEPAINT, SRCCOPY, SRCPAINT, WHITENESS)"},
        {"mode 64 48 8\nexplode\n", 2, "(one of mode, surface, pattern, load, fill, blt, flip, vsync, save, show, destroy, restore, lock, unlock, app, palette, expect)"},
        {"mode 64 48 8\nvsync begin\n", 2, "expected 'end' or 'test', got 'begin'"},
        {"mode 64 48 8\nvsync end now\n", 2, "usage: vsync [end|test]"},
        {"mode 64 48 8 backbuffers 1\nsurface s 4 4\nfill t 0 0 1 1 0\n", 3, "no surface named 't' (alive: back1, primary, s)"},
        {"\xEF\xBB\xBFmode 64 48 8\nexplode\n", 2, "unknown command 'explode'"},
        {"mode 64 48 8\nsave primary a#b.png junk\n", 2, "usage: save NAME FILE"},
        // Expectations.
        {"mode 64 48 8\nfill primary 0 0 1 1 0 expect=DDERR_NOPE\n", 2, "unknown answer 'DDERR_NOPE' in 'expect=DDERR_NOPE' (one of DD_OK, "},
        {"mode 64 48 8\nfill primary 0 0 1 1 0 via=hardware\n", 2, "'via=hardware': via= is driver or software"},
        {"mode 64 48 8\nfill primary 0 0 1 1 0 expect=DD_OK via=driver expect=DD_OK\n", 2, "'expect=' given twice"},
        {"mode 64 48 8\nsave primary a.png expect=DD_OK\n", 2, "'expect=DD_OK': only a request (mode, surface, pattern, load, fill, blt, flip, vsync, destroy, restore, lock, unlock) takes"},
        {"mode 64 48 8\nexpect pixel primary 0 0 0 via=driver\n", 2, "only a request"},
        {"mode 64 48 8\nfill primary 0 0 1 1 0 expect=DD_OK wait\n", 2, "usage: fill NAME X Y W H COLOR"},
        {"mode 64 48 8\nexpect pixel primary 64 0 0\n", 2, "the pixel 64,0 lies outside 'primary' (64 x 48)"},
        {"mode 64 48 8\nexpect pixel primary 0 0 0x100\n", 2, "colour 0x100 does not fit 8 bits per pixel"},
        {"mode 64 48 8\nexpect image primary ref.bmp\n", 2, "'ref.bmp': expect image compares with a PNG image"},
        {"mode 64 48 8\nexpect image primary ../ref.png\n", 2, "'../ref.png'"},
        {"mode 64 48 8\nexpect colour primary 0 0 0\n", 2, "usage: expect pixel NAME X Y COLOR, or expect image NAME FILE.png"},
        {"expect pixel primary 0 0 0\n", 1, "'expect' before 'mode'"},
        // A lost surface may be named only by a line that expects a refusal.
        {"mode 64 48 8\nsurface s 8 8\nmode 64 48 8\nfill s 0 0 1 1 0 expect=DD_OK\n", 4, "'s' lost its video memory to the mode change on line 3"},
        {"mode 64 48 8\nsurface s 8 8\nmode 64 48 8\nexpect pixel s 0 0 0\n", 4, "'s' lost its video memory"},
        {"mode 64 48 8\nsurface s 8 8\nmode 64 48 8\nfill s 0 0 1 1 0 expect=DDERR_SURFACELOST\nsave s s.raw\n", 5, "'s' lost its video memory"},
        // A request expected to be refused changes nothing later lines rely on.
        {"mode 64 48 8\nsurface s 8 8 expect=DDERR_OUTOFVIDEOMEMORY\nfill s 0 0 1 1 0\n", 3, "no surface named 's'"},
        {"mode 64 48 8\nsurface s 8 8\nmode 64 48 8\nlock s expect=DDERR_SURFACELOST\nrestore s\nunlock s\n", 6, "'s' is not locked"},
        {"mode 64 48 8\nsurface s 8 8\ndestroy s expect=DDERR_INVALIDOBJECT\nsurface s 4 4\n", 4, "surface 's' exists already"},
        {"mode 64 48 8\nmode 32 32 16 expect=DDERR_INVALIDMODE\nfill primary 0 0 1 1 0x100\n", 3, "does not fit 8 bits"},
    };
    // Every case must throw SceneError; a text that parses is itself a failure.
    for (const Case& c : cases) {
        try {
            Parse(c.text, "bad.scene");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SceneError& e) {
            // The file in the error is the name passed to Parse, not anything read from the text.
            EXPECT_EQ(e.file, "bad.scene");
            EXPECT_EQ(e.line, c.line) << c.text;
            // Only a substring is required, so a case may pin just the distinctive part of a
            // longer message.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.text << "\n  said: " << e.what();
            // `rfind(prefix, 0) == 0` checks that the message begins with `bad.scene:LINE: `.
            EXPECT_EQ(std::string(e.what()).rfind("bad.scene:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace orvo::scene

namespace orvo::scene {
namespace {

// Byte-order marks, comments inside words, CRLF line ends, decimal numbers
// with leading zeros and upper-case extensions are read as a person means them.
TEST(SceneParseTest, ReadsWhatAPersonWrites) {
    // A byte-order mark before `mode`, CRLF line ends, a `#` inside a file name, a comment after
    // whitespace, a leading zero and mixed-case extensions all appear in one text.
    Scene s = Parse("\xEF\xBB\xBFmode 64 48 8\r\n"
                    "save primary a#b.png # a comment\r\n"
                    "fill primary 010 0 1 1 1\n"
                    "show UP.PNG\n"
                    "load primary art/Ball.Png\n",
                    "t.scene");
    // Five commands: the `\r` and the byte-order mark add none and break none.
    ASSERT_EQ(s.commands.size(), 5u);
    EXPECT_EQ(s.commands[0].op, Op::Mode);
    // `#` inside a word stays part of the path; only the ` # a comment` after whitespace is
    // dropped.
    EXPECT_EQ(s.commands[1].path, "a#b.png");
    // `010` is read as decimal ten; an octal reading would give 8.
    EXPECT_EQ(s.commands[2].dst.x, 10) << "decimal, not octal";
    EXPECT_EQ(s.commands[2].color, 1u);
    // The extension check ignores case, and the path is kept exactly as written.
    EXPECT_EQ(s.commands[3].path, "UP.PNG");
    EXPECT_EQ(s.commands[4].path, "art/Ball.Png");
}

}  // namespace
}  // namespace orvo::scene
