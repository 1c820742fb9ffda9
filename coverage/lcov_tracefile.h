// The lcov tracefile of a run: the format geninfo writes from gcov's data
// and genhtml, lcov and editors read (TN, SF, FN, FNDA, FNF, FNH, DA, LF, LH,
// end_of_record), made from the blocks of the DLL that ran and its debug
// information.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/debug_lines.h"
#include "emu/block_coverage.h"

namespace orvo::coverage {

struct CoverageSummary {
    uint32_t lines = 0, linesRun = 0;
    uint32_t functions = 0, functionsRun = 0;
};

// One record per source file, the files by name. Every line with code is
// listed, with the runs of its most-run byte (0: it never ran); every
// function with the runs of its first instruction or, where link-time
// optimisation inlined every call of it, the most runs of any of its lines
// (in its callers' copies). Functions keep their
// mangled names, as gcov's records do (genhtml --demangle-cpp shows them
// readable). testName is reduced to letters, digits and '_', as TN wants.
std::string LcovTracefile(const DebugLines& debug, const std::vector<emu::BlockCoverage::Block>& blocks,
                          const std::string& testName, CoverageSummary* summary = nullptr);

}  // namespace orvo::coverage
