// A driver is code from elsewhere: whatever it writes into DirectDraw's
// records is checked before the host uses it. The real driver with faults
// planted on purpose (hostile_driver/planted_faults.h), natively and as a
// DLL under the CPU emulator, must end each request it spoils with a
// DriverFault naming the field and the callback, before the host touches
// memory the surface may not use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emu/emulated_driver.h"
#include "runtime/directdraw.h"
#include "runtime/driver_fault.h"
#include "runtime/native_driver.h"
#include "standins/host_system.h"
#include "tests/driver_under_test.h"
#include "tests/hostile_driver/planted_faults.h"

namespace orvo::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

class HostileNativeDriver : public NativeDriver {
public:
    using NativeDriver::NativeDriver;
    uint32_t DriverInit(uint32_t segmentedDriverData) override { return HostileDriverInit(segmentedDriverData); }
};

std::unique_ptr<DriverModule> NewHostileDriver(HostSystem& system) {
    if (DllUnderTest()) return std::make_unique<emu::EmulatedDriver>(system, ORVO_HOSTILE_DLL_PATH);
    return std::make_unique<HostileNativeDriver>(system);
}

// The message of the DriverFault f throws, or what happened instead.
std::string FaultOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DriverFault& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("another error: ") + e.what();
    }
    return "no fault";
}

class HostileDriverTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        ASSERT_EQ(dd.Initialize(), DD_OK);
        ASSERT_EQ(dd.SetModeAndChain({320, 240, 16, 0}), DD_OK);
    }
    uint32_t Rows() const { return GetParam(); }

    // A poll budget that a driver answering still drawing for ever reaches
    // soon, and no wait of the real driver's does.
    static constexpr uint64_t kPollBudget = 5'000;
    static sim::MachineConfig Config() {
        sim::MachineConfig config;
        config.timing.pollBudget = kPollBudget;
        return config;
    }

    HostSystem system{Config()};
    std::unique_ptr<DriverModule> driver = NewHostileDriver(system);
    DirectDraw dd{system, *driver};
};

// Each planted fault, on a surface of 2 and of 3 rows, reading and writing.
TEST_P(HostileDriverTest, EverySpoiledRecordIsADriverFault) {
    struct Case {
        const char* what;
        uint32_t width;
        std::function<void(SurfaceId made)> use;
        const char* field;
        const char* callback;
    };
    auto nothing = [](SurfaceId) {};
    auto read = [&](SurfaceId id) { dd.ReadPixels(id); };
    auto write = [&](SurfaceId id) {
        dd.WritePixels(id, std::vector<uint8_t>(size_t{dd.Describe(id).width} * 2 * Rows(), 0xAB));
    };
    SurfaceId system16 = 0;
    ASSERT_EQ(dd.CreateSurface(32, 4, Placement::System, &system16), DD_OK);
    auto softwareBlit = [&](SurfaceId id) {
        Rect r{0, 0, static_cast<int32_t>(hostile::kLaterRowsToLowMemory), static_cast<int32_t>(Rows())};
        dd.Blt(id, &r, system16, &r, DDBLT_ROP | DDBLT_WAIT);
    };
    auto fill = [&](SurfaceId id) {
        BltFx fx;
        fx.fillColor = 0x1234;
        dd.Blt(id, nullptr, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, fx);
    };
    auto lock = [&](SurfaceId id) {
        uint32_t address = 0;
        dd.Lock(id, nullptr, DDLOCK_WAIT, &address);
    };
    const Case cases[] = {
        {"rows to low memory at creation", hostile::kRowsToLowMemory, nothing, "lPitch", "CreateSurface"},
        {"rows past the arena's end at creation", hostile::kRowsPastTheEnd, nothing, "lPitch", "CreateSurface"},
        {"image in the module's code", hostile::kImageInCode, nothing, "fpVidMem", "CreateSurface"},
        {"rows to low memory later, on a read", hostile::kLaterRowsToLowMemory, read, "lPitch", "GetBltStatus"},
        {"rows to low memory later, on a write", hostile::kLaterRowsToLowMemory, write, "lPitch", "GetBltStatus"},
        {"rows to low memory later, on a software blit", hostile::kLaterRowsToLowMemory, softwareBlit, "lPitch",
         "GetBltStatus"},
        {"a negative row distance after a fill", hostile::kNegativePitch, fill, "lPitch", "Blt"},
        {"a locked address below the image", hostile::kLockBelowImage, lock, "lpSurfData", "Lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string fault = FaultOf([&] {
            SurfaceId id = 0;
            uint32_t result = dd.CreateSurface(c.width, Rows(), Placement::Video, &id);
            ASSERT_EQ(result, DD_OK);
            c.use(id);
        });
        EXPECT_THAT(fault, AllOf(HasSubstr("driver fault"), HasSubstr(c.field), HasSubstr(c.callback)));
    }

    // A system-memory surface's image stays in its own block, not any other
    // live one of DirectDraw's memory, which software would then overwrite.
    SurfaceId inSystem = 0, inVideo = 0;
    ASSERT_EQ(dd.CreateSurface(hostile::kSystemImageInAnotherBlock, Rows(), Placement::System, &inSystem), DD_OK);
    ASSERT_EQ(dd.CreateSurface(hostile::kSystemImageInAnotherBlock, Rows(), Placement::Video, &inVideo), DD_OK);
    fill(inVideo);
    EXPECT_THAT(FaultOf([&] { fill(inSystem); }),
                AllOf(HasSubstr("driver fault: the 35 x " + std::to_string(Rows()) + " surface's fpVidMem"),
                      HasSubstr("outside its block of DirectDraw's memory"), HasSubstr("Blt")));
}

