/*
 * Brings up the simulated display, loads the driver, has it initialise, and prints the board, the
 * display mode and the flag words its HAL description publishes. The value Enable returns is what
 * DriverInit receives, and CompleteHalInfo runs before the record is read. The result is kHeld
 * only when the board recorded no protocol fault.
 */
#include "tools/orvo/selfcheck.h"

#include <cstdio>
#include <initializer_list>

#include "hal/ddraw_records.h"
#include "hal/driver_data.h"
#include "tools/orvo/exit_status.h"

namespace orvo {
namespace {

// A bit of a flag word, paired with the name printed when that bit is set.
struct Flag {
    uint32_t bit;
    const char* name;
};

// Prints the title padded to 22 columns and the whole word in hex, then the name of each listed
// bit that is set, in list order; set bits not listed show only in the hex. For word 0x41 with
// flags {0x1 "A"}, {0x40 "B"}, the line ends "0x00000041 A B".
void PrintFlags(const char* title, uint32_t word, std::initializer_list<Flag> flags) {
    std::printf("  %-22s 0x%08X", title, word);
    for (const Flag& f : flags)
        if (word & f.bit) std::printf(" %s", f.name);
    std::printf("\n");
}

}  // namespace

int SelfCheck(HostSystem& system, DriverModule& driver) {
    uint32_t segmented = system.Display().Enable(true);
    driver.Load();
    // Any answer but 1 is a failed start: nothing more is printed and the board's faults are not
    // consulted.
    if (driver.DriverInit(segmented) != 1) {
        std::fprintf(stderr, "orvo: DriverInit failed\n");
        return kDiffered;
    }
    system.Display().CompleteHalInfo();
    const DriverData& data = system.Display().Record();
    const DDHALINFO& hal = data.halInfo;
    const DisplayMode& mode = system.Display().Mode();
    std::printf("Orvo board: %u KiB video memory at 0x%08X, registers at 0x%08X\n",
                system.Machine().VideoBytes() / 1024, data.videoBase, data.registerBase);
    std::printf("Display mode %u x %u x %u\n", mode.width, mode.height, mode.bpp);
    std::printf("DriverInit published a %u-byte HAL description (module 0x%08X):\n", hal.dwSize, hal.hInstance);
    PrintFlags("callbacks", data.ddCallbacks.dwFlags,
               {{DDHAL_CB32_CREATESURFACE, "CreateSurface"},
                {DDHAL_CB32_WAITFORVERTICALBLANK, "WaitForVerticalBlank"},
                {DDHAL_CB32_CANCREATESURFACE, "CanCreateSurface"}});
    PrintFlags("surface callbacks", data.surfaceCallbacks.dwFlags,
               {{DDHAL_SURFCB32_DESTROYSURFACE, "DestroySurface"}, {DDHAL_SURFCB32_FLIP, "Flip"},
                {DDHAL_SURFCB32_LOCK, "Lock"}, {DDHAL_SURFCB32_BLT, "Blt"},
                {DDHAL_SURFCB32_GETBLTSTATUS, "GetBltStatus"}, {DDHAL_SURFCB32_GETFLIPSTATUS, "GetFlipStatus"}});
    PrintFlags("caps", hal.ddCaps.dwCaps,
               {{DDCAPS_BLT, "BLT"}, {DDCAPS_BLTSTRETCH, "BLTSTRETCH"}, {DDCAPS_GDI, "GDI"},
                {DDCAPS_COLORKEY, "COLORKEY"}, {DDCAPS_COLORKEYHWASSIST, "COLORKEYHWASSIST"},
                {DDCAPS_BLTCOLORFILL, "BLTCOLORFILL"}});
    PrintFlags("colour-key caps", hal.ddCaps.dwCKeyCaps,
               {{DDCKEYCAPS_DESTBLT, "DESTBLT"}, {DDCKEYCAPS_SRCBLT, "SRCBLT"}});
    PrintFlags("effect caps", hal.ddCaps.dwFXCaps,
               {{DDFXCAPS_BLTSTRETCHX, "STRETCHX"}, {DDFXCAPS_BLTSTRETCHXN, "STRETCHXN"},
                {DDFXCAPS_BLTSTRETCHY, "STRETCHY"}, {DDFXCAPS_BLTSTRETCHYN, "STRETCHYN"}});
    std::printf("  %-22s", "raster operations");
    // Each raster-operation word is printed in full as eight hex digits, set bits or not.
    for (uint32_t word : hal.ddCaps.dwRops) std::printf(" %08X", word);
    std::printf("\n  board: %llu register reads, %llu writes, %llu protocol faults\n",
                static_cast<unsigned long long>(system.Board().RegisterReads()),
                static_cast<unsigned long long>(system.Board().RegisterWrites()),
                static_cast<unsigned long long>(system.Board().FaultCount()));
    return system.Board().Faults().empty() ? kHeld : kDiffered;
}

}  // namespace orvo
