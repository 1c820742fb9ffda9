#include "runtime/native_driver.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "entry/driver_globals.h"
#include "entry/entry.h"

namespace orvo {

NativeDriver::NativeDriver(HostSystem& system, uint32_t moduleHandle)
    : system_(system), moduleHandle_(moduleHandle) {
    host::Bind(&system_);
}

NativeDriver::~NativeDriver() { host::Bind(nullptr); }

void NativeDriver::Load() {
    host::Bind(&system_);
    DriverGlobals = {};  // a fresh load: the shared section as the image holds it
    Entry(DLL_PROCESS_ATTACH);
}

uint32_t NativeDriver::Entry(uint32_t reason) { return ::DllEntry(moduleHandle_, reason, 0); }

uint32_t NativeDriver::DriverInit(uint32_t segmentedDriverData) {
    return ::DriverInit(segmentedDriverData);
}

uint32_t NativeDriver::Call(uint32_t codeAddress, uint32_t record) {
    HalCallback callback = host::CallbackAt(codeAddress);
    if (callback == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "no callback at code address 0x%08X", codeAddress);
        throw std::runtime_error(text);
    }
    return callback(record);
}

}  // namespace orvo
