/*
 * Turns the program's DirectDraw calls into numbered steps, records which steps drew, and saves
 * the pictures the display shows. ProgramSteps folds calls made inside callbacks into the
 * outermost call and passes each step to the report recorder. ProgramFrames takes a picture at a
 * retrace while changed_ is set, writes it as a PNG frame and adds a half-size copy to a GIF
 * preview. KeepPixels makes the recorder compare every step and keeps a digest of each step's
 * pixels, and their bytes while a budget allows; OtherView merges two runs' kept bytes.
 */
#include "tools/orvo/program_recording.h"

#include <cstdio>
#include <utility>

#include "image/output_file.h"
#include "image/write_png.h"
#include "runtime/result_name.h"

namespace orvo {
namespace {

// The calls that draw into a surface or onto the display.
bool Draws(const std::string& method) {
    // Matching is by suffix with something before it, so a qualified name such as Surface::BltFast
    // counts, but a bare "::Blt" does not.
    for (const char* name : {"::Blt", "::BltFast", "::Flip", "::Unlock"}) {
        const std::string suffix = name;
        if (method.size() > suffix.size() && method.compare(method.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Each byte is xored into the hash, which is then multiplied, wrapping at 64 bits; empty input
// returns the starting constant.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

ProgramSteps::ProgramSteps(winapi::Process& process, DirectDraw& dd, report::Recorder* recorder,
                           std::vector<DrawingCall>& drawing)
    : process_(process), dd_(dd), recorder_(recorder), drawing_(drawing) {}

std::string ProgramSteps::SurfaceName(SurfaceId surface) const {
    if (surface == 0) return {};
    if (surface == dd_.Primary()) return "primary";
    if (surface == dd_.BackBuffer(1)) return "back buffer";
    return "surface " + std::to_string(surface);
}

void ProgramSteps::Began(const ddraw::ProgramCall& call) {
    // A call from inside a callback of another belongs to that one's step.
    if (depth_++ > 0) return;
    method_ = call.method;
    surface_ = SurfaceName(call.surface);
    current_ = call.method + " from " + process_.Caller(call.returnAddress);
    if (recorder_ != nullptr)
        recorder_->BeginStep(0, current_, {call.surface == 0 ? nullptr : &dd_, call.surface, surface_});
}

void ProgramSteps::Ended(std::optional<uint32_t> result) {
    if (--depth_ > 0) return;
    // Step numbers count only outermost calls, from 0, failed ones included.
    const size_t step = calls_++;
    // An empty result, meaning the run ended inside the call, never equals DD_OK, so only
    // completed drawing calls are recorded.
    if (result == DD_OK && Draws(method_)) {
        drawing_.push_back({step, current_, method_, surface_});
        texts_[step] = current_;
    }
    if (recorder_ != nullptr) {
        if (result && *result != DD_OK) {
            const std::string name = ResultName(*result);
            recorder_->Answer(*result == DDERR_UNSUPPORTED ? name + ": not performed by this DirectDraw" : name);
        }
        recorder_->EndStep(result ? "" : "the run ended in it");
    }
    if (onEnded) onEnded();
}

// Steps that didn't draw have no stored text and get the latest outermost call's text.
const std::string& ProgramSteps::Text(size_t step) const {
    auto found = texts_.find(step);
    return found == texts_.end() ? current_ : found->second;
}

ProgramFrames::ProgramFrames(sim::Scanout& scanout, std::filesystem::path folder)
    : scanout_(scanout), folder_(std::move(folder)) {}

void ProgramFrames::RetraceBegan(uint64_t) {
    if (changed_) Take();
}

void ProgramFrames::Take() {
    changed_ = false;
    Image shown = scanout_.Snapshot();
    // A zero-width snapshot or one equal to the last picture writes nothing.
    if (shown.width == 0 || (shown.width == last_.width && shown.height == last_.height && shown.pixels == last_.pixels))
        return;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04u.png", written_++);
    WriteWholeFile((folder_ / name).string(), EncodePng(shown));
    // The preview keeps the first picture's size; pictures of another mode
    // are in the frames only.
    if (!preview_ && shown.width >= 2 && shown.height >= 2) {
        // The preview is half size, so at least 2 by 2 pixels are needed for a nonempty frame.
        previewSize_ = {shown.width / 2, shown.height / 2};
        preview_ = std::make_unique<GifWriter>((folder_ / "preview.gif").string(), previewSize_.first,
                                               previewSize_.second, 4);
    }
    // Halving keeps the top-left pixel of each 2 by 2 block and drops an odd last row or column;
    // 641 by 481 gives 320 by 240.
    Image half(shown.width / 2, shown.height / 2);
    for (uint32_t y = 0; y < half.height; ++y)
        for (uint32_t x = 0; x < half.width; ++x) half.At(x, y) = shown.At(2 * x, 2 * y);
    if (preview_ && previewSize_ == std::pair<uint32_t, uint32_t>{half.width, half.height}) preview_->AddFrame(half);
    last_ = std::move(shown);
}

void ProgramFrames::Finish() {
    // Take ignores changed_, so a last picture is taken unless it equals the previous one.
    Take();
    if (preview_) preview_->Finish();
}

void KeepPixels(report::Recorder& recorder, ComparedRun& run, uint64_t budget) {
    recorder.CompareEveryStep(true);
    recorder.CompareWith([&run, budget](size_t step, const SurfaceInfo&, const report::SurfaceBytes& before,
                                        const report::SurfaceBytes& after) -> std::optional<report::SoftwareView> {
        KeptPixels& kept = run.pixels[step];
        kept.digest = Digest(after);
        // Pixels are kept only when both copies fit; with a 10 MB budget and 4 MB surfaces, the
        // first step keeps 8 MB and later ones only digests.
        if (before.size() == after.size() && run.keptBytes + 2 * after.size() <= budget) {
            kept.before = before;
            kept.after = after;
            run.keptBytes += 2 * after.size();
        }
        // No software view is returned; the callback only records.
        return std::nullopt;
    });
}

// Starts from the other run's result; where both runs left a byte unchanged but started from
// different values, this run's value is used, so the view differs from after only where the
// drawing differed. Mismatched sizes give an empty view.
std::vector<uint8_t> OtherView(const KeptPixels& other, const std::vector<uint8_t>& before,
                               const std::vector<uint8_t>& after) {
    if (other.after.size() != after.size() || other.before.size() != after.size() || before.size() != after.size())
        return {};
    std::vector<uint8_t> view = other.after;
    for (size_t i = 0; i < view.size(); ++i)
        if (before[i] != other.before[i] && after[i] == before[i] && other.after[i] == other.before[i]) view[i] = after[i];
    return view;
}

}  // namespace orvo
