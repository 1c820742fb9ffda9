#include "stress/command.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "runtime/native_driver.h"
#include "stress/campaign.h"

namespace orvo::stress {
namespace {

struct Options {
    uint64_t ops = 100000;
    uint64_t seed = 1;
    std::vector<uint32_t> depths{8, 16, 32};
    bool replay = false;
    uint64_t replaySeed = 0;
    bool verbose = false;
    std::string driver = "native";
};

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "orvo stress: %s\n", problem.c_str());
    std::fputs("usage: orvo stress [--ops N] [--seed S] [--depth 8|16|32] [--replay SEED] [--verbose]"
               " [--driver native|dll]\n",
               stderr);
    std::exit(2);
}

uint64_t Number(const std::string& text, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0) Usage("bad " + what + " '" + text + "'");
    return v;
}

Options Parse(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) Usage(a + " needs a value");
            return args[++i];
        };
        if (a == "--ops") {
            o.ops = Number(value(), "operation count");
        } else if (a == "--seed") {
            o.seed = Number(value(), "seed");
        } else if (a == "--depth") {
            uint64_t bpp = Number(value(), "depth");
            if (bpp != 8 && bpp != 16 && bpp != 32) Usage("the depth is 8, 16 or 32");
            o.depths = {static_cast<uint32_t>(bpp)};
        } else if (a == "--replay") {
            o.replay = true;
            o.replaySeed = Number(value(), "sequence seed");
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--driver") {
            o.driver = value();
        } else {
            Usage("unknown option '" + a + "'");
        }
    }
    return o;
}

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

int Command(const std::vector<std::string>& args, const DriverByName& makeDriver) {
    Options o = Parse(args);
    {
        HostSystem probe;
        if (makeDriver(o.driver, probe) == nullptr) Usage("unknown driver '" + o.driver + "' (native or dll)");
    }
    CampaignSettings settings;
    settings.seed = o.seed;
    settings.opsPerDepth = o.ops;
    settings.depths = o.depths;
    std::string name = o.driver;
    settings.driver = [makeDriver, name](HostSystem& system) { return makeDriver(name, system); };
    settings.reference = [](HostSystem& system) { return std::make_unique<NativeDriver>(system); };
    try {
        if (o.replay) {
            bool agree = true;
            for (uint32_t bpp : o.depths) agree = Replay(o.replaySeed, bpp, settings, stdout, o.verbose) && agree;
            return agree ? 0 : 1;
        }
        settings.progress = o.verbose ? stdout : nullptr;
        std::printf("stress: seed 0x%" PRIX64 ", %llu operations per depth, %s driver, sequences of about %u requests\n",
                    o.seed, static_cast<unsigned long long>(o.ops), o.driver.c_str(), settings.sequenceLength);
        std::fflush(stdout);
        CampaignReport report = RunCampaign(settings);
        for (const DepthTally& t : report.depths) Print(t);
        std::printf("checksum 0x%016" PRIX64 "\n", report.checksum);
        for (const Failure& f : report.failures) std::fprintf(stderr, "MISMATCH %s\n", f.text.c_str());
        return report.Clean() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvo stress: %s\n", e.what());
        return 1;
    }
}

}  // namespace orvo::stress
