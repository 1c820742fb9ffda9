// orvo's exit status, as diff and cmp give theirs: 0 when everything held,
// 1 when the driver did otherwise, 2 for trouble that says nothing of the
// driver. CI tells a driver that regressed from a broken scene by it.
#include <string>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

// Uses CliTest unchanged; each case writes its scene into work/ and runs orvo there.
class CliExitStatus : public CliTest {};

TEST_F(CliExitStatus, ZeroHeldOneTheDriverDidOtherwiseTwoTrouble) {
    // A 20-pixel-wide fill, wider than 16, so the planted DLL's lost last column shows at 19,3 as
    // 0x0000, the value the planted case below expects.
    Put("work/held.scene", "mode 64 48 16\nsurface s 20 4\nfill s 0 0 20 4 0x1234\nexpect pixel s 19 3 0x1234\n");
    Put("work/failed.scene", "mode 64 48 16\nsurface s 4 4\nfill s 0 0 4 4 0x1234\nexpect pixel s 0 0 0x4321\n");
    Put("work/refused.scene", "mode 64 48 16\nsurface s 4000 4000\n");
    Put("work/typo.scene", "mode 64 48 16\nsurfac s 4 4\n");
    Put("work/noload.scene", "mode 64 48 16\nsurface s 4 4\nload s none.png\n");
    Put("work/fault.scene", "mode 320 240 16\nsurface s 7 2\n");
    Put("work/not.dll", "MZ, but nothing more");
    Put("work/a-file", "x");
    // Only the planted DLL path is tested, yet every needsDll case is skipped without it,
    // including those run with the hostile DLL or --driver dll.
    const bool dll = *ORVO_PLANTED_DLL_PATH != '\0';
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;  // in what it printed to standard error, or ""
        // Defaults to false, so the cases that give no sixth field run on every build.
        bool needsDll = false;
    };
    const Case cases[] = {
        {"every expectation held", {"run", "held.scene"}, 0, ""},
        {"the help", {"--help"}, 0, ""},
        {"a clean campaign", {"stress", "--ops", "200", "--depth", "8"}, 0, ""},
        {"a failed expectation", {"run", "failed.scene"}, 1, "failed.scene:4: expect pixel"},
        {"a refusal no line expects", {"run", "refused.scene"}, 1, "refused.scene:2: surface failed"},
        {"a driver fault", {"run", "fault.scene", "--dll", ORVO_HOSTILE_DLL_PATH}, 1, "fault.scene:2: driver fault",
         true},
        {"pixels other than software's", {"run", "held.scene", "--dll", ORVO_PLANTED_DLL_PATH, "--compare"}, 1,
         "held.scene:3: the driver drew", true},
        {"an expectation a planted bug fails", {"run", "held.scene", "--dll", ORVO_PLANTED_DLL_PATH}, 1,
         "held.scene:4: expect pixel: 's' at 19,3 is 0x0000, not 0x1234", true},
        {"builds that agree", {"run", "held.scene", "--driver", "dll", "--against", "native"}, 0, "", true},
        {"a build that draws otherwise than another",
         {"run", "held.scene", "--dll", ORVO_PLANTED_DLL_PATH, "--against", "native"}, 1,
         "held.scene:3: the drivers part: 's': 4 pixels differ", true},
        {"a campaign that finds it", {"stress", "--ops", "300", "--depth", "8", "--dll", ORVO_PLANTED_DLL_PATH}, 1,
         "MISMATCH", true},
        {"an unknown option", {"run", "held.scene", "--fast"}, 2, "unknown option '--fast'"},
        {"a typo in the scene", {"run", "typo.scene"}, 2, "typo.scene:2: unknown command 'surfac'"},
        {"no such scene", {"run", "nowhere.scene"}, 2, "nowhere.scene"},
        {"a picture the scene loads is missing", {"run", "noload.scene"}, 2, "noload.scene:3: 'none.png': no such file"},
        {"a DLL that is no DLL", {"run", "held.scene", "--dll", "not.dll"}, 2, "not.dll is not a DLL"},
        {"an output folder that is a file", {"run", "held.scene", "--out", "a-file"}, 2, "a-file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // continue rather than GTEST_SKIP, so the cases that need no DLL still run in the same
        // test.
        if (c.needsDll && !dll) continue;
        CliOutcome o = Orvo(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

}  // namespace
}  // namespace orvo::test
