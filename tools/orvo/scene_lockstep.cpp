/*
 * Runs a scene line by line on a second, separate system with another driver, beside the run being
 * made, and compares the two runs. For each line, Before runs it on the other system first and
 * records its answer and route. After then records this run's answer and route under the same step
 * and has the lockstep comparison compare them, with labels naming the scene file and line. Once
 * the other run fails or its driver does not initialise, later lines run only here. OtherPixels
 * gives the report the other run's surface pixels to show beside this run's.
 */
#include "tools/orvo/scene_lockstep.h"

#include "runtime/result_name.h"

namespace orvo::scene {
namespace {

// The lister is called later and reads the runner's surfaces as they are at that moment; it holds
// a reference, so the runner must outlive it.
lockstep::SurfaceLister ListerOf(const SceneRunner& runner) {
    return [&runner] {
        std::vector<lockstep::NamedSurface> surfaces;
        runner.ForEachSurface([&](const std::string& application, const std::string& name, DirectDraw& owner,
                                  SurfaceId id) { surfaces.push_back({application, name, &owner, id}); });
        return surfaces;
    };
}

// The search is linear, and the first surface matching both application and name is returned.
const lockstep::SurfaceState* Find(const lockstep::State& state, const std::string& application,
                                   const std::string& name) {
    for (const lockstep::SurfaceState& s : state.surfaces)
        if (s.application == application && s.name == name) return &s;
    return nullptr;
}

}  // namespace

// The initialisers pass otherSystem_ and otherScanout_ to later members, so those two must be
// declared before otherDriver_, other_, otherRunner_ and there_.
SceneLockstep::SceneLockstep(SceneRunner& here, HostSystem& system, sim::Scanout& scanout, const Scene& scene,
                             const RunOptions& options, const DriverFactory& other)
    : runner_(here),
      scene_(scene),
      otherDriver_(other(otherSystem_)),
      other_(otherSystem_, *otherDriver_),
      otherRunner_(other_, otherScanout_, {options.inputDir, {}, true}),
      here_(system, scanout, ListerOf(here)),
      there_(otherSystem_, otherScanout_, ListerOf(otherRunner_)) {
    // The other board reports to there_, and the destructor detaches it again before there_ is
    // destroyed.
    otherSystem_.Board().Observe(&there_);
    // A failed initialisation does not throw: the other side is marked stopped, and every later
    // line runs only here.
    if (uint32_t result = other_.Initialize(); result != DD_OK)
        otherStopped_ = "the other driver did not initialise: " + ResultName(result);
}

SceneLockstep::~SceneLockstep() { otherSystem_.Board().Observe(nullptr); }

// The other run goes first, so that its state after the line is there to
// be shown beside this one's as soon as this one's is final.
void SceneLockstep::Before(const Command& c) {
    // This run's counters are taken even when the other run has stopped, so After can always
    // derive this line's route.
    before_ = runner_.Acting().DisplayCounters();
    if (!otherStopped_.empty()) return;
    RuntimeCounters before = otherRunner_.Acting().DisplayCounters();
    std::string error;
    try {
        otherRunner_.RunCommand(scene_, c);
    } catch (const SceneError& e) {
        error = e.what();
    }
    // A line that threw on the other side is recorded with the error text in place of an answer
    // name.
    there_.Ended(step_, {error.empty() ? ResultName(otherRunner_.LastAnswer()) : error,
                         lockstep::Route(before, otherRunner_.Acting().DisplayCounters())});
    // From here on, Before skips the other run.
    if (!error.empty()) otherStopped_ = error;
}

void SceneLockstep::After(const Command& c, const std::string& error) {
    here_.Ended(step_, {error.empty() ? ResultName(runner_.LastAnswer()) : error,
                        lockstep::Route(before_, runner_.Acting().DisplayCounters())});
    lines_.push_back(c.line);
    // step_ advances only here, so the Before and After of one line share a step, and lines_[step]
    // holds that line's number for Label.
    ++step_;
    lockstep_.Compare(here_, there_, [this](size_t step) { return Label(step); });
}

// The other run finishes first: a report recording this run takes the
// pixels of its last lines as this run's engine finishes, and shows the
// other's beside them.
void SceneLockstep::Finish() {
    there_.Finish();
    here_.Finish();
    lockstep_.Compare(here_, there_, [this](size_t step) { return Label(step); });
}

std::string SceneLockstep::Label(size_t step) const {
    return scene_.file + ":" + std::to_string(step < lines_.size() ? lines_[step] : 0);
}

const std::vector<uint8_t>* SceneLockstep::OtherPixels(size_t step, const std::string& application,
                                                       const std::string& name) const {
    // The comparison's kept state is tried first, then the state there_ took for the step; the
    // result is nullptr when neither has it.
    const lockstep::State* state = lockstep_.Other(step);
    if (state == nullptr) state = there_.Taken(step);
    if (state == nullptr) return nullptr;
    const lockstep::SurfaceState* s = Find(*state, application, name);
    // A surface not found under the application is then looked for under the empty application
    // name.
    if (s == nullptr) s = Find(*state, "", name);
    // A lost surface gives no pixels.
    return s == nullptr || s->lost ? nullptr : &s->pixels;
}

}  // namespace orvo::scene
