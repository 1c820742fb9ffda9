// orvo: runs DirectDraw scenes on the simulated Orvo board and shows what the
// display shows.
//
//   orvo [demo] [--mode WxHxBPP] [--frames N] [--out DIR]
//   orvo run SCENE [--out DIR]
//   orvo selfcheck
//   orvo stress [--ops N] [--seed S] [--depth B] [--replay SEED] [--verbose]
// Every command also takes --driver native|dll and --trace FILE.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/write_gif.h"
#include "image/write_png.h"
#include "runtime/directdraw.h"
#include "runtime/result_name.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "stress/command.h"
#include "tools/orvo/demo.h"
#include "tools/orvo/driver_choice.h"
#include "tools/orvo/scene_run.h"
#include "tools/orvo/selfcheck.h"

namespace {

struct Options {
    std::string command = "demo";
    std::string scene;
    std::string driver = "native";
    std::string trace;
    std::filesystem::path out = "orvo-out";
    orvo::DisplayMode mode{640, 480, 16, 1};
    uint32_t frames = 120;
};

[[noreturn]] void Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "orvo: %s\n", problem.c_str());
    std::fputs(
        "usage: orvo [demo] [--mode WxHxBPP] [--frames N] [--out DIR]\n"
        "       orvo run SCENE [--out DIR]\n"
        "       orvo selfcheck\n"
        "       orvo stress [--ops N] [--seed S] [--depth B] [--replay SEED] [--verbose]\n"
        "options for every command: --driver native|dll, --trace FILE\n",
        stderr);
    std::exit(2);
}

uint32_t ParseCount(const std::string& text, const char* what, uint32_t max) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v > max || text[0] == '-') Usage(std::string("bad ") + what + " '" + text + "'");
    return static_cast<uint32_t>(v);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    if (i < args.size() && args[i].rfind("--", 0) != 0) o.command = args[i++];
    if (o.command == "run") {
        if (i >= args.size()) Usage("run needs a scene file");
        o.scene = args[i++];
    } else if (o.command != "demo" && o.command != "selfcheck") {
        Usage("unknown command '" + o.command + "'");
    }
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) Usage(a + " needs a value");
            return args[++i];
        };
        if (a == "--driver") {
            o.driver = value();
        } else if (a == "--trace") {
            o.trace = value();
        } else if (a == "--out") {
            o.out = value();
        } else if (a == "--frames") {
            o.frames = ParseCount(value(), "frame count", 100000);
        } else if (a == "--mode") {
            std::string m = value();
            unsigned w = 0, h = 0, bpp = 0;
            char tail = 0;
            if (std::sscanf(m.c_str(), "%ux%ux%u%c", &w, &h, &bpp, &tail) != 3) Usage("bad mode '" + m + "'");
            o.mode.width = w;
            o.mode.height = h;
            o.mode.bpp = bpp;
        } else {
            Usage("unknown option '" + a + "'");
        }
    }
    return o;
}

void WriteTrace(const orvo::sim::Board& board, const std::string& path) {
    std::ofstream out(path);
    for (const orvo::sim::RegisterAccess& access : board.Trace()) out << orvo::sim::Describe(access) << '\n';
    if (!out) throw std::runtime_error("cannot write the trace to '" + path + "'");
}

void PrintSummary(orvo::DirectDraw& dd, double seconds, uint32_t frames) {
    orvo::RuntimeCounters c = dd.Counters();
    std::printf("requests: %llu by the driver, %llu in software, %llu refused\n",
                static_cast<unsigned long long>(c.driverHandled), static_cast<unsigned long long>(c.fallback),
                static_cast<unsigned long long>(c.refused));
    std::printf("board: %llu engine operations, %llu register reads, %llu writes, %llu frames scanned out, "
                "%zu protocol faults\n",
                static_cast<unsigned long long>(c.engineOperations),
                static_cast<unsigned long long>(c.registerReads),
                static_cast<unsigned long long>(c.registerWrites),
                static_cast<unsigned long long>(c.framesScanned), dd.System().Board().Faults().size());
    if (frames > 0)
        std::printf("%u frames in %.2f s of host time\n", frames, seconds);
}

int Demo(const Options& o, orvo::DirectDraw& dd, orvo::sim::Scanout& scanout) {
    std::filesystem::create_directories(o.out);
    orvo::GifWriter preview((o.out / "preview.gif").string(), o.mode.width / 2, o.mode.height / 2, 4);
    bool terminal = isatty(fileno(stderr)) != 0;
    orvo::demo::DemoOptions options{o.mode, o.frames};
    auto start = std::chrono::steady_clock::now();
    uint32_t result = orvo::demo::Run(dd, options, [&](uint32_t frame) {
        orvo::Image shown = scanout.Snapshot();
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04u.png", frame);
        if (!orvo::WritePng((o.out / name).string(), shown))
            throw std::runtime_error("cannot write " + (o.out / name).string());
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
    std::printf("wrote %u frames and preview.gif to %s/\n", o.frames, o.out.string().c_str());
    PrintSummary(dd, seconds, o.frames);
    return dd.System().Board().Faults().empty() ? 0 : 1;
}

int RunScene(const Options& o, orvo::DirectDraw& dd, orvo::sim::Scanout& scanout) {
    std::ifstream in(o.scene);
    if (!in) {
        std::fprintf(stderr, "orvo: %s: cannot open the scene\n", o.scene.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        orvo::scene::Scene scene = orvo::scene::Parse(text, o.scene);
        std::filesystem::create_directories(o.out);
        orvo::scene::RunOptions options{std::filesystem::path(o.scene).parent_path(), o.out};
        orvo::scene::SceneRunner(dd, scanout, options).Run(scene);
    } catch (const orvo::scene::SceneError& e) {
        std::fprintf(stderr, "orvo: %s\n", e.what());
        return 1;
    }
    PrintSummary(dd, 0, 0);
    return dd.System().Board().Faults().empty() ? 0 : 1;
}

int Main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "stress") == 0)
        return orvo::stress::Command(std::vector<std::string>(argv + 2, argv + argc), orvo::MakeDriver);
    Options o = ParseOptions(argc, argv);
    orvo::HostSystem system;
    if (!o.trace.empty()) system.Board().EnableTrace(true);
    std::unique_ptr<orvo::DriverModule> driver = orvo::MakeDriver(o.driver, system);
    if (driver == nullptr) Usage("unknown driver '" + o.driver + "' (native or dll)");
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
        status = o.command == "run" ? RunScene(o, dd, scanout) : Demo(o, dd, scanout);
    }
    if (!o.trace.empty()) WriteTrace(system.Board(), o.trace);
    for (const orvo::sim::BoardFault& fault : system.Board().Faults())
        std::fprintf(stderr, "orvo: protocol fault: %s\n", orvo::sim::Describe(fault).c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvo: %s\n", e.what());
        return 1;
    }
}
