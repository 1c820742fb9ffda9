// Every file a run will write, known before it starts: the trace and the
// timeline wherever the user names them, the report, the scene's saves and
// snapshots, the demo's frames. Two of them being one file (the same name,
// or the same file under two names) would let one replace the other while
// orvo says it wrote both, so such a run is refused before it starts.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "image/output_file.h"
#include "tools/orvo/cli_options.h"
#include "tools/orvo/scene.h"

namespace orvo {

// Throws std::runtime_error naming both outputs when two are one file.
// scene is null for anything but `run`.
void RefuseSharedOutputs(const cli::Options& o, const scene::Scene* scene);

// A file named on the command line (--trace, --timeline): checked before
// the run (its folder opens and is writable, nothing but a regular file is
// in the way), written after it beside its name and renamed into place.
class NamedOutput {
public:
    explicit NamedOutput(const std::string& path);
    void Write(const std::function<void(OutputFile&)>& fill) const;

private:
    std::filesystem::path folder_;
    std::string name_;
};

}  // namespace orvo
