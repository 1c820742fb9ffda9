// `orvo --against OTHER`: two driver builds run in step and compared after
// every request. A DLL with one data bug planted (planted_bug/: a colour fill
// wider than 16 pixels leaves its last column undrawn) must be named at the
// request that shows it, with the surface, the first differing pixel and
// both raw values, whichever of the two runs it is; sound builds agree
// whatever the scene does.
#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

using nlohmann::json;

// Two fills the bug cannot reach, then the one it does (line 5), then a
// copy of it and an expectation the bug leaves holding.
constexpr const char* kScene =
    "mode 64 48 16\n"
    "surface narrow 8 4\n"
    "fill narrow 0 0 8 4 0x1234\n"
    "surface wide 20 4\n"
    "fill wide 0 0 20 4 0x07E0\n"
    "blt primary 0 0 20 4 wide 0 0 20 4\n"
    "expect pixel wide 0 0 0x07E0\n";

class CliAgainst : public CliTest {
protected:
    void SetUp() override {
        if (*ORVO_PLANTED_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
        Put("work/s.scene", kScene);
    }
    json PageData(const std::string& folder) {
        std::string page = Get("work/" + folder + "/report.html");
        const std::string open = "<script id=\"run-data\" type=\"application/json\">";
        size_t from = page.find(open) + open.size();
        return json::parse(page.substr(from, page.find("</script>", from) - from));
    }
};

TEST_F(CliAgainst, APlantedDataBugIsNamedAtItsRequestAndPixel) {
    const std::string planted = ORVO_PLANTED_DLL_PATH;
    struct Case {
        std::vector<std::string> args;
        const char* parting;  // on standard error
    };
    const Case cases[] = {
        {{"--dll", planted, "--against", "native"},
         "orvo: s.scene:5: the drivers part: 'wide': 4 pixels differ, the first at 19,0: 0x0000 with this driver, "
         "0x07E0 with the other\n"},
        {{"--dll", planted, "--against", "dll"}, "the first at 19,0: 0x0000 with this driver, 0x07E0 with the other"},
        {{"--against", planted}, "s.scene:5: the drivers part: 'wide': 4 pixels differ, the first at 19,0: 0x07E0 "
                                 "with this driver, 0x0000 with the other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args{"run", "s.scene"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliOutcome o = Orvo(args);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(c.parting), std::string::npos) << o.err;
        // The fill and what is drawn from it after: three lines of seven.
        EXPECT_NE(o.out.find("run in step: 7 lines, 3 where the drivers part\n"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("expectations: 1 held, 0 failed"), std::string::npos) << o.out;
    }
}

// Builds that draw alike agree on every line, over two applications, mode
// changes, lost and restored surfaces, flips and waits: the shipped DLL
// against the library built for the host.
TEST_F(CliAgainst, SoundBuildsAgreeOnEveryLine) {
    for (const char* scene : {"tour", "lifecycle", "asserts"}) {
        SCOPED_TRACE(scene);
        CliOutcome o = Orvo({"run", std::string(ORVO_SCENES_DIR) + "/" + scene + ".scene", "--driver", "dll",
                             "--against", "native"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(" lines, 0 where the drivers part\n"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("against: the library built for the host\n"), std::string::npos) << o.out;
    }
}

// The demo in step, frame by frame: the pulsing band is a fill as wide as
// the screen, so the planted bug shows on the first frame's display.
TEST_F(CliAgainst, TheDemoIsComparedFrameByFrame) {
    const std::vector<std::string> small{"--frames", "3", "--mode", "160x120x16"};
    std::vector<std::string> planted = small, sound = small;
    planted.insert(planted.end(), {"--dll", ORVO_PLANTED_DLL_PATH, "--against", "native"});
    sound.insert(sound.end(), {"--driver", "dll", "--against", "native"});
    CliOutcome parted = Orvo(planted);
    EXPECT_EQ(parted.status, 1);
    EXPECT_NE(parted.err.find("orvo: frame 1: the drivers part: 'primary': 16 pixels differ, the first at 159,80: "),
              std::string::npos)
        << parted.err;
    EXPECT_NE(parted.out.find("run in step: 3 frames, 3 where the drivers part\n"), std::string::npos) << parted.out;
    CliOutcome agreeing = Orvo(sound);
    EXPECT_EQ(agreeing.status, 0) << agreeing.err;
    EXPECT_NE(agreeing.out.find("run in step: 3 frames, 0 where the drivers part\n"), std::string::npos) << agreeing.out;
}

// A campaign in step: each failing sequence is named where the drivers
// part, at the fill the planted bug cuts short, its last column the first
// differing pixel; the replay command it prints runs the same two drivers
// and finds the same; sound builds agree on every sequence.
TEST_F(CliAgainst, ACampaignNamesWhereTheDriversPartAndReplaysIt) {
    CliOutcome campaign =
        Orvo({"stress", "--ops", "600", "--depth", "16", "--dll", ORVO_PLANTED_DLL_PATH, "--against", "native"});
    ASSERT_EQ(campaign.status, 1) << campaign.err;
    std::smatch m;
    const std::regex parting(
        "MISMATCH 16 bpp, sequence 0x[0-9A-F]{16} \\(replay: (orvo stress --replay 0x[0-9A-F]{16} --depth 16 --dll "
        "\\S+ --against native --verbose)\\)\n  (the drivers part: \\w+ after op \\d+ \\((?:app\\d: )?Blt \\w+ "
        "\\((\\d+),(\\d+)\\)-\\((\\d+),(\\d+)\\) COLORFILL[^)]*\\) holds other pixels: (\\d+) pixels differ, the first "
        "at \\((\\d+), (\\d+)\\): this driver 0x[0-9A-F]+, the other 0x[0-9A-F]+)\n");
    ASSERT_TRUE(std::regex_search(campaign.err, m, parting)) << campaign.err;
    int top = std::stoi(m[4]), right = std::stoi(m[5]), bottom = std::stoi(m[6]);
    // The last column of the fill, but where it held the fill's colour already.
    EXPECT_GT(std::stoi(m[7]), 0);
    EXPECT_LE(std::stoi(m[7]), bottom - top);
    EXPECT_EQ(std::stoi(m[8]), right - 1);
    EXPECT_EQ(std::stoi(m[9]), top);

    std::vector<std::string> replay;
    std::istringstream words(m[1].str().substr(5));
    for (std::string w; words >> w;) replay.push_back(w);
    CliOutcome again = Orvo(replay);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("MISMATCH " + m[2].str() + "\nthe runs disagree\n"), std::string::npos) << again.out;

    CliOutcome sound = Orvo({"stress", "--ops", "600", "--depth", "16", "--driver", "dll", "--against", "native"});
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_NE(sound.out.find(" 0 mismatches, 0 protocol faults"), std::string::npos) << sound.out;
}

// A driver fault in one run only is an answer the other did not give.
TEST_F(CliAgainst, ADriverFaultInOneRunIsAParting) {
    Put("work/h.scene", "mode 320 240 16\nsurface s 7 2\nfill s 0 0 7 2 1\n");
    CliOutcome o = Orvo({"run", "h.scene", "--dll", ORVO_HOSTILE_DLL_PATH, "--against", "native"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("orvo: h.scene:2: the drivers part: answered h.scene:2: driver fault: the 7 x 2 surface's "
                         "lPitch"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(" with this driver and DD_OK with the other\n"), std::string::npos) << o.err;
}

// With --report, the step where the runs part is marked, and each step the
// other driver drew otherwise shows its pixels beside this one's.
TEST_F(CliAgainst, TheReportShowsTheOtherDriversPixelsBesideThisOnes) {
    CliOutcome o = Orvo({"run", "s.scene", "--dll", ORVO_PLANTED_DLL_PATH, "--against", "native", "--report"});
    ASSERT_EQ(o.status, 1) << o.err;
    json data = PageData("orvo-out");
    EXPECT_EQ(data["other"], "the other driver");
    EXPECT_EQ(data["comparedWith"], "the other driver, the library built for the host, run in step");
    const json& steps = data["steps"];
    ASSERT_EQ(steps.size(), 7u);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i]["text"].get<std::string>());
        EXPECT_EQ(steps[i]["parted"].get<bool>(), i == 4);
        if (!steps[i].contains("change") || !steps[i]["change"]["compared"].get<bool>()) continue;
        bool differs = steps[i]["change"]["differs"].get<bool>();
        EXPECT_EQ(differs, i == 4 || i == 5) << "the fill, and the copy of its last column";
        if (differs) {
            EXPECT_GE(steps[i]["change"]["software"].get<int>(), 0) << "the other driver's pixels";
        }
    }
    EXPECT_EQ(steps[4]["change"]["differing"], 4);
    EXPECT_EQ(steps[4]["change"]["first"], json({19, 0, 0, 0x07E0})) << "x, y, this driver's, the other's";
}

// What --against takes and refuses before anything runs.
TEST_F(CliAgainst, WhatItTakes) {
    Put("work/not.dll", "MZ, but nothing more");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"run", "s.scene", "--against", "native"}, "--against native runs the library built for the host beside itself"},
        {{"run", "s.scene", "--driver", "dll", "--against", "native", "--compare"},
         "--against and --compare each choose what the run is compared with"},
        {{"run", "s.scene", "--against", "not.dll"}, "not.dll is not a DLL the emulator can run"},
        {{"selfcheck", "--against", "dll"}, "--against does not apply to selfcheck"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CliOutcome o = Orvo(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find("wrote"), std::string::npos) << o.out;
    }
}

}  // namespace
}  // namespace orvo::test
