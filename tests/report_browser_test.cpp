// The report of a scene opened in a real browser, headless: the page must
// say it is ready with as many requests as the scene has, raise no script
// error, and draw something. Debian's chromium is installed for the tests by
// tools/setup.sh --tests; without it this fails rather than passing unseen.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "cli_test.h"
#include "image/output_file.h"
#include "image/read_png.h"
#include "report/recorder.h"
#include "report/report_page.h"
#include "runtime/directdraw.h"
#include "runtime/native_driver.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "tools/orvo/scene.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

const char* const kChromium = "/usr/bin/chromium";

class ReportBrowser : public CliTest {
protected:
    // Runs headless chromium on the page with the given options; its
    // standard output.
    std::string Chromium(const std::string& options, const fs::path& page) {
        std::string command = std::string("timeout 120 ") + kChromium +
                              " --headless --disable-gpu --no-sandbox --disable-dev-shm-usage --hide-scrollbars"
                              " --user-data-dir='" + (root / "profile").string() + "' " + options + " 'file://" +
                              page.string() + "' 2>/dev/null";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
        return out;
    }
};

TEST_F(ReportBrowser, TheTourReportIsReadyWithEveryRequestNoErrorAndAPicture) {
    ASSERT_TRUE(fs::exists(kChromium)) << "chromium is missing: the browser test needs Debian's chromium; install it with "
                                          "'tools/setup.sh --tests' (or 'apt-get install chromium')";
    const std::string tour = std::string(ORVO_SCENES_DIR) + "/tour.scene";
    CliOutcome run = Orvo({"run", tour, "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(tour);
    scene::Scene scene = scene::Parse(std::string(std::istreambuf_iterator<char>(in), {}), tour);
    fs::path page = work / "out" / "report.html";

    // --dump-dom prints the document once the page has loaded and run.
    std::string dom = Chromium("--virtual-time-budget=10000 --dump-dom", page);
    std::smatch ready, errors;
    ASSERT_TRUE(std::regex_search(dom, ready, std::regex("data-ready=\"(\\d+)\""))) << "the page never said it was ready:\n"
                                                                                  << dom.substr(0, 2000);
    EXPECT_EQ(std::stoul(ready[1]), scene.commands.size());
    ASSERT_TRUE(std::regex_search(dom, errors, std::regex("data-errors=\"(\\d+)\"")));
    EXPECT_EQ(errors[1], "0") << dom.substr(0, 2000);

    fs::path shot = root / "shot.png";
    Chromium("--virtual-time-budget=10000 --window-size=1280,900 --screenshot='" + shot.string() + "'", page);
    ASSERT_TRUE(fs::exists(shot)) << "no screenshot";
    Image picture = ReadPng(shot.string(), 8192);
    EXPECT_EQ(picture.width, 1280u);
    std::set<uint32_t> colours;
    for (const Rgb8& p : picture.pixels) colours.insert(uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b);
    EXPECT_GE(colours.size(), 64u) << "the page drew next to nothing";
}

// A scene whose refusals are all ones its lines expect reads as a clean run.
TEST_F(ReportBrowser, RefusalsTheSceneExpectsAreNoProblem) {
    ASSERT_TRUE(fs::exists(kChromium)) << "chromium is missing";
    CliOutcome run = Orvo({"run", std::string(ORVO_SCENES_DIR) + "/asserts.scene", "--out", "out", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string dom = Chromium("--virtual-time-budget=10000 --dump-dom", work / "out" / "report.html");
    ASSERT_NE(dom.find("data-ready="), std::string::npos) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("No protocol fault, no refused request but those expected"), std::string::npos)
        << dom.substr(0, 4000);
    EXPECT_EQ(dom.find("refused request(s) in \u201c"), std::string::npos);
    EXPECT_NE(dom.find("DDERR_SURFACELOST, as the line expects"), std::string::npos);
}

// Zoomed into one short request late in the run, the timeline's times
// carry the digits that tell its ends apart.
TEST_F(ReportBrowser, ZoomedIntoOneRequestTheTimesReadApart) {
    ASSERT_TRUE(fs::exists(kChromium)) << "chromium is missing";
    Put("work/late.scene", "mode 64 48 16\nvsync\nvsync\nvsync\nsurface s 4 4\nfill s 0 0 1 1 1\n");
    CliOutcome run = Orvo({"run", "late.scene", "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string dom = Chromium("--virtual-time-budget=10000 --dump-dom",
                               work / "orvo-out" / "report.html#step-6");
    std::smatch view;
    ASSERT_TRUE(std::regex_search(dom, view, std::regex("<span id=\"view\">([^<]*) to ([^<]*)</span>")))
        << dom.substr(0, 3000);
    EXPECT_NE(view[1].str(), view[2].str());
    EXPECT_NE(view[1].str().find(" ms"), std::string::npos) << view[1];
}

// The page names the driver that ran as the summary does: a DLL of one's
// own by its file and SHA-256 on a scene's report and a replay's alike,
// the library built for the host as such.
TEST_F(ReportBrowser, ThePageNamesTheDriverThatRan) {
    ASSERT_TRUE(fs::exists(kChromium)) << "chromium is missing";
    Put("work/s.scene", "mode 64 48 16\nsurface s 4 4\nfill s 0 0 4 4 0x1234\n");
    struct Case {
        std::string out;
        std::vector<std::string> args;
        std::string named;  // as the summary and the page both say it
    };
    std::vector<Case> cases{{"native", {"run", "s.scene", "--report"}, "the library built for the host"}};
    if (*ORVO_DLL_PATH != '\0') {
        fs::copy_file(ORVO_DLL_PATH, work / "mine.dll");
        cases.push_back({"own", {"run", "s.scene", "--report", "--dll", "mine.dll"}, "mine.dll (sha256 "});
        cases.push_back(
            {"replay", {"stress", "--replay", "0x1234", "--depth", "8", "--report", "--dll", "mine.dll"}, "mine.dll (sha256 "});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.out);
        c.args.insert(c.args.end(), {"--out", c.out});
        CliOutcome run = Orvo(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("driver: " + c.named), std::string::npos) << run.out;
        std::string dom = Chromium("--virtual-time-budget=10000 --dump-dom", work / c.out / "report.html");
        ASSERT_NE(dom.find("data-ready="), std::string::npos) << dom.substr(0, 2000);
        EXPECT_NE(dom.find("driver: <b>" + c.named), std::string::npos) << dom.substr(0, 4000);
        // A run that held, the replay's refusals the sequence expects
        // among it, opens with no problem.
        EXPECT_EQ(dom.find("\u201d failed: "), std::string::npos) << dom.substr(0, 4000);
        EXPECT_NE(dom.find("No protocol fault, no refused request"), std::string::npos) << dom.substr(0, 4000);
    }
}

// A record that came to hold its budget of bytes: the page says that later
// requests went unrecorded and why.
TEST_F(ReportBrowser, ARecordPastItsBudgetOfBytesSaysWhatWasLeftOut) {
    ASSERT_TRUE(fs::exists(kChromium)) << "chromium is missing";
    HostSystem system;
    NativeDriver driver(system);
    DirectDraw dd(system, driver);
    ASSERT_EQ(dd.Initialize(), DD_OK);
    ASSERT_EQ(dd.SetModeAndChain({64, 48, 16, 0}), DD_OK);
    SurfaceId surface = 0;
    ASSERT_EQ(dd.CreateSurface(16, 16, Placement::Video, &surface), DD_OK);
    sim::Scanout scanout(system.Machine());
    report::RunRecord record;
    report::RecordBudget budget;
    budget.heldBytes = 256 << 10;
    {
        report::Recorder recorder(dd, scanout, record, true, budget);
        system.Board().Observe(&recorder);
        for (int line = 1; line <= 400; ++line) {
            recorder.BeginStep(line, "fill a", {&dd, surface, "a"});
            BltFx fx;
            fx.fillColor = static_cast<uint32_t>(line);
            ASSERT_EQ(dd.Blt(surface, nullptr, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, fx), DD_OK);
            recorder.EndStep("");
        }
        recorder.Finish();
        system.Board().Observe(nullptr);
    }
    ASSERT_TRUE(record.heldBytesReached);
    record.title = "budget";
    record.driver = "native";
    const fs::path page = work / "budget.html";
    const std::string html = report::ReportPage(record);
    WriteWholeFile(page.string(), std::vector<uint8_t>(html.begin(), html.end()));
    std::string dom = Chromium("--virtual-time-budget=10000 --dump-dom", page);
    std::smatch errors;
    ASSERT_TRUE(std::regex_search(dom, errors, std::regex("data-errors=\"(\\d+)\""))) << dom.substr(0, 2000);
    EXPECT_EQ(errors[1], "0");
    EXPECT_NE(dom.find("Only the first " + std::to_string(record.steps.size()) + " requests were recorded; the " +
                       std::to_string(record.stepsLeftOut) + " after them ran unrecorded; the record came to hold "
                       "0.25 MiB"),
              std::string::npos)
        << dom.substr(0, 4000);
}

}  // namespace
}  // namespace orvo::test
