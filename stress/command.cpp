#include "stress/command.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/native_driver.h"
#include "stress/campaign.h"

namespace orvo::stress {
namespace {

void Print(const DepthTally& t) {
    auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("%2u bpp: %llu operations in %llu sequences; requests %llu by the driver, %llu in software, %llu refused;"
                " %llu table enlargements, %llu keyed copies within one surface refused, %llu asked again;"
                " %llu mode changes (%llu of depth), %llu HAL refills, %llu surfaces lost, %llu restored;"
                " %llu requests of a second or third application in %llu sequences;"
                " %llu mismatches, %llu protocol faults, %llu runs with leaks or heap errors\n",
                t.bpp, n(t.operations), n(t.sequences), n(t.byDriver), n(t.bySoftware), n(t.refused),
                n(t.tableEnlargements), n(t.refusedKeyedCopies), n(t.retries), n(t.modeChanges), n(t.depthChanges),
                n(t.halRefills), n(t.surfacesLost), n(t.restores), n(t.interleaved), n(t.severalApplications),
                n(t.mismatches), n(t.protocolFaults), n(t.problems));
}

}  // namespace

int Command(const StressOptions& o, const DriverByName& makeDriver, const ReplayRecording* recording) {
    CampaignSettings settings;
    settings.seed = o.seed;
    settings.opsPerDepth = o.ops;
    settings.depths = o.depths;
    settings.replayDriver = o.replayDriver;
    std::string name = o.driver;
    settings.driver = [makeDriver, name](HostSystem& system) { return makeDriver(name, system); };
    settings.reference = [](HostSystem& system) { return std::make_unique<NativeDriver>(system); };
    if (o.replay) {
        bool agree = true;
        for (uint32_t bpp : o.depths) {
            RunObserver* observer =
                recording != nullptr ? recording->observe(ReplayedSequence(o.replaySeed, bpp, settings)) : nullptr;
            int64_t partsAfter = -1;
            agree = Replay(o.replaySeed, bpp, settings, stdout, o.verbose, observer, &partsAfter) && agree;
            if (recording != nullptr) recording->done(bpp, partsAfter);
        }
        return agree ? 0 : 1;
    }
    settings.progress = o.verbose ? stdout : nullptr;
    std::printf("stress: seed 0x%" PRIX64 ", %llu operations per depth, sequences of about %u requests\n", o.seed,
                static_cast<unsigned long long>(o.ops), settings.sequenceLength);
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
    if (report.failures.size() > described) {
        size_t more = report.failures.size() - described;
        std::fprintf(stderr, "%zu more failing sequence%s:\n", more, more == 1 ? "" : "s");
        for (const Failure& f : report.failures)
            if (f.text.empty()) std::fprintf(stderr, "  %s\n", f.replay.c_str());
    }
    return report.Clean() ? 0 : 1;
}

}  // namespace orvo::stress
