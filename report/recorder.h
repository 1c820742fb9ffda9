// Records a run as it happens, for the report and the timeline: it observes
// the board (accesses, engine, retraces, flips) and the runtime's calls into
// the driver, and groups them by the steps its caller marks. It takes each
// step's images from memory and the scan-out directly, never over the bus,
// so the run it records goes exactly as it would unrecorded. A step's
// pixels "after" are taken once the engine has drawn what the step started,
// which may be while a later step is already under way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/run_record.h"
#include "runtime/callback_observer.h"
#include "runtime/directdraw.h"
#include "sim/board.h"
#include "sim/scanout.h"
#include "standins/host_system.h"

namespace orvo::report {

// A surface's pixels as stored: rows of width x bytes per pixel, no
// padding. Read from memory without a bus cycle; empty for a surface that
// has none.
using SurfaceBytes = std::vector<uint8_t>;
SurfaceBytes BytesOf(HostSystem& system, const SurfaceInfo& info);
// The same into bytes, reusing what it holds: a large surface taken step
// after step costs a copy, not fresh memory each time.
void ReadBytes(HostSystem& system, const SurfaceInfo& info, SurfaceBytes* bytes);
// Whether the surface holds exactly these pixels, compared where they lie.
bool Holds(HostSystem& system, const SurfaceInfo& info, const SurfaceBytes& bytes);

// DirectDraw's software alone over a surface the driver drew, from a run in
// step with this one.
struct SoftwareView {
    SurfaceBytes pixels;   // the whole surface
    std::string intended;  // why it may differ by design, or empty
};
// Asked for every step the driver answered, with the step's index, where
// the surface it drew lies and its pixels before and after the step, once
// they are final.
using SoftwareOf = std::function<std::optional<SoftwareView>(size_t step, const SurfaceInfo& drawn,
                                                             const SurfaceBytes& before, const SurfaceBytes& after)>;

// The pixels as the display would show them, of the whole surface.
Image ImageOf(const SurfaceBytes& bytes, const SurfaceInfo& info, const sim::Palette& palette);

// The surface a step draws into, as the application acting names it.
struct StepTarget {
    DirectDraw* application = nullptr;  // null: the step draws into no surface
    SurfaceId surface = 0;
    std::string name;
};

class Recorder : public sim::BoardObserver, public CallbackObserver {
public:
    // Watches dd's calls into the driver from now on, as those of the
    // application named; the board's events reach it through whoever
    // observes the board. Without images it keeps only the events and the
    // steps, as a timeline needs. Past the budget's steps and register
    // accesses, later steps run unrecorded (RunRecord::stepsLeftOut).
    Recorder(DirectDraw& dd, sim::Scanout& scanout, RunRecord& record, bool images = true,
             const RecordBudget& budget = {}, const std::string& application = "main");
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void CompareWith(SoftwareOf software) { software_ = std::move(software); }
    // Asks CompareWith's function of every step whose pixels are taken, not
    // only of those the driver answered: a run kept to be compared with.
    void CompareEveryStep(bool every) { compareEvery_ = every; }
    DirectDraw& Run() const { return dd_; }
    const sim::Palette& Palette() const { return scanout_.GetPalette(); }

    // An observer of another application's calls into the driver, which
    // records them as that application's; it lives as long as the recorder.
    CallbackObserver& ObserverFor(const std::string& application);

    void BeginStep(int line, const std::string& text, const StepTarget& target = {},
                   const std::string& application = "main");
    // The step as recorded, or null when it ran unrecorded.
    Step* EndStep(const std::string& error);
    // The step under way, if it is recorded.
    std::optional<size_t> CurrentStep() const;
    // The destination's pixels as the step found them, once taken (a step
    // may find the engine still drawing into it).
    const SurfaceBytes* Before(size_t step) const;
    void Answer(const std::string& answer);
    // An expectation of the step did not hold: what it found.
    void FailedExpectation(const std::string& what);
    // The step was refused with the answer its line expects.
    void RefusalExpected();
    // Lets the engine finish, takes what is still pending and the counters.
    // May be called again; whatever CompareWith was given must still be there.
    void Finish();

