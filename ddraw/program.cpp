// Reference counts, interface pointers and the way into the methods: the
// parts every DirectDraw object shares, and ddraw.dll's two exports.
#include <cstring>

#include "ddraw/program_state.h"

namespace ddraw {

namespace {

constexpr char kDriverDescription[] = "Orvo display driver";
constexpr char kDriverName[] = "display";

uint32_t CreateDirectDraw(Program::State& s, const std::vector<uint32_t>& args) {
    uint32_t guid = args[0], out = args[1], outer = args[2];
    if (out == 0 || !s.Write(out, uint32_t{0})) return g::DDERR_INVALIDPARAMS;
    if (outer != 0) return g::CLASS_E_NOAGGREGATION;
    // The display driver's device is the only one listed, and it is named
    // by no GUID.
    if (guid != 0) return g::DDERR_INVALIDDIRECTDRAWGUID;
    uint32_t result = s.runtime.Initialize();
    if (result != g::DD_OK) return result;
    uint32_t id = s.NewObject(Family::DirectDraw, 0);
    s.objects.at(id).startMode = s.runtime.Mode();
    uint32_t pointer = s.Reference(id, Interface::IDirectDraw);
    if (pointer == 0) {
        s.Destroy(id);
        return g::DDERR_OUTOFMEMORY;
    }
    s.Write(out, pointer);
    return g::DD_OK;
}

uint32_t EnumerateDrivers(Program::State& s, const std::vector<uint32_t>& args) {
    uint32_t callback = args[0], context = args[1];
    if (callback == 0) return g::DDERR_INVALIDPARAMS;
    uint32_t description = s.guest.Allocate(sizeof kDriverDescription);
    uint32_t name = s.guest.Allocate(sizeof kDriverName);
    uint32_t result = g::DD_OK;
    if (description == 0 || name == 0) result = g::DDERR_OUTOFMEMORY;
    else {
        s.guest.Write(description, kDriverDescription, sizeof kDriverDescription);
        s.guest.Write(name, kDriverName, sizeof kDriverName);
        s.guest.CallGuest(callback, {0, description, name, context});
    }
    if (description != 0) s.guest.Free(description);
    if (name != 0) s.guest.Free(name);
    return result;
}

}  // namespace

Program::Program(GuestProcess& guest, orvo::DirectDraw& runtime) : state_(std::make_unique<State>(guest, runtime)) {
    AddDirectDrawMethods(state_->methods);
    AddSurfaceMethods(state_->methods);
    AddPaletteAndClipperMethods(state_->methods);
}

Program::~Program() {
    State& s = *state_;
    // DirectDraw objects first: each takes what it made along.
    while (!s.objects.empty()) {
        uint32_t id = s.objects.begin()->first;
        for (const auto& [candidate, object] : s.objects)
            if (object.family == Family::DirectDraw) {
                id = candidate;
                break;
            }
        s.Destroy(id);
    }
    for (uint32_t table : s.vtables)
        if (table != 0) s.guest.Free(table);
}

const std::map<std::string, uint64_t>& Program::Unsupported() const { return state_->unsupported; }
orvo::SurfaceId Program::SurfaceBehind(uint32_t pointer) const {
    const State& s = *state_;
    auto found = s.interfaces.find(pointer);
    if (found == s.interfaces.end() || Describe(found->second.kind).family != Family::Surface) return 0;
    auto object = s.objects.find(found->second.object);
    return object == s.objects.end() ? 0 : object->second.surface;
}
size_t Program::LiveObjects() const { return state_->objects.size(); }
size_t Program::LiveInterfaces() const { return state_->interfaces.size(); }

uint32_t Program::Call(uint32_t entry, const std::vector<uint32_t>& args) {
    State& s = *state_;
    uint32_t bytes = ArgumentBytes(entry);
    if (bytes == 0xFFFFFFFF || args.size() * 4 != bytes) return g::DDERR_INVALIDPARAMS;
    if (entry == ExportEntry(Export::DirectDrawCreate)) return CreateDirectDraw(s, args);
    if (entry == ExportEntry(Export::DirectDrawEnumerateA)) return EnumerateDrivers(s, args);

    const SlotInfo& slot = *SlotOf(entry);
    Family family = Describe(slot.owner).family;
    uint32_t self = args[0], id = 0;
    Object* object = s.ObjectOf(self, family, &id);
    if (object == nullptr) {
        // AddRef and Release answer counts, not results.
        if (slot.slot == 1 || slot.slot == 2) return 0;
        return g::DDERR_INVALIDOBJECT;
    }
    MethodCall call{self, s.interfaces.at(self).kind, id, *object, args};
    if (slot.slot == 0) return s.QueryInterface(call);
    if (slot.slot == 1) return s.AddRef(self);
    if (slot.slot == 2) return s.Release(self);
    auto method = s.methods.find({family, std::string(slot.method)});
    if (method == s.methods.end()) return s.Unsupported(EntryName(entry));
    return method->second(s, call);
}

bool Program::State::ReadRect(uint32_t address, std::optional<orvo::Rect>* out) {
    out->reset();
    if (address == 0) return true;
    g::DDRAW_RECT r;
    if (!Read(address, &r)) return false;
    *out = orvo::Rect{r.left, r.top, r.right, r.bottom};
    return true;
}

uint32_t Program::State::NewObject(Family family, uint32_t owner) {
    uint32_t id = nextObject++;
    Object& o = objects[id];
    o.family = family;
    o.owner = owner;
    return id;
}

Object* Program::State::Find(uint32_t id) {
    auto found = objects.find(id);
    return found == objects.end() ? nullptr : &found->second;
}

Object* Program::State::ObjectOf(uint32_t pointer, Family family, uint32_t* id) {
    auto found = interfaces.find(pointer);
    if (found == interfaces.end() || Describe(found->second.kind).family != family) return nullptr;
    if (id != nullptr) *id = found->second.object;
    return Find(found->second.object);
}

uint32_t Program::State::Reference(uint32_t id, Interface kind) {
    Object& o = objects.at(id);
    auto existing = o.interfaces.find(kind);
    if (existing != o.interfaces.end()) {
        AddRef(existing->second);
        return existing->second;
    }
    uint32_t& table = vtables[static_cast<uint32_t>(kind)];
    if (table == 0) {
        const InterfaceInfo& info = Describe(kind);
        uint32_t made = guest.Allocate(info.slots * 4);
        if (made == 0) return 0;
        for (uint32_t slot = 0; slot < info.slots; ++slot) {
            uint32_t code = guest.CodeAddress(MethodEntry(kind, slot));
            guest.Write(made + slot * 4, &code, 4);
        }
        table = made;
    }
    // The interface pointer's block: the vtable, then the object's number
    // (for a debugger's eyes only; the host keeps its own map).
    uint32_t pointer = guest.Allocate(8);
    if (pointer == 0) return 0;
    uint32_t block[2] = {table, id};
    guest.Write(pointer, block, sizeof block);
    o.interfaces[kind] = pointer;
    interfaces[pointer] = {kind, id, 1};
    return pointer;
}

uint32_t Program::State::AddRef(uint32_t pointer) {
    auto found = interfaces.find(pointer);
    return found == interfaces.end() ? 0 : ++found->second.refs;
}

// A pointer given back is no longer any surface's palette or clipper: a
// program that releases more references than it holds leaves no surface
// naming freed memory.
void Program::State::Forget(uint32_t pointer) {
    interfaces.erase(pointer);
    guest.Free(pointer);
    for (auto& [id, object] : objects) {
        if (object.palette == pointer) object.palette = 0;
        if (object.clipper == pointer) object.clipper = 0;
    }
}

uint32_t Program::State::Release(uint32_t pointer) {
    auto found = interfaces.find(pointer);
    if (found == interfaces.end()) return 0;
    uint32_t refs = --found->second.refs;
    if (refs != 0) return refs;
    uint32_t id = found->second.object;
    Object& o = objects.at(id);
    o.interfaces.erase(found->second.kind);
    Forget(pointer);
    if (o.interfaces.empty() && !o.heldByChain) Destroy(id);
    return 0;
}

// What Windows frees with an object: a DirectDraw object takes every
// surface, palette and clipper it made, and its display mode, along; a
// flipping chain's front takes its back buffers; a surface lets go of its
// palette and clipper.
void Program::State::Destroy(uint32_t id) {
    Object* o = Find(id);
    if (o == nullptr) return;
    if (o->family == Family::DirectDraw) {
        for (Family family : {Family::Surface, Family::Palette, Family::Clipper}) {
            std::vector<uint32_t> made;
            for (const auto& [child, object] : objects)
                if (object.owner == id && object.family == family && !object.heldByChain) made.push_back(child);
            for (uint32_t child : made) Destroy(child);
        }
        o = Find(id);
        if (o->modeSet) runtime.SetDisplayMode(o->startMode.width, o->startMode.height, o->startMode.bpp);
        if (exclusiveOwner == id) exclusiveOwner = 0;
    } else if (o->family == Family::Surface) {
        std::vector<uint32_t> chain = o->chain;
        uint32_t palette = o->palette, clipper = o->clipper;
        o->palette = o->clipper = 0;
        // The front of a chain gives the whole chain back; its members go with it.
        if (chain.empty() || chain.front() == id) {
            runtime.Destroy(o->surface);
            for (uint32_t member : chain)
                if (member != id) {
                    objects.at(member).heldByChain = false;
                    Destroy(member);
                }
        }
        if (palette != 0) Release(palette);
        if (clipper != 0) Release(clipper);
    }
    // Surfaces of another DirectDraw object may still name a palette or
    // clipper going with this one.
    std::map<Interface, uint32_t> pointers = Find(id)->interfaces;
    for (const auto& [kind, pointer] : pointers) Forget(pointer);
    objects.erase(id);
}

uint32_t Program::State::QueryInterface(MethodCall& call) {
    uint32_t riid = call.args[1], out = call.args[2];
    g::DDRAW_GUID iid;
    if (!Write(out, uint32_t{0}) || !Read(riid, &iid)) return g::DDERR_INVALIDPARAMS;
    Family family = Describe(call.kind).family;
    std::optional<Interface> wanted;
    for (uint32_t i = 0; i < kInterfaceCount && !wanted; ++i) {
        const InterfaceInfo& info = Describe(static_cast<Interface>(i));
        // IUnknown is the family's first interface, the object's identity.
        if (info.family == family && (info.iid == iid || iid == g::kIidUnknown)) wanted = static_cast<Interface>(i);
    }
    if (!wanted) return g::E_NOINTERFACE;
    uint32_t pointer = Reference(call.objectId, *wanted);
    if (pointer == 0) return g::DDERR_OUTOFMEMORY;
    Write(out, pointer);
    return g::DD_OK;
}

}  // namespace ddraw
