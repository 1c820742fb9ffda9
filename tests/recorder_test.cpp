// The recorder on its own, below the program: what it finds a step changed
// when the driver draws outside the rectangle it was asked for, how its
// budget of pixel work bounds it, and a replay's record past its budget.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "report/recorder.h"
#include "runtime/directdraw.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "stress/run.h"
#include "stress/sequence.h"
#include "tests/driver_under_test.h"
#include "tools/orvo/stress_recording.h"

namespace orvo::test {
namespace {

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dd.Initialize(), DD_OK);
        ASSERT_EQ(dd.SetModeAndChain({64, 48, 16, 0}), DD_OK);
        ASSERT_EQ(dd.CreateSurface(16, 16, Placement::Video, &surface), DD_OK);
    }
    // A fill of the top left 4 x 4 pixels, as DirectDraw's software would
    // draw it onto the pixels the step found.
    void CompareWithSoftware(report::Recorder& recorder) {
        recorder.CompareWith([](size_t, const SurfaceInfo& info, const report::SurfaceBytes& before,
                                const report::SurfaceBytes&) {
            report::SoftwareView view{before, {}};
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    view.pixels[(y * info.width + x) * 2] = 0x34;
                    view.pixels[(y * info.width + x) * 2 + 1] = 0x12;
                }
            return std::optional<report::SoftwareView>(view);
        });
    }
    void Fill(report::Recorder& recorder, int line, bool strayPixel) {
        recorder.BeginStep(line, "fill", {&dd, surface, "a"});
        Rect r{0, 0, 4, 4};
        BltFx fx;
        fx.fillColor = 0x1234;
        ASSERT_EQ(dd.Blt(surface, &r, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, fx), DD_OK);
        system.Board().Drain();
        // A driver that also writes a pixel far outside what it was asked to fill.
        if (strayPixel) {
            SurfaceInfo info = dd.Describe(surface);
            std::memset(system.At<uint8_t>(info.address + 12 * static_cast<uint32_t>(info.pitch) + 10 * 2), 0xAB, 2);
        }
        recorder.EndStep("");
    }

    HostSystem system;
    std::unique_ptr<DriverModule> driver = NewDriverUnderTest(system);
    DirectDraw dd{system, *driver};
    sim::Scanout scanout{system.Machine()};
    SurfaceId surface = 0;
};

// Only pixels the request changed count against it, and a driver that writes
// outside the rectangle is still caught: the whole surface is compared.
TEST_F(RecorderTest, APixelDrawnOutsideTheRequestIsCaught) {
    for (bool stray : {false, true}) {
        SCOPED_TRACE(stray ? "a stray pixel" : "the fill alone");
        ASSERT_EQ(dd.WritePixels(surface, std::vector<uint8_t>(16 * 16 * 2, 0)), DD_OK);
        report::RunRecord record;
        report::Recorder recorder(dd, scanout, record);
        CompareWithSoftware(recorder);
        Fill(recorder, 1, stray);
        recorder.Finish();
        ASSERT_EQ(record.steps.size(), 1u);
        ASSERT_TRUE(record.steps[0].change.has_value());
        const report::SurfaceChange& change = *record.steps[0].change;
        EXPECT_TRUE(change.changed);
        EXPECT_TRUE(change.compared);
        EXPECT_EQ(change.differs, stray);
        EXPECT_EQ(change.differingPixels, stray ? 1u : 0u);
        // The changed pixels and a margin of 2; with the stray one, up to it.
        EXPECT_EQ(change.region.width, stray ? 13u : 6u);
        EXPECT_EQ(change.region.height, stray ? 15u : 6u);
    }
}

// Past the budget of pixel work, steps keep no pixels, and the record says
// how many.
TEST_F(RecorderTest, PixelWorkStopsAtItsBudget) {
    report::RunRecord record;
    report::RecordBudget budget;
    budget.pixelBytes = 3 * 16 * 16 * 2;  // one step's work on this surface
    report::Recorder recorder(dd, scanout, record, true, budget);
    for (int line = 1; line <= 3; ++line) Fill(recorder, line, false);
    recorder.Finish();
    ASSERT_EQ(record.steps.size(), 3u);
    EXPECT_TRUE(record.steps[0].change.has_value());
    EXPECT_FALSE(record.steps[1].change.has_value());
    EXPECT_FALSE(record.steps[2].change.has_value());
    EXPECT_EQ(record.pixelsLeftOut, 2u);
    EXPECT_EQ(record.budget.pixelBytes, budget.pixelBytes);
}

