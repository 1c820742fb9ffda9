/*
 * Builds the debug line table and the block collector for the DLL a run executes, then turns the
 * collected blocks into an lcov tracefile, written through the named output and summarised on
 * stdout.
 */
#include "tools/orvo/coverage_run.h"

#include <cstdio>

#include "coverage/lcov_tracefile.h"
#include "tools/orvo/driver_choice.h"

namespace orvo {

// Both debug_ and blocks_ are built from DllImage(dll), which is read once per process, so the
// lines and the blocks describe the very bytes the run executes.
CoverageRun::CoverageRun(const std::string& file, const std::string& dll)
    : file_(file),
      output_(file),
      debug_(coverage::DebugLines::Read(coverage::DebugImageFor(DllFile(dll)), DllImage(dll))),
      blocks_(DllImage(dll).ImageBytes()) {}

void CoverageRun::Write(const std::string& testName) const {
    coverage::CoverageSummary summary;
    // LcovTracefile fills summary with the counts that the message below prints.
    std::string text = coverage::LcovTracefile(debug_, blocks_.Blocks(), testName, &summary);
    output_.Write([&](OutputFile& out) { out.Write(text.data(), text.size()); });
    std::printf("wrote the coverage to %s: %u of %u lines and %u of %u functions of the driver ran\n", file_.c_str(),
                summary.linesRun, summary.lines, summary.functionsRun, summary.functions);
}

}  // namespace orvo
