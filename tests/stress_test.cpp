// Random sequences of DirectDraw requests, each run on a fresh system with
// the driver under test and on another with DirectDraw's software alone
// (the natively built library loaded but disabled): the CI-sized
// share of what `orvo stress` runs at length. Also the model of the
// table-driven enlargement the comparison relies on, and proof that the
// comparison catches a driver that draws one wrong pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "driver_under_test.h"
#include "emu/emulated_driver.h"
#include "hal/driver_data.h"
#include "runtime/native_driver.h"
#include "stress/campaign.h"
#include "stress/replication_model.h"

namespace orvo::stress {
namespace {

DriverFactory Native() {
    return [](HostSystem& system) { return std::make_unique<NativeDriver>(system); };
}

DriverFactory UnderTest() {
    return [](HostSystem& system) { return test::NewDriverUnderTest(system); };
}

CampaignSettings Settings(uint32_t bpp, uint64_t ops, DriverFactory driver) {
    CampaignSettings settings;
    settings.seed = 0x5EED;
    settings.opsPerDepth = ops;
    settings.depths = {bpp};
    settings.driver = std::move(driver);
    settings.reference = Native();
    return settings;
}

void ExpectClean(const CampaignReport& report) {
    for (const Failure& f : report.failures) ADD_FAILURE() << f.text;
    ASSERT_EQ(report.depths.size(), 1u);
    const DepthTally& t = report.depths[0];
    EXPECT_EQ(t.mismatches, 0u);
    EXPECT_EQ(t.protocolFaults, 0u);
    EXPECT_EQ(t.problems, 0u) << "leaks, heap errors or exceptions";
}

class StressTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StressTest, DriverAndSoftwareLeaveTheSamePixels) {
    CampaignReport report = RunCampaign(Settings(GetParam(), 4000, UnderTest()));
    ExpectClean(report);
    const DepthTally& t = report.depths[0];
    EXPECT_GE(t.operations, 4000u);
    // The sequences reach both servers, both places where the comparison
    // follows the driver, and requests that had to be asked again; the
    // display's lifecycle: modes changed with surfaces alive, to other
    // depths too, lost surfaces restored, and several applications.
    EXPECT_GT(t.byDriver, t.operations / 2);
    EXPECT_GT(t.bySoftware, 0u);
    EXPECT_GT(t.tableEnlargements, 0u);
    EXPECT_GT(t.refusedKeyedCopies, 0u);
    EXPECT_GT(t.retries, 0u);
    EXPECT_GT(t.depthChanges, 0u);
    EXPECT_GT(t.modeChanges, t.depthChanges);
    EXPECT_GT(t.halRefills, t.modeChanges);
    EXPECT_GT(t.surfacesLost, 0u);
    EXPECT_GT(t.restores, 0u);
    EXPECT_GT(t.interleaved, t.operations / 10);
}

INSTANTIATE_TEST_SUITE_P(Stress, StressTest, ::testing::Values(8u, 16u, 32u),
                         [](const auto& info) { return std::to_string(info.param) + "bpp"; });

// The shipped DLL under the CPU emulator runs the same sequences to the same
// pixels and results as the natively built library: one checksum for both.
TEST(StressDllTest, TheShippedDllGivesTheNativeLibrarysResults) {
    if (emu::BuiltDllPath().empty()) GTEST_SKIP() << "this configuration builds no DLL";
    CampaignReport dll = RunCampaign(Settings(16, 1500, [](HostSystem& system) {
        return std::make_unique<emu::EmulatedDriver>(system, emu::BuiltDllPath());
    }));
    ExpectClean(dll);
    EXPECT_EQ(dll.checksum, RunCampaign(Settings(16, 1500, Native())).checksum);
}

// The native library, except that every 40th blit it answers DD_OK leaves
// the first byte of its destination rectangle flipped.
class ScribblingDriver : public DriverModule {
public:
    explicit ScribblingDriver(HostSystem& system) : system_(system), inner_(system) {}
    void Load() override { inner_.Load(); }
    std::unique_ptr<DriverModule> NewProcess() override { return inner_.NewProcess(); }
    uint32_t Entry(uint32_t reason) override { return inner_.Entry(reason); }
    uint32_t DriverInit(uint32_t segmented) override { return inner_.DriverInit(segmented); }
    uint32_t ModuleHandle() const override { return inner_.ModuleHandle(); }

