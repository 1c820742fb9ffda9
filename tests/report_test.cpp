// The report and the timeline of real `orvo` runs: the timeline a trace
// viewer reads, the report's data as the page reads it, the same on the DLL
// as on the native library, and a run that is recorded going exactly as one
// that is not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "cli_test.h"
#include "report/register_fields.h"
#include "sim/register_map.h"

namespace orvo::test {
namespace {

using nlohmann::json;

const std::string kTour = std::string(ORVO_SCENES_DIR) + "/tour.scene";

// A number the run's summary printed: "board: 60 engine operations, ..."; what
// is a pattern ("frames? scanned out": one frame is counted in the singular).
uint64_t Printed(const std::string& out, const std::string& what) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("(\\d+) " + what))) {
        ADD_FAILURE() << "no '" << what << "' in: " << out;
        return 0;
    }
    return std::stoull(m[1]);
}

class ReportTest : public CliTest {
protected:
    // The data inside report.html, as the page parses it.
    json PageData(const std::string& folder) {
        std::string page = Get("work/" + folder + "/report.html");
        const std::string open = "<script id=\"run-data\" type=\"application/json\">";
        size_t from = page.find(open);
        size_t to = page.find("</script>", from);
        if (from == std::string::npos || to == std::string::npos) {
            ADD_FAILURE() << "no run data in the page";
            return json::object();
        }
        from += open.size();
        return json::parse(page.substr(from, to - from));
    }
    CliOutcome Run(const std::vector<std::string>& more) {
        std::vector<std::string> args{"run", kTour};
        args.insert(args.end(), more.begin(), more.end());
        CliOutcome outcome = Orvo(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome;
    }
};

TEST_F(ReportTest, TheTimelineHoldsOneEngineEventPerOperationTheRunCounted) {
    CliOutcome run = Run({"--out", "out", "--timeline", "tour.json"});
    json timeline = json::parse(Get("work/tour.json"));
    EXPECT_EQ(timeline["otherData"]["busClockHz"], 10'000'000);
    EXPECT_EQ(timeline["otherData"]["driver"], "the library built for the host");
    size_t engine = 0, flips = 0, blanks = 0;
    std::set<std::string> threads;
    for (const json& e : timeline["traceEvents"]) {
        if (e["ph"] == "M" && e["name"] == "thread_name") threads.insert(e["args"]["name"].get<std::string>());
        if (e["ph"] == "X") {
            EXPECT_GE(e["dur"].get<double>(), 0.0) << e.dump();
            if (e["cat"] == "engine") ++engine;
            if (e["cat"] == "retrace") ++blanks;
        }
        if (e["ph"] == "i" && e["cat"] == "flip") ++flips;
    }
    EXPECT_EQ(engine, Printed(run.out, "engine operations?"));
    EXPECT_EQ(threads, (std::set<std::string>{"processor (main)", "engine", "display"}));
    // The tour flips once and waits for the blank: the flip takes effect as it ends.
    EXPECT_EQ(flips, 1u);
    EXPECT_EQ(blanks, Printed(run.out, "frames? scanned out"));
}

// The tour, and a scene of two applications changing modes under each other.
TEST_F(ReportTest, TheDllShowsTheSameRequestsAndRegisterAccessesAsTheNativeLibrary) {
    for (const char* scene : {"tour", "lifecycle"}) {
        SCOPED_TRACE(scene);
        std::string path = std::string(ORVO_SCENES_DIR) + "/" + scene + ".scene";
        std::string native = std::string(scene) + "-native", dll = std::string(scene) + "-dll";
        for (const auto& [out, driver] : {std::pair{native, "native"}, std::pair{dll, "dll"}}) {
            CliOutcome run = Orvo({"run", path, "--out", out, "--report", "--driver", driver});
            ASSERT_EQ(run.status, 0) << run.err;
        }
        json a = PageData(native), b = PageData(dll);
        ASSERT_EQ(a["steps"].size(), b["steps"].size());
        for (size_t i = 0; i < a["steps"].size(); ++i) {
            SCOPED_TRACE(a["steps"][i]["text"].get<std::string>());
            EXPECT_EQ(a["steps"][i], b["steps"][i]);
        }
        EXPECT_EQ(a["engine"], b["engine"]);
        EXPECT_EQ(a["calls"], b["calls"]);
        EXPECT_EQ(a["counters"], b["counters"]);
        EXPECT_EQ(a["driver"], "the library built for the host");
        EXPECT_EQ(b["driver"].get<std::string>().rfind(std::string(ORVO_DLL_PATH) + " (sha256 ", 0), 0u) << b["driver"];
    }
}

TEST_F(ReportTest, ARecordedRunGoesExactlyAsAnUnrecordedOne) {
    Run({"--out", "plain", "--trace", "plain.trace"});
    CliOutcome recorded = Run({"--out", "recorded", "--trace", "recorded.trace", "--report", "--timeline", "t.json"});
    EXPECT_EQ(Get("work/plain.trace"), Get("work/recorded.trace"));
    EXPECT_FALSE(Get("work/plain.trace").empty());
    for (const char* file : {"tour.png", "previous-frame.png"})
        EXPECT_EQ(Get(std::string("work/plain/") + file), Get(std::string("work/recorded/") + file)) << file;
    EXPECT_NE(recorded.out.find("wrote report.html to recorded/"), std::string::npos) << recorded.out;
}

// Each request of the tour: what it changed, and whether the driver's pixels
// are software's. The one fractional enlargement differs by design.
TEST_F(ReportTest, EveryRequestTheDriverDrewIsComparedWithSoftwareAlone) {
    Run({"--out", "out", "--report"});
    json data = PageData("out");
    size_t compared = 0, byDesign = 0;
    for (const json& step : data["steps"]) {
        SCOPED_TRACE(step["text"].get<std::string>());
        if (step["text"] == "fill tile 0 0 8 8 0xF800") {
            EXPECT_EQ(step["change"]["region"], json({0, 0, 10, 10})) << "the 8 x 8 square and a margin of 2";
            EXPECT_EQ(step["route"], "driver");
        }
        if (!step.contains("change") || step["byDriver"] == 0) continue;
        EXPECT_TRUE(step["change"]["compared"].get<bool>());
        ++compared;
        if (!step["change"]["differs"].get<bool>()) continue;
        EXPECT_EQ(step["text"], "blt back1 96 8 100 60 noise 0 0 40 30");
        EXPECT_NE(step["change"]["intended"], "");
        EXPECT_GE(step["change"]["software"].get<int>(), 0);
        ++byDesign;
    }
    EXPECT_GE(compared, 10u);
    EXPECT_EQ(byDesign, 1u);
    EXPECT_EQ(data["comparedWith"], "DirectDraw's software alone, run in step");
    EXPECT_EQ(data["parted"], "");
}

// The last request's engine is still drawing when the scene ends: its
// pixels are taken, and compared, once it has finished.
TEST_F(ReportTest, WhatTheEngineStillDrawsAtTheEndIsShownAndCompared) {
    Put("work/s.scene", "mode 64 48 16\nsurface a 16 12\nfill a 0 0 16 12 0x1234\n"
                        "blt primary 0 0 64 48 a 0 0 16 12 async\n");
    CliOutcome run = Orvo({"run", "s.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    json last = PageData("out")["steps"].back();
    ASSERT_TRUE(last.contains("change")) << last.dump();
    EXPECT_EQ(last["route"], "driver");
    EXPECT_TRUE(last["change"]["changed"].get<bool>());
    EXPECT_EQ(last["change"]["region"], json({0, 0, 64, 48}));
    EXPECT_TRUE(last["change"]["compared"].get<bool>());
    EXPECT_FALSE(last["change"]["differs"].get<bool>());
}


// Another application's requests are recorded and compared like main's; the
// engine finishes its enlargement only while main changes the mode, which
// ends the surface it drew into, and its pixels are still shown.
TEST_F(ReportTest, AnotherApplicationsRequestsAreShownThroughAModeChange) {
    Put("work/s.scene", "mode 64 48 16\napp other\nsurface a 16 12\nfill a 0 0 16 12 0x1234\n"
                        "blt primary 0 0 64 48 a 0 0 16 12 async\napp main\nmode 32 32 16\n");
    CliOutcome run = Orvo({"run", "s.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    json data = PageData("out");
    ASSERT_EQ(data["steps"].size(), 7u);
    for (int i : {3, 4}) {
        const json& step = data["steps"][i];
        SCOPED_TRACE(step["text"].get<std::string>());
        ASSERT_TRUE(step.contains("change"));
        EXPECT_EQ(step["route"], "driver");
        EXPECT_TRUE(step["change"]["changed"].get<bool>());
        EXPECT_TRUE(step["change"]["compared"].get<bool>());
        EXPECT_FALSE(step["change"]["differs"].get<bool>());
    }
    EXPECT_EQ(data["steps"][4]["change"]["region"], json({0, 0, 64, 48}));
    EXPECT_EQ(data["counters"]["driverHandled"], Printed(run.out, "by the driver"));
}
// A failed expectation is marked on its step with what it found; the run
// still writes its report and exits 1.
TEST_F(ReportTest, AFailedExpectationIsMarkedOnItsStep) {
    Put("work/s.scene", "mode 64 48 8\nsurface a 4 4 system\nfill a 0 0 4 4 0x12 via=driver\n"
                        "expect pixel a 0 0 0x12\nexpect pixel a 3 3 0x13\n");
    CliOutcome run = Orvo({"run", "s.scene", "--out", "out", "--report"});
    EXPECT_EQ(run.status, 1);
    json steps = PageData("out")["steps"];
    ASSERT_EQ(steps.size(), 5u);
    std::vector<std::string> marked;
    for (const json& step : steps) marked.push_back(step["failedExpectation"]);
    EXPECT_EQ(marked, (std::vector<std::string>{
                          "", "", "expected the driver to do it (via=driver); DirectDraw's software did it", "",
                          "expect pixel: 'a' at 3,3 is 0x12, not 0x13"}));
}

// A request refused with the answer its line expects is marked so and
// answered by name; a refusal no line expects stays a problem of the run.
TEST_F(ReportTest, ARefusalItsLineExpectsIsMarkedAndNamed) {
    Put("work/s.scene", "mode 64 48 8\nsurface t 8 8\nmode 64 48 16\nfill t 0 0 8 8 0 expect=DDERR_SURFACELOST\n"
                        "fill primary 0 0 8 8 0\n");
    CliOutcome run = Orvo({"run", "s.scene", "--out", "out", "--report"});
    EXPECT_EQ(run.status, 0) << run.err;
    json steps = PageData("out")["steps"];
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[3]["refused"], 1);
    EXPECT_TRUE(steps[3]["refusalExpected"].get<bool>());
    EXPECT_EQ(steps[3]["answer"], "DDERR_SURFACELOST, as the line expects");
    for (int i : {0, 1, 2, 4}) EXPECT_FALSE(steps[i]["refusalExpected"].get<bool>()) << i;
}

// A scene's own text reaches the page as data only: no "<" of it is left in
// the script element, which could end it early or keep it from ending.
TEST_F(ReportTest, ASceneTextCannotEndOrHoldOpenThePagesData) {
    const std::string line = "fill a 0 0 4 4 0x12 # </script><!--<script>";
    Put("work/s.scene", "mode 64 48 8\nsurface a 4 4\n" + line + "\n");
    CliOutcome run = Orvo({"run", "s.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = Get("work/out/report.html");
    const std::string open = "<script id=\"run-data\" type=\"application/json\">";
    size_t from = page.find(open) + open.size();
    std::string data = page.substr(from, page.find("</script>", from) - from);
    EXPECT_EQ(data.find('<'), std::string::npos);
    EXPECT_EQ(PageData("out")["steps"][2]["text"], line);
}

// However long a run, the record stops growing: past its budget (20,000
// requests here) later requests run unrecorded, and the page says how many;
// the counters still cover the whole run.
TEST_F(ReportTest, ALongRunIsRecordedUpToItsBudget) {
    std::string scene = "mode 32 16 8\nsurface a 2 2\n";
    for (int i = 0; i < 20010; ++i) scene += "pattern a " + std::to_string(i) + "\n";
    Put("work/long.scene", scene);
    CliOutcome run = Orvo({"run", "long.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    json data = PageData("out");
    EXPECT_EQ(data["steps"].size(), 20000u);
    EXPECT_EQ(data["stepsLeftOut"], 12);
    EXPECT_EQ(data["counters"]["registerReads"], Printed(run.out, "register reads"));

    // --compare records as the report does: what ran unrecorded went
    // uncompared, and it cannot vouch for that: trouble, not a difference.
    CliOutcome compared = Orvo({"run", "long.scene", "--out", "out", "--compare"});
    EXPECT_EQ(compared.status, 2);
    EXPECT_NE(compared.err.find("orvo: 12 steps past the recording's budget were not compared"), std::string::npos)
        << compared.err;
}

TEST_F(ReportTest, AReplayIsReportedRequestByRequest) {
    CliOutcome replay = Orvo({"stress", "--replay", "0x1234", "--depth", "16", "--report", "--out", "st"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    json data = PageData("st");
    EXPECT_EQ(data["title"], "stress replay 0x1234 at 16 bpp");
    EXPECT_EQ(data["steps"].size(), Printed(replay.out, "operations"));
    // The runs agree: the refusals the sequence expects (keyed copies within
    // a surface the driver declines, a raster operation software cannot
    // draw) are answers, marked as expected, and nothing is a problem.
    size_t expected = 0, others = 0;
    const std::regex other("op \\d+: (app\\d): .*");
    for (const json& step : data["steps"]) {
        SCOPED_TRACE(step["text"].get<std::string>());
        // One name for an application, in the text and the column alike.
        std::smatch m;
        std::string text = step["text"];
        bool byOther = std::regex_match(text, m, other);
        EXPECT_EQ(step["application"], byOther ? m[1].str() : "main");
        others += byOther ? 1 : 0;
        EXPECT_FALSE(step["parted"].get<bool>());
        EXPECT_EQ(step["error"], "");
        if (step["refused"] == 0) continue;
        EXPECT_TRUE(step["refusalExpected"].get<bool>());
        ++expected;
    }
    EXPECT_GE(expected, 5u);
    EXPECT_GT(others, 0u);
    EXPECT_EQ(data["steps"][0]["text"].get<std::string>().rfind("op 0: ", 0), 0u);
}

// Each request is compared on what it could change. After a mode change the
// new primary holds leftovers of video memory that differ between the
// driver's run and software's; a correct fill there is not blamed for them.
// A request into a system-memory surface while an earlier blit still draws
// elsewhere shows what it changed.
TEST_F(ReportTest, ARequestIsShownAndComparedOnlyForItsOwnPixels) {
    struct Case {
        const char* scene;
        std::vector<uint32_t> region;  // of the last step's change
        bool compared;
    };
    const Case cases[] = {
        {"mode 640 480 16 backbuffers 1\nsurface bg 64 64\npattern bg 7\nblt back1 0 0 64 64 bg 0 0 64 64\n"
         "mode 800 600 32\nfill primary 20 20 200 40 0x00FF00FF\n",
         {18, 18, 204, 44}, true},
        {"mode 640 480 16\nsurface big 640 480\nsurface notes 32 32 system\npattern big 1\n"
         "blt primary 0 0 640 480 big 0 0 640 480\npattern notes 7\nfill notes 0 0 16 16 0xF800\n",
         {0, 0, 18, 18}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Put("work/s.scene", c.scene);
        CliOutcome run = Orvo({"run", "s.scene", "--out", "out", "--report"});
        ASSERT_EQ(run.status, 0) << run.err;
        json data = PageData("out");
        for (const json& step : data["steps"]) {
            if (!step.contains("change")) continue;
            EXPECT_FALSE(step["change"]["differs"].get<bool>()) << step["text"];
        }
        const json& last = data["steps"].back();
        ASSERT_TRUE(last.contains("change"));
        EXPECT_TRUE(last["change"]["changed"].get<bool>());
        EXPECT_EQ(last["change"]["region"], json(c.region));
        EXPECT_EQ(last["change"]["compared"].get<bool>(), c.compared);
    }
}

// The page's header names every mode the display had, each request its
// application, and a mode change shows the calls it made into the driver.
TEST_F(ReportTest, ModesApplicationsAndAModeChangesCallsAreShown) {
    CliOutcome run = Orvo({"run", std::string(ORVO_SCENES_DIR) + "/lifecycle.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    json data = PageData("out");
    EXPECT_EQ(data["applications"], 2);
    ASSERT_GE(data["modes"].size(), 3u);
    EXPECT_EQ(data["modes"][0]["mode"]["width"], 320);
    EXPECT_EQ(data["modes"][1]["mode"]["bpp"], 32);
    std::set<std::string> applications;
    bool modeChange = false;
    for (const json& step : data["steps"]) {
        applications.insert(step["application"].get<std::string>());
        if (step["text"].get<std::string>().rfind("mode 256 200 32", 0) != 0) continue;
        modeChange = true;
        EXPECT_EQ(step["route"], "runtime, calling the driver");
        std::set<std::string> calls;
        for (const json& call : step["calls"]) calls.insert(call["name"].get<std::string>());
        EXPECT_TRUE(calls.count("DestroySurface")) << step.dump();
        EXPECT_TRUE(calls.count("DriverInit")) << step.dump();
    }
    EXPECT_TRUE(modeChange);
    EXPECT_EQ(applications, (std::set<std::string>{"main", "viewer"}));
}

// Each callback shows what it was given and what it left, decoded, and each
// request that went to DirectDraw's software says why.
TEST_F(ReportTest, CallbacksShowTheirArgumentsAndSoftwareItsReason) {
    Put("work/why.scene",
        "mode 64 48 16\nsurface a 16 16\nsurface s 16 16 system\nfill a 0 0 16 16 0x1234\n"
        "blt a 0 0 16 16 s 0 0 16 16\nblt a 0 0 8 8 a 8 8 8 8 wait\n");
    CliOutcome run = Orvo({"run", "why.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    json data = PageData("out");
    std::map<int, json> steps;
    for (const json& step : data["steps"]) steps[step["line"].get<int>()] = step;
    EXPECT_EQ(steps[5]["reason"], "the source is in system memory (no system-memory blit caps)");
    EXPECT_EQ(steps[6]["reason"], "") << "the driver drew it";
    bool blt = false;
    for (const json& call : steps[6]["calls"]) {
        if (call["name"] != "Blt") continue;
        blt = true;
        std::string given = call["arguments"];
        for (const char* field : {"lpDDDestSurface 0x", "16 x 16 at 16 bpp, video memory", "rDest (0,0)-(8,8)",
                                  "rSrc (8,8)-(16,16)", "dwFlags 0x01020000 ROP|WAIT", "dwROP SRCCOPY"})
            EXPECT_NE(given.find(field), std::string::npos) << field << " in " << given;
        EXPECT_EQ(call["answers"], "ddRVal DD_OK");
    }
    EXPECT_TRUE(blt) << steps[6].dump();
}

// A step that sets palette entries shows them; the display it shows after
// goes through them.
TEST_F(ReportTest, APaletteStepShowsTheEntriesItSet) {
    Put("work/pal.scene", "mode 64 48 8\nfill primary 0 0 64 48 5\nvsync\npalette 5 0x123456 0xABCDEF\n");
    CliOutcome run = Orvo({"run", "pal.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    json data = PageData("out");
    for (const json& step : data["steps"]) {
        if (step["line"] != 4) {
            EXPECT_TRUE(step["palette"].empty()) << step.dump();
            continue;
        }
        EXPECT_EQ(step["palette"], json::parse("[[5, 1193046], [6, 11259375]]"));
        EXPECT_GE(step["display"].get<int>(), 0) << "the display changed with the palette";
    }
}

// A step shows a capped part of its line: a scene whose comment is
// megabytes long still makes a small page.
TEST_F(ReportTest, AStepShowsACappedPartOfItsLine) {
    const std::string comment(4 << 20, 'x');
    Put("work/s.scene", "mode 64 48 8\nsurface a 4 4 # \xC3\xA9" + comment + "\n");
    CliOutcome run = Orvo({"run", "s.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(Get("work/out/report.html").size(), 200'000u);
    std::string text = PageData("out")["steps"][1]["text"];
    EXPECT_LE(text.size(), 300u);
    EXPECT_EQ(text.rfind("surface a 4 4 # \xC3\xA9xxx", 0), 0u) << text.substr(0, 40);
}

// Bytes that are not UTF-8, in a comment or a file name, reach the timeline
// and the page replaced, not as a failure.
TEST_F(ReportTest, BytesThatAreNotUtf8AreReplaced) {
    Put("work/s\xFF.scene", "mode 64 48 8 # caf\xE9\nsurface a 4 4\nsave a a\xFE.raw\n");
    CliOutcome run = Orvo({"run", "s\xFF.scene", "--out", "out", "--report", "--timeline", "t.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    json timeline = json::parse(Get("work/t.json"));
    EXPECT_NE(timeline["otherData"]["run"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(PageData("out")["steps"][0]["text"].get<std::string>().find("caf\xEF\xBF\xBD"), std::string::npos);
}

// Slices on one thread nest, as trace viewers draw them: every poll within
// its callback, every callback within its request; durations are whole
// tenths of a microsecond, written as such; each application has a thread.
TEST_F(ReportTest, TheTimelinesSlicesNestOnEachThread) {
    CliOutcome demo = Orvo({"demo", "--frames", "30", "--mode", "320x240x16", "--out", "demo", "--timeline", "demo.json"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    CliOutcome lifecycle = Orvo({"run", std::string(ORVO_SCENES_DIR) + "/lifecycle.scene", "--out", "out",
                                 "--timeline", "lifecycle.json"});
    ASSERT_EQ(lifecycle.status, 0) << lifecycle.err;
    for (const char* file : {"demo.json", "lifecycle.json"}) {
        SCOPED_TRACE(file);
        json timeline = json::parse(Get(std::string("work/") + file));
        std::map<int, std::vector<std::pair<long long, long long>>> slices;  // by thread, in tenths of a microsecond
        std::set<std::string> threads;
        for (const json& e : timeline["traceEvents"]) {
            if (e["ph"] == "M" && e["name"] == "thread_name") threads.insert(e["args"]["name"].get<std::string>());
            if (e["ph"] != "X") continue;
            std::string dur = e["dur"].dump();
            size_t point = dur.find('.');
            EXPECT_TRUE(point == std::string::npos || dur.size() - point <= 2) << dur;
            long long begin = std::llround(e["ts"].get<double>() * 10);
            slices[e["tid"].get<int>()].push_back({begin, begin + std::llround(e["dur"].get<double>() * 10)});
        }
        size_t crossings = 0;
        for (auto& [tid, list] : slices) {
            std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first < b.first : a.second > b.second;
            });
            std::vector<long long> open;
            for (const auto& [begin, end] : list) {
                while (!open.empty() && open.back() <= begin && open.back() < end) open.pop_back();
                if (!open.empty() && end > open.back()) ++crossings;
                open.push_back(end);
            }
        }
        EXPECT_EQ(crossings, 0u);
        if (std::string(file) == "lifecycle.json") {
            EXPECT_TRUE(threads.count("processor (main)"));
            EXPECT_TRUE(threads.count("processor (viewer)"));
        }
    }
}

// The trace holds every access the board counted, the start-up's included,
// each with its tick and the request it belongs to.
TEST_F(ReportTest, TheTraceHoldsEveryAccessWithItsTickAndRequest) {
    CliOutcome check = Orvo({"selfcheck", "--trace", "self.trace"});
    ASSERT_EQ(check.status, 0) << check.err;
    // The first line names the driver that ran, as the summary does.
    const std::string header = "# driver: the library built for the host\n";
    EXPECT_NE(check.out.find("driver: the library built for the host\n"), std::string::npos) << check.out;
    std::string self = Get("work/self.trace");
    ASSERT_EQ(self.rfind(header, 0), 0u) << self.substr(0, 200);
    EXPECT_EQ(static_cast<uint64_t>(std::count(self.begin(), self.end(), '\n')) - 1,
              Printed(check.out, "register reads") + Printed(check.out, "writes"));
    CliOutcome run = Run({"--out", "out", "--trace", "tour.trace"});
    std::string trace = Get("work/tour.trace");
    ASSERT_EQ(trace.rfind(header, 0), 0u);
    trace.erase(0, header.size());
    std::regex line("@(\\d+) (start-up|line \\d+|end): [RW] [A-Z_]+ = 0x[0-9A-F]{8}");
    std::istringstream lines(trace);
    std::string text;
    uint64_t last = 0;
    std::set<std::string> requests;
    uint64_t beforeTheEnd = 0;  // the summary's counts are printed before the surfaces are given back
    while (std::getline(lines, text)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        uint64_t tick = std::stoull(m[1]);
        EXPECT_GT(tick, last) << text;
        last = tick;
        requests.insert(m[2]);
        if (m[2] != "end") ++beforeTheEnd;
    }
    EXPECT_EQ(beforeTheEnd, Printed(run.out, "register reads") + Printed(run.out, "writes"));
    EXPECT_TRUE(requests.count("start-up"));
    EXPECT_TRUE(requests.count("line 12")) << "the tour's first fill";
}

TEST(RegisterFields, WritesReadAsTheEngineDecodesThem) {
    namespace reg = sim::reg;
    struct Case {
        uint32_t offset, value;
        bool write;
        const char* text;
    };
    const Case cases[] = {
        {reg::XY_DST, 0x0003'0005, true, "XY_DST = (3, 5)"},
        {reg::XY_SIZE, 0x0010'0008, true, "XY_SIZE = size (16, 8)"},
        {reg::COMMAND, 0x0000'0C01, true, "COMMAND = rectangle transfer, rop 0xC SRCCOPY"},
        {reg::COMMAND, 0x0001'0C01, true, "COMMAND = rectangle transfer, rop 0xC SRCCOPY, solid source"},
        {reg::COMMAND, 0x0040'0501, true, "COMMAND = rectangle transfer, rop 0x5 DSTINVERT, stretch line"},
        {reg::COMMAND, 0x0000'0A02, true, "COMMAND = operation 2 (draws nothing), rop 0xA destination unchanged"},
        {reg::MODE_CONTROL, 0x0020'0800, true, "MODE_CONTROL = key load"},
        {reg::MODE_CONTROL, 0x0000'000C, true, "MODE_CONTROL = keyed draw, source pixels against the key"},
        {reg::MODE_CONTROL, 0x0000'0008, true, "MODE_CONTROL = keyed draw, key-plane pixels against the key"},
        {reg::XY_DIR, 3, true, "XY_DIR = rows bottom to top, right to left"},
        {reg::XY_ZOOM, 0x0001'0003, true, "XY_ZOOM = source row on 3 rows"},
        {reg::DST_PITCH, 0xFFFF'FF00, true, "DST_PITCH = -256 bytes"},
        {reg::KEY_CONTROL, 3, true, "KEY_CONTROL = bytes 0, 1 compared"},
        {reg::RETRACE_STATUS, 0, true, "RETRACE_STATUS = clears blank began, blank ended"},
        {reg::RETRACE_STATUS, 2, false, "RETRACE_STATUS = blank ended"},
        {reg::DRAW_BUSY, 1, false, "DRAW_BUSY = busy"},
        {reg::HOST_STATUS, reg::kHostIdle, false, "HOST_STATUS = host aperture idle"},
        {0x4FF0, 7, true, "register 0x4FF0 = 0x7"},
    };
    for (const Case& c : cases) EXPECT_EQ(report::DescribeAccess({c.offset, c.value, c.write}), c.text);
}

}  // namespace
}  // namespace orvo::test
