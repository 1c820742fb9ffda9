#include "tools/orvo/stress_recording.h"

#include "runtime/result_name.h"
#include "stress/campaign.h"

namespace orvo {

void StressRecording::Started(HostSystem& system, const std::vector<DirectDraw*>& applications) {
    system_ = &system;
    applications_ = applications;
    scanout_.emplace(system.Machine());
    recorder_.emplace(*applications.front(), *scanout_, record_, true, budget_, stress::ApplicationName(0));
    // Every application's calls into the driver, not only the owner's.
    for (size_t k = 1; k < applications.size(); ++k)
        applications[k]->Observe(&recorder_->ObserverFor(stress::ApplicationName(static_cast<uint32_t>(k))));
    system.Board().Observe(&*recorder_);
}

void StressRecording::Before(uint32_t op) {
    recorder_->BeginStep(0, Text(op), {}, stress::ApplicationName(sequence_.ops[op].app));
}

// An operation counts as one request, answered by whom its outcome says,
// whatever calls it took. An answer the sequence expects, a refusal
// included, is no failure: only where the runs part is there a problem.
void StressRecording::After(uint32_t op, const stress::OpOutcome& outcome) {
    bool carried = outcome.ran && outcome.treatment != stress::Treatment::Skip;
    bool expected = outcome.ran && stress::AnsweredAsExpected(sequence_.ops[op], outcome);
    report::Step* recorded =
        recorder_->EndStep(outcome.result == DD_OK || expected ? "" : ResultName(outcome.result));
    if (recorded == nullptr) return;  // past the record's budget
    report::Step& step = *recorded;
    step.byDriver = carried && outcome.byDriver ? 1 : 0;
    step.inSoftware = carried && !outcome.byDriver && outcome.result == DD_OK ? 1 : 0;
    step.refused = outcome.result != DD_OK ? 1 : 0;
    if (outcome.result != DD_OK && expected) {
        step.refusalExpected = true;
        step.answer = ResultName(outcome.result) + ", as the sequence expects";
    }
    if (!carried) step.answer = outcome.ran ? "not carried out" : "a surface it names does not exist";
}

void StressRecording::MarkParted(uint64_t op) {
    report::MarkParted(record_, op, op < sequence_.ops.size() ? Text(static_cast<uint32_t>(op)) : "op " + std::to_string(op));
}

std::string StressRecording::Text(uint32_t op) const {
    const stress::Operation& operation = sequence_.ops[op];
    std::string text = "op " + std::to_string(op) + ": " + stress::Describe(operation);
    return text;
}


void StressRecording::Finished() {
    recorder_->Finish();
    system_->Board().Observe(nullptr);
    for (DirectDraw* app : applications_) app->Observe(nullptr);
    recorder_.reset();
}

}  // namespace orvo
