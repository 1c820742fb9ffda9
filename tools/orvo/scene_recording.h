// A scene's run recorded for the report and the timeline, step by step, and
// run a second time in step on DirectDraw's software alone (DirectDraw with
// no driver, which draws as the random campaigns' reference, a driver loaded
// but disabled, does; this process has room for one native library, and the
// run being recorded may use it; raster operations DirectDraw's software
// refuses are drawn by its routines directly): every surface the driver
// drew is compared with the software's, and where the two differ the
// software's surface takes the driver's pixels, so each difference is shown
// once, where it arises.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/recorder.h"
#include "runtime/driver_module.h"
#include "tools/orvo/scene_run.h"

namespace orvo::scene {

class SceneRecording : public CommandHooks {
public:
    // text: the scene file as read, for each step's line. compare: run the
    // scene in step on software alone.
    SceneRecording(report::Recorder& recorder, report::RunRecord& record, const SceneRunner& runner,
                   const Scene& scene, const std::string& text, const RunOptions& options, bool compare);
    // The recorder may still take pending pictures: it compares them no more.
    ~SceneRecording() override;
    SceneRecording(const SceneRecording&) = delete;
    SceneRecording& operator=(const SceneRecording&) = delete;

    void Before(const Command& c) override;
    void After(const Command& c, const std::string& error) override;

    // Compares each step's pixels with another driver's run in step instead
    // (orvo --against), named so on the page; given before the run, with a
    // recording made without compare.
    using OtherPixels = std::function<const std::vector<uint8_t>*(size_t step, const std::string& application,
                                                                  const std::string& surface)>;
    void CompareWithOther(OtherPixels other, const std::string& name);

private:
    // What a step names, taken as it begins: a step's pixels may be
    // compared after later steps have switched to another application.
    struct StepNames {
        const Command* command = nullptr;
        DirectDraw* application = nullptr;  // acting in the recorded run
        std::string applicationName;
        SurfaceId destination = 0, source = 0;
        DirectDraw* twinApplication = nullptr;  // acting in the software run
        SurfaceId twinDestination = 0, twinSource = 0;
    };

    void FollowWithModel(const Command& c);
    void FollowPixels(const StepNames& step, const report::SurfaceBytes* before);
    std::optional<report::SoftwareView> Software(size_t index, const SurfaceInfo& drawn,
                                                 const report::SurfaceBytes& before, const report::SurfaceBytes& after);
    // Why the driver's pixels may differ from software's for this command, if
    // they match the model of how it draws it.
    std::string Intended(const StepNames& step, const SurfaceInfo& drawn, const report::SurfaceBytes& before,
                         const report::SurfaceBytes& after);

    report::Recorder& recorder_;
    report::RunRecord& record_;
    const SceneRunner& runner_;
    const Scene& scene_;
    std::vector<std::string> lines_;
    std::vector<StepNames> steps_;
    size_t failuresBefore_ = 0;  // the runner's failed expectations before the step
    std::vector<DirectDraw*> watched_;  // the scene's other applications, whose calls the recorder sees

    HostSystem twinSystem_;
    std::unique_ptr<DriverModule> twinDriver_;
    DirectDraw twin_;
    sim::Scanout twinScanout_{twinSystem_.Machine()};
    SceneRunner twinRunner_;
    bool twinFollows_;
    report::SurfaceBytes source_;  // a blit's source as the driver's run holds it, reused
    OtherPixels other_;
};

// What a recording compared with software says of the driver, for --compare.
struct Comparison {
    size_t compared = 0;                  // steps whose pixels were compared
    size_t byDesign = 0;                  // of them, those that differ by design
    size_t differing = 0;                 // and those that differ otherwise
    std::vector<std::string> problems;    // "scene:line: what differs", and what was left uncompared
};
Comparison Compare(const report::RunRecord& record, const std::string& file);

}  // namespace orvo::scene
