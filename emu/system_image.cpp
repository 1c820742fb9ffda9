/*
 * Loads a PE image into the machine's arena. The constructor checks the base and the image, then
 * lays the image out into pristine_. It writes a stub address into each import slot and builds the
 * region list. Last, it commits the halt-filled stub page and the image's pages and copies
 * pristine_ in; the destructor decommits both. Processes take stack slots through OpenProcess and
 * CloseProcess and count themselves in through Attach and Detach. The first Attach copies the
 * shared regions back from pristine_, and Describe maps an address back to a stub, function,
 * section or header offset.
 */
#include "emu/system_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orvo::emu {
namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

uint32_t Protection(uint32_t characteristics) {
    uint32_t protection = 0;
    if ((characteristics & pe::kSectionRead) != 0) protection |= kProtRead;
    if ((characteristics & pe::kSectionWrite) != 0) protection |= kProtWrite;
    if ((characteristics & pe::kSectionExecute) != 0) protection |= kProtExecute;
    return protection;
}

// Rounds up to a multiple of sim::kPageSize, which the mask needs to be a power of two; a value
// already aligned stays as it is.
uint32_t PageAlign(uint32_t bytes) { return (bytes + sim::kPageSize - 1) & ~(sim::kPageSize - 1); }

}  // namespace

SystemImage::SystemImage(HostSystem& system, PeImage image) : SystemImage(system, image, image.PreferredBase()) {}

SystemImage::SystemImage(HostSystem& system, PeImage image, uint32_t base)
    : system_(system), image_(std::move(image)), base_(base), slots_(kMaxProcesses, false) {
    const std::string& name = image_.Name();
    // The base must be 64 KiB aligned, and the whole image must end inside the image area. The sum
    // is widened to 64 bits so that a base near 4 GB cannot wrap past the check.
    if (base_ % 0x10000 != 0 || base_ < kImageAreaStart || uint64_t{base_} + image_.ImageBytes() > kImageAreaEnd) {
        throw std::invalid_argument(name + ": cannot be loaded at " + Hex(base_));
    }
    if (base_ != image_.PreferredBase() && !image_.Relocatable()) {
        throw std::runtime_error(name + ": must load at " + Hex(image_.PreferredBase()) +
                                 " but has no base relocations to load at " + Hex(base_));
    }
    if (image_.EntryPoint() == 0) throw std::runtime_error(name + ": has no entry point");
    const PeImage::Section* entry = image_.SectionAt(image_.EntryPoint());
    if (entry == nullptr || !entry->Has(pe::kSectionExecute)) {
        throw std::runtime_error(name + ": its entry point lies outside executable code");
    }
    if (image_.Directory(pe::kDirectoryTls).size != 0) {
        throw std::runtime_error(name + ": uses thread-local storage, which the loader does not provide");
    }
    // Order matters: BindImports writes into pristine_, so pristine_ must exist first. The arena
    // copy comes after, so it holds the bound slots.
    pristine_ = image_.LayOut(base_);
    BindImports();
    Layout();

    sim::Arena& arena = system_.Machine().Memory();
    arena.Commit(kStubPage, sim::kPageSize);
    // Every byte of the stub page is kHaltInstruction; the stubs carry no code of their own.
    std::memset(arena.Host(kStubPage), kHaltInstruction, sim::kPageSize);
    arena.Commit(base_, image_.ImageBytes());
    std::memcpy(arena.Host(base_), pristine_.data(), pristine_.size());
}

SystemImage::~SystemImage() {
    sim::Arena& arena = system_.Machine().Memory();
    arena.Decommit(base_, image_.ImageBytes());
    arena.Decommit(kStubPage, sim::kPageSize);
}

// Every import is served by a host function through a stub; the import
// address table gets the stub's address.
void SystemImage::BindImports() {
    for (const PeImage::Import& import : image_.Imports()) {
        const HostImport* host = FindHostImport(import.module, import.function);
        if (host == nullptr) {
            throw std::runtime_error(image_.Name() + ": imports " + import.module + "!" + import.function +
                                     ", which the simulated system does not provide");
        }
        // Imports that resolve to the same host function share one stub, and a stub's index in
        // stubs_ fixes its address.
        auto it = std::find(stubs_.begin(), stubs_.end(), host);
        if (it == stubs_.end()) {
            if (stubs_.size() == kMaxStubs) throw std::runtime_error(image_.Name() + ": imports too many functions");
            it = stubs_.insert(stubs_.end(), host);
        }
        // Example: the third distinct host function lies at kFirstStub + 2 * kStubBytes.
        uint32_t stub = kFirstStub + static_cast<uint32_t>(it - stubs_.begin()) * kStubBytes;
        std::memcpy(pristine_.data() + import.slotRva, &stub, 4);
    }
}

