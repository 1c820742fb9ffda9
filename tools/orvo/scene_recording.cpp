/*
 * Records each scene command as a report step and, when comparing, replays it on a second
 * DirectDraw that has its own host system and NoDriver and is run by its own SceneRunner. The
 * runner calls Before, which resolves the step's surfaces in both runs into steps_ and opens the
 * recorder's step. It then calls After, which makes the twin follow the command, reports the
 * failures noted since Before and closes the step. The recorder calls back into Software, or into
 * the other driver's pixels after CompareWithOther, with a step index that is used to index
 * steps_. Compare turns the finished record into counts and problem lines.
 */
#include "tools/orvo/scene_recording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "report/image_region.h"
#include "stress/replication_model.h"
#include "stress/software_model.h"
#include "tools/orvo/no_driver.h"

namespace orvo::scene {
namespace {

// The lines of the scene file as written, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
    // Each line is trimmed of spaces and tabs at both ends and of a carriage return at its end, so
    // a scene with CRLF line ends gives the same text, and a line of blanks only becomes empty.
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= keeps the piece after the last newline: "a", newline, "b", newline gives "a", "b" and
    // a final empty line, and an empty text gives one empty line, so index line-1 follows the
    // file's numbering.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t first = line.find_first_not_of(" \t");
        size_t last = line.find_last_not_of(" \t\r");
        lines.push_back(first == std::string::npos ? std::string() : line.substr(first, last - first + 1));
        start = end + 1;
    }
    return lines;
}

// The surface a command draws into, by name.
std::string Destination(const Command& c) {
    // Only these four ops name the surface they change in c.name; an empty result tells Before
    // that the command draws into no surface, so no ids are looked up for it.
    switch (c.op) {
        case Op::Pattern:
        case Op::Load:
        case Op::Fill:
        case Op::Blt: return c.name;
        default: return {};
    }
}

// Commands that change what DirectDraw holds, which the software run follows;
// the others write files, wait for the display, which software cannot, or
// check the recorded run.
bool Followed(const Command& c) {
    switch (c.op) {
        case Op::Save:
        case Op::Show:
        case Op::Vsync:
        case Op::ExpectPixel:
        case Op::ExpectImage: return false;
        default: return true;
    }
}

}  // namespace

SceneRecording::SceneRecording(report::Recorder& recorder, report::RunRecord& record, const SceneRunner& runner,
                               const Scene& scene, const std::string& text, const RunOptions& options, bool compare)
    : recorder_(recorder),
      record_(record),
      runner_(runner),
      scene_(scene),
      lines_(Lines(text)),
      twinDriver_(std::make_unique<NoDriver>()),
      twin_(twinSystem_, *twinDriver_),
      twinRunner_(twin_, twinScanout_, {options.inputDir, {}}),
      twinFollows_(compare) {
    // Without compare no callback is registered and twinFollows_ stays false, so After never
    // drives the twin runner.
    if (!compare) return;
    // A twin that cannot start does not fail the recording: it is recorded as where the software
    // run parted, which Compare lists as a problem.
    if (twin_.Initialize() != DD_OK) {
        twinFollows_ = false;
        record_.parted = "DirectDraw did not start for the software run";
        return;
    }
    record_.comparedWith = "DirectDraw's software alone, run in step";
    // From here on the recorder asks Software for the software run's pixels of each drawn step;
    // the lambda captures this.
    recorder_.CompareWith([this](size_t step, const SurfaceInfo& drawn, const report::SurfaceBytes& before,
                                 const report::SurfaceBytes& after) { return Software(step, drawn, before, after); });
}

// The runner ends the other applications after this: they are watched no more.
SceneRecording::~SceneRecording() {
    recorder_.CompareWith(nullptr);
    // Each application After hooked loses its observer, so its later calls no longer reach the
    // recorder.
    for (DirectDraw* app : watched_) app->Observe(nullptr);
}

