/*
 * Builds constant tables from the layout macros: the interfaces with their slot counts, IIDs and
 * families, every vtable slot, and every export. A compile-time check confirms that each
 * interface's slots are listed in order from 0 and match its vtable's count. A precomputed index
 * of each interface's first slot turns an entry number into its SlotInfo directly, while exports
 * are found by searching their list.
 */
#include "ddraw/entries.h"

#include <array>
#include <vector>

namespace ddraw {
namespace {

// Every name beginning "IDirectDrawSurface", whatever its version, is a surface, and any name not
// matched here belongs to the DirectDraw family.
constexpr Family FamilyOf(std::string_view name) {
    if (name.starts_with("IDirectDrawSurface")) return Family::Surface;
    if (name == "IDirectDrawPalette") return Family::Palette;
    if (name == "IDirectDrawClipper") return Family::Clipper;
    return Family::DirectDraw;
}

constexpr InterfaceInfo kInterfaces[] = {
#define DDRAW_HOST_INTERFACE(name, slots, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    {#name, slots, {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}, FamilyOf(#name)},
    DDRAW_INTERFACES(DDRAW_HOST_INTERFACE)
#undef DDRAW_HOST_INTERFACE
};
static_assert(std::size(kInterfaces) == kInterfaceCount);

constexpr SlotInfo kSlots[] = {
#define DDRAW_HOST_SLOT(name, method, slot, bytes) {Interface::name, #method, slot, bytes},
    DDRAW_SLOTS(DDRAW_HOST_SLOT)
#undef DDRAW_HOST_SLOT
};

constexpr ExportInfo kExports[] = {
#define DDRAW_HOST_EXPORT(name, bytes) {#name, ExportEntry(Export::name), bytes},
    DDRAW_EXPORTS(DDRAW_HOST_EXPORT)
#undef DDRAW_HOST_EXPORT
};

// Every interface's slots appear once each, in order, and number as many as
// its vtable has: the table lists every slot and no other.
constexpr bool SlotsComplete() {
    for (const InterfaceInfo& info : kInterfaces) {
        uint32_t next = 0;
        for (const SlotInfo& s : kSlots) {
            // A slot belongs to an interface when their names match.
            if (kInterfaces[static_cast<uint32_t>(s.owner)].name != info.name) continue;
            if (s.slot != next) return false;
            ++next;
        }
        // If the count falls short of or exceeds the interface's slots, the static_assert below
        // fails the build.
        if (next != info.slots) return false;
    }
    return true;
}
static_assert(SlotsComplete());

// Slot index: for each interface, its first entry in kSlots.
struct SlotIndex {
    std::array<uint32_t, kInterfaceCount> first{};
    constexpr SlotIndex() {
        // Each slot 0 is recorded in turn, so first[n] belongs to interface n only if kSlots lists
        // the interfaces in enum order, with each interface's slots kept together.
        for (uint32_t i = 0, n = 0; i < std::size(kSlots); ++i)
            if (kSlots[i].slot == 0) first[n++] = i;
    }
};
constexpr SlotIndex kIndex;

}  // namespace

const InterfaceInfo& Describe(Interface i) { return kInterfaces[static_cast<uint32_t>(i)]; }

const ExportInfo* Exports(uint32_t* count) {
    *count = static_cast<uint32_t>(std::size(kExports));
    return kExports;
}

const SlotInfo* SlotOf(uint32_t entry) {
    // For example, entry 0x0305 is slot 5 of interface 3. Export entries, unknown interfaces and
    // slots past the vtable are none.
    uint32_t i = entry >> 8, slot = entry & 0xFF;
    if (entry >= kExportBase || i >= kInterfaceCount || slot >= kInterfaces[i].slots) return nullptr;
    return &kSlots[kIndex.first[i] + slot];
}

uint32_t ArgumentBytes(uint32_t entry) {
    if (const SlotInfo* s = SlotOf(entry)) return s->argumentBytes;
    for (const ExportInfo& e : kExports)
        if (e.entry == entry) return e.argumentBytes;
    // 0xFFFFFFFF means the entry is neither a slot nor an export.
    return 0xFFFFFFFF;
}

std::string EntryName(uint32_t entry) {
    if (const SlotInfo* s = SlotOf(entry))
        return std::string(Describe(s->owner).name) + "::" + std::string(s->method);
    for (const ExportInfo& e : kExports)
        if (e.entry == entry) return std::string(e.name);
    // An unknown entry is named by its number, for example "entry 70000".
    return "entry " + std::to_string(entry);
}

}  // namespace ddraw
