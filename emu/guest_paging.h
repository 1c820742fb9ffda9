// The emulated processor's paging unit, set up to say exactly what a process
// has mapped: a page is present if and only if it is mapped, and writable if
// and only if it is mapped writable. The emulator checks an access against
// its own map only where it no longer knows which instruction made it; the
// paging unit faults before the access, at the instruction, so a fault can
// name it without the emulator taking its slow path for every load and store.
//
// Guest addresses map to the same physical addresses. A whole 4 MB mapped
// alike takes one directory entry; anything finer takes a table. The
// emulator's own pages (guest_layout.h) are present for the supervisor
// alone and read-only: guest code, at user privilege, faults on a touch.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/guest_layout.h"

struct uc_struct;

namespace orvo::emu {

struct PagedRegion {
    uint32_t address;  // page aligned
    uint32_t bytes;    // a whole number of pages
    bool writable;
    bool user = true;  // reachable at user privilege; else the supervisor's alone
    bool operator==(const PagedRegion&) const = default;
};

// The directory, then the tables it points to, as they lie in guest physical
// memory from base. Regions must not overlap; a region past the tables that
// fit in kPagingBytes throws.
std::vector<uint32_t> BuildPageTables(const std::vector<PagedRegion>& regions, uint32_t base);

class GuestPaging {
public:
    // Maps the tables' memory at kPagingBase, read-only (the processor
    // never writes to them), and turns paging on, with only the emulator's
    // own pages present.
    explicit GuestPaging(uc_struct* uc);
    GuestPaging(const GuestPaging&) = delete;
    GuestPaging& operator=(const GuestPaging&) = delete;

    // Describes these regions, and the emulator's own pages, from now on;
    // the processor forgets what it had looked up in the tables before.
    // Tables that no longer hold what was built are built again, whatever
    // the regions: an engine serves one process after another.
    void Describe(std::vector<PagedRegion> regions);

private:
    uc_struct* uc_;
    std::vector<uint32_t> memory_;  // what the processor reads at kPagingBase
    std::vector<uint32_t> built_;   // what it should read there
    std::vector<PagedRegion> described_;
};

}  // namespace orvo::emu