// The bytes a record holds, every vector by its capacity and every string
// by its length: what its budget must bound.
uint64_t BytesHeld(const report::RunRecord& r) {
    uint64_t bytes = r.accesses.capacity() * sizeof(report::TimedAccess) +
                     r.engine.capacity() * sizeof(report::EngineSpan) + r.blanks.capacity() * sizeof(report::Span) +
                     r.flips.capacity() * sizeof(r.flips[0]) + r.calls.capacity() * sizeof(report::CallbackCall) +
                     r.steps.capacity() * sizeof(report::Step);
    for (const report::CallbackCall& c : r.calls) bytes += c.arguments.size() + c.answers.size() + c.application.size();
    for (const report::Step& s : r.steps) bytes += s.text.size() + s.error.size() + s.reason.size();
    for (const std::vector<uint8_t>& png : r.images) bytes += png.capacity();
    return bytes;
}

// However many requests a run makes, the record holds no more bytes than
// its budget says (within a step's worth), its images by what they hold;
// past it no more is recorded, and the record says so.
TEST_F(RecorderTest, WhatARecordHoldsStaysWithinItsBudget) {
    constexpr uint64_t kBudget = 1 << 20;
    constexpr uint64_t kOneStep = 64 << 10;
    report::RunRecord record;
    report::RecordBudget budget;
    budget.heldBytes = kBudget;
    report::Recorder recorder(dd, scanout, record, true, budget);
    system.Board().Observe(&recorder);  // its accesses and the engine's end, as a run records them
    constexpr int kSteps = 1500;
    for (int line = 1; line <= kSteps; ++line) {
        recorder.BeginStep(line, "fill", {&dd, surface, "a"});
        Rect r{line % 12, line % 9, line % 12 + 4, line % 9 + 4};
        BltFx fx;
        fx.fillColor = static_cast<uint32_t>(line * 2654435761u);
        ASSERT_EQ(dd.Blt(surface, &r, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, fx), DD_OK);
        recorder.EndStep("");
    }
    recorder.Finish();
    system.Board().Observe(nullptr);
    EXPECT_TRUE(record.heldBytesReached);
    EXPECT_GT(record.stepsLeftOut, 0u);
    EXPECT_EQ(record.steps.size() + record.stepsLeftOut, static_cast<size_t>(kSteps));
    EXPECT_LE(BytesHeld(record), kBudget + kOneStep);
    EXPECT_GT(BytesHeld(record), kBudget / 2) << "the budget is spent on what the record holds";
    ASSERT_FALSE(record.images.empty());
    for (const std::vector<uint8_t>& png : record.images) EXPECT_EQ(png.capacity(), png.size());
}

// A replay past its record's budget: the steps kept are those of the first
// operations, each with its own outcome (a later operation rewrote the last
// kept step before), and where the runs part is named even past them.
TEST(StressRecordingTest, PastItsBudgetAReplayKeepsTheFirstOperationsAsTheyWere) {
    stress::Sequence sequence = stress::Generate(0x1234, 16, 60);
    auto record = [&](const report::RecordBudget& budget) {
        report::RunRecord run;
        StressRecording recording(sequence, run, budget);
        stress::RunSettings settings;
        settings.driver = [](HostSystem& system) { return NewDriverUnderTest(system); };
        settings.observer = &recording;
        stress::RunSequence(sequence, settings);
        return run;
    };
    report::RunRecord whole = record({});
    report::RecordBudget budget;
    budget.steps = 5;
    report::RunRecord cut = record(budget);
    ASSERT_EQ(cut.steps.size(), 5u);
    EXPECT_EQ(cut.stepsLeftOut, whole.steps.size() - 5);
    for (size_t i = 0; i < cut.steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cut.steps[i].text, whole.steps[i].text);
        EXPECT_EQ(cut.steps[i].byDriver, whole.steps[i].byDriver);
        EXPECT_EQ(cut.steps[i].inSoftware, whole.steps[i].inSoftware);
        EXPECT_EQ(cut.steps[i].refused, whole.steps[i].refused);
        EXPECT_EQ(cut.steps[i].answer, whole.steps[i].answer);
        EXPECT_EQ(cut.steps[i].error, whole.steps[i].error);
    }

    report::MarkParted(cut, 2, "");
    EXPECT_TRUE(cut.steps[2].parted);
    EXPECT_EQ(cut.parted, "after " + cut.steps[2].text);
    report::MarkParted(cut, 40, whole.steps[40].text);
    EXPECT_EQ(cut.parted, "after " + whole.steps[40].text + ", past the requests this report keeps");
}

}  // namespace
}  // namespace orvo::test
