// A program's run as orvo shows it: each DirectDraw call the program makes
// (not those it makes from inside a callback of another) is a step of the
// report and the timeline, named by its method and the program's call site;
// the display's pictures are written as frames; and the calls that draw are
// kept in order, with their surfaces' pixels, to be compared with a run of
// the same program on another driver or on DirectDraw's software alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ddraw/call_observer.h"
#include "image/image.h"
#include "image/write_gif.h"
#include "report/recorder.h"
#include "runtime/directdraw.h"
#include "sim/board.h"
#include "sim/scanout.h"
#include "winapi/process.h"

namespace orvo {

// A call that draws (a blit, a flip, an unlock), answered DD_OK: the
// sequence two runs of a program are compared by. Calls that wait or ask
// the engine's state are left out, as their number follows the driver's
// timing.
struct DrawingCall {
    size_t step = 0;  // the program's call, counted from 0
    std::string text;  // method and call site
    std::string method;
    std::string surface;
};

// The pixels of a drawing call's surface after it, from the run compared with.
struct KeptPixels {
    uint64_t digest = 0;               // of the pixels after
    std::vector<uint8_t> before, after;  // empty past the budget for them
};

// A run made to be compared with: its drawing calls in order, and their pixels.
struct ComparedRun {
    std::vector<DrawingCall> drawing;
    std::map<size_t, KeptPixels> pixels;  // by the program's call
    uint64_t keptBytes = 0;
    std::string stopped;  // how the run ended other than with the program's exit, if it did
};

class ProgramSteps : public ddraw::CallObserver {
public:
    // recorder may be null: the calls are only counted and kept in order.
    // drawing: where the drawing calls go, as each ends.
    ProgramSteps(winapi::Process& process, DirectDraw& dd, report::Recorder* recorder,
                 std::vector<DrawingCall>& drawing);

    void Began(const ddraw::ProgramCall& call) override;
    void Ended(std::optional<uint32_t> result) override;

    size_t Calls() const { return calls_; }
    // The call under way or last made, as its step names it.
    const std::string& Text(size_t step) const;
    // Called as each outermost call ends, for what watches the display.
    std::function<void()> onEnded;

private:
    std::string SurfaceName(SurfaceId surface) const;

    winapi::Process& process_;
    DirectDraw& dd_;
    report::Recorder* recorder_;
    int depth_ = 0;
    size_t calls_ = 0;
    std::map<size_t, std::string> texts_;  // of drawing calls, by call
    std::string current_, method_, surface_;
    std::vector<DrawingCall>& drawing_;
};

// The display's pictures as frame-NNNN.png in a folder and a preview.gif:
// a new picture is taken at the start of a retrace after anything that may
// have changed it, when it differs from the last.
class ProgramFrames : public sim::BoardObserver {
public:
    ProgramFrames(sim::Scanout& scanout, std::filesystem::path folder);
    void Access(const sim::RegisterAccess&, uint64_t) override {}
    void EngineFinished(uint64_t) override { changed_ = true; }
    void DisplayStartTaken(uint32_t, uint64_t) override { changed_ = true; }
    void RetraceBegan(uint64_t) override;
    void Changed() { changed_ = true; }
    // Takes the last picture and closes the preview.
    void Finish();
    uint32_t Written() const { return written_; }

private:
    void Take();

    sim::Scanout& scanout_;
    std::filesystem::path folder_;
    bool changed_ = true;
    uint32_t written_ = 0;
    Image last_;
    std::unique_ptr<GifWriter> preview_;
    std::pair<uint32_t, uint32_t> previewSize_{0, 0};
};

// Keeps the pixels of each drawing call of a run compared with, through
// the recorder's view of every step's pixels; at most budget bytes of them
// whole, their digests all.
void KeepPixels(report::Recorder& recorder, ComparedRun& run, uint64_t budget);

// The digest a run's pixels are matched by.
uint64_t Digest(const std::vector<uint8_t>& bytes);

// What the run compared with drew, to be set beside this run's pixels after
// a call: its pixels after the call, but where both runs left a byte as it
// was and it differed already before, this run's. A difference is so shown
// once, at the call that made it, not again at every later call on the
// surface. Empty when the kept pixels are not of this surface's size.
std::vector<uint8_t> OtherView(const KeptPixels& other, const std::vector<uint8_t>& before,
                               const std::vector<uint8_t>& after);

}  // namespace orvo
