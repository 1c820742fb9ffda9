// A replayed random sequence's run with the driver, recorded for the report:
// one step a request, named as the replay names it; the replay then marks
// the request after which the driver's run and DirectDraw's software part.
#pragma once

#include <optional>
#include <vector>

#include "report/recorder.h"
#include "sim/scanout.h"
#include "stress/run.h"
#include "stress/sequence.h"

namespace orvo {

class StressRecording : public stress::RunObserver {
public:
    StressRecording(const stress::Sequence& sequence, report::RunRecord& record)
        : sequence_(sequence), record_(record) {}

    void Started(HostSystem& system, const std::vector<DirectDraw*>& applications) override;
    void Before(uint32_t op) override;
    void After(uint32_t op, const stress::OpOutcome& outcome) override;
    void Finished() override;

private:
    stress::Sequence sequence_;
    report::RunRecord& record_;
    HostSystem* system_ = nullptr;
    std::vector<DirectDraw*> applications_;
    std::optional<sim::Scanout> scanout_;
    std::optional<report::Recorder> recorder_;
};

}  // namespace orvo
