/*
 * Turns the stress options into campaign settings, then either replays one sequence at each
 * requested depth or runs the whole campaign and reports on it. The driver under test is built by
 * name through makeDriver and the reference from NativeDriver, while against is passed on
 * untouched. A replay prints each request through Replay and hands each depth's observer and
 * parting point to the recording. A campaign prints one tally line per depth, then the checksum,
 * then its failures on stderr. Either way the exit status is 0 only when everything agreed.
 */
#include "stress/command.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "runtime/native_driver.h"
#include "stress/campaign.h"

namespace orvo::stress {
namespace {

// "1 mismatch", "2 mismatches".
std::string Count(uint64_t n, const char* singular, const char* plural) {
    // The plural is used for every count but exactly one: Count(1, ...) gives "1 mismatch", while
    // Count(0, ...) and Count(2, ...) give "0 mismatches" and "2 mismatches".
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// The arguments follow the format's order, so the interleaved requests come before the count of
// sequences of several applications they occurred in. The strings Count returns live until the
// call ends, which keeps each c_str valid.
void Print(const DepthTally& t) {
    std::printf("%2u bpp: %s in %s; requests %llu by the driver, %llu in software, %llu refused;"
                " %s, %s within one surface refused, %llu asked again;"
                " %s (%llu of depth), %s, %s lost, %llu restored;"
                " %s of a second or third application in %s;"
                " %s, %s, %s with leaks or heap errors\n",
                t.bpp, Count(t.operations, "operation", "operations").c_str(),
                Count(t.sequences, "sequence", "sequences").c_str(), static_cast<unsigned long long>(t.byDriver),
                static_cast<unsigned long long>(t.bySoftware), static_cast<unsigned long long>(t.refused),
                Count(t.tableEnlargements, "table enlargement", "table enlargements").c_str(),
                Count(t.refusedKeyedCopies, "keyed copy", "keyed copies").c_str(),
                static_cast<unsigned long long>(t.retries), Count(t.modeChanges, "mode change", "mode changes").c_str(),
                static_cast<unsigned long long>(t.depthChanges), Count(t.halRefills, "HAL refill", "HAL refills").c_str(),
                Count(t.surfacesLost, "surface", "surfaces").c_str(), static_cast<unsigned long long>(t.restores),
                Count(t.interleaved, "request", "requests").c_str(),
                Count(t.severalApplications, "sequence", "sequences").c_str(),
                Count(t.mismatches, "mismatch", "mismatches").c_str(),
                Count(t.protocolFaults, "protocol fault", "protocol faults").c_str(),
                Count(t.problems, "run", "runs").c_str());
}

}  // namespace

int Command(const StressOptions& o, const DriverByName& makeDriver, const ReplayRecording* recording,
            const DriverFactory& against) {
    CampaignSettings settings;
    settings.seed = o.seed;
    settings.opsPerDepth = o.ops;
    settings.depths = o.depths;
    settings.replayDriver = o.replayDriver;
    std::string name = o.driver;
    // name and makeDriver are captured by value, so the factory stays usable for every fresh
    // system the campaign builds.
    settings.driver = [makeDriver, name](HostSystem& system) { return makeDriver(name, system); };
    settings.reference = [](HostSystem& system) { return std::make_unique<NativeDriver>(system); };
    settings.against = against;
    if (o.replay) {
        bool agree = true;
        for (uint32_t bpp : o.depths) {
            RunObserver* observer =
                recording != nullptr ? recording->observe(ReplayedSequence(o.replaySeed, bpp, settings)) : nullptr;
            // Stays -1 when the two runs never part.
            int64_t partsAfter = -1;
            // Replay comes first in the conjunction, so every depth is still replayed after one
            // disagrees.
            agree = Replay(o.replaySeed, bpp, settings, stdout, o.verbose, observer, &partsAfter) && agree;
            if (recording != nullptr) recording->done(bpp, partsAfter);
        }
        return agree ? 0 : 1;
    }
    settings.progress = o.verbose ? stdout : nullptr;
    std::printf("stress: seed 0x%" PRIX64 ", %llu operations per depth, sequences of about %u requests\n", o.seed,
                static_cast<unsigned long long>(o.ops), settings.sequenceLength);
    // Flushed so the header shows before a long campaign starts, and before anything the campaign
    // writes to stderr.
    std::fflush(stdout);
    CampaignReport report = RunCampaign(settings);
    for (const DepthTally& t : report.depths) Print(t);
    std::printf("checksum 0x%016" PRIX64 "\n", report.checksum);
    // The first few in full, every other by the command that replays it.
    size_t described = 0;
    for (const Failure& f : report.failures) {
        if (f.text.empty()) continue;
        std::fprintf(stderr, "MISMATCH %s\n", f.text.c_str());
        ++described;
    }
    // Failures without text are the ones past reportLimit; each is listed by its replay command
    // alone.
    if (report.failures.size() > described) {
        size_t more = report.failures.size() - described;
        std::fprintf(stderr, "%zu more failing sequence%s:\n", more, more == 1 ? "" : "s");
        for (const Failure& f : report.failures)
            if (f.text.empty()) std::fprintf(stderr, "  %s\n", f.replay.c_str());
    }
    return report.Clean() ? 0 : 1;
}

}  // namespace orvo::stress