// Asking the driver again while it answers still drawing is a poll: a
// driver that answers so for ever, with the board idle, is a fault naming
// the callback once the board's poll budget is spent, not a hang. Without a
// wait, still drawing is an answer like any other.
TEST_P(HostileDriverTest, StillDrawingForEverIsADriverFault) {
    struct Case {
        const char* callback;
        uint32_t width;
        std::function<void(SurfaceId made)> use;
    };
    const Case cases[] = {
        {"GetBltStatus", hostile::kStatusStillDrawing, [&](SurfaceId id) { dd.ReadPixels(id); }},
        {"Lock", hostile::kLockStillDrawing,
         [&](SurfaceId id) {
             uint32_t address = 0;
             dd.Lock(id, nullptr, DDLOCK_WAIT, &address);
         }},
        {"Blt", hostile::kBltStillDrawing,
         [&](SurfaceId id) { dd.Blt(id, nullptr, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, BltFx{}); }},
    };
    const std::string spent = " answered DDERR_WASSTILLDRAWING " + std::to_string(kPollBudget) + " times";
    ASSERT_EQ(dd.SetModeAndChain({hostile::kFlipStillDrawingMode, 240, 16, 1}), DD_OK);
    EXPECT_EQ(dd.Flip(), DDERR_WASSTILLDRAWING);
    EXPECT_THAT(FaultOf([&] { dd.Flip(DDFLIP_WAIT); }), HasSubstr("driver fault: Flip" + spent));
    // A surface the driver never says is done cannot go through a mode
    // change: these come last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback);
        SurfaceId id = 0;
        ASSERT_EQ(dd.CreateSurface(c.width, Rows(), Placement::Video, &id), DD_OK);
        EXPECT_THAT(FaultOf([&] { c.use(id); }), HasSubstr(std::string("driver fault: ") + c.callback + spent));
    }
    SurfaceId asked = 0;
    ASSERT_EQ(dd.CreateSurface(hostile::kBltStillDrawing, Rows(), Placement::Video, &asked), DD_OK);
    EXPECT_EQ(dd.Blt(asked, nullptr, 0, nullptr, DDBLT_COLORFILL, BltFx{}), DDERR_WASSTILLDRAWING);
}

// Whatever a driver's calls make the host keep is bounded: a flood of bad
// frees or of thread-call requests is counted, and only the first few kept.
TEST_P(HostileDriverTest, ImportsCalledWithoutEndKeepTheHostsMemoryBounded) {
    const FirstFitHeap& global = system.Kernel32().SystemHeap();
    struct Case {
        uint32_t width;
        std::function<uint64_t()> count;
        std::function<size_t()> kept;
        size_t mostKept;
    };
    const Case cases[] = {
        {hostile::kGlobalFreeFlood, [&] { return global.ErrorCount(); }, [&] { return global.Errors().size(); },
         FirstFitHeap::kKeptErrors},
        {hostile::kVidMemFreeFlood, [&] { return system.VideoHeap().ErrorCount(); },
         [&] { return system.VideoHeap().Errors().size(); }, FirstFitHeap::kKeptErrors},
        {hostile::kThreadCallsFlood, [&] { return system.Kernel32().ThreadCallsDisabledCount(); },
         [&] { return system.Kernel32().ThreadCallsDisabled().size(); }, Kernel::kKeptThreadCallsDisabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const uint64_t before = c.count();
        SurfaceId id = 0;
        ASSERT_EQ(dd.CreateSurface(c.width, Rows(), Placement::Video, &id), DD_OK);
        EXPECT_EQ(c.count() - before, hostile::kFloodCalls);
        EXPECT_EQ(c.kept(), c.mostKept);
    }
    EXPECT_THAT(global.Errors().front(), HasSubstr("release of 0x00001234, which is not a live block"));
}

// A sound surface made beside the spoiled ones stays usable: only what the
// driver spoiled is refused.
TEST_P(HostileDriverTest, SoundSurfacesStillWork) {
    SurfaceId id = 0;
    ASSERT_EQ(dd.CreateSurface(8, Rows(), Placement::Video, &id), DD_OK);
    std::vector<uint8_t> pixels(size_t{8} * 2 * Rows());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(dd.WritePixels(id, pixels), DD_OK);
    EXPECT_EQ(dd.ReadPixels(id), pixels);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileDriverTest, ::testing::Values(2u, 3u),
                         [](const auto& info) { return std::to_string(info.param) + "Rows"; });

}  // namespace
}  // namespace orvo::test
