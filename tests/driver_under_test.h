// The driver the behaviour tests drive: the natively built library, or the
// shipped OrvoDD32.dll under the CPU emulator when the environment holds
// ORVO_TEST_DRIVER=dll. Tests that reach the driver only through DriverModule
// (its entry point, DriverInit and the published callbacks) run unchanged on
// either; tests that call the library's own C++ functions say so with
// ORVO_NATIVE_ONLY.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "entry/driver_globals.h"
#include "platform/host_binding.h"
#include "runtime/driver_module.h"
#include "standins/host_system.h"

namespace orvo::test {

enum class DriverKind { Native, Dll };

// Read once from ORVO_TEST_DRIVER ("native", the default, or "dll"); any
// other value ends the run, so a typo cannot quietly test the native build.
DriverKind DriverUnderTest();
inline bool DllUnderTest() { return DriverUnderTest() == DriverKind::Dll; }

// A fresh, unloaded driver of the kind under test on system.
std::unique_ptr<DriverModule> NewDriverUnderTest(HostSystem& system);

// DriverGlobals as the given driver itself reads and writes them: the native
// library's variable, or the DLL's shared section in the machine's memory.
DriverGlobalState& GlobalsOf(HostSystem& system, DriverModule& driver);

// The code address the driver publishes for its callback function of that
// name: the native seam's address of native, or the start of the DLL's own
// function.
uint32_t PublishedCode(DriverModule& driver, const char* name, HalCallback native);

// While it lives, the library's own functions, called directly by a test to
// arrange a state (a surface moved into its shadow, say), act on the state
// of the driver under test. For the DLL the native library's DriverGlobals,
// its whole static state, take the DLL's shared section in, and hand back
// whatever the call changed.
class LibraryState {
public:
    LibraryState(HostSystem& system, DriverModule& driver);
    ~LibraryState();
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;

private:
    DriverGlobalState* dll_ = nullptr;
};

// Sends the driver's kernel and DirectDraw calls to platform (which passes
// them on to the system) while it lives: the native seam's binding, or the
// emulated process's import stubs.
class ImportRoute {
public:
    ImportRoute(HostSystem& system, DriverModule& driver, host::Platform& platform);
    ~ImportRoute();
    ImportRoute(const ImportRoute&) = delete;
    ImportRoute& operator=(const ImportRoute&) = delete;

private:
    HostSystem& system_;
    DriverModule& driver_;
};

}  // namespace orvo::test

// Ends a test that calls the library's internal functions when the DLL is
// under test: the DLL's only ways in are its entry points and the code
// addresses it publishes.
#define ORVO_NATIVE_ONLY(what)                                                                  \
    do {                                                                                        \
        if (::orvo::test::DllUnderTest())                                                       \
            GTEST_SKIP() << "calls the library's own " << what << ", which the DLL does not export"; \
    } while (0)
