// The simulated machine's 4 GiB of linear address space, reserved in one piece
// of host address space. A linear address is an offset into it; only ranges
// that have been committed are accessible, so a stray access faults at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::sim {

class Arena {
public:
    Arena();
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Makes [address, address + bytes) readable and writable (page granular).
    void Commit(uint32_t address, uint32_t bytes);
    // Makes the range inaccessible again and drops its contents.
    void Decommit(uint32_t address, uint32_t bytes);

    uint8_t* Base() const { return base_; }
    uint8_t* Host(uint32_t address) const { return base_ + address; }
    template <typename T>
    T* At(uint32_t address) const {
        return reinterpret_cast<T*>(base_ + address);
    }

    static constexpr uint64_t kBytes = uint64_t{1} << 32;

private:
    uint8_t* base_;
};

}  // namespace orvo::sim
