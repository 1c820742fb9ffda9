// A DLL as the system loader holds it on one simulated PC: laid out at its
// load base, relocated when that is not the base it prefers, and bound to the
// host's implementations of its imports, once for every process.
//
// The image lives in the machine's arena at its load base. Pages that every
// process shares (the headers, read-only sections and sections marked shared)
// are mapped by each process straight onto those arena pages, so a write to a
// shared section by one process is seen by all, as on Windows 95. Writable
// sections that are not shared are copied into each process. When the first
// process attaches, the shared sections start as the file holds them.
//
// One SystemImage per HostSystem: the stub page and the process stacks sit at
// fixed addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emu/guest_layout.h"
#include "emu/host_imports.h"
#include "emu/pe_image.h"
#include "standins/host_system.h"

namespace orvo::emu {

class SystemImage {
public:
    SystemImage(HostSystem& system, PeImage image);  // at the base the image prefers
    SystemImage(HostSystem& system, PeImage image, uint32_t base);
    ~SystemImage();
    SystemImage(const SystemImage&) = delete;
    SystemImage& operator=(const SystemImage&) = delete;

    HostSystem& System() const { return system_; }
    const PeImage& Image() const { return image_; }
    uint32_t Base() const { return base_; }
    uint32_t EntryPoint() const { return base_ + image_.EntryPoint(); }
    // The linear address of a named export; throws when the image lacks it.
    uint32_t Export(std::string_view name) const;
    // The linear address of a section; throws when the image lacks it.
    uint32_t SectionAddress(std::string_view name) const;

    // The image's page ranges as a process maps them.
    struct Region {
        uint32_t address;
        uint32_t bytes;
        uint32_t protection;  // kProt* bits
        bool perProcess;      // a private copy in each process, not the arena's pages
    };
    const std::vector<Region>& Regions() const { return regions_; }
    // The image's contents as loaded (relocated, imports bound) at address.
    const uint8_t* Pristine(uint32_t address) const { return pristine_.data() + (address - base_); }
    // Stub i lies at kFirstStub + i * kStubBytes.
    const std::vector<const HostImport*>& Stubs() const { return stubs_; }

    // Each emulated process holds a slot, which gives it its stack.
    uint32_t OpenProcess();
    void CloseProcess(uint32_t slot);
    uint32_t StackBase(uint32_t slot) const;
    uint32_t StackTop(uint32_t slot) const { return StackBase(slot) + kStackBytes; }
    // A process maps the image (Attach) and unmaps it (Detach).
    void Attach();
    void Detach();
    uint32_t Attached() const { return attached_; }

    // "FillHalInfo()+0x13", ".rdata+0x40", "import stub KERNEL32.dll!MapSLFix",
    // or an empty string for an address outside the image and the stubs.
    std::string Describe(uint32_t address) const;

private:
    void Layout();
    void BindImports();
    void ResetSharedPages();

    HostSystem& system_;
    PeImage image_;
    uint32_t base_;
    std::vector<uint8_t> pristine_;
    std::vector<Region> regions_;
    std::vector<const HostImport*> stubs_;
    std::vector<bool> slots_;
    uint32_t attached_ = 0;
};

}  // namespace orvo::emu