// The headers and each section become one page range with the protection its
// characteristics give.
void SystemImage::Layout() {
    uint32_t firstSection = image_.Sections().front().rva;
    // The header region ends at the smaller of HeaderBytes and the first section's rva, rounded up
    // to a page. It is read-only and shared.
    regions_.push_back({base_, PageAlign(std::min(image_.HeaderBytes(), firstSection)), kProtRead, false});
    for (const PeImage::Section& s : image_.Sections()) {
        if (s.virtualSize == 0) continue;
        // A section is copied per process only when it is writable and not marked shared. A
        // section of zero virtual size gets no region.
        bool shared = s.Has(pe::kSectionShared) || !s.Has(pe::kSectionWrite);
        regions_.push_back({base_ + s.rva, image_.Span(s), Protection(s.characteristics), !shared});
    }
}

uint32_t SystemImage::Export(std::string_view name) const {
    for (const PeImage::Export& e : image_.Exports()) {
        if (e.name != name) continue;
        // The first export with a matching name decides the result, and a forwarded one is
        // refused.
        if (e.forwarded) throw std::runtime_error(image_.Name() + ": forwards " + e.name + " to another module");
        const PeImage::Section* section = image_.SectionAt(e.rva);
        if (section == nullptr || !section->Has(pe::kSectionExecute)) {
            throw std::runtime_error(image_.Name() + ": exports " + e.name + " outside executable code");
        }
        return base_ + e.rva;
    }
    throw std::runtime_error(image_.Name() + ": does not export " + std::string(name));
}

uint32_t SystemImage::SectionAddress(std::string_view name) const {
    const PeImage::Section* section = image_.FindSection(name);
    if (section == nullptr) throw std::runtime_error(image_.Name() + ": has no section " + std::string(name));
    return base_ + section->rva;
}

uint32_t SystemImage::OpenProcess() {
    // Takes the lowest free slot, so a closed slot is reused first.
    auto free = std::find(slots_.begin(), slots_.end(), false);
    if (free == slots_.end()) throw std::runtime_error("no room for another emulated process");
    *free = true;
    auto slot = static_cast<uint32_t>(free - slots_.begin());
    system_.Machine().Memory().Commit(StackBase(slot), kStackBytes);
    return slot;
}

void SystemImage::CloseProcess(uint32_t slot) {
    system_.Machine().Memory().Decommit(StackBase(slot), kStackBytes);
    slots_[slot] = false;
}

uint32_t SystemImage::StackBase(uint32_t slot) const {
    // Each stack sits at the top of its stride, and OpenProcess commits only those kStackBytes.
    // Example: slot 1 starts at kStackArea + kStackStride + (kStackStride - kStackBytes).
    return kStackArea + slot * kStackStride + (kStackStride - kStackBytes);
}

void SystemImage::Attach() {
    // Only the attach that moves the count from zero resets the shared pages.
    if (attached_++ == 0) ResetSharedPages();
}

void SystemImage::Detach() {
    // An extra Detach leaves the count at zero instead of wrapping it.
    if (attached_ > 0) --attached_;
}

// With no process holding the image, the next one loads it afresh: the
// shared sections (and, harmlessly, every other shared page) as loaded.
void SystemImage::ResetSharedPages() {
    for (const Region& r : regions_) {
        if (!r.perProcess) std::memcpy(system_.Machine().Memory().Host(r.address), Pristine(r.address), r.bytes);
    }
}

std::string SystemImage::Describe(uint32_t address) const {
    if (address == kReturnSentinel) return "return sentinel";
    // The subtraction is unsigned, so an address below kFirstStub wraps to a large value and
    // fails; one compare checks both bounds.
    if (address - kFirstStub < stubs_.size() * kStubBytes) {
        const HostImport& stub = *stubs_[(address - kFirstStub) / kStubBytes];
        return "import stub " + std::string(stub.module) + "!" + std::string(stub.function);
    }
    // An address below base_ wraps to a large rva here as well.
    uint32_t rva = address - base_;
    const PeImage::Section* section = image_.SectionAt(rva);
    if (section == nullptr) return rva < image_.HeaderBytes() ? "headers+" + Hex(rva) : "";
    // A containing function names the address first; otherwise the section name and the offset
    // into it are used.
    if (const PeImage::Symbol* f = image_.FunctionContaining(rva)) return f->readable + "+" + Hex(rva - f->rva);
    return section->name + "+" + Hex(rva - section->rva);
}

}  // namespace orvo::emu