    uint32_t Call(uint32_t code, uint32_t record) override {
        uint32_t handled = inner_.Call(code, record);
        const DDHALINFO& hal = system_.Display().Record().halInfo;
        if (code != system_.At<DDHAL_DDSURFACECALLBACKS>(hal.lpDDSurfaceCallbacks)->Blt ||
            handled != DDHAL_DRIVER_HANDLED) {
            return handled;
        }
        const auto& data = *system_.At<DDHAL_BLTDATA>(record);
        if (data.ddRVal != DD_OK || ++blts_ % 40 != 0) return handled;
        if (scribbled) scribbled();
        system_.Board().Drain();
        const auto& local = *system_.At<DDRAWI_DDRAWSURFACE_LCL>(data.lpDDDestSurface);
        const auto& g = *system_.At<DDRAWI_DDRAWSURFACE_GBL>(local.lpGbl);
        uint32_t bytesPerPixel = hal.vmiData.ddpfDisplay.dwRGBBitCount / 8;
        *system_.At<uint8_t>(g.fpVidMem + static_cast<uint32_t>(data.rDest.top * g.lPitch) +
                             static_cast<uint32_t>(data.rDest.left) * bytesPerPixel) ^= 0x5A;
        return handled;
    }

    std::function<void()> scribbled;  // told at each wrong pixel

private:
    HostSystem& system_;
    NativeDriver inner_;
    uint32_t blts_ = 0;
};

// Which request of a run is being made.
class OpTracker : public RunObserver {
public:
    void Started(HostSystem&, const std::vector<DirectDraw*>&) override {}
    void Before(uint32_t op) override { current = op; }
    void After(uint32_t, const OpOutcome&) override {}
    void Finished() override { finished = true; }
    uint32_t current = 0;
    bool finished = false;
};

TEST(StressHarnessTest, AWrongPixelIsCaughtAndItsSequenceReplayed) {
    CampaignSettings settings =
        Settings(16, 600, [](HostSystem& system) { return std::make_unique<ScribblingDriver>(system); });
    CampaignReport report = RunCampaign(settings);
    ASSERT_GT(report.depths[0].mismatches, 0u);
    ASSERT_FALSE(report.failures.empty());
    const Failure& first = report.failures[0];
    EXPECT_TRUE(std::regex_search(first.text, std::regex("\\d+ pixels? differs?, the first at"))) << first.text;
    EXPECT_NE(first.text.find("--replay"), std::string::npos) << first.text;

    // The replay names the request after which the runs part: the one
    // whose blit the driver scribbled on, in the run the observer saw.
    OpTracker tracker;
    std::vector<uint32_t> scribbledOps;
    settings.driver = [&](HostSystem& system) {
        auto driver = std::make_unique<ScribblingDriver>(system);
        driver->scribbled = [&] {
            if (!tracker.finished) scribbledOps.push_back(tracker.current);
        };
        return driver;
    };
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    ASSERT_NE(out, nullptr);
    int64_t partsAfter = -2;
    bool agree = Replay(first.seed, first.bpp, settings, out, true, &tracker, &partsAfter);
    std::fclose(out);
    std::string printed(text, length);
    std::free(text);
    EXPECT_FALSE(agree);
    EXPECT_NE(printed.find("MISMATCH"), std::string::npos);
    EXPECT_NE(printed.find("by the driver"), std::string::npos) << "every request is printed";
    EXPECT_TRUE(tracker.finished);
    ASSERT_FALSE(scribbledOps.empty());
    EXPECT_EQ(partsAfter, int64_t{scribbledOps.front()});
}

// The construction's worked examples, and a count the driver's 8-bit
// entries could not hold, kept as it is.
TEST(StressModelTest, ReplicationCountsFollowTheConstruction) {
    struct Case {
        uint32_t n, m;
        std::vector<uint32_t> table;
    };
    const Case cases[] = {
        {1, 1, {1}},
        {3, 4, {3, 1, 0}},
        {2, 5, {5, 0}},
        {4, 4, {2, 1, 1, 0}},
        {5, 8, {3, 2, 1, 2, 0}},
        {10, 25, {5, 3, 2, 3, 2, 3, 2, 3, 2, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplicationCounts(c.n, c.m), c.table) << c.n << " -> " << c.m;
    EXPECT_EQ(ReplicationCounts(2, 256), (std::vector<uint32_t>{256, 0}));
    EXPECT_FALSE(TablesFit(2, 1, 256, 1));
    EXPECT_TRUE(TablesFit(1, 1, 255, 1));
}

// 3 x 3 to 4 x 4: both tables 3, 1, 0, so destination columns and rows
// 0 to 2 come from source column and row 0, 3 from 1, and nothing from 2;
// within one image the source is read as it was before the enlargement.
TEST(StressModelTest, TableEnlargementRepeatsColumnsAndRowsAsTheTablesSay) {
    PixelImage image{6, 6, 1, std::vector<uint8_t>(36, 0xEE)};
    for (uint8_t y = 0; y < 3; ++y)
        for (uint8_t x = 0; x < 3; ++x) image.bytes[y * 6 + x] = static_cast<uint8_t>(10 * y + x);
    TableEnlarge(image, {0, 0, 3, 3}, image, {1, 1, 5, 5});
    const uint8_t origin[] = {0, 0, 0, 1};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(image.bytes[(1 + y) * 6 + 1 + x], 10 * origin[y] + origin[x]) << x << ", " << y;
}

}  // namespace
}  // namespace orvo::stress
