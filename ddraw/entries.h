// What a guest code address of ddraw.dll stands for: one slot of one
// interface's vtable, or one of the DLL's exports. Both tables come from the
// layout description, so a vtable built here has every slot the program's
// header declares, each taking the arguments it declares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ddraw/guest_records.h"

namespace ddraw {

enum class Interface : uint32_t {
#define DDRAW_HOST_INTERFACE(name, ...) name,
    DDRAW_INTERFACES(DDRAW_HOST_INTERFACE)
#undef DDRAW_HOST_INTERFACE
        Count
};
constexpr uint32_t kInterfaceCount = static_cast<uint32_t>(Interface::Count);

// The kinds of object; an object answers to the interfaces of its family.
enum class Family { DirectDraw, Surface, Palette, Clipper };

struct InterfaceInfo {
    std::string_view name;
    uint32_t slots;
    guest::DDRAW_GUID iid;
    Family family;
};
const InterfaceInfo& Describe(Interface i);

struct SlotInfo {
    Interface owner;
    std::string_view method;
    uint32_t slot;
    uint32_t argumentBytes;  // stdcall, `this` included
};

// Entries: a method is (interface << 8) | slot; an export lies at kExportBase on.
constexpr uint32_t kExportBase = 0x10000;
constexpr uint32_t MethodEntry(Interface i, uint32_t slot) { return (static_cast<uint32_t>(i) << 8) | slot; }
enum class Export : uint32_t {
#define DDRAW_HOST_EXPORT(name, bytes) name,
    DDRAW_EXPORTS(DDRAW_HOST_EXPORT)
#undef DDRAW_HOST_EXPORT
        Count
};
constexpr uint32_t ExportEntry(Export e) { return kExportBase + static_cast<uint32_t>(e); }

struct ExportInfo {
    std::string_view name;
    uint32_t entry;
    uint32_t argumentBytes;
};
// ddraw.dll's exports in order.
const ExportInfo* Exports(uint32_t* count);

// The slot an entry names, or null for an entry that is none.
const SlotInfo* SlotOf(uint32_t entry);
// The bytes of stdcall arguments an entry takes (the caller's cleanup), or
// 0xFFFFFFFF for an entry that is none.
uint32_t ArgumentBytes(uint32_t entry);
// "IDirectDrawSurface3::Blt", "DirectDrawCreate".
std::string EntryName(uint32_t entry);

}  // namespace ddraw
