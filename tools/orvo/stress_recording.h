// A replayed random sequence's run with the driver, recorded for the report:
// one step a request, named as the replay names it; the replay then marks
// the request after which the driver's run and DirectDraw's software part.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/recorder.h"
#include "sim/scanout.h"
#include "stress/run.h"
#include "stress/sequence.h"

namespace orvo {

class StressRecording : public stress::RunObserver {
public:
    StressRecording(const stress::Sequence& sequence, report::RunRecord& record,
                    const report::RecordBudget& budget = {})
        : sequence_(sequence), record_(record), budget_(budget) {}

    void Started(HostSystem& system, const std::vector<DirectDraw*>& applications) override;
    void Before(uint32_t op) override;
    void After(uint32_t op, const stress::OpOutcome& outcome) override;
    void Finished() override;
    // Marks the operation after which the driver's run and software's part,
    // whether or not the record kept it.
    void MarkParted(uint64_t op);

private:
    std::string Text(uint32_t op) const;

    stress::Sequence sequence_;
    report::RunRecord& record_;
    report::RecordBudget budget_;
    HostSystem* system_ = nullptr;
    std::vector<DirectDraw*> applications_;
    std::optional<sim::Scanout> scanout_;
    std::optional<report::Recorder> recorder_;
};

}  // namespace orvo
