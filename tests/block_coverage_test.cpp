// The blocks a DLL's processes run, reported for --coverage: only by a
// process given a coverage (an emulator with the block hook is never handed
// to one without, nor one without to one with), by offset in the image
// wherever it is loaded, in processes made from a covered one too.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "emu/block_coverage.h"
#include "emu/emulated_driver.h"
#include "emu/system_image.h"

namespace orvo::emu {
namespace {

TEST(BlockCoverage, CountsRunsKeepsTheLongestTranslationAndIgnoresOtherAddresses) {
    BlockCoverage coverage(0x100);
    coverage.Ran(0x10, 4);
    coverage.Ran(0x10, 9);  // the same start translated again, longer
    coverage.Ran(0x10, 2);
    coverage.Ran(0x40, 1);
    coverage.Ran(0x100, 8);         // past the image
    coverage.Ran(0xFFFFFFF0u, 8);   // below it (the import stubs' page)
    const std::vector<BlockCoverage::Block> expected{{0x10, 9, 3}, {0x40, 1, 1}};
    EXPECT_EQ(coverage.Blocks(), expected);
}

class EmuCoverage : public ::testing::Test {
protected:
    void SetUp() override {
        if (*ORVO_DLL_PATH == '\0') GTEST_SKIP() << "this build makes no DLL";
        built = std::make_unique<PeImage>(PeImage::Read(ORVO_DLL_PATH));
    }
    // A process of the DLL on a machine of its own, loaded (DllEntry runs)
    // and initialised.
    void Run(EmulatedDriver& driver, HostSystem& system) {
        driver.Load();
        ASSERT_EQ(driver.DriverInit(system.Display().Enable()), 1u);
    }
    static uint64_t RunsAt(const BlockCoverage& coverage, uint32_t rva) {
        for (const BlockCoverage::Block& b : coverage.Blocks())
            if (b.rva == rva) return b.runs;
        return 0;
    }
    std::unique_ptr<PeImage> built;
};

TEST_F(EmuCoverage, OnlyACoveredProcessReportsItsBlocksByOffsetInTheImage) {
    const PeImage& image = *built;
    const uint32_t entry = image.EntryPoint();
    uint32_t driverInit = 0;
    for (const PeImage::Export& e : image.Exports())
        if (e.name == "DriverInit") driverInit = e.rva;
    ASSERT_NE(driverInit, 0u);
    BlockCoverage coverage(image.ImageBytes());
    {
        // Without coverage first: its emulator, handed back, is not reused below.
        HostSystem system;
        EmulatedDriver plain(std::make_shared<SystemImage>(system, image));
        Run(plain, system);
    }
    {
        // Loaded away from its base: the blocks are still offsets in the image.
        HostSystem system;
        EmulatedDriver covered(std::make_shared<SystemImage>(system, image, 0x20000000));
        covered.SetCoverage(&coverage);
        Run(covered, system);
        EXPECT_EQ(RunsAt(coverage, entry), 1u);
        EXPECT_EQ(RunsAt(coverage, driverInit), 1u);
        // A second process of the same image reports into the same coverage.
        std::unique_ptr<DriverModule> second = covered.NewProcess();
        second->Load();
        EXPECT_EQ(RunsAt(coverage, entry), 2u);
    }
    for (const BlockCoverage::Block& b : coverage.Blocks()) {
        const PeImage::Section* section = image.SectionAt(b.rva);
        ASSERT_NE(section, nullptr) << b.rva;
        EXPECT_TRUE(section->Has(pe::kSectionExecute)) << section->name;
        EXPECT_GT(b.bytes, 0u);
    }
    // Without coverage again, after the covered emulator was handed back:
    // nothing more is reported.
    const std::vector<BlockCoverage::Block> before = coverage.Blocks();
    HostSystem system;
    EmulatedDriver plain(std::make_shared<SystemImage>(system, image));
    Run(plain, system);
    EXPECT_EQ(coverage.Blocks(), before);
}

}  // namespace
}  // namespace orvo::emu
