#include "tools/orvo/driver_choice.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "emu/emulated_driver.h"
#include "image/input_file.h"
#include "runtime/native_driver.h"
#include "tools/orvo/installed_files.h"

namespace orvo {

std::unique_ptr<DriverModule> MakeDriver(const std::string& name, HostSystem& system, const std::string& dll,
                                         emu::GuestDebugger* debugger) {
    if (name == "native") return std::make_unique<NativeDriver>(system);
    if (name != "dll") return nullptr;
    std::unique_ptr<emu::EmulatedDriver> driver;
    if (dll.empty()) {
        driver = std::make_unique<emu::EmulatedDriver>(system, DllPath());
    } else {
        try {
            driver = std::make_unique<emu::EmulatedDriver>(system, dll);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(dll + " is not a DLL the emulator can run: " + e.what());
        }
    }
    driver->SetDebugger(debugger);
    return driver;
}

std::string DescribeDll(const std::string& path) {
    std::string bytes = ReadRegularFile(path, uint64_t{64} << 20, "a DLL");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error(path + ": cannot compute its SHA-256");
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return path + " (sha256 " + hex + ")";
}

}  // namespace orvo
