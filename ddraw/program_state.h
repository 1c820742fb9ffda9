// The objects behind a program's DirectDraw interfaces and the helpers every
// method uses: guest memory through the program's checked accessor, records
// whose size the program states, and reference counts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ddraw/guest_records.h"
#include "ddraw/program.h"

namespace ddraw {

namespace g = guest;

// One interface pointer handed to the program: a block of its memory that
// holds the vtable's address, with its own reference count.
struct InterfaceRef {
    Interface kind;
    uint32_t object;
    uint32_t refs;
};

struct Object {
    Family family = Family::DirectDraw;
    uint32_t owner = 0;                         // the DirectDraw object that made it
    std::map<Interface, uint32_t> interfaces;   // kind -> interface pointer
    bool heldByChain = false;                   // a back buffer, alive while its front is

    // DirectDraw
    uint32_t level = 0;  // DDSCL_* flags set, 0 before SetCooperativeLevel
    uint32_t window = 0;
    bool modeSet = false;
    orvo::DisplayMode startMode;

    // Surface
    orvo::SurfaceId surface = 0;
    std::vector<uint32_t> chain;  // the flipping chain's objects, front first; empty for others
    uint32_t caps = 0;            // DDSCAPS_* the program sees
    std::optional<uint32_t> srcKey, dstKey;
    uint32_t palette = 0;  // interface pointer the surface holds a reference on
    uint32_t clipper = 0;

    // Palette
    uint32_t paletteCaps = 0;
    std::array<g::DDRAW_PALETTEENTRY, 256> entries{};

    // Clipper
    uint32_t clipWindow = 0;
};

// One call as a method sees it.
struct MethodCall {
    uint32_t self;  // the interface pointer called through
    Interface kind;
    uint32_t objectId;
    Object& object;
    const std::vector<uint32_t>& args;  // args[0] is self
};

using Method = std::function<uint32_t(Program::State&, MethodCall&)>;
using MethodTable = std::map<std::pair<Family, std::string>, Method>;
void AddDirectDrawMethods(MethodTable& table);
void AddSurfaceMethods(MethodTable& table);
void AddPaletteAndClipperMethods(MethodTable& table);

struct Program::State {
    State(GuestProcess& g, orvo::DirectDraw& r) : guest(g), runtime(r) {}

    GuestProcess& guest;
    orvo::DirectDraw& runtime;
    std::map<uint32_t, InterfaceRef> interfaces;  // by interface pointer
    std::map<uint32_t, Object> objects;
    uint32_t nextObject = 1;
    std::array<uint32_t, kInterfaceCount> vtables{};
    std::map<std::string, uint64_t> unsupported;
    MethodTable methods;
    uint32_t exclusiveOwner = 0;  // the DirectDraw object in exclusive mode

    // --- guest memory ---
    template <typename T>
    bool Read(uint32_t address, T* out) {
        return address != 0 && guest.Read(address, out, sizeof(T));
    }
    template <typename T>
    bool Write(uint32_t address, const T& value) {
        return address != 0 && guest.Write(address, &value, sizeof(T));
    }
    // A record whose size the program states in its first field: read as the
    // whole record, zero past the stated size; false for a size the record
    // never had or memory the program may not touch.
    template <typename T>
    bool ReadStated(uint32_t address, const char* record, T* out, uint32_t* stated = nullptr) {
        uint32_t size = 0;
        if (!Read(address, &size) || !g::StatedSizeAllowed(record, size)) return false;
        *out = {};
        if (!guest.Read(address, out, size)) return false;
        if (stated != nullptr) *stated = size;
        return true;
    }
    // The rectangle at address, or nullopt for 0; false when unreadable.
    bool ReadRect(uint32_t address, std::optional<orvo::Rect>* out);

    // --- objects ---
    uint32_t NewObject(Family family, uint32_t owner);
    Object* Find(uint32_t id);
    // The object behind an interface pointer of this family, or null.
    Object* ObjectOf(uint32_t pointer, Family family, uint32_t* id = nullptr);
    // An interface pointer of the object, made when it has none of that kind,
    // with one more reference; 0 when the program's memory is full.
    uint32_t Reference(uint32_t id, Interface kind);
    uint32_t AddRef(uint32_t pointer);
    uint32_t Release(uint32_t pointer);
    void Destroy(uint32_t id);
    void Forget(uint32_t pointer);
    // The object an interface pointer stands for, or 0.
    uint32_t ObjectIdOf(uint32_t pointer) const {
        auto found = interfaces.find(pointer);
        return found == interfaces.end() ? 0 : found->second.object;
    }
    uint32_t QueryInterface(MethodCall& call);

    // --- surfaces ---
    bool InPrimaryChain(const Object& surface) const { return !surface.chain.empty(); }
    uint32_t SurfaceCaps(uint32_t id);
    g::DDPIXELFORMAT PixelFormat(uint32_t bpp) const;
    g::DDSURFACEDESC SurfaceDesc(uint32_t id);
    // Sends a palette's entries to the display when a surface of the primary
    // chain shows it in an 8-bit mode.
    void ShowPalette(uint32_t paletteId);
    // The rectangles a clipper clips to: its window's, the whole display for
    // the full-screen windows this DirectDraw serves.
    std::vector<orvo::Rect> ClipList(const Object& clipper) const;

    uint32_t Unsupported(const std::string& name) {
        ++unsupported[name];
        return g::DDERR_UNSUPPORTED;
    }
};

}  // namespace ddraw
