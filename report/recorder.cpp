#include "report/recorder.h"

#include <algorithm>

#include "image/write_png.h"
#include "report/image_region.h"
#include "sim/register_map.h"

namespace orvo::report {
namespace {

// Images are cut to the changed pixels and this much around them, and made
// smaller until their longer side fits; past the budget, steps keep no images.
constexpr uint32_t kMargin = 2;
constexpr uint32_t kLongestSide = 640;
constexpr uint64_t kImageBudget = 48ull << 20;
// Past either, later steps run unrecorded: the record, the page and the
// timeline stay within a few hundred MB however long the run.
constexpr size_t kMostAccesses = 250'000;
constexpr size_t kMostSteps = 20'000;

uint64_t DigestOf(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

uint64_t DigestOf(const Image& image) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const Rgb8& p : image.pixels) h = (((h ^ p.r) * 0x100000001B3ull ^ p.g) * 0x100000001B3ull ^ p.b) * 0x100000001B3ull;
    return h ^ (uint64_t{image.width} << 32 | image.height);
}

}  // namespace

Recorder::Recorder(DirectDraw& dd, sim::Scanout& scanout, RunRecord& record, bool images)
    : dd_(dd), system_(dd.System()), scanout_(scanout), record_(record), images_(images) {
    dd_.Observe(this);
}

Recorder::~Recorder() { dd_.Observe(nullptr); }

// --- Steps ------------------------------------------------------------------

void Recorder::BeginStep(int line, const std::string& text, const StepTarget& target) {
    if (!full_ && (record_.accesses.size() >= kMostAccesses || record_.steps.size() >= kMostSteps)) full_ = true;
    inStep_ = !full_;
    if (full_) {
        ++record_.stepsLeftOut;
        return;
    }
    Step step;
    step.line = line;
    step.text = text;
    step.begin = system_.Board().Now();
    step.firstAccess = record_.accesses.size();
    step.firstCall = record_.calls.size();
    record_.steps.push_back(step);
    size_t index = record_.steps.size() - 1;
    atBegin_ = dd_.DisplayCounters();
    faultsAtBegin_ = system_.Board().Faults().size();
    if (!images_ || target.application == nullptr || !target.application->Exists(target.surface)) return;
    destinations_[index] = {target, target.application->Describe(target.surface), {}, std::nullopt};
    if (pending_.empty()) {
        TakeBefore(index);
    } else {
        pending_.emplace_back(index, true);
    }
}

void Recorder::Answer(const std::string& answer) {
    if (inStep_) record_.steps.back().answer = answer;
}

void Recorder::FailedExpectation(const std::string& what) {
    if (inStep_) record_.steps.back().failedExpectation = what;
}

void Recorder::EndStep(const std::string& error) {
    if (!inStep_) return;
    inStep_ = false;
    size_t index = record_.steps.size() - 1;
    Step& step = record_.steps[index];
    step.end = system_.Board().Now();
    step.endAccess = record_.accesses.size();
    step.endCall = record_.calls.size();
    step.error = error;
    RuntimeCounters now = dd_.DisplayCounters();
    step.byDriver = now.driverHandled - atBegin_.driverHandled;
    step.inSoftware = now.fallback - atBegin_.fallback;
    step.refused = now.refused - atBegin_.refused;
    step.faults = system_.Board().Faults().size() - faultsAtBegin_;
    if (auto it = destinations_.find(index); it != destinations_.end()) {
        const StepTarget& t = it->second.target;
        if (t.application->Exists(t.surface)) it->second.ended = t.application->Describe(t.surface);
    }
    if (system_.Board().EngineBusy()) {
        pending_.emplace_back(index, false);
    } else {
        TakeAfter(index);
    }
}

void Recorder::Finish() {
    system_.Board().Drain();
    TakePending();
    if (openEngine_) record_.engine[*openEngine_].end = system_.Board().Now();
    record_.counters = dd_.DisplayCounters();
    record_.faults = system_.Board().Faults();
    record_.mode = dd_.Mode();
}

void Recorder::TakePending() {
    std::vector<std::pair<size_t, bool>> pending;
    pending.swap(pending_);
    for (const auto& [step, before] : pending) before ? TakeBefore(step) : TakeAfter(step);
}

// --- Images -----------------------------------------------------------------

Image SurfaceImage(DirectDraw& dd, SurfaceId id, const sim::Palette& palette) {
    return SurfaceImage(dd.System(), dd.Describe(id), palette);
}

Image SurfaceImage(HostSystem& system, const SurfaceInfo& info, const sim::Palette& palette) {
    if (info.width == 0 || info.lost || info.pitch <= 0) return {};
    sim::Board::DisplayMode shape{info.width, info.height, info.bpp, static_cast<uint32_t>(info.pitch)};
    uint64_t bytes = uint64_t{static_cast<uint32_t>(info.pitch)} * (info.height - 1) + info.width * (info.bpp / 8);
    return sim::ScanOut(system.At<uint8_t>(info.address), static_cast<uint32_t>(bytes), 0, shape, palette);
}

void Recorder::TakeBefore(size_t step) {
    auto it = destinations_.find(step);
    if (it != destinations_.end()) it->second.before = SurfaceImage(it->second.began);
}

