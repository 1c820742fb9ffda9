// `orvo --coverage FILE.info`: the lines and functions of the DLL a run
// executed, as an lcov tracefile. A scene that reaches a known set of
// functions must list exactly those as run; Debian's genhtml must make pages
// of the file; and the example scenes, which pass a build whose bug lies on
// a path they never take, must show that path unreached.
#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

fs::path SourceTree() { return fs::path(ORVO_SCENES_DIR).parent_path(); }

// A function's name as a reader knows it: "Blt(unsigned int)", "DriverInit".
std::string Readable(const std::string& mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 ? name.get() : mangled;
}

// What a tracefile says, read line by line as lcov's tools read it.
struct Tracefile {
    struct Record {
        std::map<std::string, uint64_t> functions;  // readable name: runs (FNDA)
        std::map<uint32_t, uint64_t> lines;          // DA
        uint32_t functionsFound = 0, functionsHit = 0, linesFound = 0, linesHit = 0;
    };
    std::map<std::string, Record> files;  // by SF, relative to the source tree
    std::map<std::string, uint64_t> functions;  // every file's, by readable name

    static Tracefile Parse(const std::string& text) {
        Tracefile t;
        Record* r = nullptr;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            auto value = [&](const char* key) { return line.substr(std::string(key).size()); };
            if (line.rfind("SF:", 0) == 0) {
                r = &t.files[fs::path(value("SF:")).lexically_relative(SourceTree()).string()];
            } else if (r == nullptr) {
                continue;
            } else if (line.rfind("FNDA:", 0) == 0) {
                std::string v = value("FNDA:");
                size_t comma = v.find(',');
                uint64_t runs = std::stoull(v.substr(0, comma));
                r->functions[Readable(v.substr(comma + 1))] = runs;
                t.functions[Readable(v.substr(comma + 1))] += runs;
            } else if (line.rfind("DA:", 0) == 0) {
                std::string v = value("DA:");
                size_t comma = v.find(',');
                r->lines[static_cast<uint32_t>(std::stoul(v.substr(0, comma)))] = std::stoull(v.substr(comma + 1));
            } else if (line.rfind("FNF:", 0) == 0) {
                r->functionsFound = static_cast<uint32_t>(std::stoul(value("FNF:")));
            } else if (line.rfind("FNH:", 0) == 0) {
                r->functionsHit = static_cast<uint32_t>(std::stoul(value("FNH:")));
            } else if (line.rfind("LF:", 0) == 0) {
                r->linesFound = static_cast<uint32_t>(std::stoul(value("LF:")));
            } else if (line.rfind("LH:", 0) == 0) {
                r->linesHit = static_cast<uint32_t>(std::stoul(value("LH:")));
            } else if (line == "end_of_record") {
                r = nullptr;
            }
        }
        return t;
    }
    std::set<std::string> Run() const {
        std::set<std::string> run;
        for (const auto& [name, runs] : functions)
            if (runs > 0) run.insert(name);
        return run;
    }
};

