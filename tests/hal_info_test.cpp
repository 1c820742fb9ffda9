// The HAL description DriverInit publishes in DriverData, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"
#include "hal/hal_info.h"

namespace orvo::test {
namespace {

class HalInfoTest : public DriverFixture {
protected:
    // DriverInit over a record whose library-owned bytes all hold junk.
    void InitOverJunk(uint32_t colorKeyAvailable) {
        // Fills everything from halInfo up to displayDriver61C with 0xAB, so any byte DriverInit
        // leaves unwritten shows up as 0xAB and fails the byte-for-byte comparison in the tests
        // below.
        auto* bytes = reinterpret_cast<uint8_t*>(&Data());
        std::memset(bytes + offsetof(DriverData, halInfo), 0xAB,
                    offsetof(DriverData, displayDriver61C) - offsetof(DriverData, halInfo));
        // This is set after the fill, so it holds the chosen value even if the field lies inside
        // the junked range.
        Data().colorKeyAvailable = colorKeyAvailable;
        ASSERT_EQ(driver.DriverInit(segmented), 1u);
    }

    // The four records as they must read, built field by field from the
    // published values.
    std::vector<uint8_t> Expected(bool colorKey) {
        // Zeroing the whole record first means every field and padding byte not assigned below is
        // expected to read zero, since Bytes compares raw memory.
        DriverData expected;
        std::memset(&expected, 0, sizeof expected);
        uint32_t base = system.Display().DriverDataAddress();
        auto& dd = expected.ddCallbacks;
        dd.dwSize = 40;
        dd.dwFlags = 0x32;
        dd.CreateSurface = Published("CreateSurface", CreateSurface);
        dd.WaitForVerticalBlank = Published("WaitForVerticalBlank", WaitForVerticalBlank);
        dd.CanCreateSurface = Published("CanCreateSurface", CanCreateSurface);
        auto& s = expected.surfaceCallbacks;
        s.dwSize = 64;
        s.dwFlags = 0x32B;
        s.DestroySurface = Published("DestroySurface", DestroySurface);
        s.Flip = Published("Flip", Flip);
        s.Lock = Published("Lock", Lock);
        s.Blt = Published("Blt", Blt);
        s.GetBltStatus = Published("GetBltStatus", GetBltStatus);
        s.GetFlipStatus = Published("GetFlipStatus", GetFlipStatus);
        expected.paletteCallbacks.dwSize = 16;
        auto& hal = expected.halInfo;
        hal.dwSize = 0x130;
        // The three pointers are guest addresses of the callback records inside DriverData, and
        // each record follows the one before it: 0x5A4 plus ddCallbacks' 40 bytes gives 0x5CC, and
        // 0x5CC plus surfaceCallbacks' 64 bytes gives 0x60C.
        hal.lpDDCallbacks = base + 0x5A4;
        hal.lpDDSurfaceCallbacks = base + 0x5CC;
        hal.lpDDPaletteCallbacks = base + 0x60C;
        hal.vmiData.dwOffscreenAlign = hal.vmiData.dwOverlayAlign = hal.vmiData.dwTextureAlign =
            hal.vmiData.dwZBufferAlign = hal.vmiData.dwAlphaAlign = 16;
        // The two dwCaps values differ only in the bits 0x01400000, and dwCKeyCaps is nonzero only
        // when the color key is advertised.
        hal.ddCaps.dwCaps = colorKey ? 0x05400640 : 0x04000640;
        hal.ddCaps.dwCKeyCaps = colorKey ? 0x201 : 0;
        hal.ddCaps.dwFXCaps = 0x0003C000;
        const uint32_t rops[8] = {0x00020001, 0x00080000, 0x00200010, 0x00000040,
                                  0x00000100, 0x08000000, 0x00001000, 0x80004000};
        std::memcpy(hal.ddCaps.dwRops, rops, sizeof rops);
        hal.ddCaps.ddsCaps = 0x0000CA50;
        hal.dwModeIndex = 0xFFFFFFFF;
        hal.lpPDevice = DisplayDriver::kPhysicalDevice;
        hal.hInstance = driver.ModuleHandle();
        return Bytes(expected);
    }

    uint32_t Published(const char* name, HalCallback function) { return PublishedCode(driver, name, function); }

