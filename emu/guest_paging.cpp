/*
 * Builds i386 page tables from a list of regions and keeps the emulator's view of them current.
 * BuildPageTables puts the directory in the first 1024 words and appends one 1024-word table for
 * each 4 MB slot that is not mapped whole. GuestPaging owns the words the emulator maps at
 * kPagingBase. Describe rebuilds them in that same storage and then reloads CR3. The constructor
 * calls Describe once, before paging is turned on.
 */
#include "emu/guest_paging.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sim/memory_map.h"

namespace orvo::emu {
namespace {

// Entry bits of i386 paging without address extensions.
constexpr uint32_t kPresent = 1u << 0;
constexpr uint32_t kWritable = 1u << 1;
constexpr uint32_t kUser = 1u << 2;
// Set ahead of time, so that the processor never writes to a table.
constexpr uint32_t kAccessed = 1u << 5;
constexpr uint32_t kDirty = 1u << 6;
constexpr uint32_t kLargePage = 1u << 7;

constexpr uint32_t kEntries = 1024;
// The span of one directory slot, 4 MB, which a single large-page entry maps whole.
constexpr uint64_t kLargeBytes = uint64_t{kEntries} * sim::kPageSize;
// 0x40000 bytes give 65536 words: the directory and up to 63 tables.
constexpr uint32_t kWords = kPagingBytes / 4;
static_assert(kPagingBytes % sim::kPageSize == 0 && kWords >= 2 * kEntries);

constexpr uint64_t kCr0WriteProtect = 1u << 16;  // read-only pages bind the kernel's own writes too
constexpr uint64_t kCr0Paging = 1u << 31;
constexpr uint64_t kCr4LargePages = 1u << 4;

// The address is page aligned (4 MB aligned for a large page), so its low bits are free for the
// flag bits.
uint32_t Entry(uint64_t address, bool writable, bool user) {
    return static_cast<uint32_t>(address) | kPresent | kAccessed | kDirty | (writable ? kWritable : 0u) |
           (user ? kUser : 0u);
}

// The first word of the table for a directory slot, made empty if there was none.
size_t TableFor(std::vector<uint32_t>& words, uint32_t slot, uint32_t base) {
    // A large-page entry already maps this whole slot, so any other region that reaches into it
    // overlaps.
    if ((words[slot] & kLargePage) != 0) throw std::logic_error("page tables: regions overlap");
    if (words[slot] == 0) {
        size_t first = words.size();
        // Tables are appended after the directory, and no table may lie past the kWords words the
        // emulator maps.
        if (first + kEntries > kWords) {
            throw std::runtime_error("CPU emulator: a process's memory needs more page tables than " +
                                     std::to_string(kWords / kEntries - 1) + " (it is split into too many pieces)");
        }
        // The directory entry is writable and user, so the page entries alone restrict access. For
        // the first table, first is 1024, and the entry points at base + 4096.
        words.resize(first + kEntries, 0);
        // The table's entries decide what may be written.
        words[slot] = Entry(base + 4 * first, true, true);
    }
    // Turns the entry's address back into a word index: base + 4096 gives word 1024.
    return ((words[slot] & ~(sim::kPageSize - 1)) - base) / 4;
}

}  // namespace

std::vector<uint32_t> BuildPageTables(const std::vector<PagedRegion>& regions, uint32_t base) {
    std::vector<uint32_t> words(kEntries, 0);  // the directory
    for (const PagedRegion& r : regions) {
        uint64_t at = r.address;
        const uint64_t end = at + r.bytes;
        while (at < end) {
            const auto slot = static_cast<uint32_t>(at / kLargeBytes);
            const uint64_t slotStart = slot * kLargeBytes;
            const uint64_t slotEnd = slotStart + kLargeBytes;
            // A region that starts on a slot boundary and covers the whole slot takes one
            // large-page entry, unless a table was already made for that slot. Example: 0x00400000
            // with 0x00800000 bytes takes slots 1 and 2 whole.
            if (at == slotStart && end >= slotEnd && words[slot] == 0) {
                words[slot] = Entry(slotStart, r.writable, r.user) | kLargePage;
                at = slotEnd;
                continue;
            }
            // Otherwise the slot gets a table, or reuses its table, and each page of the region
            // inside the slot gets its own entry. A page entry set twice means two regions
            // overlap.
            const size_t table = TableFor(words, slot, base);
            const uint64_t stop = std::min(end, slotEnd);
            for (; at < stop; at += sim::kPageSize) {
                uint32_t& pte = words[table + (at - slotStart) / sim::kPageSize];
                if (pte != 0) throw std::logic_error("page tables: regions overlap");
                pte = Entry(at, r.writable, r.user);
            }
        }
    }
    return words;
}

namespace {

void Check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("CPU emulator: ") + what + ": " + uc_strerror(err));
}

uint64_t ReadControl(uc_struct* uc, int id) {
    uint64_t value = 0;
    Check(uc_reg_read(uc, id, &value), "cannot read a control register");
    return value;
}

void WriteControl(uc_struct* uc, int id, uint64_t value) {
    Check(uc_reg_write(uc, id, &value), "cannot set up paging");
}

}  // namespace

// memory_ is sized before the mapping, and its storage must never move afterwards. The tables are
// filled before CR3 points at them, and large pages are enabled in CR4 before CR0 turns paging on,
// so the first lookup reads valid entries.
GuestPaging::GuestPaging(uc_struct* uc) : uc_(uc), memory_(kWords, 0) {
    Check(uc_mem_map_ptr(uc_, kPagingBase, kPagingBytes, UC_PROT_READ, memory_.data()),
          "cannot map the page tables");
    Describe({});
    WriteControl(uc_, UC_X86_REG_CR4, ReadControl(uc_, UC_X86_REG_CR4) | kCr4LargePages);
    WriteControl(uc_, UC_X86_REG_CR3, kPagingBase);
    WriteControl(uc_, UC_X86_REG_CR0, ReadControl(uc_, UC_X86_REG_CR0) | kCr0Paging | kCr0WriteProtect);
}

void GuestPaging::Describe(std::vector<PagedRegion> regions) {
    // The emulator's own pages: supervisor only and read-only.
    regions.push_back({kPagingBase, kPagingBytes, false, false});
    regions.push_back({kDescriptorPage, sim::kPageSize, false, false});
    // Sorting makes the same set of regions compare equal whatever order the caller gives it in.
    std::sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    // The rebuild is skipped only when the regions are unchanged and the mapped words still match
    // what was built, so altered tables are restored.
    if (regions == described_ && memory_ == built_) return;
    // If building throws, memory_ and described_ keep their earlier contents.
    built_ = BuildPageTables(regions, kPagingBase);
    // Padding to kWords lets built_ be compared with memory_ word for word, and it zeroes any
    // tables left over from an earlier build.
    built_.resize(kWords, 0);
    std::copy(built_.begin(), built_.end(), memory_.begin());  // in place: the emulator maps this memory
    described_ = std::move(regions);
    // Loading CR3 again empties the processor's lookaside buffer.
    WriteControl(uc_, UC_X86_REG_CR3, kPagingBase);
}

}  // namespace orvo::emu
