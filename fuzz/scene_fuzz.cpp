// Scene files from arbitrary text. Parse either accepts the scene or throws
// SceneError naming this file and a line of it; a scene it accepts, when its
// modes and surfaces are small, then runs on a fresh simulated PC with the
// native driver, where the only acceptable failure is a SceneError for a
// refused request. Global memory and DirectDraw's records are guarded, so a
// shadow, table, record or system-memory surface overrun faults at once.
// Afterwards the board must have seen no protocol fault, the heaps no bad
// release, and once DirectDraw has gone every block the driver took must be
// back. Files the scene saves go to a temporary folder that
// lives as long as the process.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "image/write_png.h"
#include "runtime/directdraw.h"
#include "runtime/native_driver.h"
#include "sim/scanout.h"
#include "standins/host_system.h"
#include "tools/orvo/scene.h"
#include "tools/orvo/scene_run.h"

namespace {

namespace fs = std::filesystem;
using orvo::scene::Command;
using orvo::scene::Op;
using orvo::scene::Scene;
using orvo::scene::SceneError;

const std::string kFile = "fuzz.scene";

// Small enough that a run takes a millisecond or so.
constexpr uint32_t kMaxModeSide = 160;
constexpr uint32_t kMaxBackBuffers = 2;
constexpr uint32_t kMaxSurfaceSide = 128;
constexpr uint32_t kVideoBytes = 1u << 20;

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "scene_fuzz: %s\n", what.c_str());
    std::abort();
}

// The runner's input folder (with one small picture for `load`) and output
// folder, removed when the process exits normally.
class Workspace {
public:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "orvo-scene-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Broken("cannot make a temporary folder");
        root_ = pattern;
        fs::create_directories(Input());
        fs::create_directories(Output());
        orvo::Image picture(5, 3);
        for (uint32_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = {static_cast<uint8_t>(40 * i), static_cast<uint8_t>(255 - 20 * i), 99};
        if (!orvo::WritePng((Input() / "tiny.png").string(), picture)) Broken("cannot write tiny.png");
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Input() const { return root_ / "in"; }
    fs::path Output() const { return root_ / "out"; }
    void ClearOutput() const {
        for (const fs::directory_entry& e : fs::directory_iterator(Output())) fs::remove_all(e.path());
    }

private:
    fs::path root_;
};

Workspace* workspace = nullptr;

void CheckParsed(const Scene& scene, int lines) {
    int last = 0;
    for (const Command& c : scene.commands) {
        if (c.line <= last || c.line > lines) Broken("command at line " + std::to_string(c.line));
        last = c.line;
    }
    // Only switching between applications may come before the mode.
    auto first = std::find_if(scene.commands.begin(), scene.commands.end(), [](const Command& c) { return c.op != Op::App; });
    if (first != scene.commands.end() && first->op != Op::Mode)
        Broken("a scene was accepted that does not start with 'mode'");
}

bool Small(const Scene& scene) {
    return std::all_of(scene.commands.begin(), scene.commands.end(), [](const Command& c) {
        if (c.op == Op::Mode)
            return c.width <= kMaxModeSide && c.height <= kMaxModeSide && c.backBuffers <= kMaxBackBuffers;
        if (c.op == Op::Surface) return c.width <= kMaxSurfaceSide && c.height <= kMaxSurfaceSide;
        return true;
    });
}

void ExpectClean(orvo::HostSystem& system) {
    for (const orvo::sim::BoardFault& f : system.Board().Faults()) Broken(orvo::sim::Describe(f));
    for (orvo::FirstFitHeap* heap :
         {&system.Kernel32().SystemHeap(), &system.VideoHeap(), &system.RecordHeap()}) {
        for (const std::string& e : heap->Errors()) Broken(e);
    }
}

void RunScene(const Scene& scene) {
    orvo::sim::MachineConfig config;
    config.videoBytes = kVideoBytes;
    orvo::HostSystem system(config);
    system.GuardPages();
    orvo::NativeDriver driver(system);
    uint32_t globalBlocks = 0;
    {
        orvo::DirectDraw dd(system, driver);
        if (dd.Initialize() != DD_OK) Broken("the driver did not initialise");
        globalBlocks = system.Kernel32().SystemHeap().LiveBlocks();
        orvo::sim::Scanout scanout(system.Machine());
        try {
            orvo::scene::SceneRunner(dd, scanout, {workspace->Input(), workspace->Output()}).Run(scene);
        } catch (const SceneError& e) {
            if (e.file != kFile) Broken(std::string("run error names another file: ") + e.what());
        }
        ExpectClean(system);
    }
    ExpectClean(system);
    if (system.Kernel32().SystemHeap().LiveBlocks() != globalBlocks)
        Broken("global memory blocks left behind after every surface was destroyed");
    workspace->ClearOutput();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Workspace folders;
    workspace = &folders;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    Scene scene;
    try {
        scene = orvo::scene::Parse(text, kFile);
    } catch (const SceneError& e) {
        if (e.file != kFile || e.line < 1 || e.line > lines)
            Broken("error at " + e.file + ":" + std::to_string(e.line) + " of " + std::to_string(lines) +
                   " lines: " + e.what());
        return 0;
    }
    CheckParsed(scene, lines);
    if (!Small(scene)) return -1;  // keeps large scenes out of the corpus
    RunScene(scene);
    return 0;
}
