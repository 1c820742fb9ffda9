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
    std::string command = "demo";  // demo, run, exe, selfcheck or stress
    bool help = false;             // print the command's usage and stop
    bool version = false;          // print the version and stop
    std::string scene;             // run
    std::string program;                        // exe: the .exe file
    std::vector<std::string> programArguments;  // exe: after the program, or after --
    double timeLimit = 600;                     // exe: simulated seconds
    std::string keys;                           // exe: the key file
    std::string driver = "native";
    std::string dll;    // --dll: the DLL to run instead of the shipped one
    std::string trace;  // empty: no trace
    bool report = false;   // report.html in the output folder
    bool compare = false;  // run: fail where the driver draws other pixels than DirectDraw's software alone
    // Another driver run in step and compared request by request: native,
    // dll (the shipped one) or a DLL file; empty for none.
    std::string against;
    // run: expect image writes the images it names from this run where they are missing or differ
    bool updateImages = false;
    std::string timeline;  // empty: no timeline
    std::string coverage;  // the DLL's lcov tracefile; empty: none
    std::filesystem::path out = "orvo-out";
    bool outGiven = false;  // --out was given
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

// "orvo 0.9.0 (commit 1a2d029)": the project's version and, where the build
// knew it, the commit it was built from.
std::string Version();

}  // namespace orvo::cli