void SceneRecording::Before(const Command& c) {
    std::string name = Destination(c);
    // An unknown name resolves to 0 in either run; Match and Software check Exists, and
    // FollowPixels tests the source ids against 0, before using them.
    StepNames step{&c, &runner_.Acting(), runner_.ActingName()};
    if (!name.empty()) {
        step.destination = runner_.SurfaceNamed(name);
        if (c.op == Op::Blt) step.source = runner_.SurfaceNamed(c.source);
        if (twinFollows_) {
            step.twinApplication = &twinRunner_.Acting();
            step.twinDestination = twinRunner_.SurfaceNamed(name);
            if (c.op == Op::Blt) step.twinSource = twinRunner_.SurfaceNamed(c.source);
        }
    }
    // One entry is pushed per Before, in the order BeginStep opens steps; the recorder's step
    // index is used directly as the index into steps_, behind a size check.
    steps_.push_back(step);
    // After reports only failures appended from here on, so earlier lines' failures are not
    // repeated on this step.
    failuresBefore_ = runner_.Failures().size();
    // Scene lines count from 1; a line outside the text, 0 included since the subtraction wraps to
    // a huge index, shows as empty.
    size_t index = static_cast<size_t>(c.line - 1);
    // Commands that draw into no surface open their step with a null application and a 0 surface
    // id.
    recorder_.BeginStep(c.line, index < lines_.size() ? lines_[index] : std::string(),
                        {name.empty() ? nullptr : step.application, step.destination, name}, runner_.ActingName());
}

void SceneRecording::After(const Command& c, const std::string& error) {
    DirectDraw& acting = runner_.Acting();
    // The first time a command leaves an application other than the recorder's own run acting,
    // that application is given an observer and remembered, so each is hooked once and unhooked in
    // the destructor.
    if (&acting != &recorder_.Run() && std::find(watched_.begin(), watched_.end(), &acting) == watched_.end()) {
        acting.Observe(&recorder_.ObserverFor(runner_.ActingName()));
        watched_.push_back(&acting);
    }
    // Only commands that succeeded in the recorded run and are Followed are replayed; once
    // twinFollows_ is false, no later command is.
    if (error.empty() && twinFollows_ && Followed(c)) {
        // An absent step index, or one past steps_, skips only the pixel matching, not the replay.
        if (std::optional<size_t> index = recorder_.CurrentStep(); index && *index < steps_.size())
            FollowPixels(steps_[*index], recorder_.Before(*index));
        try {
            // A blit expected to be refused is asked of software as it is.
            bool refusalExpected = c.hasExpect && c.expect != DD_OK;
            // A ROP outside SoftwareDoes would be refused by the twin's DirectDraw, so the model
            // routines draw it; every other followed command goes through the twin's own
            // SceneRunner, against the same scene.
            if (c.op == Op::Blt && !SoftwareDoes(c.rop) && !refusalExpected) FollowWithModel(c);
            else twinRunner_.RunCommand(scene_, c);
        } catch (const std::exception& e) {
            // Any std::exception from the twin ends following for the rest of the scene; its
            // message becomes record_.parted, which Compare reports.
            twinFollows_ = false;
            record_.parted = e.what();
        }
    }
    if (error.empty() && c.op == Op::Vsync && c.vsync == Vsync::Test && !runner_.Answers().empty()) {
        const std::string& answer = runner_.Answers().back();
        // An answer such as "scene:7: vsync test: in a vertical blank" is cut after its last ": ",
        // leaving "in a vertical blank".
        recorder_.Answer(answer.substr(answer.rfind(": ") + 2));
    }
    std::string failed;
    const std::vector<FailedExpectation>& failures = runner_.Failures();
    // The failures noted during this command, joined with "; ", become one failed-expectation
    // entry.
    for (size_t i = failuresBefore_; i < failures.size(); ++i)
        failed.append(failed.empty() ? "" : "; ").append(failures[i].what);
    if (!failed.empty()) recorder_.FailedExpectation(failed);
    // The runner sets this only when the refusal the line expected came; the step is marked, and
    // the refusal's name is given followed by ", as the line expects".
    if (!runner_.ExpectedRefusal().empty()) {
        recorder_.RefusalExpected();
        recorder_.Answer(runner_.ExpectedRefusal() + ", as the line expects");
    }
    // The step is closed only after every note above has been given to it.
    recorder_.EndStep(error);
}

void SceneRecording::CompareWithOther(OtherPixels other, const std::string& name) {
    // Replaces Software as the recorder's comparison: pixels come from other_, keyed by the step's
    // application name and the command's surface name, with no intended text.
    other_ = std::move(other);
    record_.comparedWith = "the other driver, " + name + ", run in step";
    record_.other = "the other driver";
    recorder_.CompareWith([this](size_t step, const SurfaceInfo&, const report::SurfaceBytes&,
                                 const report::SurfaceBytes&) -> std::optional<report::SoftwareView> {
        if (step >= steps_.size()) return std::nullopt;
        const StepNames& names = steps_[step];
        const std::vector<uint8_t>* pixels = other_(step, names.applicationName, names.command->name);
        // When other_ has no pixels for this step, the recorder gets no view for it.
        if (pixels == nullptr) return std::nullopt;
        return report::SoftwareView{*pixels, {}};
    });
}

