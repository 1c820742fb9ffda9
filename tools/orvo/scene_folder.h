// The two folders a scene reaches: the one it lies in, which `load` reads
// from, and the output folder, which `save` and `show` write into. A file is
// reached by walking its path one part at a time from the folder without
// following a symbolic link, so nothing outside the folder can be read or
// overwritten, whatever links a shared bundle brings along; only regular
// files are read or replaced, so a FIFO or a device cannot hang or swallow a
// run. The folder itself may be a link: the user chose it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/output_file.h"

namespace orvo::scene {

// What is wrong with a path a scene names ("" when nothing is): it must be
// relative, stay inside its folder (no ".." part), and hold no NUL or other
// control character.
std::string PathProblem(const std::string& path);

// True when the path ends in the extension, compared without regard to case.
bool HasExtension(const std::string& path, const std::string& extension);

// A problem with a file inside a folder; the message names the file.
struct FolderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SceneFolder {
public:
    // Opens the folder. With `create`, a missing folder is made first.
    // Throws FolderError.
    SceneFolder(const std::filesystem::path& dir, bool create);
    ~SceneFolder();
    SceneFolder(SceneFolder&& other) noexcept;
    SceneFolder(const SceneFolder&) = delete;
    SceneFolder& operator=(const SceneFolder&) = delete;
    SceneFolder& operator=(SceneFolder&&) = delete;

    // A descriptor of the regular file at `path`, open for reading; the
    // caller closes it. Throws FolderError.
    int OpenForReading(const std::string& path) const;

    // Replaces the file at `path` with the bytes: written beside it under a
    // temporary name, every write and the close checked, then renamed over
    // it. Missing folders on the way are made. Throws FolderError.
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) const;
    // The same with what `fill` writes, for output too large to hold whole.
    void Write(const std::string& path, const std::function<void(OutputFile&)>& fill) const;

    const std::filesystem::path& Path() const { return dir_; }

private:
    // The folder holding the path's last part, opened part by part.
    int OpenParent(const std::string& path, const std::vector<std::string>& parts, bool create) const;

    std::filesystem::path dir_;
    int fd_;
};

}  // namespace orvo::scene
