/*
 * Tags each board access with an index into a label list, and turns the accesses into text only
 * when written.
 */
#include "tools/orvo/trace_lines.h"

namespace orvo {

void TraceLines::Request(const char* kind, uint32_t number) {
    labels_.push_back(std::string(kind) + " " + std::to_string(number));
    request_ = static_cast<uint32_t>(labels_.size() - 1);
}

// Index 1 is the "end" label; index 0, "start-up", covers accesses before any request.
void TraceLines::Ended() { request_ = 1; }

void TraceLines::Write(OutputFile& file) const {
    std::string lines;
    for (const Entry& e : entries_) {
        lines += '@';
        lines += std::to_string(e.tick);
        lines += ' ';
        lines += labels_[e.request];
        lines += ": ";
        lines += sim::Describe(e.access);
        lines += '\n';
        // Flushes in 64 KiB pieces.
        if (lines.size() >= (1u << 16)) {
            file.Write(lines.data(), lines.size());
            lines.clear();
        }
    }
    file.Write(lines.data(), lines.size());
}

}  // namespace orvo