// DirectDraw's software refuses the raster operations a driver alone does
// (SoftwareDoes): the software run draws them with its routines directly.
void SceneRecording::FollowWithModel(const Command& c) {
    DirectDraw& twin = twinRunner_.Acting();
    Rect d{c.dst.x, c.dst.y, c.dst.x + c.dst.w, c.dst.y + c.dst.h};
    Rect s{c.src.x, c.src.y, c.src.x + c.src.w, c.src.y + c.src.h};
    // The flags carry the ROP and the key overrides as Execute's blit does, without DDBLT_WAIT or
    // DDBLT_ASYNC; the ids come from the twin runner, so the model draws into the software run's
    // surfaces.
    uint32_t flags = DDBLT_ROP | (c.hasSrcKey ? DDBLT_KEYSRCOVERRIDE : 0) | (c.hasDstKey ? DDBLT_KEYDESTOVERRIDE : 0);
    BltFx fx;
    fx.rop = c.rop;
    fx.srcKey = c.srcKey;
    fx.dstKey = c.dstKey;
    stress::ModelBlt(twin, twinRunner_.SurfaceNamed(c.name), d, twinRunner_.SurfaceNamed(c.source), s, flags, fx);
}

namespace {

// Gives the software run's surface the driver's pixels where they differ.
void Match(DirectDraw& twin, SurfaceId id, const report::SurfaceBytes& pixels) {
    // There is nothing to match when the recorder had no bytes or the twin lacks the surface, and
    // nothing is written when Holds finds the surface already equal.
    if (pixels.empty() || !twin.Exists(id)) return;
    if (!report::Holds(twin.System(), twin.Describe(id), pixels)) twin.WritePixels(id, pixels);
}

}  // namespace

// Before software draws a request, its destination holds the pixels the
// driver's run found there, and its source those the driver's run reads:
// video memory a mode change handed over holds other leftovers in each run,
// and only what the request itself draws may be blamed on it.
void SceneRecording::FollowPixels(const StepNames& step, const report::SurfaceBytes* before) {
    // A null twin application means the twin was not following when the step began or the command
    // draws into no surface; Pattern and Load draw over the twin's own contents unmatched.
    if (step.twinApplication == nullptr || step.command->op == Op::Pattern || step.command->op == Op::Load) return;
    if (before != nullptr) Match(*step.twinApplication, step.twinDestination, *before);
    // A blit from a surface onto itself needs nothing more, its bytes having been matched above;
    // otherwise the source is read from the recorded run into the reused source_ buffer and copied
    // over where it differs.
    if (step.command->op == Op::Blt && step.source != 0 && step.source != step.destination && step.twinSource != 0) {
        report::ReadBytes(step.application->System(), step.application->Describe(step.source), &source_);
        Match(*step.twinApplication, step.twinSource, source_);
    }
}

std::optional<report::SoftwareView> SceneRecording::Software(size_t index, const SurfaceInfo& drawn,
                                                             const report::SurfaceBytes& before,
                                                             const report::SurfaceBytes& after) {
    // There is no view without a following twin, or for a step Before never pushed.
    if (!twinFollows_ || index >= steps_.size()) return std::nullopt;
    const StepNames& step = steps_[index];
    if (step.twinApplication == nullptr || !step.twinApplication->Exists(step.twinDestination)) return std::nullopt;
    report::SoftwareView view;
    view.pixels = report::BytesOf(twinSystem_, step.twinApplication->Describe(step.twinDestination));
    // Equal bytes return a view with no intended text; otherwise the reason Intended finds, if
    // any, goes with the twin's own pixels.
    if (view.pixels == after) return view;
    view.intended = Intended(step, drawn, before, after);
    // The software run takes the driver's pixels and goes on from there.
    step.twinApplication->WritePixels(step.twinDestination, after);
    return view;
}

