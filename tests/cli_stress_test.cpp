// `orvo stress` as a maintainer meets it with a build of their own: every
// failing sequence is reachable, by a replay command that runs exactly the
// run that failed, driver and all.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

class CliStress : public CliTest {};

// The words a POSIX shell makes of a command orvo printed ('...' quoting).
std::vector<std::string> ShellWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false, escaped = false;
    for (char c : command) {
        if (escaped) {
            word += c;
            escaped = false;
        } else if (quoted) {
            if (c == '\'') quoted = false;
            else word += c;
        } else if (c == '\'' || c == '\\') {
            quoted = c == '\'';
            escaped = c == '\\';
            inWord = true;
        } else if (c == ' ') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// A campaign on a DLL with a data bug planted fails many sequences: the
// first few are described, every other is listed by its replay command,
// and each command names the DLL (quoted where its name needs it), the
// depth and the seed, so that it fails again where the same replay without
// the DLL agrees.
TEST_F(CliStress, EveryFailingSequenceIsListedWithACommandThatReplaysItOnTheSameDriver) {
    if (*ORVO_PLANTED_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
    fs::copy_file(ORVO_PLANTED_DLL_PATH, work / "my build.dll");
    CliOutcome campaign = Orvo({"stress", "--ops", "1500", "--depth", "16", "--dll", "my build.dll"});
    ASSERT_EQ(campaign.status, 1) << campaign.err;
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(campaign.out, counted, std::regex("(\\d+) mismatches"))) << campaign.out;
    size_t mismatches = std::stoul(counted[1]);
    ASSERT_GT(mismatches, 5u) << "the planted bug must fail more sequences than are described in full";

    std::regex command("orvo stress --replay 0x[0-9A-F]{16} --depth 16 --dll 'my build\\.dll' --verbose");
    std::vector<std::string> commands;
    for (auto it = std::sregex_iterator(campaign.err.begin(), campaign.err.end(), command); it != std::sregex_iterator();
         ++it)
        commands.push_back(it->str());
    EXPECT_EQ(commands.size(), mismatches) << campaign.err;
    EXPECT_NE(campaign.err.find(std::to_string(mismatches - 5) + " more failing sequences:\n"), std::string::npos)
        << campaign.err;

    // The last one listed, replayed as printed, and without the DLL.
    std::vector<std::string> words = ShellWords(commands.back());
    ASSERT_EQ(words.front(), "orvo");
    words.erase(words.begin());
    CliOutcome replay = Orvo(words);
    EXPECT_EQ(replay.status, 1) << replay.out;
    EXPECT_NE(replay.out.find("the runs disagree"), std::string::npos) << replay.out;
    std::vector<std::string> native(words.begin(), words.begin() + 5);  // stress --replay SEED --depth 16
    CliOutcome sound = Orvo(native);
    EXPECT_EQ(sound.status, 0) << sound.out;
    EXPECT_NE(sound.out.find("the runs agree"), std::string::npos) << sound.out;

    // The shipped DLL, chosen by --driver, is named so too.
    CliOutcome shipped = Orvo({"stress", "--ops", "300", "--depth", "8", "--driver", "dll"});
    EXPECT_EQ(shipped.status, 0) << shipped.err;
}

}  // namespace
}  // namespace orvo::test
