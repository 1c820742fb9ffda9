/*
 * Turns a driver name and an optional DLL path into a driver module, reading each DLL file at most
 * once per process and keeping its SHA-256 and parsed image. MakeDriver, DllImage and the Describe
 * functions all share that cache, so the image a run executes and the hash it reports come from
 * the same bytes. Errors from a user-given DLL are rewrapped to name that file; errors from the
 * shipped DLL pass through unchanged.
 */
#include "tools/orvo/driver_choice.h"

#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "emu/emulated_driver.h"
#include "emu/system_image.h"
#include "image/input_file.h"
#include "runtime/native_driver.h"
#include "tools/orvo/installed_files.h"

namespace orvo {
namespace {

struct ReadDll {
    std::string sha256;
    emu::PeImage image;
};

// Two lowercase hex characters per byte, high nibble first, so SHA-256's 32 bytes give 64
// characters.
std::string Sha256(const std::string& path, const std::string& bytes) {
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
    return hex;
}

// A DLL is read once a run: every process of every sequence runs the bytes
// whose SHA-256 the run names, even if the file is rebuilt meanwhile.
const ReadDll& ReadOnce(const std::string& path) {
    // Entries are never removed and std::map does not move its nodes on insert, so the returned
    // references stay valid for the life of the process.
    static std::mutex lock;
    static std::map<std::string, ReadDll> read;
    std::lock_guard<std::mutex> hold(lock);
    if (auto it = read.find(path); it != read.end()) return it->second;
    // A file that fails to read or parse is not stored, so a later call tries it again.
    std::string bytes = ReadRegularFile(path, emu::PeImage::kMaxFileBytes, "a DLL");
    ReadDll dll{Sha256(path, bytes),
                emu::PeImage(path.substr(path.find_last_of('/') + 1), std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    return read.emplace(path, std::move(dll)).first->second;
}

std::runtime_error NotRunnable(const std::string& dll, const std::exception& e) {
    return std::runtime_error(dll + " is not a DLL the emulator can run: " + e.what());
}

// A DLL of one's own: whatever is wrong with it is said as such.
const ReadDll& ReadOwn(const std::string& dll) {
    try {
        return ReadOnce(dll);
    } catch (const std::runtime_error& e) {
        throw NotRunnable(dll, e);
    }
}

}  // namespace

std::unique_ptr<DriverModule> MakeDriver(const std::string& name, HostSystem& system, const std::string& dll,
                                         emu::GuestDebugger* debugger, emu::BlockCoverage* coverage) {
    if (name == "native") return std::make_unique<NativeDriver>(system);
    // Any name other than native or dll yields null, for the caller to report.
    if (name != "dll") return nullptr;
    std::unique_ptr<emu::EmulatedDriver> driver;
    if (dll.empty()) {
        driver = std::make_unique<emu::EmulatedDriver>(std::make_shared<emu::SystemImage>(system, ReadOnce(DllPath()).image));
    } else {
        const ReadDll& own = ReadOwn(dll);
        try {
            // A file that parsed can still fail when its system image is built; that failure is
            // also reported as not runnable.
            driver = std::make_unique<emu::EmulatedDriver>(std::make_shared<emu::SystemImage>(system, own.image));
        } catch (const std::runtime_error& e) {
            throw NotRunnable(dll, e);
        }
    }
    driver->SetDebugger(debugger);
    driver->SetCoverage(coverage);
    return driver;
}

std::string DllFile(const std::string& dll) { return dll.empty() ? DllPath() : dll; }

const emu::PeImage& DllImage(const std::string& dll) { return dll.empty() ? ReadOnce(DllPath()).image : ReadOwn(dll).image; }

// Goes through ReadOwn, so a bad file is reported as one the emulator cannot run.
std::string DescribeDll(const std::string& path) { return path + " (sha256 " + ReadOwn(path).sha256 + ")"; }

std::string DescribeDriver(const std::string& name, const std::string& dll) {
    if (name == "native") return "the library built for the host";
    if (!dll.empty()) return DescribeDll(dll);
    std::string shipped = DllPath();
    return shipped + " (sha256 " + ReadOnce(shipped).sha256 + ")";
}

}  // namespace orvo