std::string SceneRecording::Intended(const StepNames& step, const SurfaceInfo& drawn,
                                     const report::SurfaceBytes& beforeBytes, const report::SurfaceBytes& afterBytes) {
    const Command& c = *step.command;
    // A plain copy enlarged by other than whole factors: the driver draws it
    // through its replication tables.
    if (c.op != Op::Blt || c.hasSrcKey || c.hasDstKey || c.rop != SRCCOPY) return {};
    auto sw = static_cast<uint32_t>(c.src.w), sh = static_cast<uint32_t>(c.src.h);
    auto dw = static_cast<uint32_t>(c.dst.w), dh = static_cast<uint32_t>(c.dst.h);
    // Only strict fractional growth qualifies: 3 to 5 columns (5 % 3 = 2) does, while 2 to 4
    // columns with 2 to 4 rows, equal sizes, or any shrink returns empty.
    if (dw < sw || dh < sh || (dw % sw == 0 && dh % sh == 0)) return {};
    // The Rgb8 pixels are copied byte for byte, three bytes each, into the PixelImage the stress
    // model takes.
    auto packed = [](const Image& image) {
        stress::PixelImage p{image.width, image.height, 3, {}};
        p.bytes.resize(image.pixels.size() * 3);
        std::memcpy(p.bytes.data(), image.pixels.data(), p.bytes.size());
        return p;
    };
    const sim::Palette& palette = recorder_.Palette();
    // Both pictures are decoded through the drawn surface's format with the recorder's palette, so
    // the model compares colours as the report shows them.
    Image before = report::ImageOf(beforeBytes, drawn, palette), after = report::ImageOf(afterBytes, drawn, palette);
    SurfaceInfo sourceInfo = step.application->Describe(step.source);
    // A blit within one surface reads its source from the destination's before picture, not from
    // the surface as the blit left it.
    Image source = c.source == c.name ? before
                                      : report::ImageOf(report::BytesOf(step.application->System(), sourceInfo),
                                                        sourceInfo, palette);
    if (source.width == 0) return {};
    // The model starts from the before picture, so pixels outside the destination rectangle stay
    // as they were; only a match of every byte with after gives the explanation.
    stress::PixelImage model = packed(before);
    stress::TableEnlarge(packed(source), {c.src.x, c.src.y, c.src.x + c.src.w, c.src.y + c.src.h}, model,
                         {c.dst.x, c.dst.y, c.dst.x + c.dst.w, c.dst.y + c.dst.h});
    if (model.bytes != packed(after).bytes) return {};
    return "a fractional enlargement drawn through the replication tables, which repeat source columns and rows "
           "in a pattern of their own; the driver's pixels match the tables' model";
}

Comparison Compare(const report::RunRecord& record, const std::string& file) {
    Comparison result;
    // Only steps the recorder compared count; of those, a differing one with an intended text
    // counts as by design, and each other one gives a problem line.
    for (const report::Step& step : record.steps) {
        if (!step.change || !step.change->compared) continue;
        ++result.compared;
        const report::SurfaceChange& change = *step.change;
        if (!change.differs) continue;
        if (!change.intended.empty()) {
            ++result.byDesign;
            continue;
        }
        ++result.differing;
        // Both raw values of the first, as a campaign names them.
        char first[96];
        // The hex digits follow bits per pixel, clamped to 2..8: 8 bpp gives 2, 16 gives 4, 32
        // gives 8.
        int digits = static_cast<int>(std::clamp(change.bpp / 4, 2u, 8u));
        // snprintf cuts a longer text to fit the 96-byte buffer.
        std::snprintf(first, sizeof first, ", the first at %u,%u: 0x%0*X where software has 0x%0*X", change.firstX,
                      change.firstY, digits, change.firstDriver, digits, change.firstOther);
        result.problems.push_back(file + ":" + std::to_string(step.line) + ": the driver drew " +
                                  std::to_string(change.differingPixels) + " pixels of '" + change.surface +
                                  "' other than DirectDraw's software alone" + first);
    }
    // A parted twin and steps left out of the recording are listed as well, since their steps were
    // never compared.
    if (!record.parted.empty())
        result.problems.push_back("the software run could not follow the scene, and what came after was not compared: " +
                                  record.parted);
    if (record.stepsLeftOut > 0)
        result.problems.push_back(std::to_string(record.stepsLeftOut) +
                                  (record.stepsLeftOut == 1 ? " step past the recording's budget was not compared"
                                                            : " steps past the recording's budget were not compared"));
    return result;
}

}  // namespace orvo::scene
