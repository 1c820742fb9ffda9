/*
 * Prints the board's kept protocol faults and each heap's kept errors on standard error. Each list
 * is followed by a count of the entries that were counted but not kept. The function returns
 * whether any fault or error happened at all.
 */
#include "tools/orvo/run_faults.h"

#include <cstdio>

namespace orvo {
namespace {

// all counts every occurrence and told only the kept ones: with all 12 and told 5 it prints "and 7
// ... more", and nothing when every occurrence was kept.
void TellMore(uint64_t all, size_t told, const char* what) {
    if (all > told)
        std::fprintf(stderr, "orvo: and %llu %s more\n", static_cast<unsigned long long>(all - told), what);
}

}  // namespace

bool TellRunFaults(HostSystem& system) {
    const sim::Board& board = system.Board();
    for (const sim::BoardFault& fault : board.Faults())
        std::fprintf(stderr, "orvo: protocol fault: %s\n", sim::Describe(fault).c_str());
    TellMore(board.FaultCount(), board.Faults().size(), "protocol faults");
    // The decision rests on the counts, not the kept lists, so faults beyond what was kept still
    // make the run fail.
    bool any = board.FaultCount() > 0;
    for (const FirstFitHeap* heap : {&system.Kernel32().SystemHeap(), &system.VideoHeap(), &system.RecordHeap()}) {
        for (const std::string& error : heap->Errors()) std::fprintf(stderr, "orvo: driver fault: %s\n", error.c_str());
        TellMore(heap->ErrorCount(), heap->Errors().size(), "errors of that heap");
        any = any || heap->ErrorCount() > 0;
    }
    return any;
}

}  // namespace orvo
