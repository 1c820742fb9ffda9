#include "standins/display_driver.h"

#include <cstring>
#include <stdexcept>

#include "sim/register_map.h"

namespace orvo {

DisplayDriver::DisplayDriver(sim::Machine& machine, Kernel& kernel)
    : machine_(machine), kernel_(kernel) {}

// Needs Enable to have run first, as driverData_ is 0 until then.
DriverData& DisplayDriver::Record() const { return *machine_.Memory().At<DriverData>(driverData_); }

uint32_t DisplayDriver::Enable(bool colorKeyAvailable) {
    // The record is allocated once; later calls reuse it and its selector but zero and refill it.
    if (driverData_ == 0) {
        driverData_ = kernel_.GlobalAlloc(0x2000, kRecordBytes);
        if (driverData_ == 0) throw std::runtime_error("no system memory for DriverData");
        // Selector in the high 16 bits, offset 0: the 16:16 address that Enable returns.
        segmented_ = uint32_t{kernel_.AllocSelector(driverData_)} << 16;
    }
    std::memset(machine_.Memory().Host(driverData_), 0, kRecordBytes);
    DriverData& data = Record();
    data.physicalDevice = kPhysicalDevice;
    data.videoBase = machine_.VideoBase();
    data.registerBase = machine_.RegisterBase();
    data.colorKeyAvailable = colorKeyAvailable ? 1 : 0;

    // The engine as the display driver draws with it: no clipping beyond the
    // coordinate range, normal drawing mode, the aperture in its own setting.
    HostApertureSetting aperture;
    uint32_t base = machine_.RegisterBase();
    machine_.WriteRegister(base + sim::reg::CLIP_TOP_LEFT, 0);
    machine_.WriteRegister(base + sim::reg::CLIP_BOTTOM_RIGHT, 0xFFFFFFFF);
    machine_.WriteRegister(base + sim::reg::MODE_CONTROL, 0);
    machine_.WriteRegister(base + sim::reg::HOST_CONFIG, aperture.config);
    machine_.WriteRegister(base + sim::reg::HOST_OFFSET_A, aperture.offsetA);
    machine_.WriteRegister(base + sim::reg::HOST_OFFSET_B, aperture.offsetB);
    machine_.WriteRegister(base + sim::reg::HOST_MASK, aperture.mask);
    return segmented_;
}

bool DisplayDriver::Accepts(const DisplayMode& mode) const {
    if (mode.bpp != 8 && mode.bpp != 16 && mode.bpp != 32) return false;
    if (mode.width == 0 || mode.height == 0 || mode.width > 0xFFFF || mode.height > 0xFFFF) return false;
    // ModeBytes works in 64 bits, so width times height times buffers cannot wrap and slip past
    // the check.
    return ModeBytes(mode) <= machine_.VideoBytes();
}

void DisplayDriver::SetMode(const DisplayMode& mode) {
    // Repeats Accepts' first test so that a bad depth gets its own message.
    if (mode.bpp != 8 && mode.bpp != 16 && mode.bpp != 32)
        throw std::invalid_argument("display modes have 8, 16 or 32 bits per pixel");
    if (!Accepts(mode)) throw std::invalid_argument("the display mode does not fit in video memory");
    mode_ = mode;
    pitch_ = ModePitch(mode);
    // The display start goes back to 0, so buffer 0 is what is shown.
    machine_.WriteRegister(machine_.RegisterBase() + sim::reg::DISPLAY_START, 0);
    machine_.Orvo().SetDisplayMode({mode.width, mode.height, mode.bpp, pitch_});
    machine_.Orvo().ResetPalette();
    // Before Enable there is no record to complete.
    if (driverData_ != 0) CompleteHalInfo();
}

bool DisplayDriver::ReserveBackBuffers(uint32_t count) {
    DisplayMode reserved = mode_;
    reserved.backBuffers = count;
    // Checked on a copy, so a failing count leaves mode_ unchanged. For 640x480 at 16 bpp the
    // pitch is 1280 and each buffer 614400 bytes, so 4 MiB holds the primary and 5 back buffers.
    if (ModeBytes(reserved) > machine_.VideoBytes()) return false;
    mode_.backBuffers = count;
    return true;
}

uint64_t DisplayDriver::ModeBytes(const DisplayMode& mode) {
    return uint64_t{ModePitch(mode)} * mode.height * (uint64_t{mode.backBuffers} + 1);
}

bool DisplayDriver::SetPalette(uint32_t first, const std::vector<Rgb8>& colors) {
    // first may equal 256 only with an empty list, which succeeds. Writing the test as 256 - first
    // keeps it from wrapping.
    if (mode_.bpp != 8 || first > 256 || colors.size() > 256 - first) return false;
    for (size_t i = 0; i < colors.size(); ++i) machine_.Orvo().SetPaletteEntry(static_cast<uint8_t>(first + i), colors[i]);
    return true;
}

void DisplayDriver::CompleteHalInfo() {
    DDHALINFO& hal = Record().halInfo;
    hal.vmiData.dwDisplayWidth = mode_.width;
    hal.vmiData.ddpfDisplay.dwRGBBitCount = mode_.bpp;
}

uint32_t DisplayDriver::BufferAddress(uint32_t index) const {
    // Buffers lie back to back, pitch times height apart, with no gap.
    return machine_.VideoBase() + index * pitch_ * mode_.height;
}

// The first byte past the last reserved back buffer.
uint32_t DisplayDriver::FreeVideoStart() const { return BufferAddress(mode_.backBuffers + 1); }

}  // namespace orvo
