// DirectDraw programs that check themselves, run by `orvo exe` on the native
// driver and on the DLL: a palette cycler at 8 bits per pixel, a program
// that changes modes and restores what the changes took, one that runs out
// of video memory and goes on in system memory, and the sprite animation.
// Each locks what it drew, compares it with its own software picture and
// exits non-zero on a difference; here each prints the same on both drivers,
// and the two runs write the same report, timeline and register trace but
// for the driver's name. On the DLL with a planted drawing bug each program
// finds the bug itself.
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

class CliDdrawPrograms : public CliTest {
protected:
    static std::string Program(const std::string& name) { return std::string(ORVO_PROGRAMS_DIR) + "/" + name; }
    void SetUp() override {
        if (*ORVO_PROGRAMS_DIR == '\0') GTEST_SKIP() << "this build cross-compiles no programs";
        if (*ORVO_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
    }

    // Every file below work/<folder>, by its path there, with the driver's
    // description (the trace's first line names it) made a placeholder.
    std::map<std::string, std::string> Written(const std::string& folder) {
        const std::string trace = Get("work/" + folder + "/trace.txt");
        const std::string prefix = "# driver: ";
        EXPECT_EQ(trace.rfind(prefix, 0), 0u) << folder;
        const std::string driver = trace.substr(prefix.size(), trace.find('\n') - prefix.size());
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(work / folder)) {
            if (!entry.is_regular_file()) continue;
            std::string bytes = Get(fs::relative(entry.path(), root));
            for (size_t at = bytes.find(driver); !driver.empty() && at != std::string::npos;
                 at = bytes.find(driver, at))
                bytes.replace(at, driver.size(), "DRIVER");
            files[fs::relative(entry.path(), work / folder).string()] = std::move(bytes);
        }
        return files;
    }
};

struct ProgramCase {
    const char* program;
    const char* out;
};

const ProgramCase kPrograms[] = {
    {"palette_cycle.exe", "frames 12, entries differing 0, pixels differing 0\n"},
    {"mode_switch.exe",
     "mode 640x480x16: tiles restored 0, of another mode 0, frames 2\n"
     "mode 320x240x8: tiles restored 0, of another mode 1, frames 2\n"
     "mode 800x600x32: tiles restored 0, of another mode 2, frames 2\n"
     "mode 640x480x16: tiles restored 1, of another mode 2, frames 2\n"
     "mode 320x240x8: tiles restored 1, of another mode 2, frames 2\n"
     "modes 5, pixels differing 0, unexpected answers 0\n"},
    // Heap 0 is what the flipping chain at 640x480x16 leaves of 4 MiB; 64x64
    // images take 8 KiB each, and the driver's stretch line a little.
    {"vidmem_fallback.exe",
     "video memory 2965504 bytes, 2965504 free; video surfaces 361 until DDERR_OUTOFVIDEOMEMORY, 477 bytes left; "
     "system surfaces 3\n"
     "frames 3, pixels differing 0, unexpected answers 0\n"},
    {"sprite_flip.exe", "frames 8, pixels differing 0\n"},
};

TEST_F(CliDdrawPrograms, EachDrawsWhatItComputesAndBothDriversRecordTheSameRun) {
    for (const ProgramCase& c : kPrograms) {
        SCOPED_TRACE(c.program);
        std::map<std::string, std::string> written[2];
        int run = 0;
        for (const std::string driver : {"native", "dll"}) {
            SCOPED_TRACE(driver);
            const std::string folder = std::string(c.program) + "-" + driver;
            CliOutcome o = Orvo({"exe", Program(c.program), "--driver", driver, "--report", "--out", folder,
                                 "--trace", folder + "/trace.txt", "--timeline", folder + "/timeline.json"});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, c.out);
            // orvo's own words only: no DirectDraw method went unperformed.
            EXPECT_TRUE(std::regex_match(o.err, std::regex("wrote [1-9][0-9]* frames and preview\\.gif to " + folder +
                                                           "/\nwrote report\\.html to " + folder +
                                                           "/\nwrote the timeline to " + folder + "/timeline\\.json\n")))
                << o.err;
            written[run++] = Written(folder);
        }
        EXPECT_GE(written[0].size(), 3u);  // the report, the timeline, the trace
        ASSERT_EQ(written[0].size(), written[1].size());
        for (const auto& [name, bytes] : written[0]) {
            SCOPED_TRACE(name);
            ASSERT_EQ(written[1].count(name), 1u);
            // A frame of few colours compresses to a few hundred bytes.
            EXPECT_GT(bytes.size(), name.starts_with("frame-") ? 100u : 1000u);
            // Not EXPECT_EQ: a megabyte of report in a failure message helps no one.
            EXPECT_TRUE(bytes == written[1][name]) << "the two drivers' " << name << " differ";
        }
    }
}

// The planted DLL leaves the last column of a wide fill undrawn; each
// program sees that in what it locked, names the first pixels and exits 1.
TEST_F(CliDdrawPrograms, EachFindsADriverThatDrawsWrong) {
    if (*ORVO_PLANTED_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
    const ProgramCase cases[] = {
        {"palette_cycle.exe", "frame 0 pixel (319, 0): drawn 64, expected 0\n"},
        {"mode_switch.exe", "mode 0 frame 0 pixel (639, 0): drawn 0x0, expected 0x79B9\n"},
        {"vidmem_fallback.exe", "back buffer frame 0 pixel (639, 0): drawn 0x0000, expected 0x18E3\n"},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.program);
        CliOutcome o = Orvo({"exe", Program(c.program), "--dll", ORVO_PLANTED_DLL_PATH});
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(o.out.rfind(c.out, 0), 0u) << o.out;
        EXPECT_EQ(o.out.find("pixels differing 0"), std::string::npos) << o.out;
    }
}

}  // namespace
}  // namespace orvo::test
