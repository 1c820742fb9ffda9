/*
 * Reaches files inside a scene's folder only through descriptors. A path is first checked as text,
 * then split into parts and walked with openat from a duplicate of the folder's descriptor,
 * refusing symbolic links at every step. Reading opens the last part without blocking, checks that
 * it is a regular file, then clears O_NONBLOCK before handing the descriptor over. Writing makes
 * missing folders on the way and refuses to replace anything but a regular file. It writes to a
 * fresh temporary name beside the target and renames it over the target only after the close has
 * succeeded.
 */
#include "tools/orvo/scene_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "image/output_file.h"

namespace orvo::scene {
namespace {

// Closes a descriptor when it goes out of scope, unless released.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Hands ownership to the caller, so the destructor then closes nothing.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Splits on '/', dropping empty parts and ".", so "a//./b/" gives {"a", "b"}; ".." is kept for
// PathProblem to refuse. The loop runs while start equals the size, so a last part with no
// trailing slash is still taken.
std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw FolderError("'" + path + "': " + what);
}

// Why an open of one part of a path failed, in the words a user needs.
[[noreturn]] void FailOpen(int folder, const std::string& path, const std::string& part, bool last, int error) {
    struct stat st {};
    // ELOOP is what an O_NOFOLLOW open of a link gives; the check that examines the part without
    // following it also catches a link when the open failed with another error.
    bool link = error == ELOOP ||
                (::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
    // For the last part the path itself is the subject, so the message reads "'x': is not a
    // folder"; for an inner part the message names that part.
    std::string subject = last ? std::string("is") : "'" + part + "' is";
    if (link) Fail(path, subject + " a symbolic link, and a scene's files are not reached through links");
    if (error == ENOTDIR) Fail(path, subject + " not a folder");
    Fail(path, "cannot open '" + part + "': " + std::strerror(error));
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a symbolic link, and a scene's files are not reached through links";
    return "not a regular file";
}

}  // namespace

std::string PathProblem(const std::string& path) {
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1F and 0x7F are refused; bytes of 0x80 and above, as in UTF-8 names,
        // pass.
        if (u < 0x20 || u == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", u);
            return std::string("a file name may not hold the control character ") + code;
        }
    }
    // This check runs before path[0] and path.back() are read, so an empty path never indexes the
    // string; a path made only of '/' and '.' also names no file.
    if (Parts(path).empty()) return "names no file";
    if (path[0] == '/') return "must be a relative path inside its folder";
    for (const std::string& part : Parts(path))
        if (part == "..") return "must be a relative path inside its folder";
    // A trailing slash is refused even though Parts drops it, so "out/" is not taken as the file
    // "out".
    if (path.back() == '/') return "names a folder, not a file";
    return "";
}

bool HasExtension(const std::string& path, const std::string& extension) {
    if (path.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        // The comparison runs from the end, byte by byte through tolower, so "A.PNG" matches
        // ".png".
        char c = path[path.size() - extension.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    }
    return true;
}

// An empty path stands for the current folder.
SceneFolder::SceneFolder(const std::filesystem::path& dir, bool create) : dir_(dir.empty() ? "." : dir), fd_(-1) {
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(dir_, error);
        if (error) throw FolderError("cannot make the folder '" + dir_.string() + "': " + error.message());
    }
    // O_DIRECTORY makes a path that is not a folder fail here in the constructor, rather than at
    // the first file reached.
    fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw FolderError("cannot open the folder '" + dir_.string() + "': " + std::strerror(errno));
}

SceneFolder::~SceneFolder() {
    if (fd_ >= 0) ::close(fd_);
}

SceneFolder::SceneFolder(SceneFolder&& other) noexcept
    : dir_(std::move(other.dir_)), fd_(std::exchange(other.fd_, -1)) {}

