// `--coverage FILE.info`: the DLL's processes report every block they run,
// and after the run the blocks become the lcov tracefile of the driver's
// source lines and functions. A run without it installs no block hook.
#pragma once

#include <string>

#include "coverage/debug_lines.h"
#include "emu/block_coverage.h"
#include "tools/orvo/output_plan.h"

namespace orvo {

class CoverageRun {
public:
    // Reads the debug information of the DLL the run runs (dll, or the
    // shipped one when empty) and checks that file can be written, before
    // the run. Throws std::runtime_error.
    CoverageRun(const std::string& file, const std::string& dll);

    emu::BlockCoverage* Blocks() { return &blocks_; }

    // Writes the tracefile, its records named testName, and prints what it holds.
    void Write(const std::string& testName) const;

private:
    std::string file_;
    NamedOutput output_;
    coverage::DebugLines debug_;
    emu::BlockCoverage blocks_;
};

}  // namespace orvo
