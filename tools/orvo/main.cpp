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
#include "tools/orvo/demo.h"
#include "tools/orvo/driver_choice.h"
#include "tools/orvo/installed_files.h"
#include "tools/orvo/output_plan.h"
#include "tools/orvo/run_faults.h"
#include "tools/orvo/scene_folder.h"
#include "tools/orvo/scene_recording.h"
#include "tools/orvo/scene_run.h"
#include "tools/orvo/selfcheck.h"
#include "tools/orvo/stress_recording.h"
#include "tools/orvo/trace_lines.h"

namespace {

using orvo::cli::Options;

// "1 surface", "2 surfaces".
std::string Count(unsigned long long n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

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

// Recorded, the demo is one step a frame, the first with the set-up.
int Demo(const Options& o, const std::filesystem::path& out, orvo::DirectDraw& dd, orvo::sim::Scanout& scanout,
         orvo::report::Recorder* recorder, orvo::TraceLines* trace) {
    orvo::GifWriter preview((out / "preview.gif").string(), o.mode.width / 2, o.mode.height / 2, 4);
    bool terminal = isatty(fileno(stderr)) != 0;
    orvo::demo::DemoOptions options{o.mode, o.frames};
    auto frameStep = [](uint32_t frame) {
        return "frame " + std::to_string(frame + 1) + (frame == 0 ? " (with the mode and the surfaces)" : "");
    };
    if (recorder != nullptr) recorder->BeginStep(0, frameStep(0));
    if (trace != nullptr) trace->Request("frame", 1);
    auto start = std::chrono::steady_clock::now();
    uint32_t result = orvo::demo::Run(dd, options, [&](uint32_t frame) {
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
        std::snprintf(name, sizeof name, "frame-%04u.png", frame);
        orvo::WriteWholeFile((out / name).string(), orvo::EncodePng(shown));
        orvo::Image half(shown.width / 2, shown.height / 2);
        for (uint32_t y = 0; y < half.height; ++y)
            for (uint32_t x = 0; x < half.width; ++x) half.At(x, y) = shown.At(2 * x, 2 * y);
        preview.AddFrame(half);
        if (terminal) std::fprintf(stderr, "\rframe %u/%u", frame + 1, o.frames);
    });
    if (terminal) std::fputc('\n', stderr);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != DD_OK) {
        if (recorder != nullptr) recorder->EndStep(orvo::ResultName(result));
        std::fprintf(stderr, "orvo: the demo stopped: %s\n", orvo::ResultName(result).c_str());
        return 1;
    }
    preview.Finish();
    std::printf("wrote %u frames and preview.gif to %s/\n", o.frames, out.string().c_str());
    PrintSummary(dd.Counters(), dd, seconds, o.frames);
    return dd.System().Board().Faults().empty() ? 0 : 1;
}

// A scene as read: its text and what was made of it.
struct SceneFile {
    std::string text;
    orvo::scene::Scene scene;
};

// The expectations a scene states: expect= and via= on requests, and
// `expect` lines.
size_t Expectations(const orvo::scene::Scene& scene) {
    size_t count = 0;
    for (const orvo::scene::Command& c : scene.commands)
        count += (c.hasExpect ? 1 : 0) + (c.via != orvo::scene::Via::Any ? 1 : 0) +
                 (c.op == orvo::scene::Op::ExpectPixel || c.op == orvo::scene::Op::ExpectImage ? 1 : 0);
    return count;
}

int RunScene(const SceneFile& file, const Options& o, orvo::DirectDraw& dd, orvo::sim::Scanout& scanout,
             orvo::report::Recorder* recorder, orvo::report::RunRecord& record, orvo::TraceLines* trace) {
    const orvo::scene::Scene& scene = file.scene;
    orvo::scene::RunOptions options{std::filesystem::path(o.scene).parent_path(), o.out};
    orvo::scene::SceneRunner runner(dd, scanout, options);
    std::optional<orvo::scene::SceneRecording> recording;
    if (recorder != nullptr) {
        recording.emplace(*recorder, record, runner, scene, file.text, options, o.report || o.compare);
        runner.AddHooks(&*recording);
    }
    if (trace != nullptr) runner.AddHooks(trace);
    std::string stopped;
    try {
        runner.Run(scene);
    } catch (const orvo::scene::SceneError& e) {
        stopped = e.what();
    }
    // Failed expectations in the order of their lines, then what stopped the scene.
    for (const orvo::scene::FailedExpectation& f : runner.Failures())
        std::fprintf(stderr, "orvo: %s\n", orvo::scene::SceneError(scene.file, f.line, f.what).what());
    if (!stopped.empty()) std::fprintf(stderr, "orvo: %s\n", stopped.c_str());
    std::string written;
    for (const std::string& name : runner.Written()) written += (written.empty() ? "" : ", ") + name;
    if (written.empty()) {
        std::printf("wrote nothing\n");
    } else {
        std::printf("wrote %s to %s/\n", written.c_str(), o.out.string().c_str());
    }
    for (const std::string& answer : runner.Answers()) std::printf("%s\n", answer.c_str());
    // What the engine still draws is taken while the software run is there to compare it with.
    if (recorder != nullptr) recorder->Finish();
    if (!stopped.empty()) return 1;
    int status = runner.Failures().empty() ? 0 : 1;
    if (size_t expectations = Expectations(scene); expectations > 0)
        std::printf("expectations: %zu held, %zu failed\n", expectations - runner.Failures().size(),
                    runner.Failures().size());
    if (o.compare) {
        orvo::scene::Comparison comparison = orvo::scene::Compare(record, scene.file);
        for (const std::string& problem : comparison.problems) std::fprintf(stderr, "orvo: %s\n", problem.c_str());
        std::printf("compared with DirectDraw's software alone: %zu steps, %zu differing by design, %zu otherwise\n",
                    comparison.compared, comparison.byDesign, comparison.differing);
        if (!comparison.problems.empty()) status = 1;
    }
    PrintSummary(dd.DisplayCounters(), dd, 0, 0, runner.Applications());
    return dd.System().Board().Faults().empty() ? status : 1;
}

// The scene, read and checked whole before anything else happens: only a
// regular file of a sensible size, read to its end.
constexpr uint64_t kMaxSceneBytes = 16 << 20;

SceneFile ReadScene(const std::string& path, const orvo::scene::SceneLimits& limits) {
    std::string text = orvo::ReadRegularFile(path, kMaxSceneBytes, "a scene");
    orvo::scene::Scene scene = orvo::scene::Parse(text, path, limits);
    return {std::move(text), std::move(scene)};
}

// The output folder, made if missing and checked for writing before the run.
void PrepareOutput(const std::filesystem::path& out) {
    orvo::scene::SceneFolder folder(out, true);
    if (::access(out.c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write into the folder '" + out.string() + "'");
}

// The report into the output folder, the timeline into its file.
void WriteRecord(const orvo::report::RunRecord& record, const Options& o, const orvo::NamedOutput* timeline) {
    if (o.report) {
        orvo::scene::SceneFolder(o.out, true).Write("report.html", [&](orvo::OutputFile& file) {
            orvo::report::WriteReportPage(record, [&](std::string_view part) { file.Write(part.data(), part.size()); });
        });
        std::printf("wrote report.html to %s/\n", o.out.string().c_str());
    }
    if (timeline != nullptr) {
        std::string text = orvo::report::TimelineText(record);
        timeline->Write([&](orvo::OutputFile& file) { file.Write(text.data(), text.size()); });
        std::printf("wrote the timeline to %s\n", o.timeline.c_str());
    }
}

// The driver as the summary, the report and the trace name it: native, dll
// (the shipped one), or a DLL of one's own by its file and SHA-256.
std::string DriverName(const Options& o) { return o.dll.empty() ? o.driver : orvo::DescribeDll(o.dll); }

// A replay with --report writes one report for each depth it replays.
int Stress(const Options& o, const orvo::stress::DriverByName& makeDriver) {
    if (!o.dll.empty()) {
        orvo::HostSystem probe;  // a file that is not such a DLL stops here
        makeDriver("dll", probe);
        std::printf("driver: %s\n", orvo::DescribeDll(o.dll).c_str());
    }
    if (!o.report) return orvo::stress::Command(o.stress, makeDriver);
    PrepareOutput(o.out);
    std::unique_ptr<orvo::report::RunRecord> record;
    std::unique_ptr<orvo::StressRecording> recording;
    orvo::stress::ReplayRecording replay;
    replay.observe = [&](const orvo::stress::Sequence& sequence) {
        record = std::make_unique<orvo::report::RunRecord>();
        recording = std::make_unique<orvo::StressRecording>(sequence, *record);
        return recording.get();
    };
    replay.done = [&](uint32_t bpp, int64_t partsAfter) {
        char title[96];
        std::snprintf(title, sizeof title, "stress replay 0x%llX at %u bpp",
                      static_cast<unsigned long long>(o.stress.replaySeed), bpp);
        record->title = title;
        record->driver = DriverName(o);
        if (partsAfter >= 0) recording->MarkParted(static_cast<uint64_t>(partsAfter));
        record->comparedWith = partsAfter < 0 ? "DirectDraw's software alone, run after it" : "";
        std::string name = o.stress.depths.size() == 1 ? "report.html" : "report-" + std::to_string(bpp) + ".html";
        orvo::scene::SceneFolder(o.out, true).Write(name, [&](orvo::OutputFile& file) {
            orvo::report::WriteReportPage(*record, [&](std::string_view part) { file.Write(part.data(), part.size()); });
        });
        std::printf("wrote %s to %s/\n", name.c_str(), o.out.string().c_str());
    };
    return orvo::stress::Command(o.stress, makeDriver, &replay);
}

int Run(Options o, orvo::emu::GdbStub* debugger) {
    auto makeDriver = [&o, debugger](const std::string& name, orvo::HostSystem& system) {
        return orvo::MakeDriver(name, system, o.dll, debugger);
    };
    if (o.command == "stress") return Stress(o, makeDriver);

    // A scene named by its file name alone and not found here may be one of
    // the examples installed beside the program.
    if (o.command == "run" && o.scene.find('/') == std::string::npos && !std::filesystem::exists(o.scene)) {
        std::filesystem::path example = orvo::InstalledFile(std::filesystem::path("share/orvo/scenes") / o.scene);
        if (!example.empty()) o.scene = example.string();
    }
    // A DLL that cannot be loaded stops the run before anything is written.
    std::string driverName = DriverName(o);

    // The trace sees the board from its first access, the start-up's included.
    orvo::TraceLines registerTrace;
    orvo::sim::MachineConfig machine;
    if (!o.trace.empty()) machine.observer = &registerTrace;
    orvo::HostSystem system(machine);
    // Everything that can be checked is checked before the run: the scene,
    // the output folder, the trace and timeline files.
    std::optional<SceneFile> scene;
    if (o.command == "run") {
        try {
            scene = ReadScene(o.scene, orvo::scene::SceneLimits{system.Machine().VideoBytes()});
        } catch (const orvo::scene::SceneError& e) {
            std::fprintf(stderr, "orvo: %s\n", e.what());
            return 1;
        }
    }
    std::unique_ptr<orvo::DriverModule> driver = makeDriver(o.driver, system);
    if (!o.dll.empty()) std::printf("driver: %s\n", driverName.c_str());
    else if (o.command == "selfcheck" && o.driver == "dll") std::printf("driver: %s\n", orvo::DllPath().c_str());
    if (o.command != "selfcheck") PrepareOutput(o.out);
    // The board is observed only by what was asked for.
    orvo::sim::BoardObservers observers;
    orvo::RefuseSharedOutputs(o, scene ? &scene->scene : nullptr);
    std::optional<orvo::NamedOutput> trace, timeline;
    if (!o.trace.empty()) {
        trace.emplace(o.trace);
        observers.Add(&registerTrace);
    }
    if (!o.timeline.empty()) timeline.emplace(o.timeline);

    int status;
    if (o.command == "selfcheck") {
        if (!observers.Empty()) system.Board().Observe(&observers);
        status = orvo::SelfCheck(system, *driver);
    } else {
        orvo::DirectDraw dd(system, *driver);
        orvo::sim::Scanout scanout(system.Machine());
        orvo::report::RunRecord record;
        std::optional<orvo::report::Recorder> recorder;
        // --compare takes the surfaces' pixels as the report does, and writes no report.
        if (o.report || o.compare || timeline) {
            recorder.emplace(dd, scanout, record, o.report || o.compare);
            observers.Add(&*recorder);
        }
        if (!observers.Empty()) system.Board().Observe(&observers);
        uint32_t init = dd.Initialize();
        if (init != DD_OK) {
            std::fprintf(stderr, "orvo: the driver did not initialise: %s\n", orvo::ResultName(init).c_str());
            return 1;
        }
        orvo::report::Recorder* recording = recorder ? &*recorder : nullptr;
        orvo::TraceLines* traced = trace ? &registerTrace : nullptr;
        status = o.command == "run" ? RunScene(*scene, o, dd, scanout, recording, record, traced)
                                    : Demo(o, o.out, dd, scanout, recording, traced);
        if (recorder) {
            recorder->Finish();
            record.title = o.command == "run" ? o.scene : "demo";
            record.driver = driverName;
            WriteRecord(record, o, timeline ? &*timeline : nullptr);
            // The applications give their surfaces back after the recorder
            // has gone; the trace still sees that.
            system.Board().Observe(trace ? &registerTrace : nullptr);
        }
    }
    if (trace) {
        std::string header = o.dll.empty() ? "" : "# driver: " + driverName + "\n";
        trace->Write([&](orvo::OutputFile& file) {
            file.Write(header.data(), header.size());
            registerTrace.Write(file);
        });
    }
    if (orvo::TellRunFaults(system)) status = 1;
    return status;
}

int Main(const std::vector<std::string>& args) {
    Options o;
    try {
        o = orvo::cli::Parse(args);
    } catch (const orvo::cli::UsageError& e) {
        std::fprintf(stderr, "orvo: %s\n'orvo --help' lists the commands and their options\n", e.what());
        return 2;
    }
    if (o.version) {
        std::printf("%s\n", orvo::cli::Version().c_str());
        return 0;
    }
    if (o.help) {
        std::fputs(orvo::cli::Usage(o.command).c_str(), stdout);
        return 0;
    }
    if (!o.gdbAddress) return Run(o, nullptr);

    // gdb is told how the run ended, however it ends.
    orvo::emu::GdbStub debugger(*o.gdbAddress);
    if (!debugger.Address().Loopback())
        std::fprintf(stderr, "orvo: warning: gdb's port on %s takes anyone who reaches it, unauthenticated\n",
                     orvo::gdb::Describe(debugger.Address()).c_str());
    std::printf("waiting for gdb on %s\n", orvo::gdb::Describe(debugger.Address()).c_str());
    std::fflush(stdout);
    int status;
    try {
        status = Run(o, &debugger);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvo: %s\n", e.what());
        status = 1;
    }
    std::fflush(stdout);
    debugger.Exited(status);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int status;
    try {
        status = Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvo: %s\n", e.what());
        return 1;
    }
    // What was printed must reach its file too: a full disk is an error.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "orvo: cannot write the standard output\n");
        return 1;
    }
    return status;
}
