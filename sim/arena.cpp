#include "sim/arena.h"

#include <sys/mman.h>

#include <stdexcept>
#include <vector>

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

// Reservations of arenas that have ended, emptied, for the next arena to
// take: a machine built after another then lies at the same host addresses,
// so the CPU emulator can keep its mappings of it (see GuestCpu).
constexpr size_t kFreeReservations = 4;
std::vector<uint8_t*>& FreeReservations() {
    static std::vector<uint8_t*> reservations = [] {
        std::vector<uint8_t*> room;
        room.reserve(kFreeReservations);  // an arena's destructor never allocates
        return room;
    }();
    return reservations;
}

void* Reserve(void* at, int fixed) {
    return mmap(at, Arena::kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed, -1, 0);
}

}  // namespace

Arena::Arena() {
    std::vector<uint8_t*>& free = FreeReservations();
    if (!free.empty()) {
        base_ = free.back();
        free.pop_back();
        return;
    }
    void* p = Reserve(nullptr, 0);
    if (p == MAP_FAILED) throw std::runtime_error("cannot reserve 4 GiB of address space");
    base_ = static_cast<uint8_t*>(p);
}

// Replacing the whole reservation drops every page and protects it again.
Arena::~Arena() {
    std::vector<uint8_t*>& free = FreeReservations();
    if (free.size() < kFreeReservations && Reserve(base_, MAP_FIXED) != MAP_FAILED) {
        free.push_back(base_);
    } else {
        munmap(base_, kBytes);
    }
}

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
