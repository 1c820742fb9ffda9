/*
 * Runs one emulated process of a DLL image that other processes may share. The constructor takes a
 * process slot and resolves DriverInit. Load builds a GuestCpu: shared executable regions and the
 * stub page become its code, per-process regions get private copies, and the slot's stack is
 * mapped. It then attaches the image and calls the entry point. Every call goes through Cpu(),
 * which throws while unloaded, and each setter stores its value for later loads and applies it to
 * a live processor.
 */
#include "emu/emulated_driver.h"

#include <cstring>
#include <stdexcept>

#include "emu/guest_layout.h"

namespace orvo::emu {
namespace {

constexpr uint32_t kProcessAttach = 1;

// BuiltDllPath is empty when the build makes no DLL, so this turns that case into an error.
PeImage ReadDll(const std::string& path) {
    if (path.empty()) throw std::runtime_error("there is no DLL to run: this build cross-compiles none");
    return PeImage::Read(path);
}

}  // namespace

std::string BuiltDllPath() { return ORVO_DLL_PATH; }

EmulatedDriver::EmulatedDriver(std::shared_ptr<SystemImage> image)
    : image_(std::move(image)), slot_(image_->OpenProcess()) {
    // A throwing constructor runs no destructor, so the slot just opened is closed here before
    // rethrowing.
    try {
        driverInit_ = image_->Export("DriverInit");
    } catch (...) {
        image_->CloseProcess(slot_);
        throw;
    }
}

EmulatedDriver::EmulatedDriver(HostSystem& system, const std::string& path)
    : EmulatedDriver(std::make_shared<SystemImage>(system, ReadDll(path))) {}

EmulatedDriver::~EmulatedDriver() {
    // The processor maps this slot's stack, so it goes before the slot is given back.
    Unload();
    image_->CloseProcess(slot_);
}

void EmulatedDriver::Load() {
    // A reload starts over from pristine copies of the per-process data.
    Unload();
    SystemImage& image = *image_;
    sim::Arena& arena = image.System().Machine().Memory();
    // The image's code and the stub page are the same for every process.
    std::vector<CodeRegion> code;
    for (const SystemImage::Region& r : image.Regions()) {
        if ((r.protection & kProtExecute) != 0 && !r.perProcess) code.push_back({r.address, r.bytes, arena.Host(r.address)});
    }
    code.push_back({kStubPage, sim::kPageSize, arena.Host(kStubPage)});
    // Pairs the coverage with the image base, or with 0 when there is none.
    const CoverageSink coverage{coverage_, coverage_ != nullptr ? image.Base() : 0};
    auto cpu = std::make_unique<GuestCpu>(image.System(), image.Stubs(), code,
                                          [&image](uint32_t address) { return image.Describe(address); }, debugger_,
                                          coverage);
    // Pages stay local until setup succeeds; if allocation or mapping throws, they and the new
    // processor are freed and the process stays unloaded.
    std::vector<std::unique_ptr<uint8_t, FreeDeleter>> privatePages;
    for (const SystemImage::Region& r : image.Regions()) {
        if ((r.protection & kProtExecute) != 0 && !r.perProcess) continue;
        uint8_t* host = arena.Host(r.address);
        // Per-process regions get a page-aligned host copy of their pristine contents, so each
        // process writes its own data. Other regions map the arena memory itself, which every
        // process shares.
        if (r.perProcess) {
            host = static_cast<uint8_t*>(std::aligned_alloc(sim::kPageSize, r.bytes));
            if (host == nullptr) throw std::bad_alloc();
            privatePages.emplace_back(host);
            std::memcpy(host, image.Pristine(r.address), r.bytes);
        }
        cpu->Map(r.address, r.bytes, host, r.protection);
    }
    cpu->Map(image.StackBase(slot_), kStackBytes, arena.Host(image.StackBase(slot_)), kProtRead | kProtWrite);
    cpu->Mapped();

    // Settings made before this load reach the new processor here.
    cpu->RouteImports(imports_);
    cpu->SetTimeBudget(timeBudget_);
    cpu->SetApplication(application_);
    image.Attach();
    privatePages_ = std::move(privatePages);
    cpu_ = std::move(cpu);
    // Calls the entry point with reason 1, process attach.
    Entry(kProcessAttach);
}

void EmulatedDriver::SetApplication(const std::string& name) {
    application_ = name;
    if (cpu_ != nullptr) cpu_->SetApplication(name);
}

std::unique_ptr<DriverModule> EmulatedDriver::NewProcess() {
    // The new process opens its own slot on the same image and carries over imports, debugger and
    // coverage. It is not loaded until Load.
    auto process = std::make_unique<EmulatedDriver>(image_);
    process->RouteImports(imports_);
    process->SetDebugger(debugger_);
    process->SetCoverage(coverage_);
    return process;
}

// The process lets go of the image without a detach notification: the
// library does nothing on detach, and nothing here may fail.
void EmulatedDriver::Unload() {
    if (cpu_ == nullptr) return;
    // The processor goes before the private pages it maps.
    cpu_.reset();
    privatePages_.clear();
    image_->Detach();
}

GuestCpu& EmulatedDriver::Cpu() const {
    if (cpu_ == nullptr) throw std::logic_error(image_->Image().Name() + " is not loaded in this process");
    return *cpu_;
}

uint32_t EmulatedDriver::Entry(uint32_t reason) {
    // Arguments follow the DLL entry point: module handle, reason, then 0 for the reserved
    // pointer. Every call runs on this slot's stack top.
    return Cpu().CallStdcall(image_->EntryPoint(), {ModuleHandle(), reason, 0}, image_->StackTop(slot_));
}

uint32_t EmulatedDriver::DriverInit(uint32_t segmentedDriverData) {
    return Cpu().CallStdcall(driverInit_, {segmentedDriverData}, image_->StackTop(slot_));
}

uint32_t EmulatedDriver::Call(uint32_t codeAddress, uint32_t record) {
    return Cpu().CallStdcall(codeAddress, {record}, image_->StackTop(slot_));
}

void EmulatedDriver::RouteImports(host::Platform* platform) {
    imports_ = platform;
    if (cpu_ != nullptr) cpu_->RouteImports(platform);
}

void EmulatedDriver::SetTimeBudget(std::chrono::microseconds budget) {
    timeBudget_ = budget;
    if (cpu_ != nullptr) cpu_->SetTimeBudget(budget);
}

void EmulatedDriver::ReadGuest(uint32_t address, void* out, uint32_t bytes) const {
    Cpu().Read(address, out, bytes);
}

void EmulatedDriver::WriteGuest(uint32_t address, const void* in, uint32_t bytes) {
    Cpu().Write(address, in, bytes);
}

}  // namespace orvo::emu
