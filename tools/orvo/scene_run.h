// Runs a checked scene on the DirectDraw runtime.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "runtime/directdraw.h"
#include "sim/scanout.h"
#include "tools/orvo/scene.h"

namespace orvo::scene {

struct RunOptions {
    std::filesystem::path inputDir;   // where `load` finds its files
    std::filesystem::path outputDir;  // where `save` and `show` write theirs
};

class SceneRunner {
public:
    SceneRunner(DirectDraw& directDraw, sim::Scanout& scanout, RunOptions options);

    // Runs every command in order; a failing command throws SceneError naming
    // its line, after nothing of it has been applied.
    void Run(const Scene& scene);

private:
    void Execute(const Command& c);
    SurfaceId Surface(const std::string& name) const;
    std::filesystem::path Inside(const std::filesystem::path& base, const std::string& path) const;

    DirectDraw& dd_;
    sim::Scanout& scanout_;
    RunOptions options_;
    std::map<std::string, SurfaceId> surfaces_;
    const Scene* scene_ = nullptr;
    int line_ = 0;
};

// Deterministic pseudo-random bytes for `pattern`.
std::vector<uint8_t> PatternBytes(uint64_t seed, size_t bytes);

// An RGB image as raw pixels of a display mode's format, drawn over the
// background pixels (zeros where the background is short) and cut to the
// surface's size.
std::vector<uint8_t> PackImage(const Image& image, uint32_t width, uint32_t height, uint32_t bpp,
                               const std::vector<uint8_t>& background);

}  // namespace orvo::scene
