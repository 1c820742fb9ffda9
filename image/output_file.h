// A file written with every write and its close checked: a full device, a
// file-size limit or a failing flush is an error naming the file, never a
// silently short file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvo {

class OutputFile {
public:
    // Creates or empties the file; throws std::runtime_error naming it.
    explicit OutputFile(const std::string& path);
    // Takes an open descriptor; `name` appears in error messages.
    OutputFile(int fd, std::string name);
    // Closes a file that was not closed through Close(), as an error path does.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* bytes, size_t size);  // throws std::runtime_error
    void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
    void Close();  // throws std::runtime_error when the close reports an error

    const std::string& Name() const { return name_; }

private:
    [[noreturn]] void Fail(const char* what, int error);
    int fd_;
    std::string name_;
};

// Writes a whole file through OutputFile.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace orvo
