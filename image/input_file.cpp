/*
 * Reads a whole file into a string under a byte limit, collecting any problem while the descriptor
 * is open and throwing only after it is closed, so no path leaves it open.
 */
#include "image/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvo {
namespace {

// Shows the limit in MiB when it is a whole number of them: 2097152 gives "2 MiB", 1000 gives
// "1000 bytes".
std::string Limit(uint64_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string ReadRegularFile(const std::string& path, uint64_t maxBytes, const std::string& what) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path + ": cannot open it: " + std::strerror(errno));
    std::string problem;
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem = std::string("cannot read it: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        problem = "is not a regular file";
    } else {
        // One byte past the limit tells a file that is too long.
        text.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes + 1, 1u << 16)));
        size_t done = 0;
        for (;;) {
            if (done == text.size()) {
                if (done > maxBytes) break;
                // The buffer doubles from 64 KiB and stops at maxBytes + 1: with maxBytes 200000
                // it grows 65536, 131072, 200001, and a file of exactly 200000 bytes then ends
                // with a read of 0 and passes.
                text.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes + 1, uint64_t{done} * 2)));
            }
            ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) problem = std::string("cannot read it: ") + std::strerror(errno);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (problem.empty() && done > maxBytes) problem = "is larger than " + what + " may be (" + Limit(maxBytes) + ")";
        text.resize(done);
    }
    ::close(fd);
    if (!problem.empty()) throw std::runtime_error(path + ": " + problem);
    return text;
}

}  // namespace orvo