void Recorder::TakeAfter(size_t index) {
    Step& step = record_.steps[index];
    if (images_) NoteDisplay(step);
    auto it = destinations_.find(index);
    if (it == destinations_.end()) return;
    Destination destination = std::move(it->second);
    destinations_.erase(it);
    if (!destination.before) return;
    Image after = SurfaceImage(destination.ended);
    const Image& before = *destination.before;
    if (after.width != before.width || after.height != before.height || after.width == 0) return;

    SurfaceChange change;
    change.surface = destination.target.name;
    change.width = after.width;
    change.height = after.height;
    std::optional<Region> changed = Differences(before, after);
    change.changed = changed.has_value();
    Region region = changed.value_or(Region{0, 0, after.width, after.height});

    std::optional<SoftwareView> software;
    if (software_ && step.byDriver > 0) software = software_(index, destination.ended, before, after);
    if (software && software->pixels.width == after.width && software->pixels.height == after.height) {
        change.compared = true;
        std::optional<Region> differing = Differences(after, software->pixels, &change.differingPixels);
        if (differing) {
            change.differs = true;
            change.intended = software->intended;
            region = changed ? Union(region, *differing) : *differing;
        }
    }
    if (!change.changed && !change.differs) {
        step.change = change;
        return;
    }
    change.region = Grown(region, kMargin, after.width, after.height);
    change.scale = ScaleFor(change.region, kLongestSide);
    change.before = Keep(Cut(before, change.region, change.scale));
    change.after = Keep(Cut(after, change.region, change.scale));
    if (change.differs) change.software = Keep(Cut(software->pixels, change.region, change.scale));
    step.change = change;
}

void Recorder::NoteDisplay(Step& step) {
    Image shown = scanout_.Snapshot();
    uint64_t digest = DigestOf(shown);
    if (displayKept_ && digest == lastDisplay_) return;
    displayKept_ = true;
    lastDisplay_ = digest;
    Region whole{0, 0, shown.width, shown.height};
    step.display = Keep(Cut(shown, whole, ScaleFor(whole, kLongestSide)));
}

ImageIndex Recorder::Keep(const Image& image) {
    if (image.width == 0 || image.height == 0) return kNoImage;
    std::vector<uint8_t> png = EncodePng(image);
    uint64_t digest = DigestOf(png);
    for (ImageIndex i : kept_[digest])
        if (record_.images[static_cast<size_t>(i)] == png) return i;
    if (keptBytes_ + png.size() > kImageBudget) {
        record_.imagesLeftOut = true;
        return kNoImage;
    }
    keptBytes_ += png.size();
    record_.images.push_back(std::move(png));
    ImageIndex index = static_cast<ImageIndex>(record_.images.size() - 1);
    kept_[digest].push_back(index);
    return index;
}

// --- Events -----------------------------------------------------------------

void Recorder::Access(const sim::RegisterAccess& access, uint64_t tick) {
    if (!full_) record_.accesses.push_back({access, tick});
}

void Recorder::EngineStarted(const sim::EngineOp& op, uint64_t tick, uint64_t finishes) {
    if (full_) return;
    record_.engine.push_back({op, tick, finishes, false});
    openEngine_ = record_.engine.size() - 1;
}

void Recorder::EngineFinished(uint64_t tick) {
    if (openEngine_) {
        EngineSpan& span = record_.engine[*openEngine_];
        span.cutShort = tick < span.end;
        span.end = tick;
        openEngine_.reset();
    }
    if (!pending_.empty()) TakePending();
}

void Recorder::RetraceBegan(uint64_t tick) {
    if (!full_) blankBegan_ = tick;
}

void Recorder::RetraceEnded(uint64_t tick) {
    if (full_) return;
    record_.blanks.push_back({blankBegan_.value_or(tick), tick});
    blankBegan_.reset();
}

void Recorder::DisplayStartTaken(uint32_t start, uint64_t tick) {
    if (!full_) record_.flips.emplace_back(tick, start);
}

void Recorder::CallbackCalled(const char* name) {
    if (full_) return;
    uint64_t now = system_.Board().Now();
    record_.calls.push_back({name, now, now, false, 0});
    openCalls_.push_back(record_.calls.size() - 1);
}

void Recorder::CallbackReturned(const char*, bool handled, uint32_t result) {
    if (openCalls_.empty()) return;
    CallbackCall& call = record_.calls[openCalls_.back()];
    openCalls_.pop_back();
    call.end = system_.Board().Now();
    call.handled = handled;
    call.result = result;
}

std::vector<PollRun> PollRuns(const std::vector<TimedAccess>& accesses, size_t first, size_t end) {
    std::vector<PollRun> runs;
    size_t i = first;
    while (i < end) {
        const sim::RegisterAccess& a = accesses[i].access;
        size_t j = i + 1;
        bool status = !a.write && sim::reg::IsStatusRegister(a.offset);
        if (status)
            while (j < end && !accesses[j].access.write && accesses[j].access.offset == a.offset) ++j;
        if (j - i >= 2) runs.push_back({i, j});
        i = j;
    }
    return runs;
}

}  // namespace orvo::report
