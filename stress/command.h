// `orvo stress`: the long run of random sequences, and the replay of one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/driver_module.h"
#include "standins/host_system.h"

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
};

// Runs the campaign, or replays one sequence. Returns the process's exit status.
int Command(const StressOptions& options, const DriverByName& makeDriver);

}  // namespace orvo::stress
