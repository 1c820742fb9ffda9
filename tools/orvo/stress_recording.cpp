#include "tools/orvo/stress_recording.h"

#include "runtime/result_name.h"

namespace orvo {

void StressRecording::Started(HostSystem& system, const std::vector<DirectDraw*>& applications) {
    system_ = &system;
    applications_ = applications;
    scanout_.emplace(system.Machine());
    recorder_.emplace(*applications.front(), *scanout_, record_);
    // Every application's calls into the driver, not only the owner's.
    for (size_t k = 1; k < applications.size(); ++k) applications[k]->Observe(&*recorder_);
    system.Board().Observe(&*recorder_);
}

void StressRecording::Before(uint32_t op) {
    const stress::Operation& operation = sequence_.ops[op];
    std::string text = "op " + std::to_string(op) + ": " + stress::Describe(operation);
    if (operation.app > 0) text += " (application " + std::to_string(operation.app + 1) + ")";
    recorder_->BeginStep(0, text);
}

// An operation counts as one request, answered by whom its outcome says,
// whatever calls it took.
void StressRecording::After(uint32_t, const stress::OpOutcome& outcome) {
    bool carried = outcome.ran && outcome.treatment != stress::Treatment::Skip;
    recorder_->EndStep(outcome.result == DD_OK ? "" : ResultName(outcome.result));
    report::Step& step = record_.steps.back();
    step.byDriver = carried && outcome.byDriver ? 1 : 0;
    step.inSoftware = carried && !outcome.byDriver && outcome.result == DD_OK ? 1 : 0;
    step.refused = outcome.result != DD_OK ? 1 : 0;
    if (!carried) step.answer = outcome.ran ? "not carried out" : "a surface it names does not exist";
}

void StressRecording::Finished() {
    recorder_->Finish();
    system_->Board().Observe(nullptr);
    for (DirectDraw* app : applications_) app->Observe(nullptr);
    recorder_.reset();
}

}  // namespace orvo
