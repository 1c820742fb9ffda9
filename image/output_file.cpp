/*
 * Wraps a descriptor so that each write loops until all its bytes are out, and a failing write or
 * close throws naming the file; WriteWholeFile is create, write, then checked close.
 */
#include "image/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace orvo {

OutputFile::OutputFile(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)), name_(path) {
    if (fd_ < 0) Fail("cannot create", errno);
}

OutputFile::OutputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::Fail(const char* what, int error) {
    throw std::runtime_error(std::string(what) + " '" + name_ + "': " + std::strerror(error));
}

void OutputFile::Write(const void* bytes, size_t size) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        ssize_t done = ::write(fd_, at, size);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) Fail("cannot write", errno);
        // A write that makes no progress would loop for ever, so it is reported as a full device.
        if (done == 0) Fail("cannot write", ENOSPC);
        at += done;
        size -= static_cast<size_t>(done);
    }
}

void OutputFile::Close() {
    // fd_ becomes -1 before the close can throw, so the destructor never closes the descriptor a
    // second time; an interrupted close is not reported.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) Fail("cannot finish writing", errno);
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    OutputFile file(path);
    file.Write(bytes);
    file.Close();
}

}  // namespace orvo
