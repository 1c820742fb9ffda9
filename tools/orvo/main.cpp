// orvo: runs DirectDraw scenes on the simulated Orvo board and shows what the
// display shows. `orvo --help` prints the commands and their options
// (tools/orvo/cli_options.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emu/gdb_stub.h"
#include "image/input_file.h"
#include "image/output_file.h"
#include "report/recorder.h"
#include "report/report_page.h"
#include "report/timeline.h"
#include "image/write_gif.h"
#include "image/write_png.h"
#include "runtime/directdraw.h"
#include "runtime/result_name.h"
#include "sim/board_observers.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "stress/command.h"
#include "tools/orvo/cli_options.h"
#include "tools/orvo/coverage_run.h"
#include "tools/orvo/demo.h"
#include "tools/orvo/demo_lockstep.h"
#include "tools/orvo/driver_choice.h"
#include "tools/orvo/exit_status.h"
#include "tools/orvo/gdb_command.h"
#include "tools/orvo/gdb_places.h"
#include "tools/orvo/installed_files.h"
#include "tools/orvo/no_driver.h"
#include "tools/orvo/output_plan.h"
#include "tools/orvo/program_run.h"
#include "tools/orvo/run_faults.h"
#include "tools/orvo/scene_folder.h"
#include "tools/orvo/scene_lockstep.h"
#include "tools/orvo/scene_recording.h"
#include "tools/orvo/scene_run.h"
#include "tools/orvo/selfcheck.h"
#include "tools/orvo/stress_recording.h"
#include "tools/orvo/trace_lines.h"

