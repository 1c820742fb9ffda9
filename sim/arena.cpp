#include "sim/arena.h"

#include <sys/mman.h>

#include <stdexcept>

#include "sim/memory_map.h"

namespace orvo::sim {
namespace {

struct PageRange {
    uint64_t first;
    uint64_t bytes;
};

PageRange Pages(uint32_t address, uint32_t bytes) {
    uint64_t first = address & ~uint64_t{kPageSize - 1};
    uint64_t end = (uint64_t{address} + bytes + kPageSize - 1) & ~uint64_t{kPageSize - 1};
    return {first, end - first};
}

}  // namespace

Arena::Arena() {
    void* p = mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("cannot reserve 4 GiB of address space");
    base_ = static_cast<uint8_t*>(p);
}

Arena::~Arena() { munmap(base_, kBytes); }

void Arena::Commit(uint32_t address, uint32_t bytes) {
    PageRange r = Pages(address, bytes);
    if (mprotect(base_ + r.first, r.bytes, PROT_READ | PROT_WRITE) != 0)
        throw std::runtime_error("cannot commit arena range");
}

void Arena::Decommit(uint32_t address, uint32_t bytes) {
    PageRange r = Pages(address, bytes);
    // Replacing the mapping both protects the pages and returns their memory.
    void* p = mmap(base_ + r.first, r.bytes, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("cannot decommit arena range");
}

}  // namespace orvo::sim
