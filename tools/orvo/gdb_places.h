// What `orvo` tells gdb's stub about the run, for the monitor commands: the
// scene line or stress operation each request comes from, and how the
// board's registers are decoded (as the report decodes them).
#pragma once

#include <string>
#include <vector>

#include "emu/gdb_stub.h"
#include "stress/run.h"
#include "stress/sequence.h"
#include "tools/orvo/scene_run.h"

namespace orvo {

void DecodeRegistersForGdb(emu::GdbStub& stub);

// Before each line of a scene: "two.scene:4: fill a 0 0 32 32 0xF800".
class ScenePlacesForGdb : public scene::CommandHooks {
public:
    ScenePlacesForGdb(emu::GdbStub& stub, std::string file, const std::string& text);
    void Before(const scene::Command& c) override;
    void After(const scene::Command&, const std::string&) override {}

private:
    emu::GdbStub& stub_;
    std::string file_;
    std::vector<std::string> lines_;
};

// Before each operation of a stress replay: "op 7 (...)"; passes everything
// on to the observer that records the replay, if any.
class StressPlacesForGdb : public stress::RunObserver {
public:
    StressPlacesForGdb(emu::GdbStub& stub, const stress::Sequence& sequence, stress::RunObserver* next)
        : stub_(stub), sequence_(sequence), next_(next) {}
    void Started(HostSystem& system, const std::vector<DirectDraw*>& applications) override {
        if (next_ != nullptr) next_->Started(system, applications);
    }
    void Before(uint32_t op) override;
    void After(uint32_t op, const stress::OpOutcome& outcome) override {
        if (next_ != nullptr) next_->After(op, outcome);
    }
    void Finished() override {
        if (next_ != nullptr) next_->Finished();
    }

private:
    emu::GdbStub& stub_;
    stress::Sequence sequence_;
    stress::RunObserver* next_;
};

}  // namespace orvo