namespace {

using orvo::cli::Options;

// "1 surface", "2 surfaces".
std::string Count(unsigned long long n, const char* singular, const char* plural) {
    // Only exactly 1 takes the singular: 0 gives "0 surfaces".
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// Always prints the request counts and the board line. The display line appears only when more
// than one mode was set or more than one application ran, and the timing line only when frames
// were counted.
void PrintSummary(const orvo::RuntimeCounters& c, orvo::DirectDraw& dd, double seconds, uint32_t frames,
                  size_t applications = 1) {
    std::printf("requests: %llu by the driver, %llu in software, %llu refused\n",
                static_cast<unsigned long long>(c.driverHandled), static_cast<unsigned long long>(c.fallback),
                static_cast<unsigned long long>(c.refused));
    const orvo::LifecycleCounters& l = c.lifecycle;
    if (l.modeChanges > 1 || applications > 1)
        std::printf("display: %s, %s set, %s lost, %llu restored\n",
                    Count(applications, "application", "applications").c_str(),
                    Count(l.modeChanges, "mode", "modes").c_str(),
                    Count(l.surfacesLost, "surface", "surfaces").c_str(), static_cast<unsigned long long>(l.restores));
    std::printf("board: %s, %llu register reads, %llu writes, %s scanned out, %s\n",
                Count(c.engineOperations, "engine operation", "engine operations").c_str(),
                static_cast<unsigned long long>(c.registerReads), static_cast<unsigned long long>(c.registerWrites),
                Count(c.framesScanned, "frame", "frames").c_str(),
                Count(dd.System().Board().FaultCount(), "protocol fault", "protocol faults").c_str());
    if (frames > 0)
        std::printf("%s in %.2f s of host time\n", Count(frames, "frame", "frames").c_str(), seconds);
}

// The driver --against names: the library built for the host, the shipped
// DLL, or a DLL file.
struct OtherDriver {
    std::string name;  // native or dll
    std::string dll;   // the file, when one is named
    // Uses the same wording as the run's own driver, so messages and reports name both alike.
    std::string Described() const { return orvo::DescribeDriver(name, dll); }
    std::unique_ptr<orvo::DriverModule> Make(orvo::HostSystem& system) const {
        std::unique_ptr<orvo::DriverModule> driver = orvo::MakeDriver(name, system, dll);
        // Set to the main application, as the run's own driver is in Run.
        driver->SetApplication(orvo::scene::kMainApplication);
        return driver;
    }
};
OtherDriver OtherOf(const Options& o) {
    // "native" and "dll" name a driver kind; anything else is taken as a DLL file, so --against
    // some.dll becomes dll with that file.
    if (o.against == "native" || o.against == "dll") return {o.against, ""};
    return {"dll", o.against};
}

// What a comparison with another driver run in step found: the first
// parting on standard error, the count on standard output.
int PrintAgainst(const orvo::lockstep::Lockstep& result, const std::string& other, const char* steps,
                 const std::string& otherStopped, size_t total) {
    // The first parting goes to standard error, the count to standard output.
    if (!result.First().empty()) std::fprintf(stderr, "orvo: %s\n", result.First().c_str());
    std::printf("compared with %s, run in step: %zu %s, %zu where the drivers part\n", other.c_str(), result.Compared(),
                steps, result.Parted());
    // Fewer steps compared than run means the other run stopped early; that alone gives kDiffered,
    // even with no parting.
    if (result.Compared() < total) {
        std::fprintf(stderr, "orvo: the other driver's run stopped (%s): %zu after it were not compared\n",
                     otherStopped.c_str(), total - result.Compared());
        return orvo::kDiffered;
    }
    return result.Parted() > 0 ? orvo::kDiffered : orvo::kHeld;
}

// Recorded, the demo is one step a frame, the first with the set-up.
int Demo(const Options& o, const std::filesystem::path& out, orvo::DirectDraw& dd, orvo::sim::Scanout& scanout,
         orvo::report::Recorder* recorder, orvo::report::RunRecord& record, orvo::TraceLines* trace,
         orvo::sim::BoardObservers& observers) {
    // The preview GIF is half the mode's width and height.
    orvo::GifWriter preview((out / "preview.gif").string(), o.mode.width / 2, o.mode.height / 2, 4);
    // The "\r" progress line is drawn only when standard error is a terminal, so redirected output
    // stays free of it.
    bool terminal = isatty(fileno(stderr)) != 0;
    orvo::demo::DemoOptions options{o.mode, o.frames};
    // Frames are named from 1 for people: frame 0 is "frame 1 (with the mode and the surfaces)".
    auto frameStep = [](uint32_t frame) {
        return "frame " + std::to_string(frame + 1) + (frame == 0 ? " (with the mode and the surfaces)" : "");
    };
    // The first step opens before the DemoRun is built, so anything it does while being built
    // falls into frame 1.
    if (recorder != nullptr) recorder->BeginStep(0, frameStep(0));
    if (trace != nullptr) trace->Request("frame", 1);
    orvo::demo::DemoRun run(dd, options);
    std::optional<orvo::demo::DemoLockstep> against;
    std::optional<orvo::sim::ScopedObserver> observing;
    const OtherDriver other = OtherOf(o);
    if (!o.against.empty()) {
        // The other driver is made through the same OtherDriver; the lambda holds `other` by
        // reference, which lives until Demo returns.
        against.emplace(dd, scanout, run, options, [&other](orvo::HostSystem& system) { return other.Make(system); });
        // This run's Side observes the board only while `observing` lives, and the board is
        // pointed at the observer list.
        observing.emplace(observers, against->Here());
        dd.System().Board().Observe(&observers);
    }
    // Closes the frame's step and opens the next, except after the last frame; the trace names
    // frames from 1, so the request after frame 0 is frame 2.
    auto frameDone = [&](uint32_t frame) {
        if (recorder != nullptr) {
            recorder->EndStep("");
            if (frame + 1 < o.frames) recorder->BeginStep(0, frameStep(frame + 1));
        }
        if (trace != nullptr) {
            if (frame + 1 < o.frames) {
                trace->Request("frame", frame + 2);
            } else {
                trace->Ended();
            }
        }
        orvo::Image shown = scanout.Snapshot();
        char name[32];
        // Frame numbers are zero-padded to 4 digits, such as frame-0007.png, so the files sort in
        // order.
        std::snprintf(name, sizeof name, "frame-%04u.png", frame);
        orvo::WriteWholeFile((out / name).string(), orvo::EncodePng(shown));
        orvo::Image half(shown.width / 2, shown.height / 2);
        // Keeps every second pixel of every second row, with no averaging; an odd width or height
        // drops its last column or row.
        for (uint32_t y = 0; y < half.height; ++y)
            for (uint32_t x = 0; x < half.width; ++x) half.At(x, y) = shown.At(2 * x, 2 * y);
        preview.AddFrame(half);
        if (terminal) std::fprintf(stderr, "\rframe %u/%u", frame + 1, o.frames);
    };
    auto start = std::chrono::steady_clock::now();
    uint32_t result = DD_OK;
    for (uint32_t frame = 0; frame < o.frames; ++frame) {
        // Counters are read before the frame so the lockstep can tell who served it.
        orvo::RuntimeCounters before = dd.DisplayCounters();
        // Only frame 0 sets up; a failed set-up skips drawing that frame.
        result = frame == 0 ? run.SetUp() : DD_OK;
        if (result == DD_OK) result = run.Frame(frame);
        // The lockstep hears of every frame, a failing one included, before the loop stops on it.
        if (against) against->Frame(frame, result, before, dd.DisplayCounters());
        // A failed frame is not counted as done: no image, no preview frame, no next step.
        if (result != DD_OK) break;
        frameDone(frame);
    }
    // Ends the progress line so later messages start on their own line.
    if (terminal) std::fputc('\n', stderr);
    int againstStatus = orvo::kHeld;
    if (against) {
        // Takes what the engine still draws before the result is read.
        against->Finish();
        againstStatus = PrintAgainst(against->Result(), other.Described(), against->Frames() == 1 ? "frame" : "frames",
                                     against->OtherStopped(), against->Frames());
        // The first parting's step is marked in the report only when the record has that step.
        if (std::optional<size_t> step = against->Result().FirstStep(); step && *step < record.steps.size())
            record.steps[*step].parted = true;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The step left open at the failing frame is closed with the result's name; no preview or
    // summary is written.
    if (result != DD_OK) {
        if (recorder != nullptr) recorder->EndStep(orvo::ResultName(result));
        std::fprintf(stderr, "orvo: the demo stopped: %s\n", orvo::ResultName(result).c_str());
        return orvo::kDiffered;
    }
    preview.Finish();
    std::printf("wrote %u frames and preview.gif to %s/\n", o.frames, out.string().c_str());
    PrintSummary(dd.Counters(), dd, seconds, o.frames);
    // Any board fault turns an otherwise held status into kDiffered.
    return dd.System().Board().Faults().empty() ? againstStatus : orvo::kDiffered;
}

// The program run first on the other driver (--against) or on DirectDraw's
// software alone (--compare), its output dropped, kept to be compared with.
orvo::ComparedRun RunToCompare(const Options& o) {
    // Caps how many bytes of the other run's pixels KeepPixels may hold: 128 << 20 is 134,217,728
    // bytes.
    constexpr uint64_t kKeptPixelBytes = 128ull << 20;
    orvo::ComparedRun run;
    orvo::HostSystem system;
    std::unique_ptr<orvo::DriverModule> driver;
    // --compare runs DirectDraw with no driver, so everything falls to its software; --against
    // makes the other driver.
    if (o.compare) driver = std::make_unique<orvo::NoDriver>();
    else driver = OtherOf(o).Make(system);
    // This run has its own host, DirectDraw, scanout and recorder, so nothing it does reaches the
    // run compared with it.
    orvo::DirectDraw dd(system, *driver);
    orvo::sim::Scanout scanout(system.Machine());
    orvo::report::RunRecord record;
    orvo::report::Recorder recorder(dd, scanout, record, true);
    system.Board().Observe(&recorder);
    orvo::KeepPixels(recorder, run, kKeptPixelBytes);
    // A failed Initialize is kept as why the run stopped, and the drawing list stays empty.
    if (uint32_t init = dd.Initialize(); init != DD_OK) {
        run.stopped = "DirectDraw did not start: " + orvo::ResultName(init);
    } else {
        orvo::ProgramWatch watch;
        watch.recorder = &recorder;
        watch.quiet = true;
        // No debugger is passed, so gdb sees only the run that is compared.
        int status = orvo::RunProgram(o, system, dd, nullptr, &watch);
        if (status != 0) run.stopped = "exit status " + std::to_string(status);
        run.drawing = std::move(watch.drawing);
    }
    // The recorder is finished and let go of its comparison and of the board before this run's
    // objects go out of scope.
    recorder.Finish();
    recorder.CompareWith(nullptr);
    system.Board().Observe(nullptr);
    return run;
}

// A program run: frames into --out, each DirectDraw call a step of the
// report and the timeline, and, with --against or --compare, its drawing
// calls matched in order with those of a run before it and their pixels
// compared; the first where the two part is named with its call site.
int Exe(const Options& o, orvo::HostSystem& system, orvo::DirectDraw& dd, orvo::sim::Scanout& scanout,
        orvo::report::Recorder* recorder, orvo::report::RunRecord& record, orvo::sim::BoardObservers& observers,
        orvo::emu::GdbStub* debugger) {
    const bool comparing = o.compare || !o.against.empty();
    const std::string otherName = o.compare ? "DirectDraw's software alone" : "the other driver, " + OtherOf(o).Described();
    orvo::ComparedRun other;
    // The other run is over before this one starts, so the two are never live at once.
    if (comparing) other = RunToCompare(o);
    orvo::ProgramWatch watch;
    watch.recorder = recorder;
    std::optional<orvo::ProgramFrames> frames;
    std::optional<orvo::sim::ScopedObserver> framing;
    // Frames are written only when --out was given or a report is asked for.
    if (o.outGiven || o.report) {
        frames.emplace(scanout, o.out);
        framing.emplace(observers, *frames);
        system.Board().Observe(&observers);
        watch.frames = &*frames;
    }
    // A step's pixels without bytes kept of the other run, matched by digest.
    std::optional<size_t> unmatchedPixels;
    if (comparing && recorder != nullptr) {
        record.comparedWith = otherName + ", run before it";
        record.other = o.compare ? "DirectDraw's software" : "the other driver";
        recorder->CompareEveryStep(!o.compare);
        // For each recorded step, k walks back past the calls made after it; the call made in this
        // step must then sit at the same index, with the same text, in the other run.
        recorder->CompareWith([&](size_t step, const orvo::SurfaceInfo&, const orvo::report::SurfaceBytes& before,
                                  const orvo::report::SurfaceBytes& after) -> std::optional<orvo::report::SoftwareView> {
            size_t k = watch.drawing.size();
            while (k > 0 && watch.drawing[k - 1].step > step) --k;
            if (k == 0 || watch.drawing[k - 1].step != step) return std::nullopt;
            --k;
            // Calls match by index: the k-th drawing call here against the k-th there, and only
            // when their text is equal.
            if (k >= other.drawing.size() || other.drawing[k].text != watch.drawing[k].text) return std::nullopt;
            auto kept = other.pixels.find(other.drawing[k].step);
            if (kept == other.pixels.end()) return std::nullopt;
            // OtherView rebuilds the other run's pixels from the bytes kept; when it gives
            // nothing, a digest equal to this step's end means the other run ended with the same
            // pixels, so these bytes stand for both.
            if (std::vector<uint8_t> view = orvo::OtherView(kept->second, before, after); !view.empty())
                return orvo::report::SoftwareView{std::move(view), {}};
            if (kept->second.digest == orvo::Digest(after)) return orvo::report::SoftwareView{after, {}};
            // Keeps the lowest call index whose pixels could be neither rebuilt nor matched, for
            // the message below.
            if (!unmatchedPixels || k < *unmatchedPixels) unmatchedPixels = k;
            return std::nullopt;
        });
    }
    int status = orvo::RunProgram(o, system, dd, debugger, &watch);
    if (frames) {
        frames->Finish();
        std::fprintf(stderr, "wrote %u frame%s and preview.gif to %s/\n", frames->Written(),
                     frames->Written() == 1 ? "" : "s", o.out.string().c_str());
    }
    // Unsupported methods go into the record whether or not the run is compared.
    for (const auto& [method, calls] : watch.unsupported) record.unsupported.emplace_back(method, calls);
    if (!comparing) return status;
    // The recorder is finished before the loop below reads record.steps.
    if (recorder != nullptr) recorder->Finish();
    // The drawing calls in order: the first the two runs part at, and how many part.
    std::string first;
    size_t parted = 0, compared = 0;
    std::optional<size_t> firstStep;
    // Walks the drawing calls in order; a call counts as compared only when both runs made the
    // same call at the same index.
    for (size_t k = 0; k < watch.drawing.size(); ++k) {
        const orvo::DrawingCall& here = watch.drawing[k];
        std::string why;
        if (k >= other.drawing.size() || other.drawing[k].text != here.text) {
            why = k >= other.drawing.size() ? "the run before it made no drawing call more"
                                            : "the run before it called " + other.drawing[k].text + " here";
        } else {
            ++compared;
            const orvo::report::Step* step = here.step < record.steps.size() ? &record.steps[here.step] : nullptr;
            // A compared call parts when its recorded step found differing pixels.
            if (step != nullptr && step->change && step->change->differs) {
                const orvo::report::SurfaceChange& c = *step->change;
                char pixel[128];
                // Hex digits from bpp, clamped to 2 through 8: 16 bpp gives 4, 8 bpp gives 2, 32
                // bpp gives 8.
                int digits = static_cast<int>(std::clamp(c.bpp / 4, 2u, 8u));
                std::snprintf(pixel, sizeof pixel, "the first at %u,%u: 0x%0*X where %s has 0x%0*X", c.firstX, c.firstY,
                              digits, c.firstDriver, o.compare ? "software" : "the other driver", digits, c.firstOther);
                why = std::to_string(c.differingPixels) + " pixels of '" + c.surface + "' differ, " + pixel;
            } else if (unmatchedPixels == k) {
                why = "the pixels of '" + here.surface + "' differ (the other run's were past the bytes kept)";
            }
        }
        if (why.empty()) continue;
        ++parted;
        if (first.empty()) {
            first = here.text + ": " + why;
            firstStep = here.step;
        }
        // Past a call where the paths part, the runs are not matched any more.
        if (k >= other.drawing.size() || other.drawing[k].text != here.text) break;
    }
    // When every call here matched but the other run made more, its first extra call is named;
    // this counts as one parting, however many extra calls there are.
    if (first.empty() && other.drawing.size() > watch.drawing.size()) {
        first = "the run before it made " + std::to_string(other.drawing.size() - watch.drawing.size()) +
                " drawing call(s) more, the first " + other.drawing[watch.drawing.size()].text;
        ++parted;
    }
    // Marks the first parting's step in the report, when the record has it.
    if (firstStep && *firstStep < record.steps.size()) record.steps[*firstStep].parted = true;
    if (!first.empty()) std::fprintf(stderr, "orvo: %s\n", first.c_str());
    if (!other.stopped.empty()) std::fprintf(stderr, "orvo: the run before it ended otherwise: %s\n", other.stopped.c_str());
    std::fprintf(stderr, "orvo: compared with %s, run before it: %zu drawing call%s, %zu where the runs part\n",
                 otherName.c_str(), compared, compared == 1 ? "" : "s", parted);
    // A parting changes only a successful status; the program's own failing exit status is
    // returned as it is.
    return parted > 0 && status == 0 ? orvo::kDiffered : status;
}

// A scene as read: its text and what was made of it.
struct SceneFile {
    std::string text;
    orvo::scene::Scene scene;
};

// The expectations a scene states: expect= and via= on requests, and
// `expect` lines.
size_t Expectations(const orvo::scene::Scene& scene) {
    // A command counts up to three: its expect=, a via= other than Any, and being an expect-pixel
    // or expect-image line.
    size_t count = 0;
    for (const orvo::scene::Command& c : scene.commands)
        count += (c.hasExpect ? 1 : 0) + (c.via != orvo::scene::Via::Any ? 1 : 0) +
                 (c.op == orvo::scene::Op::ExpectPixel || c.op == orvo::scene::Op::ExpectImage ? 1 : 0);
    return count;
}

int RunScene(const SceneFile& file, const Options& o, orvo::DirectDraw& dd, orvo::sim::Scanout& scanout,
             orvo::report::Recorder* recorder, orvo::report::RunRecord& record, orvo::TraceLines* trace,
             orvo::sim::BoardObservers& observers, orvo::emu::GdbStub* debugger) {
    const orvo::scene::Scene& scene = file.scene;
    // The input folder is the scene file's own folder, so files the scene names are found beside
    // it.
    orvo::scene::RunOptions options{std::filesystem::path(o.scene).parent_path(), o.out, false, o.updateImages};
    orvo::scene::SceneRunner runner(dd, scanout, options);
    // The other driver's run leads each line, so its hooks come first.
    std::optional<orvo::scene::SceneLockstep> against;
    std::optional<orvo::sim::ScopedObserver> observing;
    const OtherDriver other = OtherOf(o);
    if (!o.against.empty()) {
        // The other driver is made through the same OtherDriver, so it too runs as the main
        // application.
        against.emplace(runner, dd.System(), scanout, scene, options,
                        [&other](orvo::HostSystem& system) { return other.Make(system); });
        // This run's Side observes the board only while `observing` lives.
        observing.emplace(observers, against->Here());
        dd.System().Board().Observe(&observers);
        runner.AddHooks(&*against);
    }
    std::optional<orvo::scene::SceneRecording> recording;
    if (recorder != nullptr) {
        // The recording takes pixels when a report or --compare is asked for.
        recording.emplace(*recorder, record, runner, scene, file.text, options, o.report || o.compare);
        // With --against the report can show the other driver's pixels for a step, fetched from
        // the lockstep.
        if (against)
            recording->CompareWithOther(
                [&against](size_t step, const std::string& application, const std::string& surface) {
                    return against->OtherPixels(step, application, surface);
                },
                other.Described());
        runner.AddHooks(&*recording);
    }
    // Hooks are added in the order lockstep, recording, trace, gdb's places.
    if (trace != nullptr) runner.AddHooks(trace);
    std::optional<orvo::ScenePlacesForGdb> places;
    if (debugger != nullptr) {
        places.emplace(*debugger, scene.file, file.text);
        runner.AddHooks(&*places);
    }
    std::optional<orvo::scene::SceneError> stopped;
    // A SceneError stops the run but is kept, so failures, written files and summaries still
    // print.
    try {
        runner.Run(scene);
    } catch (const orvo::scene::SceneError& e) {
        stopped = e;
    }
    // Failed expectations in the order of their lines, then what stopped the scene.
    for (const orvo::scene::FailedExpectation& f : runner.Failures())
        std::fprintf(stderr, "orvo: %s\n", orvo::scene::SceneError(scene.file, f.line, f.what).what());
    if (stopped) std::fprintf(stderr, "orvo: %s\n", stopped->what());
    std::string written;
    for (const std::string& name : runner.Written()) written += (written.empty() ? "" : ", ") + name;
    // A run that writes its report or timeline next does not say it wrote nothing.
    if (written.empty()) {
        if (!o.report && o.timeline.empty()) std::printf("wrote nothing\n");
    } else {
        std::printf("wrote %s to %s/\n", written.c_str(), o.out.string().c_str());
    }
    if (!runner.Updated().empty()) {
        std::string updated;
        for (const std::string& name : runner.Updated()) updated += (updated.empty() ? "" : ", ") + name;
        // --update-images writes beside the scene; a scene in the current folder shows as ".".
        std::filesystem::path beside = options.inputDir.empty() ? "." : options.inputDir;
        std::printf("wrote %s to %s/ from this run (--update-images)\n", updated.c_str(), beside.string().c_str());
    }
    // Each answer the runner collected goes to standard output, one per line.
    for (const std::string& answer : runner.Answers()) std::printf("%s\n", answer.c_str());
    // What the engine still draws is taken while the run in step is there to compare it with.
    if (against) against->Finish();
    if (recorder != nullptr) recorder->Finish();
    int againstStatus = orvo::kHeld;
    if (against) {
        const orvo::lockstep::Lockstep& result = against->Result();
        againstStatus = PrintAgainst(result, other.Described(), result.Compared() == 1 ? "line" : "lines",
                                     against->OtherStopped(), against->Lines());
        if (std::optional<size_t> step = result.FirstStep(); step && *step < record.steps.size())
            record.steps[*step].parted = true;
    }
    // A line stopped by a file is trouble, unless the driver had already
    // failed an expectation before it.
    if (stopped)
        return stopped->answeredOtherwise || !runner.Failures().empty() || againstStatus != orvo::kHeld
                   ? orvo::kDiffered
                   : orvo::StatusOf(stopped->cause);
    // A failed expectation gives kDiffered; otherwise the lockstep's status stands.
    int status = runner.Failures().empty() ? againstStatus : orvo::kDiffered;
    // Five expectations with two failures print "3 held, 2 failed"; a scene with none prints no
    // such line.
    if (size_t expectations = Expectations(scene); expectations > 0)
        std::printf("expectations: %zu held, %zu failed\n", expectations - runner.Failures().size(),
                    runner.Failures().size());
    if (o.compare) {
        // Differences not by design give kDiffered; problems alone give kTrouble, and only when
        // nothing else has failed.
        orvo::scene::Comparison comparison = orvo::scene::Compare(record, scene.file);
        for (const std::string& problem : comparison.problems) std::fprintf(stderr, "orvo: %s\n", problem.c_str());
        std::printf("compared with DirectDraw's software alone: %s, %zu differing by design, %zu otherwise\n",
                    Count(comparison.compared, "step", "steps").c_str(), comparison.byDesign, comparison.differing);
        if (comparison.differing > 0) status = orvo::kDiffered;
        else if (!comparison.problems.empty() && status == orvo::kHeld) status = orvo::kTrouble;
    }
    PrintSummary(dd.DisplayCounters(), dd, 0, 0, runner.Applications());
    // Any board fault turns the status into kDiffered.
    return dd.System().Board().Faults().empty() ? status : orvo::kDiffered;
}

// The scene, read and checked whole before anything else happens: only a
// regular file of a sensible size, read to its end.
constexpr uint64_t kMaxSceneBytes = 16 << 20;

SceneFile ReadScene(const std::string& path, const orvo::scene::SceneLimits& limits) {
    // Read whole up to kMaxSceneBytes, then parsed against limits drawn from the board.
    std::string text = orvo::ReadRegularFile(path, kMaxSceneBytes, "a scene");
    orvo::scene::Scene scene = orvo::scene::Parse(text, path, limits);
    return {std::move(text), std::move(scene)};
}

// The output folder, made if missing and checked for writing before the run.
void PrepareOutput(const std::filesystem::path& out) {
    orvo::scene::SceneFolder folder(out, true);
    // access checks the real user's right to write, and also fails when the folder is missing.
    if (::access(out.c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write into the folder '" + out.string() + "'");
}

// The report into the output folder, the timeline into its file.
void WriteRecord(const orvo::report::RunRecord& record, const Options& o, const orvo::NamedOutput* timeline) {
    // A program's standard output is its own: orvo's words go to standard error.
    std::FILE* say = o.command == "exe" ? stderr : stdout;
    if (o.report) {
        // The report page is streamed into report.html part by part, through the OutputFile the
        // folder hands out.
        orvo::scene::SceneFolder(o.out, true).Write("report.html", [&](orvo::OutputFile& file) {
            orvo::report::WriteReportPage(record, [&](std::string_view part) { file.Write(part.data(), part.size()); });
        });
        std::fprintf(say, "wrote report.html to %s/\n", o.out.string().c_str());
    }
    if (timeline != nullptr) {
        // The timeline text is built whole, then written to the file --timeline named.
        std::string text = orvo::report::TimelineText(record);
        timeline->Write([&](orvo::OutputFile& file) { file.Write(text.data(), text.size()); });
        std::fprintf(say, "wrote the timeline to %s\n", o.timeline.c_str());
    }
}

// The driver as the summary, the report, the trace and the timeline name it.
std::string DriverName(const Options& o) { return orvo::DescribeDriver(o.driver, o.dll); }

// A replay with --report writes one report for each depth it replays.
int Stress(const Options& o, const orvo::stress::DriverByName& makeDriver, orvo::emu::GdbStub* debugger) {
    if (o.driver == "dll") {
        orvo::HostSystem probe;  // a file that is not such a DLL stops here
        makeDriver("dll", probe);
    }
    std::printf("driver: %s\n", DriverName(o).c_str());
    orvo::stress::DriverFactory against;
    const OtherDriver other = OtherOf(o);
    if (!o.against.empty()) {
        // `other` is copied into the factory, so it does not depend on this local.
        against = [other](orvo::HostSystem& system) { return other.Make(system); };
        if (other.name == "dll") {
            orvo::HostSystem probe;  // an other DLL that cannot be loaded stops here too
            against(probe);
        }
        std::printf("against: %s\n", other.Described().c_str());
    }
    // gdb hears of each operation a replay makes.
    std::unique_ptr<orvo::StressPlacesForGdb> places;
    // Wraps `next` for gdb when a debugger is attached; each new wrapper replaces the one before,
    // so only the latest replay's is alive.
    auto forGdb = [&](const orvo::stress::Sequence& sequence, orvo::stress::RunObserver* next) {
        if (debugger == nullptr) return next;
        places = std::make_unique<orvo::StressPlacesForGdb>(*debugger, sequence, next);
        return static_cast<orvo::stress::RunObserver*>(places.get());
    };
    if (!o.report) {
        // No report and no gdb: the replays are not observed at all.
        if (debugger == nullptr) return orvo::stress::Command(o.stress, makeDriver, nullptr, against);
        orvo::stress::ReplayRecording replay;
        replay.observe = [&](const orvo::stress::Sequence& sequence) { return forGdb(sequence, nullptr); };
        // Nothing to write without a report.
        replay.done = [](uint32_t, int64_t) {};
        return orvo::stress::Command(o.stress, makeDriver, &replay, against);
    }
    PrepareOutput(o.out);
    std::unique_ptr<orvo::report::RunRecord> record;
    std::unique_ptr<orvo::StressRecording> recording;
    orvo::stress::ReplayRecording replay;
    // Each replay starts a fresh record and recording, so a report never mixes depths.
    replay.observe = [&](const orvo::stress::Sequence& sequence) {
        record = std::make_unique<orvo::report::RunRecord>();
        recording = std::make_unique<orvo::StressRecording>(sequence, *record);
        return forGdb(sequence, recording.get());
    };
    // A non-negative partsAfter marks where the runs part; a negative one leaves comparedWith
    // naming the run after it, else comparedWith is empty.
    replay.done = [&](uint32_t bpp, int64_t partsAfter) {
        char title[96];
        // The seed prints in hex, such as "stress replay 0x2A at 16 bpp".
        std::snprintf(title, sizeof title, "stress replay 0x%llX at %u bpp",
                      static_cast<unsigned long long>(o.stress.replaySeed), bpp);
        record->title = title;
        record->driver = DriverName(o);
        if (partsAfter >= 0) recording->MarkParted(static_cast<uint64_t>(partsAfter));
        if (against) {
            record->other = "the other driver";
            record->comparedWith = partsAfter < 0 ? "the other driver, " + other.Described() + ", run after it" : "";
        } else {
            record->comparedWith = partsAfter < 0 ? "DirectDraw's software alone, run after it" : "";
        }
        // One depth writes report.html; several write report-16.html, report-32.html and so on.
        std::string name = o.stress.depths.size() == 1 ? "report.html" : "report-" + std::to_string(bpp) + ".html";
        orvo::scene::SceneFolder(o.out, true).Write(name, [&](orvo::OutputFile& file) {
            orvo::report::WriteReportPage(*record, [&](std::string_view part) { file.Write(part.data(), part.size()); });
        });
        std::printf("wrote %s to %s/\n", name.c_str(), o.out.string().c_str());
    };
    return orvo::stress::Command(o.stress, makeDriver, &replay, against);
}

int Run(Options o, orvo::emu::GdbStub* debugger) {
    // The DLL's debug information is read, and the tracefile's place
    // checked, before the run; the tracefile is written after it.
    std::optional<orvo::CoverageRun> coverage;
    if (!o.coverage.empty()) coverage.emplace(o.coverage, o.dll);
    orvo::emu::BlockCoverage* blocks = coverage ? coverage->Blocks() : nullptr;
    // Every driver made here, for the run and the stress replays, shares the debugger and the
    // coverage blocks.
    auto makeDriver = [&o, debugger, blocks](const std::string& name, orvo::HostSystem& system) {
        return orvo::MakeDriver(name, system, o.dll, debugger, blocks);
    };
    if (o.command == "stress") {
        int status = Stress(o, makeDriver, debugger);
        if (coverage) coverage->Write("stress");
        return status;
    }

    // A scene named by its file name alone and not found here may be one of
    // the examples installed beside the program.
    if (o.command == "run" && o.scene.find('/') == std::string::npos && !std::filesystem::exists(o.scene)) {
        const std::filesystem::path examples = "share/orvo/scenes";
        std::filesystem::path example = orvo::InstalledFile(examples / o.scene);
        if (example.empty()) {
            std::error_code ignored;
            std::fprintf(stderr, "orvo: there is no scene '%s' here (%s) nor among the example scenes installed beside "
                                 "the program (%s)\n",
                         o.scene.c_str(), std::filesystem::current_path(ignored).c_str(),
                         orvo::InstalledPlace(examples).c_str());
            return orvo::kTrouble;
        }
        o.scene = example.string();
    }
    // A DLL that cannot be loaded stops the run before anything is written.
    std::string driverName = DriverName(o);

    // The trace sees the board from its first access, the start-up's included.
    orvo::TraceLines registerTrace;
    orvo::sim::MachineConfig machine;
    // The observer goes into the machine's config, so it is there before HostSystem is built.
    if (!o.trace.empty()) machine.observer = &registerTrace;
    orvo::HostSystem system(machine);
    // Everything that can be checked is checked before the run: the scene,
    // the output folder, the trace and timeline files.
    std::optional<SceneFile> scene;
    if (o.command == "run") {
        try {
            // Scene limits come from the board's video memory size.
            scene = ReadScene(o.scene, orvo::scene::SceneLimits{system.Machine().VideoBytes()});
        } catch (const orvo::scene::SceneError& e) {
            std::fprintf(stderr, "orvo: %s\n", e.what());
            return orvo::kTrouble;
        }
    }
    std::unique_ptr<orvo::DriverModule> driver = makeDriver(o.driver, system);
    // The run's own driver runs as the main application, like the other driver made by
    // OtherDriver.
    driver->SetApplication(orvo::scene::kMainApplication);
    if (OtherDriver other = OtherOf(o); !o.against.empty() && other.name == "dll") {
        orvo::HostSystem probe;  // an other DLL that cannot be loaded stops here too
        other.Make(probe);
    }
    // selfcheck writes nothing, and exe uses the folder only for a report or frames.
    if (o.command != "selfcheck" && (o.command != "exe" || o.report || o.outGiven)) PrepareOutput(o.out);
    // The board is observed only by what was asked for.
    orvo::sim::BoardObservers observers;
    orvo::RefuseSharedOutputs(o, scene ? &scene->scene : nullptr);
    std::optional<orvo::NamedOutput> trace, timeline;
    if (!o.trace.empty()) {
        trace.emplace(o.trace);
        // The trace joins the observers only when --trace is given.
        observers.Add(&registerTrace);
    }
    if (!o.timeline.empty()) timeline.emplace(o.timeline);
    // A program's standard output is its own.
    if (o.command != "exe") std::printf("driver: %s\n", driverName.c_str());
    if (!o.against.empty() && o.command != "exe") std::printf("against: %s\n", OtherOf(o).Described().c_str());

    int status;
    if (o.command == "selfcheck") {
        // The board is pointed at the observers only when one was added.
        if (!observers.Empty()) system.Board().Observe(&observers);
        status = orvo::SelfCheck(system, *driver);
    } else {
        orvo::DirectDraw dd(system, *driver);
        orvo::sim::Scanout scanout(system.Machine());
        orvo::report::RunRecord record;
        std::optional<orvo::report::Recorder> recorder;
        // --compare takes the surfaces' pixels as the report does, and writes no report.
        const bool pixels = o.report || o.compare || (o.command == "exe" && !o.against.empty());
        if (pixels || timeline) {
            recorder.emplace(dd, scanout, record, pixels);
            observers.Add(&*recorder);
        }
        if (!observers.Empty()) system.Board().Observe(&observers);
        // Initialised after the observers are attached, so the trace and the recorder see the
        // start-up.
        uint32_t init = dd.Initialize();
        if (init != DD_OK) {
            std::fprintf(stderr, "orvo: the driver did not initialise: %s\n", orvo::ResultName(init).c_str());
            return orvo::kDiffered;
        }
        orvo::report::Recorder* recording = recorder ? &*recorder : nullptr;
        orvo::TraceLines* traced = trace ? &registerTrace : nullptr;
        if (o.command == "exe") {
            status = Exe(o, system, dd, scanout, recording, record, observers, debugger);
        } else {
            status = o.command == "run" ? RunScene(*scene, o, dd, scanout, recording, record, traced, observers, debugger)
                                        : Demo(o, o.out, dd, scanout, recording, record, traced, observers);
        }
        if (recorder) {
            recorder->Finish();
            // The report's title is the scene path, the program, or "demo".
            record.title = o.command == "run" ? o.scene : o.command == "exe" ? o.program : "demo";
            record.driver = driverName;
            WriteRecord(record, o, timeline ? &*timeline : nullptr);
            // The applications give their surfaces back after the recorder
            // has gone; the trace still sees that.
            system.Board().Observe(trace ? &registerTrace : nullptr);
        }
    }
    // A scene run names its coverage after the scene, so two.scene gives "run_two".
    if (coverage) coverage->Write(o.command == "run" ? "run_" + std::filesystem::path(o.scene).stem().string() : o.command);
    if (trace) {
        // The tracefile opens with a line naming the driver, then the register lines.
        std::string header = "# driver: " + driverName + "\n";
        trace->Write([&](orvo::OutputFile& file) {
            file.Write(header.data(), header.size());
            registerTrace.Write(file);
        });
    }
    // Faults told after the run set the status to 1, whatever it was.
    if (orvo::TellRunFaults(system)) status = 1;
    return status;
}

int Main(const std::vector<std::string>& args) {
    Options o;
    try {
        o = orvo::cli::Parse(args);
    } catch (const orvo::cli::UsageError& e) {
        std::fprintf(stderr, "orvo: %s\n'orvo --help' lists the commands and their options\n", e.what());
        return orvo::kTrouble;
    }
    if (o.version) {
        std::printf("%s\n", orvo::cli::Version().c_str());
        return 0;
    }
    if (o.help) {
        std::fputs(orvo::cli::Usage(o.command).c_str(), stdout);
        return 0;
    }
    // Without --gdb no stub exists and Run gets null.
    if (!o.gdbAddress) return Run(o, nullptr);

    // gdb is told how the run ended, however it ends.
    orvo::emu::GdbStub debugger(*o.gdbAddress);
    orvo::DecodeRegistersForGdb(debugger);
    if (!debugger.Address().Loopback())
        std::fprintf(stderr, "orvo: warning: gdb's port on %s takes anyone who reaches it, unauthenticated\n",
                     orvo::gdb::Describe(debugger.Address()).c_str());
    // A program's standard output is its own: orvo's words go to standard error.
    std::FILE* said = o.command == "exe" ? stderr : stdout;
    const std::string where = orvo::gdb::Describe(debugger.Address());
    std::fprintf(said, "waiting for gdb on %s\n", where.c_str());
    if (o.command == "exe") {
        // The program carries its own symbols.
        std::fprintf(said, "%s\n", orvo::GdbCommandForProgram(o.program, where).c_str());
    } else if (o.driver == "dll") {
        std::string dll = o.dll;
        try {
            // A DLL that cannot be found only loses the gdb hint; the run itself then reports it.
            if (dll.empty()) dll = orvo::DllPath();
        } catch (const std::exception&) {
        }
        if (!dll.empty()) std::fprintf(said, "%s\n", orvo::GdbCommandFor(dll, where).c_str());
    }
    // Flushed so the lines above appear before the run starts.
    std::fflush(stdout);
    int status;
    try {
        status = Run(o, &debugger);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvo: %s\n", e.what());
        // The status is chosen from the exception in flight, as main does.
        status = orvo::StatusOf(std::current_exception());
    }
    std::fflush(stdout);
    // The stub hears the status on every way out of Run, a thrown one included.
    debugger.Exited(status);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int status;
    try {
        // Skips argv[0], the program's own name.
        status = Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvo: %s\n", e.what());
        // An exception out of Main is named on standard error and turned into a status.
        return orvo::StatusOf(std::current_exception());
    }
    // What was printed must reach its file too: a full disk is an error.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "orvo: cannot write the standard output\n");
        return orvo::kTrouble;
    }
    return status;
}
