/*
 * Chooses the driver the behaviour tests run against and builds it, then lets tests reach its
 * state the same way whichever kind it is. DriverUnderTest reads the choice once, and
 * NewDriverUnderTest makes either a NativeDriver or an EmulatedUnderTest, which binds the native
 * seam to the system for as long as it lives. GlobalsOf, PublishedCode, LibraryState and
 * ImportRoute each use a dynamic_cast to ask whether the driver is emulated. If it is, they act on
 * the DLL's guest memory and symbols, and otherwise on the native library. LibraryState copies the
 * DLL's shared section into ::DriverGlobals when it is built and copies it back when it is
 * destroyed, so native calls made in between change the DLL's state.
 */
#include "driver_under_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "emu/emulated_driver.h"
#include "runtime/native_driver.h"

namespace orvo::test {
namespace {

// An unset or empty variable, or the value "native", picks the native build. The value "dll" with
// no DLL built, or any other value, ends the process with status 2 rather than falling back.
DriverKind ReadKind() {
    const char* name = std::getenv("ORVO_TEST_DRIVER");
    if (name == nullptr || *name == '\0' || std::strcmp(name, "native") == 0) return DriverKind::Native;
    if (std::strcmp(name, "dll") == 0) {
        if (emu::BuiltDllPath().empty()) {
            std::fputs("ORVO_TEST_DRIVER=dll, but this configuration builds no DLL\n", stderr);
            std::exit(2);
        }
        return DriverKind::Dll;
    }
    std::fprintf(stderr, "ORVO_TEST_DRIVER=%s: the driver under test is 'native' or 'dll'\n", name);
    std::exit(2);
}

emu::EmulatedDriver* AsEmulated(DriverModule& driver) { return dynamic_cast<emu::EmulatedDriver*>(&driver); }

// The DLL, with the native seam bound to its system while it lives: the
// tests' helpers that arrange state with the library's own functions (a
// surface moved into its shadow, say) reach the same machine.
class EmulatedUnderTest : public emu::EmulatedDriver {
public:
    explicit EmulatedUnderTest(HostSystem& system) : EmulatedDriver(system, emu::BuiltDllPath()) {
        host::Bind(&system);
    }
    ~EmulatedUnderTest() override { host::Bind(nullptr); }
};

}  // namespace

DriverKind DriverUnderTest() {
    // A function-local static, so the environment is read once, on first use, and a bad value is
    // reported only then.
    static const DriverKind kind = ReadKind();
    return kind;
}

std::unique_ptr<DriverModule> NewDriverUnderTest(HostSystem& system) {
    if (DllUnderTest()) return std::make_unique<EmulatedUnderTest>(system);
    return std::make_unique<NativeDriver>(system);
}

DriverGlobalState& GlobalsOf(HostSystem& system, DriverModule& driver) {
    if (emu::EmulatedDriver* dll = AsEmulated(driver))
        return *system.At<DriverGlobalState>(dll->Image().SectionAddress(".shared"));
    return ::DriverGlobals;
}

uint32_t PublishedCode(DriverModule& driver, const char* name, HalCallback native) {
    emu::EmulatedDriver* dll = AsEmulated(driver);
    if (dll == nullptr) return CodeAddress(native);
    // Symbols are looked up by their demangled form, so a callback is found only under the
    // signature that takes one unsigned int.
    const emu::PeImage::Symbol* function = dll->Image().Image().FindSymbol(std::string(name) + "(unsigned int)");
    if (function == nullptr) throw std::runtime_error(std::string("the DLL has no function ") + name);
    // The symbol holds an RVA; adding the base the image is loaded at gives the address the guest
    // calls.
    return dll->Image().Base() + function->rva;
}

LibraryState::LibraryState(HostSystem& system, DriverModule& driver) {
    // With the native driver the library already works on ::DriverGlobals, so nothing is copied
    // and dll_ stays null, which makes the destructor do nothing.
    if (AsEmulated(driver) == nullptr) return;
    dll_ = &GlobalsOf(system, driver);
    ::DriverGlobals = *dll_;
}

LibraryState::~LibraryState() {
    // Writes back whatever the arranging calls changed, so the DLL's code sees it in its shared
    // section.
    if (dll_ != nullptr) *dll_ = ::DriverGlobals;
}

ImportRoute::ImportRoute(HostSystem& system, DriverModule& driver, host::Platform& platform)
    : system_(system), driver_(driver) {
    // The emulated process's import stubs are sent to platform, and the native seam is bound to it
    // as well, so both routes reach the same platform.
    if (emu::EmulatedDriver* dll = AsEmulated(driver_)) dll->RouteImports(&platform);
    host::Bind(&platform);
}

ImportRoute::~ImportRoute() {
    if (emu::EmulatedDriver* dll = AsEmulated(driver_)) dll->RouteImports(nullptr);
    // Rebinds the seam to system_ rather than to whatever was bound before, so ImportRoutes are
    // not meant to nest.
    host::Bind(&system_);
}

}  // namespace orvo::test
