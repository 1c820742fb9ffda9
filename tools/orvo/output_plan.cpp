/*
 * Collects the path of every file a run will write and throws before the run when two of them are
 * one file, or when one of them is a frame or preview the demo writes. Two paths count as one file
 * when they resolve to the same place or, for files that exist, share a device and inode.
 * NamedOutput checks a command-line path in its constructor and later writes it through
 * SceneFolder, which opens the folder again at that point.
 */
#include "tools/orvo/output_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tools/orvo/scene_folder.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// An output path and the phrase the error message uses for it; outputs with scene set are never
// compared with each other.
struct Output {
    fs::path path;
    std::string what;     // as the message names it
    bool scene = false;   // a scene may write one file twice on purpose
};

// The path with every existing part's links resolved, so that two names of
// one place compare equal.
fs::path Resolved(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    // When resolving fails, the lexically normalized absolute path is still compared.
    return error ? fs::absolute(path).lexically_normal() : resolved;
}

// Device and inode identify one file under any of its names, hard links included; nullopt when
// stat fails, as for a file that doesn't exist yet.
std::optional<std::pair<dev_t, ino_t>> FileId(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

bool SameFile(const fs::path& a, const fs::path& b) {
    if (Resolved(a) == Resolved(b)) return true;
    auto ia = FileId(a), ib = FileId(b);
    return ia && ib && *ia == *ib;
}

// Accepts preview.gif or frame-N.png with 4 to 6 digits, N below frames, and a leading zero only
// in four-digit form; with frames 120, frame-0042.png passes, while frame-0120.png and
// frame-00042.png do not.
bool DemoName(const std::string& name, uint32_t frames) {
    if (name == "preview.gif") return true;
    if (name.rfind("frame-", 0) != 0 || name.size() < 14 || name.substr(name.size() - 4) != ".png") return false;
    std::string digits = name.substr(6, name.size() - 10);
    if (digits.size() < 4 || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoul(digits) < frames && (digits.size() == 4 || digits[0] != '0');
}

// Whether path is one of the demo's frames or its preview in the folder out,
// by name or, for a file that exists (id), as another name of one there.
bool DemoWrites(const fs::path& path, const fs::path& out, uint32_t frames,
                const std::optional<std::pair<dev_t, ino_t>>& id) {
    // The first check is by name: the parent folder ("." when there is none) resolves to out, and
    // the file name is a demo name.
    if (Resolved(path.parent_path().empty() ? "." : path.parent_path()) == Resolved(out) &&
        DemoName(path.filename().string(), frames))
        return true;
    std::error_code error;
    // Otherwise an existing file may be a hard link to a demo file, so out is scanned for a demo
    // name with the same device and inode; a folder that can't be listed gives no match.
    if (!id) return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(out, error))
        if (DemoName(entry.path().filename().string(), frames) && FileId(entry.path()) == id) return true;
    return false;
}

}  // namespace

void RefuseSharedOutputs(const cli::Options& o, const scene::Scene* scene) {
    std::vector<Output> outputs;
    if (!o.trace.empty()) outputs.push_back({o.trace, "the trace (--trace " + o.trace + ")"});
    if (!o.timeline.empty()) outputs.push_back({o.timeline, "the timeline (--timeline " + o.timeline + ")"});
    if (!o.coverage.empty()) outputs.push_back({o.coverage, "the coverage (--coverage " + o.coverage + ")"});
    if (o.report) outputs.push_back({o.out / "report.html", "the report (" + (o.out / "report.html").string() + ")"});
    if (scene != nullptr)
        for (const scene::Command& c : scene->commands) {
            if (c.op == scene::Op::Save || c.op == scene::Op::Show)
                outputs.push_back(
                    {o.out / c.path, "the file " + scene->file + ":" + std::to_string(c.line) + " writes", true});
            else if (c.op == scene::Op::ExpectImage)
                outputs.push_back({o.out / scene::DifferenceFile(c),
                                   "the file " + scene->file + ":" + std::to_string(c.line) + " writes when the image differs",
                                   true});
        }

    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            // Scene outputs may share a file with each other, but not with the trace, timeline,
            // coverage or report.
            if (outputs[i].scene && outputs[j].scene) continue;
            if (SameFile(outputs[i].path, outputs[j].path))
                throw std::runtime_error(outputs[i].what + " and " + outputs[j].what + " are one file");
        }
        if (o.command == "demo" && DemoWrites(outputs[i].path, o.out, o.frames, FileId(outputs[i].path)))
            throw std::runtime_error(outputs[i].what + " is a file the demo writes in " + o.out.string());
    }
}

NamedOutput::NamedOutput(const std::string& path) {
    fs::path p(path);
    name_ = p.filename().string();
    folder_ = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    // A path ending in a separator has an empty file name and is refused here.
    if (name_.empty() || name_ == "." || name_ == "..") throw std::runtime_error("'" + path + "' names no file");
    // Opening the folder and looking at what is in the way now finds the
    // problems a write after the run would.
    try {
        scene::SceneFolder folder(folder_, false);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot create '" + path + "': " + e.what());
    }
    struct stat st {};
    // lstat is used so that a link at the path is refused rather than followed; a path that
    // doesn't exist yet passes.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw std::runtime_error("'" + path + "' is not a regular file; only a regular file is replaced");
    if (::access(folder_.c_str(), W_OK) != 0) throw std::runtime_error("cannot write into the folder of '" + path + "'");
}

void NamedOutput::Write(const std::function<void(OutputFile&)>& fill) const {
    scene::SceneFolder(folder_, false).Write(name_, fill);
}

}  // namespace orvo
