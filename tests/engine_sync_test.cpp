// The busy tests, the three waits and the host aperture window, checked
// against the board's register trace.
#include <gtest/gtest.h>

#include <vector>

#include "driver_fixture.h"
#include "hw/engine_sync.h"
#include "hw/host_window.h"
#include "hw/registers.h"

namespace orvo::test {
namespace {

using sim::RegisterAccess;

// Traces the register accesses the code under test makes; R and W build the expected entries for a
// read and a write of a value at an offset.
class EngineSyncTest : public DriverFixture {
protected:
    void SetUp() override {
        ORVO_NATIVE_ONLY("the busy tests, the waits and the host window");
        DriverFixture::SetUp();
        Board().EnableTrace(true);
        // Clearing after enabling leaves the trace empty when each test starts; Poke and the Hold
        // calls add no entries, as the expected traces show.
        Board().ClearTrace();
    }
    uint32_t Base() { return system.Machine().RegisterBase(); }
    static RegisterAccess R(uint32_t offset, uint32_t value) { return {offset, value, false}; }
    static RegisterAccess W(uint32_t offset, uint32_t value) { return {offset, value, true}; }
};

TEST_F(EngineSyncTest, BusyTestsLookAtBitZeroOnly) {
    struct Case {
        uint32_t stored;
        uint32_t busy;
    };
    // Bit zero of each stored value goes through the Hold calls and the other bits through Poke,
    // so 0xFFFFFFFE, every other bit set, must still read not busy and 0x80000001 busy.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{0xFFFFFFFE, 0}, Case{0xFFFFFFFF, 1}, Case{0x80000001, 1}}) {
        Board().Poke(DRAW_BUSY, c.stored & ~1u);
        Board().Poke(SETUP_BUSY, c.stored & ~1u);
        Board().HoldDrawBusy(c.stored & 1);
        Board().HoldSetupBusy(c.stored & 1);
        EXPECT_EQ(DrawBusy(), c.busy) << std::hex << c.stored;
        EXPECT_EQ(SetupBusy(), c.busy) << std::hex << c.stored;
    }
}

// HoldSetupBusy(3) gives three busy reads before ready and HoldDrawBusy(2) two; the host wait
// instead stops at the first HOST_STATUS read showing 0x100. No wait writes anything.
TEST_F(EngineSyncTest, EachWaitReadsUntilItsBitShowsReady) {
    Board().HoldSetupBusy(3);
    WaitSetupReady(Base());
    Board().HoldDrawBusy(2);
    WaitDrawIdle(Base());
    Board().HoldHostBusy(1);
    WaitHostIdle(Base());
    EXPECT_EQ(Board().Trace(),
              (std::vector<RegisterAccess>{R(SETUP_BUSY, 1), R(SETUP_BUSY, 1), R(SETUP_BUSY, 1),
                                           R(SETUP_BUSY, 0), R(DRAW_BUSY, 1), R(DRAW_BUSY, 1),
                                           R(DRAW_BUSY, 0), R(HOST_STATUS, 0),
                                           R(HOST_STATUS, 0x100)}));
}

// Open reads the four aperture registers, waits for the host, then writes the new configuration,
// zero offsets and a full mask; close waits again and writes the saved values back in the same
// order.
TEST_F(EngineSyncTest, HostWindowSavesReconfiguresAndRestoresInOrder) {
    Board().Poke(HOST_CONFIG, 0x0C000000);  // only bits 26 and 27
    Board().Poke(HOST_OFFSET_A, 0x111);
    Board().Poke(HOST_OFFSET_B, 0x222);
    Board().Poke(HOST_MASK, 0x333);
    Board().HoldHostBusy(1);

    HostWindowState saved = HostWindowOpen(HostWrite);
    EXPECT_EQ(Reg(HOST_CONFIG), 0x30u);
    HostWindowClose(saved);  // the aperture is still settling from the open

    EXPECT_EQ(Board().Trace(),
              (std::vector<RegisterAccess>{
                  R(HOST_CONFIG, 0x0C000000), R(HOST_OFFSET_A, 0x111), R(HOST_OFFSET_B, 0x222),
                  R(HOST_MASK, 0x333), R(HOST_STATUS, 0), R(HOST_STATUS, 0x100),
                  W(HOST_CONFIG, 0x30), W(HOST_OFFSET_A, 0), W(HOST_OFFSET_B, 0),
                  // read through the aperture's settle time, shorter than any poll that skips time
                  W(HOST_MASK, 0xFFFFFFFF), R(HOST_STATUS, 0), R(HOST_STATUS, 0), R(HOST_STATUS, 0),
                  R(HOST_STATUS, 0), R(HOST_STATUS, 0), R(HOST_STATUS, 0x100),
                  W(HOST_CONFIG, 0x0C000000), W(HOST_OFFSET_A, 0x111), W(HOST_OFFSET_B, 0x222),
                  W(HOST_MASK, 0x333)}));
}

TEST_F(EngineSyncTest, HostWindowDirectionBitsKeepTheOthers) {
    struct Case {
        HostDirection direction;
        uint32_t saved;
        uint32_t written;
    };
    // A write clears 0x0C000000 and sets 0x30, a read clears 0x0C000000 and sets 0x03000000, and
    // both keep every other bit: all ones becomes 0xF3FFFFFF on a write, 0x0C000030 becomes
    // 0x03000030 on a read.
    for (Case c : {Case{HostWrite, 0x0C000000, 0x00000030},
                   Case{HostRead, 0x0C000030, 0x03000030},
                   Case{HostWrite, 0xFFFFFFFF, 0xF3FFFFFF},
                   Case{HostRead, 0x00000000, 0x03000000}}) {
        Board().Poke(HOST_CONFIG, c.saved);
        HostWindowState saved = HostWindowOpen(c.direction);
        EXPECT_EQ(Reg(HOST_CONFIG), c.written) << std::hex << c.saved;
        EXPECT_EQ(Reg(HOST_MASK), 0xFFFFFFFFu);
        HostWindowClose(saved);
        // Close puts back the exact value found, whichever direction was opened.
        EXPECT_EQ(Reg(HOST_CONFIG), c.saved);
    }
}

TEST_F(EngineSyncTest, PackedPointsPutXHighAndWrapY) {
    // 0xFFFF + 2 is 0x10001; only its low 16 bits, 1, land in y.
    EXPECT_EQ(Packed(3, 5), (3u << 16) | 5);
    EXPECT_EQ(Packed(3, 0xFFFF + 2), (3u << 16) | 1) << "y wraps without touching x";
}

}  // namespace
}  // namespace orvo::test
