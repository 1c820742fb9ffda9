// `orvo stress`: the long run of random sequences, and the replay of one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/driver_module.h"
#include "standins/host_system.h"
#include "stress/run.h"
#include "stress/sequence.h"

namespace orvo::stress {

using DriverByName = std::function<std::unique_ptr<DriverModule>(const std::string&, HostSystem&)>;

struct StressOptions {
    uint64_t ops = 100000;  // per depth
    uint64_t seed = 1;
    std::vector<uint32_t> depths{8, 16, 32};
    bool replay = false;  // one sequence, request by request
    uint64_t replaySeed = 0;
    bool verbose = false;
    std::string driver = "native";
    // The options a replay command names the driver with ("--dll FILE",
    // "--driver dll"), so that it replays exactly the run that failed.
    std::string replayDriver;
};

// What records a replay: an observer of each depth's run with the driver,
// and what to do once the replay knows where the runs part (-1: nowhere).
struct ReplayRecording {
    std::function<RunObserver*(const Sequence& sequence)> observe;
    std::function<void(uint32_t bpp, int64_t partsAfter)> done;
};

// Runs the campaign, or replays one sequence. Returns the process's exit
// status: 0 when the runs agree, 1 when they do not; what stops the command
// (a DLL that cannot be loaded) is thrown.
// against, when given, is the other driver each sequence also runs on, in
// place of DirectDraw's software.
int Command(const StressOptions& options, const DriverByName& makeDriver, const ReplayRecording* recording = nullptr,
            const DriverFactory& against = {});

}  // namespace orvo::stress
