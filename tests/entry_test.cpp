// DllEntry and DriverInit: the library's start-up and its static state.
#include <gtest/gtest.h>

#include <vector>

#include "driver_fixture.h"
#include "entry/entry.h"

namespace orvo::test {
namespace {

class EntryTest : public DriverFixture {};

TEST_F(EntryTest, AFreshLoadHasZeroStateUntilDriverInit) {
    // After Load, every field checked is still zero except moduleInstance, which the entry point
    // has already set to the loaded module's handle.
    driver.Load();
    EXPECT_EQ(Globals().driverData, 0u);
    EXPECT_EQ(Globals().surfaceCount, 0u);
    EXPECT_EQ(Globals().scratchLine, 0u);
    EXPECT_EQ(Globals().scratchOffset, 0u);
    EXPECT_EQ(Globals().flipPendingAddress, 0u);
    EXPECT_EQ(Globals().flipPending, 0u);
    EXPECT_EQ(Globals().retraceArmed, 0u);
    EXPECT_EQ(Globals().moduleInstance, driver.ModuleHandle());
}

TEST_F(EntryTest, OnlyProcessAttachTurnsOffThreadNotifications) {
    ORVO_NATIVE_ONLY("DllEntry with handles of its own choosing");
    struct Case {
        uint32_t reason;
        bool disables;
    };
    // Reasons 0 to 3 and an unknown 7: each call returns 1 and records its handle, but only reason
    // 1 adds an entry to the list of modules whose thread notifications were turned off.
    for (Case c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, false}, Case{7, false}}) {
        size_t before = system.Kernel32().ThreadCallsDisabled().size();
        // Adding the reason makes every handle distinct, so the list's last entry shows which call
        // disabled notifications: 0x20000000 + 1.
        uint32_t handle = 0x20000000 + c.reason;
        EXPECT_EQ(DllEntry(handle, c.reason, 0), 1u);
        EXPECT_EQ(Globals().moduleInstance, handle);
        EXPECT_EQ(system.Kernel32().ThreadCallsDisabled().size() - before, c.disables ? 1u : 0u)
            << "reason " << c.reason;
    }
    EXPECT_EQ(system.Kernel32().ThreadCallsDisabled().back(), 0x20000001u);
}

TEST_F(EntryTest, TheNextDriverInitPublishesTheNewestModuleHandle) {
    ORVO_NATIVE_ONLY("DllEntry with a handle of its own choosing");
    // Even a thread-attach call overwrites moduleInstance, and DriverInit copies whatever is
    // stored there into halInfo.hInstance.
    DllEntry(0x30000000, DLL_THREAD_ATTACH, 0);
    ASSERT_EQ(driver.DriverInit(segmented), 1u);
    EXPECT_EQ(Data().halInfo.hInstance, 0x30000000u);
}

TEST_F(EntryTest, ASecondDriverInitResetsSurfaceBookkeepingButNotFlipState) {
    // Nonzero values set beforehand show what DriverInit clears: the surface count and the scratch
    // line and offset go back to zero, while the flip and retrace fields keep their values.
    Globals().surfaceCount = 3;
    Globals().scratchLine = 0xE0100000;
    Globals().scratchOffset = 0x100000;
    Globals().flipPending = 1;
    Globals().flipPendingAddress = 0xE0000000;
    Globals().retraceArmed = 1;
    // Live block counts in both heaps must match afterwards, because the reset only zeroes
    // counters and neither frees nor allocates.
    uint32_t liveVideo = system.VideoHeap().LiveBlocks();
    uint32_t liveSystem = system.Kernel32().SystemHeap().LiveBlocks();

    EXPECT_EQ(driver.DriverInit(segmented), 1u);
    EXPECT_EQ(Globals().surfaceCount, 0u);
    EXPECT_EQ(Globals().scratchLine, 0u);
    EXPECT_EQ(Globals().scratchOffset, 0u);
    EXPECT_EQ(Globals().flipPending, 1u);
    EXPECT_EQ(Globals().flipPendingAddress, 0xE0000000u);
    EXPECT_EQ(Globals().retraceArmed, 1u);
    EXPECT_EQ(system.VideoHeap().LiveBlocks(), liveVideo) << "nothing is released";
    EXPECT_EQ(system.Kernel32().SystemHeap().LiveBlocks(), liveSystem);
}

TEST_F(EntryTest, AnUnmappableAddressChangesNothingAndFails) {
    uint32_t mapped = Globals().driverData;
    // A nonzero dwSize and a byte copy of the whole DriverData let the test catch any write, even
    // one that only zeroes the record.
    Data().halInfo.dwSize = 0x1234;  // as if the display driver had completed it
    std::vector<uint8_t> before(system.Machine().Memory().Host(mapped),
                                system.Machine().Memory().Host(mapped) + sizeof(DriverData));

    // 0xDEAD0000 is selector 0xDEAD at offset 0. Mapping it fails, so DriverInit returns 0 and
    // leaves driverData and every byte of the record as they were.
    EXPECT_EQ(driver.DriverInit(0xDEAD0000), 0u) << "no selector 0xDEAD";
    EXPECT_EQ(Globals().driverData, mapped);
    EXPECT_EQ(std::vector<uint8_t>(system.Machine().Memory().Host(mapped),
                                   system.Machine().Memory().Host(mapped) + sizeof(DriverData)),
              before);
}

TEST_F(EntryTest, TheSegmentedAddressIsMappedWithItsOffset) {
    // The display driver's record sits at offset 0 of its segment; the same
    // record reached at another offset maps to the matching flat address.
    uint32_t flat = system.Kernel32().MapSLFix(segmented + 0x10);
    EXPECT_EQ(flat, system.Display().DriverDataAddress() + 0x10);
}

}  // namespace
}  // namespace orvo::test