class CliCoverage : public CliTest {
protected:
    void SetUp() override {
        if (*ORVO_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
    }
    Tracefile Read(const std::string& file) {
        std::string text = Get("work/" + file);
        EXPECT_FALSE(text.empty()) << file << " is empty or missing";
        return Tracefile::Parse(text);
    }
};

// Start-up, one surface made and filled by the engine, and the surface given
// back at the end: nothing else.
constexpr const char* kFillScene =
    "mode 64 48 16\n"
    "surface a 16 16\n"
    "fill a 0 0 16 16 0x07E0\n";

TEST_F(CliCoverage, ASceneRunsExactlyTheFunctionsItReaches) {
    Put("work/fill.scene", kFillScene);
    CliOutcome o = Orvo({"run", "fill.scene", "--driver", "dll", "--coverage", "fill.info"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("wrote the coverage to fill.info: "), std::string::npos) << o.out;
    Tracefile t = Read("fill.info");
    // The runtime polls GetBltStatus until the engine is idle; Blt hands
    // the fill to Fill and ColorFill, which wait for the engine; the first
    // surface takes the scratch line. The engine's waits are inlined into
    // their callers, and count there.
    const std::set<std::string> expected{
        "DllEntry", "DriverInit", "FillHalInfo()", "CanCreateSurface(unsigned int)", "CreateSurface(unsigned int)",
        "AllocScratchLine(unsigned int, DDRAWI_DDRAWSURFACE_GBL*)", "DestroySurface(unsigned int)",
        "Blt(unsigned int)", "CheckFlipDone(unsigned int)",
        "(anonymous namespace)::Fill(DDHAL_BLTDATA&, BlitDescriptor&, (anonymous namespace)::Side const&)",
        "ColorFill(BlitDescriptor*)", "WaitSetupReady(unsigned int)", "WaitDrawIdle(unsigned int)",
        "GetBltStatus(unsigned int)", "DrawBusy()",
    };
    EXPECT_EQ(t.Run(), expected);
    // What the scene cannot reach is listed, and never ran.
    for (const char* unreached : {"Flip(unsigned int)", "Lock(unsigned int)", "KeyedCopy(BlitDescriptor*)",
                                  "StretchTable(BlitDescriptor*)", "HostCopy(BlitDescriptor*)"}) {
        ASSERT_EQ(t.functions.count(unreached), 1u) << unreached;
        EXPECT_EQ(t.functions.at(unreached), 0u) << unreached;
    }
    // A file of which nothing ran has lines, none of them run.
    const Tracefile::Record& keyed = t.files.at("driver/blit/keyed_copy.cpp");
    EXPECT_GT(keyed.linesFound, 0u);
    EXPECT_EQ(keyed.linesHit, 0u);
    EXPECT_EQ(keyed.lines.size(), keyed.linesFound);
    const Tracefile::Record& fill = t.files.at("driver/blit/color_fill.cpp");
    EXPECT_GT(fill.linesHit, 0u);
    EXPECT_EQ(fill.functionsHit, 1u);
    EXPECT_EQ(fill.functions.at("ColorFill(BlitDescriptor*)"), 1u);
}

// genhtml, as a developer runs it, makes pages of the tracefile: an index of
// the driver's folders, each with its files.
TEST_F(CliCoverage, GenhtmlMakesPagesOfIt) {
    CliOutcome o = Orvo({"run", std::string(ORVO_SCENES_DIR) + "/tour.scene", "--driver", "dll", "--coverage",
                         "tour.info"});
    ASSERT_EQ(o.status, 0) << o.err;
    const fs::path html = root / "html", log = root / "genhtml.log";
    const std::string command = "genhtml --quiet --demangle-cpp --output-directory " + html.string() + " " +
                                (work / "tour.info").string() + " >" + log.string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "genhtml failed (Debian's lcov package; 'tools/setup.sh --tests' installs it):\n" << Get("genhtml.log");
    // genhtml names the folders below the sources' common one.
    const std::string index = Get("html/index.html");
    for (const char* folder : {"blit", "display", "surface", "entry", "hw"})
        EXPECT_NE(index.find("<a href=\"" + std::string(folder) + "/index.html\">"), std::string::npos) << folder;
    // The folder's page lists its files, and a file's page its functions by name.
    fs::path blit;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(html))
        if (e.path().filename() == "index.html" && e.path().parent_path().filename() == "blit") blit = e.path();
    ASSERT_FALSE(blit.empty()) << "no page for driver/blit";
    const std::string folderPage = Get(fs::relative(blit, root));
    for (const char* file : {"color_fill.cpp", "keyed_copy.cpp", "stretch.cpp", "blt.cpp"})
        EXPECT_NE(folderPage.find(file), std::string::npos) << file;
    const std::string functions = Get(fs::relative(blit.parent_path() / "keyed_copy.cpp.func.html", root));
    EXPECT_NE(functions.find("KeyedCopy(BlitDescriptor*)"), std::string::npos) << functions.substr(0, 2000);
}

// The example scenes pass, --compare and all, on a build whose bug lies on
// a path they never take (a destination colour key): the coverage of their
// run shows that path never ran. A scene that takes it finds the bug, and
// its coverage shows the path run.
TEST_F(CliCoverage, ExampleScenesPassABuildWhoseBugTheyNeverReachAndShowItUnreached) {
    const std::string unreached = ORVO_UNREACHED_DLL_PATH;
    const std::string bug = "(anonymous namespace)::SkewDestinationKey(DDHAL_BLTDATA&)";
    // The line of the source that flips the key's bit.
    uint32_t bugLine = 0;
    {
        std::ifstream source(SourceTree() / "tests/planted_bug/unreached_bug.cpp");
        uint32_t number = 0;
        for (std::string line; bugLine == 0 && std::getline(source, line);) {
            ++number;
            if (line.find("dwColorSpaceLowValue ^= 1;") != std::string::npos) bugLine = number;
        }
    }
    ASSERT_NE(bugLine, 0u);
    for (const char* scene : {"tour", "lifecycle", "asserts"}) {
        SCOPED_TRACE(scene);
        const std::string info = std::string(scene) + ".info";
        CliOutcome o = Orvo({"run", std::string(ORVO_SCENES_DIR) + "/" + scene + ".scene", "--dll", unreached,
                             "--compare", "--coverage", info});
        EXPECT_EQ(o.status, 0) << o.err;
        Tracefile t = Read(info);
        ASSERT_EQ(t.functions.count(bug), 1u);
        EXPECT_EQ(t.functions.at(bug), 0u);
        EXPECT_GT(t.functions.at("Blt(unsigned int)"), 0u);
        // The bug's line is listed, never run; the wrapper every blit
        // passes through ran.
        const Tracefile::Record& planted = t.files.at("tests/planted_bug/unreached_bug.cpp");
        ASSERT_EQ(planted.lines.count(bugLine), 1u);
        EXPECT_EQ(planted.lines.at(bugLine), 0u);
        EXPECT_GT(planted.linesHit, 0u);
    }
    Put("work/dstkey.scene",
        "mode 64 48 16\n"
        "surface a 8 8\n"
        "surface b 8 8\n"
        "fill a 0 0 8 8 0x001F\n"
        "fill b 0 0 8 8 0x0020\n"
        "blt b 0 0 8 8 a 0 0 8 8 dstkey=0x0020\n");
    CliOutcome o = Orvo({"run", "dstkey.scene", "--dll", unreached, "--compare", "--coverage", "dstkey.info"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("dstkey.scene:6: the driver drew 64 pixels of 'b' other than DirectDraw's software alone"),
              std::string::npos)
        << o.err;
    Tracefile t = Read("dstkey.info");
    EXPECT_EQ(t.functions.at(bug), 1u);
    EXPECT_EQ(t.files.at("tests/planted_bug/unreached_bug.cpp").lines.at(bugLine), 1u);
}

// The demo, a scene run in step with another driver and a campaign each
// write the coverage of the driver under test (the other driver's is not
// counted): a campaign adds up every sequence's processes.
TEST_F(CliCoverage, TheDemoAScenesOtherDriverAndACampaignEachWriteIt) {
    Put("work/fill.scene", kFillScene);
    struct Case {
        std::vector<std::string> args;
        const char* reached;  // a function the run must have run
    };
    const Case cases[] = {
        {{"demo", "--frames", "2", "--mode", "160x120x16", "--driver", "dll"}, "StretchTable(BlitDescriptor*)"},
        {{"run", "fill.scene", "--driver", "dll", "--against", "native"}, "ColorFill(BlitDescriptor*)"},
        {{"run", "fill.scene", "--driver", "native", "--against", "dll"}, nullptr},
        {{"stress", "--ops", "300", "--depth", "16", "--driver", "dll"}, "KeyedCopy(BlitDescriptor*)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--coverage", "c.info"});
        SCOPED_TRACE(args[0] + " " + args[args.size() - 5]);
        std::filesystem::remove(work / "c.info");
        CliOutcome o = Orvo(args, CliLimits{-1, 120});
        if (c.reached == nullptr) {
            // The library built for the host keeps no record of what it ran.
            EXPECT_EQ(o.status, 2);
            EXPECT_NE(o.err.find("--coverage needs --driver dll or --dll FILE"), std::string::npos) << o.err;
            EXPECT_FALSE(fs::exists(work / "c.info"));
            continue;
        }
        EXPECT_EQ(o.status, 0) << o.err;
        Tracefile t = Read("c.info");
        EXPECT_GT(t.functions[c.reached], 0u) << c.reached;
        EXPECT_GT(t.functions["DriverInit"], 0u);
    }
}

// The coverage needs the DLL's own debug information: a DLL without any, or
// beside the debug image of another build, stops the run before it starts,
// as do a command that takes no coverage and a missing file name.
TEST_F(CliCoverage, WithoutTheDllsOwnDebugInformationTheRunIsRefused) {
    const fs::path shipped = ORVO_DLL_PATH;
    fs::copy_file(shipped, work / "bare.dll");
    fs::copy_file(shipped, work / "other.dll");
    fs::copy_file(fs::path(ORVO_PLANTED_DLL_PATH).replace_extension(".dbg"), work / "other.dbg");
    fs::copy_file(shipped, work / "own.dll");
    fs::copy_file(fs::path(shipped).replace_extension(".dbg"), work / "own.dbg");
    Put("work/fill.scene", kFillScene);
    fs::create_directory(work / "folder.info");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--dll", "bare.dll", "--coverage", "c.info"}, 2, "bare.dll has no DWARF line table"},
        {{"--dll", "other.dll", "--coverage", "c.info"}, 2,
         "other.dbg does not hold the code of other.dll (section .text differs)"},
        {{"--dll", "own.dll", "--coverage", "c.info"}, 0, nullptr},
        {{"--driver", "dll", "--coverage", ""}, 2, "--coverage needs a file name"},
        {{"--driver", "dll", "--coverage", "folder.info"}, 2, "'folder.info' is not a regular file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"run", "fill.scene"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[1]);
        CliOutcome o = Orvo(args);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.message != nullptr) {
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        }
    }
    EXPECT_GT(Read("c.info").functions["DriverInit"], 0u);
    CliOutcome selfcheck = Orvo({"selfcheck", "--driver", "dll", "--coverage", "c.info"});
    EXPECT_EQ(selfcheck.status, 2);
    EXPECT_NE(selfcheck.err.find("--coverage does not apply to selfcheck"), std::string::npos) << selfcheck.err;
}

}  // namespace
}  // namespace orvo::test
