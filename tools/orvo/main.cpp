// orvo: runs DirectDraw scenes on the simulated Orvo board and shows what the
// display shows. `orvo --help` prints the commands and their options
// (tools/orvo/cli_options.cpp).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/output_file.h"
#include "image/write_gif.h"
#include "image/write_png.h"
#include "runtime/directdraw.h"
#include "runtime/result_name.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "stress/command.h"
#include "tools/orvo/cli_options.h"
#include "tools/orvo/demo.h"
#include "tools/orvo/driver_choice.h"
#include "tools/orvo/scene_folder.h"
#include "tools/orvo/scene_run.h"
#include "tools/orvo/selfcheck.h"

namespace {

using orvo::cli::Options;

void PrintSummary(const orvo::RuntimeCounters& c, orvo::DirectDraw& dd, double seconds, uint32_t frames,
                  size_t applications = 1) {
    std::printf("requests: %llu by the driver, %llu in software, %llu refused\n",
                static_cast<unsigned long long>(c.driverHandled), static_cast<unsigned long long>(c.fallback),
                static_cast<unsigned long long>(c.refused));
    const orvo::LifecycleCounters& l = c.lifecycle;
    if (l.modeChanges > 1 || applications > 1)
        std::printf("display: %zu applications, %llu modes set, %llu surfaces lost, %llu restored\n", applications,
                    static_cast<unsigned long long>(l.modeChanges), static_cast<unsigned long long>(l.surfacesLost),
                    static_cast<unsigned long long>(l.restores));
    std::printf("board: %llu engine operations, %llu register reads, %llu writes, %llu frames scanned out, "
                "%zu protocol faults\n",
                static_cast<unsigned long long>(c.engineOperations),
                static_cast<unsigned long long>(c.registerReads),
                static_cast<unsigned long long>(c.registerWrites),
                static_cast<unsigned long long>(c.framesScanned), dd.System().Board().Faults().size());
    if (frames > 0)
        std::printf("%u frames in %.2f s of host time\n", frames, seconds);
}

int Demo(const Options& o, const std::filesystem::path& out, orvo::DirectDraw& dd, orvo::sim::Scanout& scanout) {
    orvo::GifWriter preview((out / "preview.gif").string(), o.mode.width / 2, o.mode.height / 2, 4);
    bool terminal = isatty(fileno(stderr)) != 0;
    orvo::demo::DemoOptions options{o.mode, o.frames};
    auto start = std::chrono::steady_clock::now();
    uint32_t result = orvo::demo::Run(dd, options, [&](uint32_t frame) {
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
        std::fprintf(stderr, "orvo: the demo stopped: %s\n", orvo::ResultName(result).c_str());
        return 1;
    }
    preview.Finish();
    std::printf("wrote %u frames and preview.gif to %s/\n", o.frames, out.string().c_str());
    PrintSummary(dd.Counters(), dd, seconds, o.frames);
    return dd.System().Board().Faults().empty() ? 0 : 1;
}

int RunScene(const orvo::scene::Scene& scene, const Options& o, orvo::DirectDraw& dd,
             orvo::sim::Scanout& scanout) {
    orvo::scene::RunOptions options{std::filesystem::path(o.scene).parent_path(), o.out};
    orvo::scene::SceneRunner runner(dd, scanout, options);
    int status = 0;
    try {
        runner.Run(scene);
    } catch (const orvo::scene::SceneError& e) {
        std::fprintf(stderr, "orvo: %s\n", e.what());
        status = 1;
    }
    std::string written;
    for (const std::string& name : runner.Written()) written += (written.empty() ? "" : ", ") + name;
    if (written.empty()) {
        std::printf("wrote nothing\n");
    } else {
        std::printf("wrote %s to %s/\n", written.c_str(), o.out.string().c_str());
    }
    if (status != 0) return status;
    PrintSummary(runner.Counters(), dd, 0, 0, runner.Applications());
    return dd.System().Board().Faults().empty() ? 0 : 1;
}

// The scene, read and checked whole before anything else happens.
orvo::scene::Scene ReadScene(const std::string& path, const orvo::scene::SceneLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the scene");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(path + ": cannot read the scene");
    return orvo::scene::Parse(text, path, limits);
}

// The output folder, made if missing and checked for writing before the run.
void PrepareOutput(const std::filesystem::path& out) {
    orvo::scene::SceneFolder folder(out, true);
    if (::access(out.c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write into the folder '" + out.string() + "'");
}

void WriteTrace(const orvo::sim::Board& board, orvo::OutputFile& file) {
    std::string lines;
    for (const orvo::sim::RegisterAccess& access : board.Trace()) {
        lines += orvo::sim::Describe(access);
        lines += '\n';
        if (lines.size() >= (1u << 16)) {
            file.Write(lines.data(), lines.size());
            lines.clear();
        }
    }
    file.Write(lines.data(), lines.size());
    file.Close();
}

int Main(const std::vector<std::string>& args) {
    Options o;
    try {
        o = orvo::cli::Parse(args);
    } catch (const orvo::cli::UsageError& e) {
        std::fprintf(stderr, "orvo: %s\n'orvo --help' lists the commands and their options\n", e.what());
        return 2;
    }
    if (o.help) {
        std::fputs(orvo::cli::Usage(o.command).c_str(), stdout);
        return 0;
    }
    if (o.command == "stress") return orvo::stress::Command(o.stress, orvo::MakeDriver);

    orvo::HostSystem system;
    // Everything that can be checked is checked before the run: the scene,
    // the output folder and the trace file.
    std::optional<orvo::scene::Scene> scene;
    if (o.command == "run") {
        try {
            scene = ReadScene(o.scene, orvo::scene::SceneLimits{system.Machine().VideoBytes()});
        } catch (const orvo::scene::SceneError& e) {
            std::fprintf(stderr, "orvo: %s\n", e.what());
            return 1;
        }
    }
    if (o.command != "selfcheck") PrepareOutput(o.out);
    std::unique_ptr<orvo::OutputFile> trace;
    if (!o.trace.empty()) {
        trace = std::make_unique<orvo::OutputFile>(o.trace);
        system.Board().EnableTrace(true);
    }

    std::unique_ptr<orvo::DriverModule> driver = orvo::MakeDriver(o.driver, system);
    int status;
    if (o.command == "selfcheck") {
        status = orvo::SelfCheck(system, *driver);
    } else {
        orvo::DirectDraw dd(system, *driver);
        uint32_t init = dd.Initialize();
        if (init != DD_OK) {
            std::fprintf(stderr, "orvo: the driver did not initialise: %s\n", orvo::ResultName(init).c_str());
            return 1;
        }
        orvo::sim::Scanout scanout(system.Machine());
        status = o.command == "run" ? RunScene(*scene, o, dd, scanout) : Demo(o, o.out, dd, scanout);
    }
    if (trace) WriteTrace(system.Board(), *trace);
    for (const orvo::sim::BoardFault& fault : system.Board().Faults())
        std::fprintf(stderr, "orvo: protocol fault: %s\n", orvo::sim::Describe(fault).c_str());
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
