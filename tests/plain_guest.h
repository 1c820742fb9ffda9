// A program's memory for the DirectDraw COM layer's tests, without a CPU: a
// committed range of the machine's address space with a heap in it, the
// display's video memory and DirectDraw's system-memory surfaces (whose
// addresses Lock hands out), code addresses that stand for the layer's entries,
// and host functions standing in for the program's callbacks.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "ddraw/entries.h"
#include "ddraw/guest_process.h"
#include "standins/heap.h"
#include "standins/host_system.h"

namespace orvo::test {

class PlainGuest : public ddraw::GuestProcess {
public:
    static constexpr uint32_t kBase = 0x60000000;
    static constexpr uint32_t kBytes = 1u << 20;
    static constexpr uint32_t kCodeBase = 0x5F000000;

    explicit PlainGuest(HostSystem& system) : system_(system), heap_("program", kBase, kBytes, 8) {
        system_.Machine().Memory().Commit(kBase, kBytes);
    }
    ~PlainGuest() override { system_.Machine().Memory().Decommit(kBase, kBytes); }

    bool Read(uint32_t address, void* out, uint32_t bytes) override {
        if (bytes == 0) return true;
        if (!Allowed(address, bytes)) return false;
        std::memcpy(out, system_.Machine().Memory().Host(address), bytes);
        return true;
    }
    bool Write(uint32_t address, const void* in, uint32_t bytes) override {
        if (bytes == 0) return true;
        if (!Allowed(address, bytes)) return false;
        std::memcpy(system_.Machine().Memory().Host(address), in, bytes);
        return true;
    }
    uint32_t Allocate(uint32_t bytes) override {
        uint32_t block = heap_.Allocate(bytes);
        if (block != 0) std::memset(system_.Machine().Memory().Host(block), 0, bytes);
        return block;
    }
    void Free(uint32_t address) override { heap_.Release(address); }
    uint32_t CodeAddress(uint32_t entry) override {
        uint32_t address = kCodeBase + entry * 4;
        entries_[address] = entry;
        return address;
    }
    // A call to an address no function stands at answers 0.
    uint32_t CallGuest(uint32_t address, const std::vector<uint32_t>& args) override {
        ++callbacks_;
        auto found = functions_.find(address);
        return found == functions_.end() ? 0 : found->second(args);
    }

    // A host function the program's code address stands for.
    uint32_t Function(std::function<uint32_t(const std::vector<uint32_t>&)> f) {
        uint32_t address = kCodeBase - 0x1000 + static_cast<uint32_t>(functions_.size()) * 16;
        functions_[address] = std::move(f);
        return address;
    }
    // The entry a code address found in a vtable stands for; 0xFFFFFFFF for none.
    uint32_t EntryAt(uint32_t code) const {
        auto found = entries_.find(code);
        return found == entries_.end() ? 0xFFFFFFFF : found->second;
    }
    uint32_t U32(uint32_t address) {
        uint32_t v = 0xDEADBEEF;
        Read(address, &v, 4);
        return v;
    }
    FirstFitHeap& Heap() { return heap_; }
    uint64_t Callbacks() const { return callbacks_; }

private:
    // The program's own heap (live blocks only), video memory, and the
    // blocks of DirectDraw's memory that hold system-memory surfaces.
    bool Allowed(uint32_t address, uint32_t bytes) const {
        uint64_t end = uint64_t{address} + bytes;
        if (heap_.Holds(address, bytes)) return true;
        uint32_t video = system_.Machine().VideoBase();
        if (address >= video && end <= uint64_t{video} + system_.Machine().VideoBytes()) return true;
        return system_.RecordHeap().Holds(address, bytes);
    }

    HostSystem& system_;
    FirstFitHeap heap_;
    std::map<uint32_t, uint32_t> entries_;
    std::map<uint32_t, std::function<uint32_t(const std::vector<uint32_t>&)>> functions_;
    uint64_t callbacks_ = 0;
};

}  // namespace orvo::test
