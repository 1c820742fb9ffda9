// Runs a checked scene on the DirectDraw runtime.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/directdraw.h"
#include "sim/scanout.h"
#include "tools/orvo/scene.h"
#include "tools/orvo/scene_folder.h"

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

    // The files written so far, as the scene named them, in order.
    const std::vector<std::string>& Written() const { return written_; }

private:
    void Execute(const Command& c);
    SurfaceId Surface(const std::string& name) const;
    // The folders, opened when first used (the output folder made if missing).
    const SceneFolder& Input();
    const SceneFolder& Output();
    void WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes);

    DirectDraw& dd_;
    sim::Scanout& scanout_;
    RunOptions options_;
    std::optional<SceneFolder> input_, output_;
    std::vector<std::string> written_;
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
