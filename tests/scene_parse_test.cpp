// Scene files: every way a scene can be wrong is reported with its file and
// line before anything runs.
#include <gtest/gtest.h>

#include "hal/ddraw_records.h"
#include "tools/orvo/scene.h"

namespace orvo::scene {
namespace {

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
    ASSERT_EQ(s.commands.size(), 11u);
    const Command& mode = s.commands[0];
    EXPECT_EQ(mode.line, 2);
    EXPECT_EQ(mode.backBuffers, 2u);
    EXPECT_EQ(s.commands[1].width, 32u);
    EXPECT_TRUE(s.commands[1].system);
    const Command& blt = s.commands[5];
    EXPECT_EQ(blt.op, Op::Blt);
    EXPECT_EQ(blt.name, "back2");
    EXPECT_EQ(blt.source, "sprite");
    EXPECT_EQ(blt.dst.w, 64);
    EXPECT_EQ(blt.src.h, 32);
    EXPECT_EQ(blt.rop, SRCPAINT);
    EXPECT_TRUE(blt.hasSrcKey && blt.hasDstKey && blt.wait && blt.async);
    EXPECT_EQ(blt.srcKey, 0x1Fu);
    EXPECT_EQ(blt.dstKey, 7u);
    EXPECT_EQ(s.commands[4].color, 0xF800u);
}

TEST(SceneParseTest, RopDefaultsToSourceCopyAndKnowsTheElevenNames) {
    Scene s = Parse("mode 64 64 8\nsurface a 8 8\nblt primary 0 0 8 8 a 0 0 8 8\n", "t");
    EXPECT_EQ(s.commands[2].rop, SRCCOPY);
    for (const char* name : {"BLACKNESS", "NOTSRCERASE", "NOTSRCCOPY", "SRCERASE", "DSTINVERT", "SRCINVERT",
                             "SRCAND", "MERGEPAINT", "SRCCOPY", "SRCPAINT", "WHITENESS"})
        EXPECT_NE(RopByName(name), 0u) << name;
    EXPECT_EQ(RopByName("PATCOPY"), 0u);
}

TEST(SceneParseTest, ErrorsNameTheLineAndWhatIsWrong) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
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
        {"mode 64 64 8 backbuffers 1\nsurface s 4 4\nmode 32 32 8\nfill s 0 0 1 1 0\n", 4, "no surface named 's'"},
    };
    for (const Case& c : cases) {
        try {
            Parse(c.text, "bad.scene");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SceneError& e) {
            EXPECT_EQ(e.file, "bad.scene");
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.text << "\n  said: " << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("bad.scene:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace orvo::scene
