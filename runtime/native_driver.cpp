#include "runtime/native_driver.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "entry/driver_globals.h"
#include "entry/entry.h"

namespace orvo {

namespace {

// The processes that have the library loaded, all on one system.
HostSystem* sharedBy = nullptr;
uint32_t processes = 0;
uint32_t liveDrivers = 0;

}  // namespace

// The seam is bound to the system when the library is loaded there.
NativeDriver::NativeDriver(HostSystem& system, uint32_t moduleHandle)
    : system_(system), moduleHandle_(moduleHandle) {
    ++liveDrivers;
}

NativeDriver::~NativeDriver() {
    Unload();
    if (--liveDrivers == 0) host::Bind(nullptr);
}

void NativeDriver::Load() {
    Unload();
    host::Bind(&system_);
    // The first process on a system finds the state as the image holds it.
    if (processes == 0 || sharedBy != &system_) {
        DriverGlobals = {};
        sharedBy = &system_;
        processes = 0;
    }
    ++processes;
    loaded_ = true;
    Entry(DLL_PROCESS_ATTACH);
}

void NativeDriver::Unload() {
    if (!loaded_) return;
    loaded_ = false;
    if (sharedBy == &system_ && processes > 0) --processes;
}

std::unique_ptr<DriverModule> NativeDriver::NewProcess() {
    return std::make_unique<NativeDriver>(system_, moduleHandle_);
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
