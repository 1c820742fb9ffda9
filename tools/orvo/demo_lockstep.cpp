/*
 * Runs a second demo on its own host system and driver in step with this run, and compares the two
 * sides after each frame. The constructor builds the other side and hooks its board observer, and
 * the destructor unhooks it. Frame must be called once per frame, in order, because the other
 * run's SetUp happens on frame 0. Finish flushes both sides for the last comparison.
 */
#include "tools/orvo/demo_lockstep.h"

#include "runtime/result_name.h"

namespace orvo::demo {
namespace {

// The display's primary surface and back buffer, then the demo's own.
lockstep::SurfaceLister ListerOf(DirectDraw& dd, const DemoRun& run) {
    // Surfaces are listed anew on each call, so ones created after the lister are included; zero
    // ids, for surfaces not yet made, are skipped. dd and run are captured by reference and must
    // outlive the lister.
    return [&dd, &run] {
        std::vector<lockstep::NamedSurface> surfaces;
        if (dd.Primary() != 0) surfaces.push_back({"", "primary", &dd, dd.Primary()});
        if (dd.BackBuffer(1) != 0) surfaces.push_back({"", "back1", &dd, dd.BackBuffer(1)});
        for (const auto& [name, id] : run.Surfaces())
            if (id != 0) surfaces.push_back({"main", name, &dd, id});
        return surfaces;
    };
}

}  // namespace

// Members are built in declaration order: otherSystem_ exists before otherDriver_ is made on it,
// and otherScanout_ exists before there_ uses it.
DemoLockstep::DemoLockstep(DirectDraw& dd, sim::Scanout& scanout, const DemoRun& here, const DemoOptions& options,
                           const DriverFactory& other)
    : otherDriver_(other(otherSystem_)),
      other_(otherSystem_, *otherDriver_),
      otherRun_(other_, options),
      here_(dd.System(), scanout, ListerOf(dd, here)),
      there_(otherSystem_, otherScanout_, ListerOf(other_, otherRun_)) {
    otherSystem_.Board().Observe(&there_);
    // If initialising fails, the other side is never driven; Frame then records only this side.
    if (uint32_t result = other_.Initialize(); result != DD_OK)
        otherStopped_ = "the other driver did not initialise: " + ResultName(result);
}

DemoLockstep::~DemoLockstep() { otherSystem_.Board().Observe(nullptr); }

void DemoLockstep::Frame(uint32_t frame, uint32_t result, const RuntimeCounters& before, const RuntimeCounters& after) {
    if (otherStopped_.empty()) {
        RuntimeCounters otherBefore = other_.DisplayCounters();
        uint32_t otherResult = frame == 0 ? otherRun_.SetUp() : DD_OK;
        if (otherResult == DD_OK) otherResult = otherRun_.Frame(frame);
        there_.Ended(frame, {ResultName(otherResult), lockstep::Route(otherBefore, other_.DisplayCounters())});
        // Once the other run fails it is not driven again, while this side keeps recording and
        // comparing.
        if (otherResult != DD_OK) otherStopped_ = Label(frame) + ": " + ResultName(otherResult);
    }
    here_.Ended(frame, {ResultName(result), lockstep::Route(before, after)});
    frames_ = frame + 1;
    lockstep_.Compare(here_, there_, Label);
}

void DemoLockstep::Finish() {
    there_.Finish();
    here_.Finish();
    lockstep_.Compare(here_, there_, Label);
}

}  // namespace orvo::demo