    // sim::BoardObserver
    void Access(const sim::RegisterAccess& access, uint64_t tick) override;
    void EngineStarted(const sim::EngineOp& op, uint64_t tick, uint64_t finishes) override;
    void EngineFinished(uint64_t tick) override;
    void RetraceBegan(uint64_t tick) override;
    void RetraceEnded(uint64_t tick) override;
    void DisplayStartTaken(uint32_t start, uint64_t tick) override;
    // CallbackObserver, for the application named at construction
    void CallbackCalled(const char* name) override { Called(application_, name); }
    void CallbackReturned(const char* name, bool handled, uint32_t result) override {
        Returned(name, handled, result);
    }
    void CallbackArguments(const std::string& given) override { Arguments(given, false); }
    void CallbackAnswers(const std::string& leftBehind) override { Arguments(leftBehind, true); }
    void RequestRouted(const char* reason) override { Routed(reason); }

private:
    class ApplicationCalls;
    void Called(const std::string& application, const char* name);
    void Returned(const char* name, bool handled, uint32_t result);
    void Arguments(const std::string& text, bool answered);
    void Routed(const char* reason);
    // Where the surface lay as the step began and as it ended: its pixels
    // may be taken once the engine finishes, when a later step may have
    // ended the surface (a mode change) and its records with it.
    struct Destination {
        StepTarget target;
        SurfaceInfo began, ended;
        std::optional<SurfaceBytes> before;
    };
    // Counts pixel work against the budget; false once it has run out.
    bool Spend(uint64_t bytes);
    // Counts bytes the record now holds; past the budget nothing more is
    // recorded.
    void Hold(uint64_t bytes);
    void StopHolding();
    // Adds an item to one of the record's lists and holds what that takes:
    // the bytes outside it, and whatever the list grows by, which for a
    // full list is as much again as it holds. What would pass the budget is
    // not added, and nothing after it: false.
    template <typename T>
    bool Append(std::vector<T>& list, T item, uint64_t outside = 0) {
        const size_t room = list.capacity();
        const uint64_t growth = list.size() < room ? 0 : std::max<uint64_t>(room, 1) * sizeof(T);
        if (full_) return false;
        if (!Holds(growth + outside)) {
            StopHolding();
            return false;
        }
        list.push_back(std::move(item));
        Hold((list.capacity() - room) * sizeof(T) + outside);
        return true;
    }
    bool Holds(uint64_t more) const { return held_ + more <= budget_.heldBytes; }
    void TakeBefore(size_t step);
    void TakeAfter(size_t step);
    void TakePending();
    ImageIndex Keep(const Image& image);
    void NoteDisplay(Step& step);

    DirectDraw& dd_;
    HostSystem& system_;
    sim::Scanout& scanout_;
    RunRecord& record_;
    SoftwareOf software_;
    bool images_;
    bool compareEvery_ = false;
    RecordBudget budget_;
    std::string application_;
    std::map<std::string, std::unique_ptr<ApplicationCalls>> applications_;
    uint64_t pixelWork_ = 0;
    uint64_t held_ = 0;  // bytes the record and the pixels awaiting comparison hold
    SurfaceBytes after_;                // reused from step to step
    std::vector<SurfaceBytes> spare_;   // images of steps done, reused for the next
    DisplayMode lastMode_;  // as the last step left it
    bool modeKnown_ = false;
    std::map<size_t, Destination> destinations_;  // of steps whose images are still to be taken
    std::vector<std::pair<size_t, bool>> pending_;  // step, before: taken once the engine is idle
    std::vector<size_t> openCalls_;
    std::optional<size_t> openEngine_;
    std::optional<uint64_t> blankBegan_;
    RuntimeCounters atBegin_;
    size_t faultsAtBegin_ = 0;
    std::map<uint64_t, std::vector<ImageIndex>> kept_;  // by digest
    uint64_t keptBytes_ = 0;
    uint64_t lastDisplay_ = 0;
    sim::Palette lastPalette_ = sim::DefaultPalette();
    bool displayKept_ = false;
    bool full_ = false;    // the budget of steps or accesses ran out: nothing more is kept
    bool inStep_ = false;  // a step is begun and recorded
};

}  // namespace orvo::report