    // Returns the half-open byte range [halInfo, displayDriver61C), the same span that
    // InitOverJunk fills with junk.
    static std::vector<uint8_t> Bytes(const DriverData& data) {
        auto* p = reinterpret_cast<const uint8_t*>(&data);
        return {p + offsetof(DriverData, halInfo), p + offsetof(DriverData, displayDriver61C)};
    }
};

TEST_F(HalInfoTest, TheDescriptionReadsByteForByte) {
    struct Case {
        uint32_t colorKeyAvailable;
        bool advertised;
    };
    // Any nonzero colorKeyAvailable counts as available, including a lone high bit and all ones,
    // and only zero turns the key off.
    for (Case c : {Case{0, false}, Case{1, true}, Case{0x80000000, true}, Case{0xFFFFFFFF, true}}) {
        InitOverJunk(c.colorKeyAvailable);
        EXPECT_EQ(Bytes(Data()), Expected(c.advertised)) << "colorKeyAvailable " << c.colorKeyAvailable;
    }
}

TEST_F(HalInfoTest, TheRopSetHoldsExactlyTheElevenRasterOperations) {
    const uint32_t rops[] = {BLACKNESS, NOTSRCERASE, NOTSRCCOPY, SRCERASE, DSTINVERT, SRCINVERT,
                             SRCAND,    MERGEPAINT,  SRCCOPY,    SRCPAINT, WHITENESS};
    uint32_t set[8] = {};
    // Each rop's index is its byte at bits 16 to 23, which picks word index/32 and bit index%32:
    // SRCCOPY, 0x00CC0020, gives index 204, so word 6 bit 12, and WHITENESS, 0x00FF0062, gives
    // index 255, so word 7 bit 31.
    for (uint32_t rop : rops) {
        uint32_t index = (rop >> 16) & 0xFF;
        set[index / 32] |= 1u << (index % 32);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Data().halInfo.ddCaps.dwRops[i], set[i]) << "word " << i;
    EXPECT_EQ(Data().halInfo.ddCaps.dwRops[6] >> 12 & 1, 1u) << "SRCCOPY";
    EXPECT_EQ(Data().halInfo.ddCaps.dwRops[7] >> 31, 1u) << "WHITENESS";
}

TEST_F(HalInfoTest, EverySlotLeadsBackToItsCallback) {
    ORVO_NATIVE_ONLY("the native seam's callback table");
    const DriverData& d = Data();
    EXPECT_EQ(host::CallbackAt(d.ddCallbacks.CreateSurface), &CreateSurface);
    EXPECT_EQ(host::CallbackAt(d.ddCallbacks.WaitForVerticalBlank), &WaitForVerticalBlank);
    EXPECT_EQ(host::CallbackAt(d.ddCallbacks.CanCreateSurface), &CanCreateSurface);
    EXPECT_EQ(host::CallbackAt(d.surfaceCallbacks.Blt), &Blt);
    EXPECT_EQ(host::CallbackAt(d.surfaceCallbacks.Flip), &Flip);
    EXPECT_EQ(host::CallbackAt(d.surfaceCallbacks.Lock), &Lock);
    EXPECT_EQ(host::CallbackAt(d.surfaceCallbacks.DestroySurface), &DestroySurface);
    EXPECT_EQ(host::CallbackAt(d.surfaceCallbacks.GetBltStatus), &GetBltStatus);
    EXPECT_EQ(host::CallbackAt(d.surfaceCallbacks.GetFlipStatus), &GetFlipStatus);
    // An address that is not a published slot maps to no callback.
    EXPECT_EQ(host::CallbackAt(0x12345678), nullptr);
}

TEST_F(HalInfoTest, TheDisplayDriverCompletesTheModeFields) {
    EXPECT_EQ(Data().halInfo.vmiData.dwDisplayWidth, 640u);
    EXPECT_EQ(Data().halInfo.vmiData.ddpfDisplay.dwRGBBitCount, 16u);
    // A second DriverInit rebuilds the description from nothing, so the mode fields that were
    // filled in before read zero again.
    ASSERT_EQ(driver.DriverInit(segmented), 1u);
    EXPECT_EQ(Data().halInfo.vmiData.dwDisplayWidth, 0u) << "a new description starts empty";
}

}  // namespace
}  // namespace orvo::test
