// `orvo stress`: the long run of random sequences, and the replay of one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/driver_module.h"
#include "standins/host_system.h"

namespace orvo::stress {

using DriverByName = std::function<std::unique_ptr<DriverModule>(const std::string&, HostSystem&)>;

// args are the words after "stress". Returns the process's exit status.
int Command(const std::vector<std::string>& args, const DriverByName& makeDriver);

}  // namespace orvo::stress
