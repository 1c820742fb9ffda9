// The command line of `orvo`: a command and its options, in any order.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gdb/listen_address.h"
#include "standins/display_driver.h"
#include "stress/command.h"

namespace orvo::cli {

struct Options {
    std::string command = "demo";  // demo, run, selfcheck or stress
    bool help = false;             // print the command's usage and stop
    std::string scene;             // run
    std::string driver = "native";
    std::string trace;  // empty: no trace
    bool report = false;   // report.html in the output folder
    std::string timeline;  // empty: no timeline
    std::filesystem::path out = "orvo-out";
    DisplayMode mode{640, 480, 16, 1};
    uint32_t frames = 120;
    stress::StressOptions stress;
    std::optional<gdb::ListenAddress> gdbAddress;  // wait for gdb there before the driver runs
};

// A command line that cannot be followed; the message says why.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// args are the words after the program's name. Throws UsageError.
Options Parse(const std::vector<std::string>& args);

// The usage of one command, or of all when command is empty.
std::string Usage(const std::string& command);

}  // namespace orvo::cli