int SceneFolder::OpenParent(const std::string& path, const std::vector<std::string>& parts, bool create) const {
    // A duplicate is taken so the walk can close each folder it passes, this first one included,
    // without closing fd_.
    int at = ::dup(fd_);
    if (at < 0) Fail(path, std::string("cannot open its folder: ") + std::strerror(errno));
    // Every part but the last is a folder to enter. For a one-part path the loop does nothing and
    // the duplicate itself is returned as the parent. Each folder is closed as the next one is
    // opened, so at most two descriptors are open at once.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Descriptor folder(at);
        // EEXIST is accepted so that an existing folder is entered; whether it really is a folder
        // is left to the O_DIRECTORY | O_NOFOLLOW open that follows.
        if (create && ::mkdirat(folder.Get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST)
            Fail(path, "cannot make the folder '" + parts[i] + "': " + std::strerror(errno));
        at = ::openat(folder.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (at < 0) FailOpen(folder.Get(), path, parts[i], false, errno);
    }
    return at;
}

int SceneFolder::OpenForReading(const std::string& path) const {
    if (std::string problem = PathProblem(path); !problem.empty()) Fail(path, problem);
    std::vector<std::string> parts = Parts(path);
    Descriptor parent(OpenParent(path, parts, false));
    // Not blocking: opening a FIFO would otherwise wait for a writer.
    Descriptor file(::openat(parent.Get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        // ENOENT gets its own message naming the scene's folder, since a missing file is the usual
        // case.
        if (errno == ENOENT) Fail(path, "no such file in " + dir_.string());
        FailOpen(parent.Get(), path, parts.back(), true, errno);
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) Fail(path, std::string("cannot examine it: ") + std::strerror(errno));
    // The check is made on the open descriptor, so the file tested is the very one that will be
    // read.
    if (!S_ISREG(st.st_mode)) Fail(path, std::string("is ") + KindOf(st.st_mode));
    int flags = ::fcntl(file.Get(), F_GETFL);
    // O_NONBLOCK is cleared once the file is known to be regular, so the caller's reads block as
    // usual.
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        Fail(path, std::string("cannot read it: ") + std::strerror(errno));
    return file.Release();
}

void SceneFolder::Write(const std::string& path, const std::vector<uint8_t>& bytes) const {
    Write(path, [&](OutputFile& file) { file.Write(bytes); });
}

void SceneFolder::Write(const std::string& path, const std::function<void(OutputFile&)>& fill) const {
    if (std::string problem = PathProblem(path); !problem.empty()) Fail(path, problem);
    std::vector<std::string> parts = Parts(path);
    Descriptor parent(OpenParent(path, parts, true));
    const std::string& name = parts.back();
    struct stat st {};
    // A missing target is fine, but an existing one must be a regular file; a link is examined as
    // a link, not followed, and is refused.
    if (::fstatat(parent.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        Fail(path, std::string("is ") + KindOf(st.st_mode) + "; only a regular file is replaced");

    // The temporary name is made afresh with O_EXCL, so nothing planted
    // under it (a link included) is ever opened; it is short, so that it
    // fits wherever the name it stands for does.
    std::string temporary;
    int fd = -1;
    // Names run .orvo-PID-0.tmp, .orvo-PID-1.tmp and so on. A name that already exists moves on to
    // the next attempt; after attempt 100, or on any other error, the write fails.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = ".orvo-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = ::openat(parent.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            Fail(path, std::string("cannot create a file beside it: ") + std::strerror(errno));
    }
    try {
        OutputFile file(fd, (dir_ / path).string());
        fill(file);
        file.Close();
        // renameat replaces the target in one step, so a reader sees either the old file or the
        // whole new one.
        if (::renameat(parent.Get(), temporary.c_str(), parent.Get(), name.c_str()) != 0)
            Fail(path, std::string("cannot put it in place: ") + std::strerror(errno));
    } catch (const std::runtime_error& e) {
        ::unlinkat(parent.Get(), temporary.c_str(), 0);
        // The temporary file is removed before a runtime_error from fill, the close or the rename
        // is rethrown; a FolderError raised by the rename is caught here too and rethrown with the
        // same message.
        throw FolderError(e.what());
    }
}

}  // namespace orvo::scene
