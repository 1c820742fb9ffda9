// Runs a checked scene on the DirectDraw runtime.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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
    // A run in step with another that owns the scene's outputs and
    // expectations: it reads what every line reads, waiting as that run
    // waits, but writes no file and notes no failed expectation.
    bool follows = false;
    // `expect image` writes the surface's picture into the image it names,
    // beside the scene, where that is missing or differs, and holds.
    bool updateImages = false;
};

// Told around each command a runner carries out, for whoever records the run.
class CommandHooks {
public:
    virtual ~CommandHooks() = default;
    virtual void Before(const Command& c) = 0;
    // error: why the command failed, empty when it did not.
    virtual void After(const Command& c, const std::string& error) = 0;
};

// An expectation of the scene that did not hold.
struct FailedExpectation {
    int line = 0;
    std::string what;  // what was expected and what was found
};

// directDraw is the application `main`; the runner starts the others a scene
// names, each with its own process of main's driver, and ends them with it.
class SceneRunner {
public:
    SceneRunner(DirectDraw& directDraw, sim::Scanout& scanout, RunOptions options);
    ~SceneRunner();
    SceneRunner(const SceneRunner&) = delete;
    SceneRunner& operator=(const SceneRunner&) = delete;

    // Each is told around every command, in the order added.
    void AddHooks(CommandHooks* hooks) { hooks_.push_back(hooks); }

    // Runs every command in order; a failing command throws SceneError naming
    // its line, after nothing of it has been applied. A failed expectation
    // is noted (Failures) and the scene goes on.
    void Run(const Scene& scene);
    // One command of the scene, as Run carries it out (without the hooks).
    void RunCommand(const Scene& scene, const Command& c);

    // The files written so far, as the scene named them, in order.
    const std::vector<std::string>& Written() const { return written_; }
    // The images beside the scene `expect image` wrote (updateImages), in order.
    const std::vector<std::string>& Updated() const { return updated_; }
    size_t Applications() const { return applications_.size(); }
    // The application the commands act in now, and its name.
    DirectDraw& Acting() const { return *acting_->dd; }
    const std::string& ActingName() const { return acting_->name; }
    // What queries were told, as "scene:line: vsync test: ...", in order.
    const std::vector<std::string>& Answers() const { return answers_; }
    // The expectations that did not hold so far, in order.
    const std::vector<FailedExpectation>& Failures() const { return failures_; }
    // The refusal the last command's request gave as its line expected
    // (expect=DDERR_...), or "" where it gave none or another answer.
    const std::string& ExpectedRefusal() const { return expectedRefusal_; }
    // The acting application's surface a name stands for now, or 0.
    SurfaceId SurfaceNamed(const std::string& name) const;
    // What the last command's request answered (DD_OK where it made none).
    uint32_t LastAnswer() const { return lastAnswer_; }
    // Every surface alive by its name: the display's primary surface and
    // back buffers (application ""), then each application's in turn.
    using SurfaceVisitor = std::function<void(const std::string& application, const std::string& name,
                                              DirectDraw& owner, SurfaceId id)>;
    void ForEachSurface(const SurfaceVisitor& visit) const;

private:
    // An application of the scene: its DirectDraw and the surfaces it named.
    struct Application {
        std::string name;
        DirectDraw* dd = nullptr;
        std::unique_ptr<DriverModule> process;  // null for main, whose driver the caller holds
        std::unique_ptr<DirectDraw> own;
        std::map<std::string, SurfaceId> surfaces;
    };

    void Execute(const Command& c);
    void Note(const std::string& what);
    // Whether who did the request, counted from before it to now, is who
    // its via= says.
    void CheckVia(const Command& c, const RuntimeCounters& before);
    // The surface's pixels as `save` writes them into a PNG image.
    Image Picture(SurfaceId id);
    void ExpectImage(const Command& c);
    void SwitchTo(const std::string& name);
    // The acting application's surface, or the display's by its name.
    SurfaceId Surface(const std::string& name) const;
    // The folders, opened when first used (the output folder made if missing).
    const SceneFolder& Input();
    const SceneFolder& Output();
    void WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes);

    sim::Scanout& scanout_;
    RunOptions options_;
    std::optional<SceneFolder> input_, output_;
    std::vector<std::string> written_;
    std::vector<std::string> updated_;
    std::vector<std::string> answers_;
    std::vector<FailedExpectation> failures_;
    std::string expectedRefusal_;
    uint32_t lastAnswer_ = DD_OK;
    std::vector<CommandHooks*> hooks_;
    std::map<std::string, Application> applications_;
    Application* acting_ = nullptr;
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
