/*
 * Records a run into a RunRecord while counting the bytes it holds against a budget. Board events
 * and driver calls are appended as they arrive, and steps mark them by index. BeginStep notes
 * counters and the target surface, taking its pixels at once or queuing them in pending_ while the
 * engine may still draw. EndStep records counter differences and mode and palette changes, then
 * takes the pixels after or queues them. TakePending runs that queue, in order, when the engine
 * finishes or at Finish. TakeAfter compares before with after, and with software's pixels when
 * asked, and keeps reduced PNG images, one copy per distinct PNG.
 */
#include "report/recorder.h"

#include <algorithm>
#include <cstring>

#include "image/write_png.h"
#include "report/image_region.h"
#include "sim/register_map.h"

namespace orvo::report {
namespace {

// Images are cut to the changed pixels and this much around them, and made
// smaller until their longer side fits.
constexpr uint32_t kMargin = 2;
// An 800x600 display, for instance, gets scale 2 and is kept as 400x300.
constexpr uint32_t kLongestSide = 640;

uint64_t DigestOf(const std::vector<uint8_t>& bytes) {
    // The digest only narrows the search in Keep, which still compares the bytes, so two PNGs
    // sharing a digest do no harm.
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

uint64_t DigestOf(const Image& image) {
    uint64_t h = 0xCBF29CE484222325ull;
    // Each channel is folded in separately, so the digest covers every byte of the pixels.
    for (const Rgb8& p : image.pixels) h = (((h ^ p.r) * 0x100000001B3ull ^ p.g) * 0x100000001B3ull ^ p.b) * 0x100000001B3ull;
    // The size is mixed in because pixels alone do not fix the shape: a 2x3 and a 3x2 image can
    // share them.
    return h ^ (uint64_t{image.width} << 32 | image.height);
}

// The text cut to at most kStepTextBytes, never inside a UTF-8 sequence.
std::string Capped(const std::string& text) {
    if (text.size() <= kStepTextBytes) return text;
    size_t cut = kStepTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // The marker gives the full size, so the reader knows how much was dropped.
    return text.substr(0, cut) + "\u2026 (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

// Calls another application makes into the driver, told to the recorder
// with that application's name.
class Recorder::ApplicationCalls : public CallbackObserver {
public:
    // Each call is forwarded to the recorder under this name, into the same stack of open calls,
    // so nesting across applications is kept.
    ApplicationCalls(Recorder& recorder, std::string application)
        : recorder_(recorder), application_(std::move(application)) {}
    void CallbackCalled(const char* name) override { recorder_.Called(application_, name); }
    void CallbackReturned(const char* name, bool handled, uint32_t result) override {
        recorder_.Returned(name, handled, result);
    }
    void CallbackArguments(const std::string& given) override { recorder_.Arguments(given, false); }
    void CallbackAnswers(const std::string& leftBehind) override { recorder_.Arguments(leftBehind, true); }
    void RequestRouted(const char* reason) override { recorder_.Routed(reason); }

private:
    Recorder& recorder_;
    std::string application_;
};

Recorder::Recorder(DirectDraw& dd, sim::Scanout& scanout, RunRecord& record, bool images,
                   const RecordBudget& budget, const std::string& application)
    : dd_(dd),
      system_(dd.System()),
      scanout_(scanout),
      record_(record),
      images_(images),
      budget_(budget),
      application_(application) {
    // The limits go into the record so that the report can show what was applied.
    record_.budget = budget;
    // The constructor registers with dd and the destructor unregisters, so dd must outlive the
    // recorder.
    dd_.Observe(this);
}

Recorder::~Recorder() { dd_.Observe(nullptr); }

CallbackObserver& Recorder::ObserverFor(const std::string& application) {
    if (application == application_) return *this;
    // operator[] creates an empty slot the first time a name is seen, so each name gets one
    // observer. The map's unique_ptr keeps the returned reference valid for the recorder's life.
    std::unique_ptr<ApplicationCalls>& calls = applications_[application];
    if (!calls) calls = std::make_unique<ApplicationCalls>(*this, application);
    return *calls;
}

// --- Steps ------------------------------------------------------------------

void Recorder::BeginStep(int line, const std::string& text, const StepTarget& target,
                         const std::string& application) {
    // The step and access budgets are checked only here, between steps. Once full_ is set it stays
    // set, and Append refuses this step, which then runs unrecorded.
    if (!full_ && (record_.accesses.size() >= budget_.accesses || record_.steps.size() >= budget_.steps)) full_ = true;
    Step step;
    step.line = line;
    step.text = Capped(text);
    step.application = application;
    step.begin = system_.Board().Now();
    step.firstAccess = record_.accesses.size();
    step.firstCall = record_.calls.size();
    // Counted as held beyond the Step itself, because the strings own their own memory.
    const uint64_t outside = step.text.size() + step.application.size();
    inStep_ = Append(record_.steps, std::move(step), outside);
    if (!inStep_) {
        ++record_.stepsLeftOut;
        return;
    }
    size_t index = record_.steps.size() - 1;
    // These are snapshots; EndStep subtracts them to get what this step alone caused.
    atBegin_ = dd_.DisplayCounters();
    faultsAtBegin_ = system_.Board().FaultCount();
    // The first recorded step sets the baseline, so a mode is recorded only when a later step
    // changes it.
    if (!modeKnown_) {
        lastMode_ = dd_.Mode();
        modeKnown_ = true;
    }
    if (!images_ || target.application == nullptr || !target.application->Exists(target.surface)) return;
    SurfaceInfo began = target.application->Describe(target.surface);
    destinations_[index] = {target, began, {}, std::nullopt};
    // The engine draws only into video memory: a system-memory surface is
    // what it is now, whatever the engine is still drawing elsewhere.
    if (pending_.empty() || began.placement == Placement::System) {
        TakeBefore(index);
    } else {
        pending_.emplace_back(index, true);
    }
}

void Recorder::Answer(const std::string& answer) {
    if (inStep_) record_.steps.back().answer = answer;
}

std::optional<size_t> Recorder::CurrentStep() const {
    if (!inStep_) return std::nullopt;
    return record_.steps.size() - 1;
}

const SurfaceBytes* Recorder::Before(size_t step) const {
    auto it = destinations_.find(step);
    if (it == destinations_.end() || !it->second.before) return nullptr;
    return &*it->second.before;
}

void Recorder::FailedExpectation(const std::string& what) {
    if (inStep_) record_.steps.back().failedExpectation = what;
}

void Recorder::RefusalExpected() {
    if (inStep_) record_.steps.back().refusalExpected = true;
}

Step* Recorder::EndStep(const std::string& error) {
    if (!inStep_) return nullptr;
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
    step.faults = system_.Board().FaultCount() - faultsAtBegin_;
    // This may pass the held budget and stop recording in the middle of the run.
    Hold(error.size() + step.answer.size() + step.reason.size() + step.failedExpectation.size());
    const DisplayMode& mode = dd_.Mode();
    if (mode.width != lastMode_.width || mode.height != lastMode_.height || mode.bpp != lastMode_.bpp ||
        mode.backBuffers != lastMode_.backBuffers) {
        // The step index ties the mode change to the step that caused it.
        record_.modes.push_back({static_cast<int64_t>(index), mode});
        lastMode_ = mode;
    }
    // The palette's entries the step changed, as 0xRRGGBB.
    const sim::Palette& palette = scanout_.GetPalette();
    for (uint32_t i = 0; i < palette.size(); ++i) {
        // lastPalette_ starts as the default palette, so the first step lists every entry that
        // differs from it.
        if (palette[i] == lastPalette_[i]) continue;
        const Rgb8& c = palette[i];
        // For example, r 255, g 128, b 0 gives 0xFF8000.
        step.palette.push_back({i, uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b});
    }
    Hold(step.palette.size() * sizeof(step.palette[0]));
    lastPalette_ = palette;
    bool system = false;
    if (auto it = destinations_.find(index); it != destinations_.end()) {
        const StepTarget& t = it->second.target;
        // If the surface is gone, ended keeps its empty width, and TakeAfter then finds no change.
        if (t.application->Exists(t.surface)) it->second.ended = t.application->Describe(t.surface);
        // A system-memory surface whose before was taken at once is not drawn by the engine, so
        // its after need not wait either.
        system = it->second.began.placement == Placement::System && it->second.before.has_value();
    }
    if (system_.Board().EngineBusy() && !system) {
        // It is queued after any earlier entries, so each step's before is taken ahead of its
        // after.
        pending_.emplace_back(index, false);
    } else {
        TakeAfter(index);
    }
    return &step;
}

void Recorder::Finish() {
    // Draining first lets every queued step find its final pixels.
    system_.Board().Drain();
    TakePending();
    // An engine span still open at the end is closed at the current time.
    if (openEngine_) record_.engine[*openEngine_].end = system_.Board().Now();
    record_.counters = dd_.DisplayCounters();
    record_.faults = system_.Board().Faults();
    record_.mode = dd_.Mode();
    // With no mode change at all, one entry indexed -1 gives the mode for the whole run.
    if (record_.modes.empty()) record_.modes.push_back({-1, dd_.Mode()});
}

void Recorder::TakePending() {
    std::vector<std::pair<size_t, bool>> pending;
    // Swapping empties pending_ first, so anything queued while the entries are taken waits for
    // the next call instead of disturbing this loop.
    pending.swap(pending_);
    for (const auto& [step, before] : pending) before ? TakeBefore(step) : TakeAfter(step);
}

// --- Pixels -----------------------------------------------------------------

void ReadBytes(HostSystem& system, const SurfaceInfo& info, SurfaceBytes* bytes) {
    // A surface with no pixels reads as empty, and Holds treats an empty buffer as matching such a
    // surface.
    if (info.width == 0 || info.lost || info.pitch <= 0 || info.address == 0) {
        bytes->clear();
        return;
    }
    size_t rowBytes = size_t{info.width} * (info.bpp / 8);
    bytes->resize(rowBytes * info.height);
    const uint8_t* image = system.At<uint8_t>(info.address);
    for (uint32_t y = 0; y < info.height; ++y)
        std::memcpy(bytes->data() + y * rowBytes, image + size_t{y} * static_cast<uint32_t>(info.pitch), rowBytes);
}

SurfaceBytes BytesOf(HostSystem& system, const SurfaceInfo& info) {
    SurfaceBytes bytes;
    ReadBytes(system, info, &bytes);
    return bytes;
}

bool Holds(HostSystem& system, const SurfaceInfo& info, const SurfaceBytes& bytes) {
    if (info.width == 0 || info.lost || info.pitch <= 0 || info.address == 0) return bytes.empty();
    size_t rowBytes = size_t{info.width} * (info.bpp / 8);
    // The size is checked before any memory is read.
    if (bytes.size() != rowBytes * info.height) return false;
    const uint8_t* image = system.At<uint8_t>(info.address);
    for (uint32_t y = 0; y < info.height; ++y)
        if (std::memcmp(bytes.data() + y * rowBytes, image + size_t{y} * static_cast<uint32_t>(info.pitch),
                        rowBytes) != 0)
            return false;
    return true;
}

Image ImageOf(const SurfaceBytes& bytes, const SurfaceInfo& info, const sim::Palette& palette) {
    return RegionImage(bytes, info.width, info.bpp, {0, 0, info.width, info.height}, 1, palette);
}

bool Recorder::Spend(uint64_t bytes) {
    // A refused charge leaves pixelWork_ unchanged, so a smaller surface later may still fit.
    if (pixelWork_ + bytes > budget_.pixelBytes) return false;
    pixelWork_ += bytes;
    return true;
}

void Recorder::Hold(uint64_t bytes) {
    held_ += bytes;
    // held_ may end up past the budget; StopHolding then stops later appends.
    if (held_ > budget_.heldBytes) StopHolding();
}

// The steps' and accesses' budgets stop the record between steps; this
// one may stop it within a step.
void Recorder::StopHolding() {
    // The flag is set only if no other budget stopped the record first.
    if (!full_) record_.heldBytesReached = true;
    full_ = true;
}

void Recorder::TakeBefore(size_t step) {
    auto it = destinations_.find(step);
    if (it == destinations_.end()) return;
    const SurfaceInfo& began = it->second.began;
    // Taken, then compared twice (with the pixels after, with software's).
    const uint64_t bytesTaken = uint64_t{began.width} * began.height * (began.bpp / 8);
    if (!Holds(bytesTaken) || !Spend(3 * bytesTaken)) {
        ++record_.pixelsLeftOut;
        // Removing the destination leaves TakeAfter nothing to compare, so the step gets no
        // change.
        destinations_.erase(it);
        return;
    }
    SurfaceBytes bytes;
    if (!spare_.empty()) {
        // A spare buffer's capacity is reused, so ReadBytes usually need not allocate.
        bytes = std::move(spare_.back());
        spare_.pop_back();
    }
    ReadBytes(system_, began, &bytes);
    // Added directly, not through Hold, because Holds above already checked that it fits. GiveBack
    // subtracts it again.
    held_ += bytes.size();  // until the step's change is found
    it->second.before = std::move(bytes);
}

void Recorder::TakeAfter(size_t index) {
    Step& step = record_.steps[index];
    // The display is noted on every take, whether or not the step has a target.
    if (images_) NoteDisplay(step);
    auto it = destinations_.find(index);
    if (it == destinations_.end()) return;
    Destination destination = std::move(it->second);
    destinations_.erase(it);
    if (!destination.before) return;
    // What the step found goes back to be reused, however this ends.
    struct GiveBack {
        std::vector<SurfaceBytes>& spare;
        SurfaceBytes& bytes;
        uint64_t& held;
        // Runs on every return below and gives back the size added in TakeBefore. At most two
        // buffers are kept for reuse.
        ~GiveBack() {
            held -= bytes.size();
            if (spare.size() < 2) spare.push_back(std::move(bytes));
        }
    } giveBack{spare_, *destination.before, held_};
    const SurfaceInfo& info = destination.ended;
    const SurfaceInfo& began = destination.began;
    // A surface that changed shape, for example through a mode change, is not compared.
    if (info.width != began.width || info.height != began.height || info.bpp != began.bpp || info.width == 0)
        return;
    ReadBytes(system_, info, &after_);
    const SurfaceBytes& after = after_;
    const SurfaceBytes& before = *destination.before;
    if (after.size() != before.size() || after.empty()) return;

    SurfaceChange change;
    change.surface = destination.target.name;
    change.width = info.width;
    change.height = info.height;
    change.bpp = info.bpp;
    std::optional<Region> changed = Differences(before, after, info.width, info.bpp);
    change.changed = changed.has_value();
    // When nothing changed, the whole surface stands in until software's difference region
    // replaces it.
    Region region = changed.value_or(Region{0, 0, info.width, info.height});

    std::optional<SoftwareView> software;
    // Software is asked only when the driver handled something in this step, unless every step is
    // to be compared.
    if (software_ && (step.byDriver > 0 || compareEvery_)) software = software_(index, info, before, after);
    if (software && software->pixels.size() == after.size()) {
        change.compared = true;
        FirstDifference first;
        std::optional<Region> differing = Differences(after, software->pixels, info.width, info.bpp,
                                                      &change.differingPixels, &first);
        if (differing) {
            change.firstX = first.x;
            change.firstY = first.y;
            change.firstDriver = first.a;
            change.firstOther = first.b;
            change.differs = true;
            change.intended = software->intended;
            // When before and after are equal, only the region where software differs is shown.
            region = changed ? Union(region, *differing) : *differing;
        }
    }
    // The change is still recorded with nothing set, but no image is made.
    if (!change.changed && !change.differs) {
        step.change = change;
        return;
    }
    const sim::Palette& palette = scanout_.GetPalette();
    change.region = Grown(region, kMargin, info.width, info.height);
    // All three images share one region and scale, so they line up pixel for pixel.
    change.scale = ScaleFor(change.region, kLongestSide);
    change.before = Keep(RegionImage(before, info.width, info.bpp, change.region, change.scale, palette));
    change.after = Keep(RegionImage(after, info.width, info.bpp, change.region, change.scale, palette));
    if (change.differs)
        change.software = Keep(RegionImage(software->pixels, info.width, info.bpp, change.region, change.scale, palette));
    step.change = change;
}

void Recorder::NoteDisplay(Step& step) {
    Image shown = scanout_.Snapshot();
    uint64_t digest = DigestOf(shown);
    // A display equal to the one last kept is not kept again.
    if (displayKept_ && digest == lastDisplay_) return;
    displayKept_ = true;
    lastDisplay_ = digest;
    Region whole{0, 0, shown.width, shown.height};
    step.display = Keep(Cut(shown, whole, ScaleFor(whole, kLongestSide)));
}

ImageIndex Recorder::Keep(const Image& image) {
    if (image.width == 0 || image.height == 0) return kNoImage;
    // Past the budget no image is kept, not even one kept before: none is
    // made, which would cost the compression for nothing.
    if (record_.imagesLeftOut) return kNoImage;
    std::vector<uint8_t> png = EncodePng(image);
    uint64_t digest = DigestOf(png);
    // Equal digests are confirmed byte for byte, and an identical PNG reuses its index.
    for (ImageIndex i : kept_[digest])
        if (record_.images[static_cast<size_t>(i)] == png) return i;
    if (keptBytes_ + png.size() > budget_.imageBytes) {
        // The flag stays set, so every later Keep returns at once.
        record_.imagesLeftOut = true;
        return kNoImage;
    }
    const uint64_t pngBytes = png.size();
    // Append may still refuse it on the held-bytes budget.
    if (!Append(record_.images, std::move(png), pngBytes)) return kNoImage;
    keptBytes_ += pngBytes;
    ImageIndex index = static_cast<ImageIndex>(record_.images.size() - 1);
    kept_[digest].push_back(index);
    return index;
}

// --- Events -----------------------------------------------------------------

void Recorder::Access(const sim::RegisterAccess& access, uint64_t tick) {
    if (full_) return;
    // The call is stored one higher, so 0 means the access was made outside any call.
    Append(record_.accesses, {access, tick, openCalls_.empty() ? 0 : static_cast<uint32_t>(openCalls_.back() + 1)});
}

void Recorder::EngineStarted(const sim::EngineOp& op, uint64_t tick, uint64_t finishes) {
    if (full_) return;
    Append(record_.engine, {op, tick, finishes, false});
    // The span stays open until EngineFinished closes it.
    openEngine_ = record_.engine.size() - 1;
}

void Recorder::EngineFinished(uint64_t tick) {
    if (openEngine_) {
        EngineSpan& span = record_.engine[*openEngine_];
        // end held the predicted finish; an earlier tick means the operation was cut short.
        span.cutShort = tick < span.end;
        span.end = tick;
        openEngine_.reset();
    }
    // The engine going idle is when queued pixels become final.
    if (!pending_.empty()) TakePending();
}

void Recorder::RetraceBegan(uint64_t tick) {
    if (!full_) blankBegan_ = tick;
}

void Recorder::RetraceEnded(uint64_t tick) {
    if (full_) return;
    // A retrace end with no recorded start uses its own tick for both.
    Append(record_.blanks, {blankBegan_.value_or(tick), tick});
    blankBegan_.reset();
}

void Recorder::DisplayStartTaken(uint32_t start, uint64_t tick) {
    if (full_) return;
    Append(record_.flips, {tick, start});
}

void Recorder::Called(const std::string& application, const char* name) {
    if (full_) return;
    uint64_t now = system_.Board().Now();
    if (Append(record_.calls, {application, name, now, now, false, 0, {}, {}}, application.size()))
        openCalls_.push_back(record_.calls.size() - 1);
}

void Recorder::Returned(const char*, bool handled, uint32_t result) {
    if (openCalls_.empty()) return;
    CallbackCall& call = record_.calls[openCalls_.back()];
    openCalls_.pop_back();
    call.end = system_.Board().Now();
    call.handled = handled;
    call.result = result;
}

void Recorder::Arguments(const std::string& text, bool answered) {
    if (openCalls_.empty()) return;
    CallbackCall& call = record_.calls[openCalls_.back()];
    (answered ? call.answers : call.arguments) = text;
    Hold(text.size());
}

void Recorder::Routed(const char* reason) {
    if (!inStep_) return;
    std::string& why = record_.steps.back().reason;
    // Each reason is added once, joined by "; ".
    if (why.find(reason) == std::string::npos) why += (why.empty() ? "" : "; ") + std::string(reason);
}

std::vector<PollRun> PollRuns(const RunRecord& record) {
    const std::vector<TimedAccess>& accesses = record.accesses;
    // A poll ends where a step begins or ends: a slice of one never crosses
    // the other's edge.
    std::vector<size_t> edges;
    // For example, with reads of a status register at accesses 3 to 7 and a step beginning at 5,
    // the runs are {3,5} and {5,8}.
    for (const Step& s : record.steps) {
        edges.push_back(s.firstAccess);
        edges.push_back(s.endAccess);
    }
    std::sort(edges.begin(), edges.end());
    auto edge = edges.begin();
    std::vector<PollRun> runs;
    size_t i = 0;
    while (i < accesses.size()) {
        while (edge != edges.end() && *edge <= i) ++edge;
        // The end of the slice is the first edge past i.
        size_t stop = edge != edges.end() ? *edge : accesses.size();
        const TimedAccess& a = accesses[i];
        size_t j = i + 1;
        bool status = !a.access.write && sim::reg::IsStatusRegister(a.access.offset);
        if (status)
            while (j < stop && !accesses[j].access.write && accesses[j].access.offset == a.access.offset &&
                   accesses[j].call == a.call)
                ++j;
        // A single read, or any other access, advances by one and makes no run.
        if (j - i >= 2) runs.push_back({i, j});
        i = j;
    }
    return runs;
}

void MarkParted(RunRecord& record, uint64_t step, const std::string& text) {
    if (step < record.steps.size()) {
        record.steps[step].parted = true;
        record.parted = "after " + record.steps[step].text;
    } else {
        // The step was past the budget and has no entry, so the caller's text names it.
        record.parted = "after " + text + ", past the requests this report keeps";
    }
}

}  // namespace orvo::report
