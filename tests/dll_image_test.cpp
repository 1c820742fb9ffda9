// The cross-built OrvoDD32.dll, as the PE tools see it.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "entry/driver_globals.h"

namespace {

// Returns everything the command writes to its standard output; the callers add 2>&1 so that
// objdump's errors land in the text too. If popen fails the result is an empty string, and the
// later searches then fail on it.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class DllImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ORVO_DLL_PATH is a string fixed at build time and is empty when this configuration
        // builds no DLL, so every test of the fixture is skipped.
        const std::string dll = ORVO_DLL_PATH;
        if (dll.empty()) GTEST_SKIP() << "the DLL is not built in this configuration";
        headers = RunCommand("i686-w64-mingw32-objdump -p '" + dll + "' 2>&1");
        sections = RunCommand("i686-w64-mingw32-objdump -h '" + dll + "' 2>&1");
        // objdump reports an i386 PE image as "pei-i386". Checking this first means a later regex
        // failure points at the image's content, not at a missing file or tool.
        ASSERT_NE(headers.find("pei-i386"), std::string::npos) << headers;
    }
    std::string headers;
    std::string sections;
};

TEST_F(DllImageTest, ExportsDriverInitAlone) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(headers, m, std::regex(R"(\[Ordinal/Name Pointer\] Table\n((?:\s+\[.*\n)+))")));
    EXPECT_EQ(std::regex_replace(m[1].str(), std::regex(R"(\s+)"), " "), " [ 0] DriverInit ");
}

TEST_F(DllImageTest, ImportsOnlyKernelAndDirectDraw) {
    std::set<std::string> dlls;
    // Each import descriptor prints as "DLL Name: <module>"; the set drops a module that is listed
    // more than once.
    std::regex name(R"(DLL Name: (\S+))");
    for (auto it = std::sregex_iterator(headers.begin(), headers.end(), name); it != std::sregex_iterator(); ++it)
        dlls.insert((*it)[1]);
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) EXPECT_TRUE(dll == "KERNEL32.dll" || dll == "DDRAW.dll") << dll;
}

TEST_F(DllImageTest, TheSharedSectionIsWritableAndShared) {
    std::smatch m;
    // objdump -h prints a section's size on the same line as its name and its flags on the line
    // below, which is why there are two groups.
    ASSERT_TRUE(std::regex_search(sections, m, std::regex(R"(\.shared\s+([0-9a-f]+).*\n\s+(.*))")));
    // The size is hexadecimal, so it is parsed in base 16 before being compared with the struct's
    // size.
    EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), sizeof(DriverGlobalState)) << "DriverGlobals and nothing else";
    std::string flags = m[2];
    EXPECT_NE(flags.find("SHARED"), std::string::npos) << flags;
    EXPECT_NE(flags.find("DATA"), std::string::npos) << flags;
    EXPECT_EQ(flags.find("READONLY"), std::string::npos) << flags;
}

TEST_F(DllImageTest, HasAnEntryPoint) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(headers, m, std::regex(R"(AddressOfEntryPoint\s+([0-9a-fA-F]+))")));
    EXPECT_NE(std::stoul(m[1].str(), nullptr, 16), 0u);
}

}  // namespace
