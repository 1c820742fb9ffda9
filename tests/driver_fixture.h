// A booted simulated PC with the driver under test (driver_under_test.h)
// loaded and initialised, for tests that drive the library the way
// DirectDraw does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>

#include <memory>

#include "driver_under_test.h"
#include "entry/driver_globals.h"
#include "sim/board.h"
#include "sim/register_map.h"
#include "standins/host_system.h"

namespace orvo::sim {
inline void PrintTo(const RegisterAccess& access, std::ostream* os) { *os << Describe(access); }
}  // namespace orvo::sim

namespace orvo::test {

class DriverFixture : public ::testing::Test {
protected:
    explicit DriverFixture(DisplayMode mode = {}) : mode_(mode) {}

    void SetUp() override {
        if (guardPages_) system.GuardPages();
        system.Display().SetMode(mode_);
        system.ResetVideoHeap();
        segmented = system.Display().Enable(colorKey_);
        driver.Load();
        ASSERT_EQ(driver.DriverInit(segmented), 1u);
        system.Display().CompleteHalInfo();
    }

    // Every test demands a clean protocol and clean heaps.
    void TearDown() override {
        for (const sim::BoardFault& fault : Board().Faults()) ADD_FAILURE() << sim::Describe(fault);
        for (const std::string& e : system.Kernel32().SystemHeap().Errors()) ADD_FAILURE() << e;
        for (const std::string& e : system.VideoHeap().Errors()) ADD_FAILURE() << e;
        for (const std::string& e : system.RecordHeap().Errors()) ADD_FAILURE() << e;
    }

    sim::Board& Board() { return system.Board(); }
    DriverData& Data() { return system.Display().Record(); }
    template <typename T>
    T* At(uint32_t address) {
        return system.At<T>(address);
    }
    // A zeroed record of type T in DirectDraw's record memory.
    template <typename T>
    uint32_t NewRecord() {
        return system.NewRecord(sizeof(T));
    }

    uint32_t Reg(uint32_t offset) { return Board().Peek(offset); }
    uint32_t Call(uint32_t codeAddress, uint32_t record) { return driver.Call(codeAddress, record); }
    // DriverGlobals as the driver under test holds them.
    DriverGlobalState& Globals() { return GlobalsOf(system, driver); }
    // Runs a call of the library's own functions that arranges a state for
    // the test on the driver under test (LibraryState).
    template <typename Call>
    decltype(auto) Arrange(Call&& call) {
        LibraryState state(system, driver);
        return call();
    }

    HostSystem system;
    std::unique_ptr<DriverModule> module_ = NewDriverUnderTest(system);
    DriverModule& driver = *module_;
    uint32_t segmented = 0;
    DisplayMode mode_;
    bool colorKey_ = true;
    // Every global-memory block and DirectDraw record against an uncommitted
    // page (HostSystem::GuardPages); set before SetUp.
    bool guardPages_ = false;
};

}  // namespace orvo::test
