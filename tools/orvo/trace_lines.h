// The register trace `--trace` writes: every access the board carried, from
// the first on, one a line with its tick and the request it belongs to (a
// scene's line, a demo's frame), as "@1234 line 7: W XY_DST = 0x00030005".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/output_file.h"
#include "sim/board.h"
#include "tools/orvo/scene_run.h"

namespace orvo {

class TraceLines : public sim::BoardObserver, public scene::CommandHooks {
public:
    void Access(const sim::RegisterAccess& access, uint64_t tick) override {
        entries_.push_back({access, tick, request_});
    }
    // The accesses that follow belong to this request (kind "line" or
    // "frame", number from 1), until the next one or the end.
    void Request(const char* kind, uint32_t number);
    // Those that follow belong to no request: the run has ended.
    void Ended();

    // scene::CommandHooks
    void Before(const scene::Command& c) override { Request("line", static_cast<uint32_t>(c.line)); }
    void After(const scene::Command&, const std::string&) override { Ended(); }

    size_t Size() const { return entries_.size(); }
    // Writes every line; the caller closes the file.
    void Write(OutputFile& file) const;

private:
    struct Entry {
        sim::RegisterAccess access;
        uint64_t tick;
        uint32_t request;  // index into labels_
    };
    std::vector<Entry> entries_;
    std::vector<std::string> labels_{"start-up", "end"};
    uint32_t request_ = 0;
};

}  // namespace orvo
