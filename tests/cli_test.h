// Runs the real `orvo` program in a temporary folder of its own, as a user
// would: its exit status, what it printed, and the files it left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvo::test {

struct CliOutcome {
    int status = -1;  // the exit status; -1 when it had to be killed
    std::string out, err;
};

struct CliLimits {
    long fileBytes = -1;    // RLIMIT_FSIZE, as a full device would stop writes
    int seconds = 60;       // killed after this, and reported as hung
};

class CliTest : public ::testing::Test {
protected:
    CliTest();
    ~CliTest() override;

    // Runs orvo with the arguments, in work/, with no standard input.
    CliOutcome Orvo(const std::vector<std::string>& args, const CliLimits& limits = {});

    // Writes a file below root/, making its folders.
    void Put(const std::filesystem::path& relative, const std::string& bytes);
    std::string Get(const std::filesystem::path& relative) const;

    std::filesystem::path root;  // work/ (where orvo runs) and outside/
    std::filesystem::path work, outside;
};

}  // namespace orvo::test
