// A whole input file read safely: only a regular file (a FIFO would hang the
// read, a device never end), opened without waiting, and read to its real
// end within a limit, whatever size it reports (procfs reports 0).
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

// Throws std::runtime_error starting with path: cannot open, "is not a
// regular file", or "is larger than <what> may be (<limit>)".
std::string ReadRegularFile(const std::string& path, uint64_t maxBytes, const std::string& what);

}  // namespace orvo
