// What a run of the driver did, as the recorder saw it: every register
// access with its tick, the engine's operations, the retraces, the flips
// taking effect, the calls into the driver and, grouped by the request that
// caused them, the surfaces' pixels before and after. The report page and
// the timeline are both written from this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/directdraw.h"
#include "sim/board.h"

namespace orvo::report {

// The bus clock simulated time is stated in: at 10 MHz the board's frame of
// 166,667 bus cycles is a 60 Hz refresh.
constexpr uint64_t kBusClockHz = 10'000'000;

struct TimedAccess {
    sim::RegisterAccess access;
    uint64_t tick;
    uint32_t call = 0;  // 1 + the index of the callback it was made in; 0 for none
};

struct EngineSpan {
    sim::EngineOp op;
    uint64_t begin;
    uint64_t end;           // when it finished, or when its busy time ends if the run stopped first
    bool cutShort = false;  // a start while it was drawing ended it
};

struct Span {
    uint64_t begin;
    uint64_t end;
};

struct CallbackCall {
    std::string application;  // whose process of the driver was called
    std::string name;
    uint64_t begin;
    uint64_t end;
    bool handled;
    uint32_t result;
    std::string arguments;  // the parameter record as the driver was given it, decoded
    std::string answers;    // and as it left it
};

// An image kept once in the record's table, however many steps show it.
using ImageIndex = int32_t;  // -1: none
constexpr ImageIndex kNoImage = -1;

// A rectangle of a surface, in its pixels.
struct Region {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

// A surface's pixels around what a step changed, before and after it.
struct SurfaceChange {
    std::string surface;
    uint32_t width = 0, height = 0;  // the whole surface
    uint32_t bpp = 0;                // of its pixel format
    bool changed = false;
    Region region;                    // the changed pixels' bounds, with a margin; the images show this
    uint32_t scale = 1;               // the images are this many times smaller than the region
    ImageIndex before = kNoImage, after = kNoImage;
    // DirectDraw's software alone, run in step, where it drew otherwise.
    bool compared = false;             // whether a software run was compared at all
    bool differs = false;
    std::string intended;              // why the difference is by design, if it is
    ImageIndex software = kNoImage;    // software's pixels over the same region
    uint64_t differingPixels = 0;
    // The first differing pixel in row order, and its raw value in the
    // driver's run and in the one compared with.
    uint32_t firstX = 0, firstY = 0, firstDriver = 0, firstOther = 0;
};

// One request of the run: a line of a scene, or a frame of the demo.
struct Step {
    int line = 0;      // in the scene; 0 where there is none
    std::string text;  // as written, cut to kStepTextBytes
    std::string application;  // the application acting
    uint64_t begin = 0, end = 0;
    size_t firstAccess = 0, endAccess = 0;  // [first, end) of the record's accesses
    size_t firstCall = 0, endCall = 0;      // of the record's calls
    uint64_t byDriver = 0, inSoftware = 0, refused = 0;  // runtime requests by who answered
    std::string error;        // why it failed, when it did
    std::string answer;       // what it asked and was told, for queries such as `vsync test`
    std::string reason;       // why (part of) it went to DirectDraw's software, when it did
    std::vector<std::pair<uint32_t, uint32_t>> palette;  // palette entries it changed: index, 0xRRGGBB
    std::string failedExpectation;  // what the step's expectations found otherwise, when one failed
    bool refusalExpected = false;   // it was refused with the answer its line expects
    size_t faults = 0;        // protocol faults the board saw during it
    std::optional<SurfaceChange> change;
    ImageIndex display = kNoImage;  // what the display showed after it, when that changed
    bool parted = false;  // the driver's run and software's part after this step
};

// How much a record keeps. Past the steps or the accesses, later steps run
// unrecorded; past the bytes the record holds (every access, call, step and
// image, and the pixels kept until a step's change is found), nothing more
// is recorded, of the step under way either; past the images' bytes, steps
// keep no images; past the pixel work (surface bytes copied and compared to
// find what a step changed), steps keep no pixels. A run's record stays
// within heldBytes and its recording within seconds of pixel work, however
// long the run; the report page is written from it piece by piece.
struct RecordBudget {
    size_t steps = 20'000;
    size_t accesses = 250'000;
    uint64_t heldBytes = 160ull << 20;
    uint64_t imageBytes = 48ull << 20;
    uint64_t pixelBytes = 16ull << 30;
};

// A step shows at most this much of its line (a comment may be megabytes).
constexpr size_t kStepTextBytes = 240;

// A mode the display was set to, and the step that set it (-1: before any).
struct ModeSet {
    int64_t step = -1;
    DisplayMode mode;
};

struct RunRecord {
    std::string title;   // the scene's file, or "demo"
    std::string driver;  // as the run names it: the library built for the host, or a DLL by file and SHA-256
    DisplayMode mode;    // the mode at the end
    std::vector<ModeSet> modes;  // every mode set, in order
    RuntimeCounters counters;
    std::vector<sim::BoardFault> faults;
    std::vector<TimedAccess> accesses;
    std::vector<EngineSpan> engine;
    std::vector<Span> blanks;
    std::vector<std::pair<uint64_t, uint32_t>> flips;  // tick, display start taken
    std::vector<CallbackCall> calls;
    std::vector<Step> steps;
    std::vector<std::vector<uint8_t>> images;  // PNG files
    RecordBudget budget;
    bool imagesLeftOut = false;  // the image budget ran out
    uint64_t pixelsLeftOut = 0;  // steps whose pixels were not examined: the pixel budget ran out
    uint64_t stepsLeftOut = 0;   // steps run after the record's budget ran out, unrecorded
    // The record came to hold heldBytes: the step under way then kept no
    // more accesses or calls, and no later step was recorded.
    bool heldBytesReached = false;
    std::string comparedWith;    // what the run in step was, or empty
    // What a step's pixels are compared with, in a few words: DirectDraw's
    // software, or another driver run in step (orvo --against).
    std::string other = "DirectDraw's software";
    std::string parted;          // where the software run could not follow, if it could not
    // A program's calls of DirectDraw methods not performed: method, calls.
    std::vector<std::pair<std::string, uint64_t>> unsupported;
};

// Runs of consecutive reads of one status register, two or more long, within
// one callback and one step: where the processor polled. [first, end) index
// the record's accesses.
struct PollRun {
    size_t first;
    size_t end;
};
std::vector<PollRun> PollRuns(const RunRecord& record);

// Marks the step after which the driver's run and software's part; a step
// past those the record kept is named by its text.
void MarkParted(RunRecord& record, uint64_t step, const std::string& text);

}  // namespace orvo::report
