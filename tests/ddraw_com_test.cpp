// DirectDraw's COM objects as a program holds them: interface pointers in its
// memory whose vtables have every slot, reference counts per interface,
// QueryInterface by identifier, Release freeing what Windows frees, and the
// methods this DirectDraw does not perform answering DDERR_UNSUPPORTED and
// counted. On the driver under test.
#include <set>

#include "tests/ddraw_fixture.h"

namespace orvo::test {
namespace {

g::DDRAW_GUID Iid(Interface kind) { return ddraw::Describe(kind).iid; }

class DdrawComTest : public DdrawTest {
protected:
    // Asks for kind by identifier; the pointer, or 0 with the result expected.
    uint32_t Query(Interface from, uint32_t pointer, const g::DDRAW_GUID& iid, uint32_t expected = g::DD_OK) {
        uint32_t out = Put(uint32_t{0xFFFFFFFF});
        EXPECT_EQ(Call(from, pointer, "QueryInterface", {Put(iid), out}), expected);
        return guest.U32(out);
    }
    uint32_t AddRef(Interface kind, uint32_t p) { return Call(kind, p, "AddRef"); }
    uint32_t Release(Interface kind, uint32_t p) { return Call(kind, p, "Release"); }
};

// Every slot of every interface leads to that interface's own slot, and
// the slots this DirectDraw does not perform answer DDERR_UNSUPPORTED, each
// call counted under its method's name.
TEST_F(DdrawComTest, EverySlotIsPresentAndTheUnperformedOnesAreCounted) {
    const std::set<std::string> performed = {
        "IDirectDraw::SetCooperativeLevel", "IDirectDraw::SetDisplayMode", "IDirectDraw::RestoreDisplayMode",
        "IDirectDraw::GetDisplayMode", "IDirectDraw::EnumDisplayModes", "IDirectDraw::GetCaps",
        "IDirectDraw::GetVerticalBlankStatus", "IDirectDraw::WaitForVerticalBlank", "IDirectDraw::CreatePalette",
        "IDirectDraw::CreateClipper", "IDirectDraw::CreateSurface", "IDirectDrawSurface::Blt",
        "IDirectDrawSurface::BltFast", "IDirectDrawSurface::Flip", "IDirectDrawSurface::GetAttachedSurface",
        "IDirectDrawSurface::Lock", "IDirectDrawSurface::Unlock", "IDirectDrawSurface::GetSurfaceDesc",
        "IDirectDrawSurface::GetPixelFormat", "IDirectDrawSurface::GetCaps", "IDirectDrawSurface::SetColorKey",
        "IDirectDrawSurface::GetColorKey", "IDirectDrawSurface::IsLost", "IDirectDrawSurface::Restore",
        "IDirectDrawSurface::GetBltStatus", "IDirectDrawSurface::GetFlipStatus", "IDirectDrawSurface::GetDC",
        "IDirectDrawSurface::SetPalette", "IDirectDrawSurface::GetPalette", "IDirectDrawSurface::SetClipper",
        "IDirectDrawSurface::GetClipper", "IDirectDrawPalette::GetCaps", "IDirectDrawPalette::GetEntries",
        "IDirectDrawPalette::SetEntries", "IDirectDrawClipper::GetClipList", "IDirectDrawClipper::GetHWnd",
        "IDirectDrawClipper::SetHWnd"};
    // The same method of a later interface version is performed alike.
    auto isPerformed = [&](Interface kind, std::string_view method) {
        std::string family = std::string(ddraw::Describe(kind).name);
        if (family.starts_with("IDirectDrawSurface")) family = "IDirectDrawSurface";
        if (family == "IDirectDraw2") {
            if (method == "GetAvailableVidMem") return true;
            family = "IDirectDraw";
        }
        return method == "QueryInterface" || method == "AddRef" || method == "Release" ||
               performed.count(family + "::" + std::string(method)) != 0;
    };

    uint32_t dd = FullScreen();
    uint32_t surface = OffScreen(dd, 8, 8);
    uint32_t paletteOut = Out(), clipperOut = Out();
    ASSERT_EQ(Dd(dd, "CreatePalette", {g::DDPCAPS_8BIT, guest.Allocate(1024), paletteOut, 0}), g::DD_OK);
    ASSERT_EQ(Dd(dd, "CreateClipper", {0, clipperOut, 0}), g::DD_OK);
    std::map<Interface, uint32_t> pointers = {
        {Interface::IDirectDraw, dd},
        {Interface::IDirectDraw2, Query(Interface::IDirectDraw, dd, Iid(Interface::IDirectDraw2))},
        {Interface::IDirectDrawSurface, surface},
        {Interface::IDirectDrawSurface2, Query(Interface::IDirectDrawSurface, surface, Iid(Interface::IDirectDrawSurface2))},
        {Interface::IDirectDrawSurface3, Query(Interface::IDirectDrawSurface, surface, Iid(Interface::IDirectDrawSurface3))},
        {Interface::IDirectDrawPalette, guest.U32(paletteOut)},
        {Interface::IDirectDrawClipper, guest.U32(clipperOut)}};

    uint32_t unperformed = 0;
    for (const auto& [kind, pointer] : pointers) {
        const ddraw::InterfaceInfo& info = ddraw::Describe(kind);
        uint32_t vtable = guest.U32(pointer);
        for (uint32_t slot = 0; slot < info.slots; ++slot) {
            uint32_t entry = guest.EntryAt(guest.U32(vtable + slot * 4));
            ASSERT_EQ(entry, ddraw::MethodEntry(kind, slot)) << info.name << " slot " << slot;
            const ddraw::SlotInfo& s = *ddraw::SlotOf(entry);
            if (isPerformed(kind, s.method)) continue;
            std::string name = ddraw::EntryName(entry);
            uint64_t before = program->Unsupported().count(name) ? program->Unsupported().at(name) : 0;
            std::vector<uint32_t> args(s.argumentBytes / 4, 0);
            args[0] = pointer;
            EXPECT_EQ(program->Call(entry, args), g::DDERR_UNSUPPORTED) << name;
            EXPECT_EQ(program->Unsupported().at(name), before + 1) << name;
            ++unperformed;
        }
    }
    EXPECT_GT(unperformed, 40u);
    // A call with the wrong number of arguments reaches no method.
    EXPECT_EQ(program->Call(ddraw::MethodEntry(Interface::IDirectDraw, 22), {dd}), g::DDERR_INVALIDPARAMS);
}

// Each interface pointer counts its own references; QueryInterface hands out
// the object's pointer of each kind, the same one while it lives, and
// IUnknown is the object's identity. An identifier of another family, or none
// known, is E_NOINTERFACE with the out pointer cleared.
TEST_F(DdrawComTest, ReferencesArePerInterfaceAndQueryInterfaceFindsTheFamily) {
    uint32_t dd = CreateDirectDraw();
    EXPECT_EQ(AddRef(Interface::IDirectDraw, dd), 2u);
    EXPECT_EQ(AddRef(Interface::IDirectDraw, dd), 3u);
    EXPECT_EQ(Release(Interface::IDirectDraw, dd), 2u);

    uint32_t dd2 = Query(Interface::IDirectDraw, dd, Iid(Interface::IDirectDraw2));
    ASSERT_NE(dd2, 0u);
    EXPECT_NE(dd2, dd) << "another interface, another pointer";
    EXPECT_EQ(Query(Interface::IDirectDraw2, dd2, Iid(Interface::IDirectDraw2)), dd2);
    EXPECT_EQ(Release(Interface::IDirectDraw2, dd2), 1u);
    EXPECT_EQ(Query(Interface::IDirectDraw2, dd2, g::kIidUnknown), dd) << "IUnknown is the first interface";
    EXPECT_EQ(Release(Interface::IDirectDraw, dd), 2u);

    struct Case {
        g::DDRAW_GUID iid;
        const char* what;
    };
    g::DDRAW_GUID unknown = Iid(Interface::IDirectDraw);
    unknown.Data4[7] ^= 1;
    for (const Case& c : {Case{Iid(Interface::IDirectDrawSurface), "a surface's"},
                          Case{Iid(Interface::IDirectDrawPalette), "a palette's"}, Case{unknown, "nobody's"}})
        EXPECT_EQ(Query(Interface::IDirectDraw, dd, c.iid, g::E_NOINTERFACE), 0u) << c.what;
    // An identifier or out pointer the program may not touch.
    EXPECT_EQ(Dd(dd, "QueryInterface", {0x00000010, Out()}), g::DDERR_INVALIDPARAMS);
    EXPECT_EQ(Dd(dd, "QueryInterface", {Put(g::kIidUnknown), 0x00000010}), g::DDERR_INVALIDPARAMS);

    EXPECT_EQ(Release(Interface::IDirectDraw2, dd2), 0u);
    EXPECT_EQ(program->LiveObjects(), 1u) << "the IDirectDraw pointer still holds the object";
    EXPECT_EQ(Release(Interface::IDirectDraw, dd), 1u);
    EXPECT_EQ(Release(Interface::IDirectDraw, dd), 0u);
    EXPECT_EQ(program->LiveObjects(), 0u);
    EXPECT_EQ(program->LiveInterfaces(), 0u);
    // The pointer is freed memory now: a call through it reaches no object.
    EXPECT_EQ(program->Call(ddraw::MethodEntry(Interface::IDirectDraw, 2), {dd}), 0u);
    EXPECT_EQ(program->Call(ddraw::MethodEntry(Interface::IDirectDraw, 19), {dd}), g::DDERR_INVALIDOBJECT);
}

// Releasing DirectDraw gives back what it made, surfaces, palettes and
// clippers, and its display mode; the front of a flipping chain takes its
// back buffers along; a surface holds a reference on its palette and
// clipper until it goes.
TEST_F(DdrawComTest, ReleaseFreesWhatWindowsFrees) {
    DisplayMode start = runtime.Mode();
    uint32_t dd = FullScreen(320, 240, 8);
    uint32_t front = FlippingChain(dd, 2);
    uint32_t back = BackBuffer(front);
    uint32_t plain = OffScreen(dd, 16, 16);
    uint32_t paletteOut = Out(), clipperOut = Out();
    ASSERT_EQ(Dd(dd, "CreatePalette", {g::DDPCAPS_8BIT, guest.Allocate(1024), paletteOut, 0}), g::DD_OK);
    ASSERT_EQ(Dd(dd, "CreateClipper", {0, clipperOut, 0}), g::DD_OK);
    uint32_t palette = guest.U32(paletteOut), clipper = guest.U32(clipperOut);
    ASSERT_EQ(Surf(plain, "SetPalette", {palette}), g::DD_OK);
    ASSERT_EQ(Surf(front, "SetClipper", {clipper}), g::DD_OK);
    EXPECT_EQ(program->LiveObjects(), 1u + 3u + 1u + 2u);

    // The palette lives on in the surface that holds it.
    EXPECT_EQ(Release(Interface::IDirectDrawPalette, palette), 1u);
    EXPECT_EQ(Release(Interface::IDirectDrawSurface, plain), 0u);
    EXPECT_EQ(program->LiveObjects(), 1u + 3u + 1u) << "the surface took its palette along";

    // The back buffer's pointer goes, its surface stays in the chain.
    EXPECT_EQ(Release(Interface::IDirectDrawSurface, back), 0u);
    EXPECT_EQ(program->LiveObjects(), 1u + 3u + 1u);
    EXPECT_NE(runtime.BackBuffer(2), 0u);

    // DirectDraw's last release takes the chain, the clipper and the mode.
    EXPECT_EQ(Release(Interface::IDirectDraw, dd), 0u);
    EXPECT_EQ(program->LiveObjects(), 0u);
    EXPECT_EQ(program->LiveInterfaces(), 0u);
    EXPECT_EQ(runtime.Primary(), 0u);
    EXPECT_EQ(system.VideoHeap().LiveBlocks(), 0u);
    EXPECT_EQ(runtime.Mode().width, start.width);
    EXPECT_EQ(runtime.Mode().bpp, start.bpp);
    EXPECT_EQ(program->Call(ddraw::MethodEntry(Interface::IDirectDrawSurface, 24), {front}), g::DDERR_INVALIDOBJECT)
        << "the front went with DirectDraw";
}

// A program that ends holding objects has them given back with it.
TEST_F(DdrawComTest, AProgramEndingWithObjectsGivesThemBack) {
    uint32_t dd = FullScreen();
    FlippingChain(dd, 1);
    OffScreen(dd, 32, 32, g::DDSCAPS_SYSTEMMEMORY);
    uint32_t records = system.RecordHeap().LiveBlocks();
    program.reset();
    EXPECT_EQ(runtime.Primary(), 0u);
    EXPECT_EQ(system.VideoHeap().LiveBlocks(), 0u);
    EXPECT_LT(system.RecordHeap().LiveBlocks(), records);
}

// A program that releases more references than it holds frees the object
// under the surface that held it; the surface then holds nothing, and the
// freed pointer reaches no object.
TEST_F(DdrawComTest, ReleasingTooOftenLeavesNoSurfaceNamingFreedMemory) {
    uint32_t dd = FullScreen(320, 240, 8);
    uint32_t surface = OffScreen(dd, 8, 8);
    uint32_t paletteOut = Out(), clipperOut = Out();
    ASSERT_EQ(Dd(dd, "CreatePalette", {g::DDPCAPS_8BIT, guest.Allocate(1024), paletteOut, 0}), g::DD_OK);
    ASSERT_EQ(Dd(dd, "CreateClipper", {0, clipperOut, 0}), g::DD_OK);
    uint32_t palette = guest.U32(paletteOut), clipper = guest.U32(clipperOut);
    ASSERT_EQ(Surf(surface, "SetPalette", {palette}), g::DD_OK);
    ASSERT_EQ(Surf(surface, "SetClipper", {clipper}), g::DD_OK);
    EXPECT_EQ(Release(Interface::IDirectDrawPalette, palette), 1u);
    EXPECT_EQ(Release(Interface::IDirectDrawPalette, palette), 0u);
    EXPECT_EQ(Release(Interface::IDirectDrawClipper, clipper), 1u);
    EXPECT_EQ(Release(Interface::IDirectDrawClipper, clipper), 0u);
    EXPECT_EQ(program->Call(ddraw::MethodEntry(Interface::IDirectDrawPalette, 2), {palette}), 0u);
    uint32_t out = Out();
    EXPECT_EQ(Surf(surface, "GetPalette", {out}), g::DDERR_NOPALETTEATTACHED);
    EXPECT_EQ(Surf(surface, "GetClipper", {out}), g::DDERR_NOCLIPPERATTACHED);
    EXPECT_EQ(program->LiveObjects(), 2u);
    EXPECT_EQ(Release(Interface::IDirectDrawSurface, surface), 0u);
    EXPECT_EQ(Release(Interface::IDirectDraw, dd), 0u);
    EXPECT_EQ(program->LiveObjects(), 0u);
}

// The exports: one device, the display driver's, listed without a GUID and
// created from none; aggregation and other devices refused.
TEST_F(DdrawComTest, TheExportsListAndCreateTheDisplayDriversDevice) {
    std::vector<std::vector<uint32_t>> seen;
    std::vector<std::string> names;
    uint32_t callback = guest.Function([&](const std::vector<uint32_t>& args) {
        seen.push_back(args);
        for (uint32_t i : {1, 2}) {
            std::string text;
            char ch = 0;
            for (uint32_t a = args[i]; guest.Read(a, &ch, 1) && ch != 0; ++a) text += ch;
            names.push_back(text);
        }
        return 1u;
    });
    uint32_t enumerate = ddraw::ExportEntry(ddraw::Export::DirectDrawEnumerateA);
    uint32_t create = ddraw::ExportEntry(ddraw::Export::DirectDrawCreate);
    ASSERT_EQ(program->Call(enumerate, {callback, 0x1234}), g::DD_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0][0], 0u) << "the primary display driver has no GUID";
    EXPECT_EQ(seen[0][3], 0x1234u) << "the program's context";
    EXPECT_EQ(names, (std::vector<std::string>{"Orvo display driver", "display"}));
    EXPECT_EQ(program->Call(enumerate, {0, 0}), g::DDERR_INVALIDPARAMS);

    uint32_t bytes = 0, count = 0;
    const ddraw::ExportInfo* exports = ddraw::Exports(&count);
    for (uint32_t i = 0; i < count; ++i) bytes += exports[i].argumentBytes;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bytes, 12u + 8u);

    uint32_t out = Put(uint32_t{0xFFFFFFFF});
    EXPECT_EQ(program->Call(create, {Put(Iid(Interface::IDirectDraw)), out, 0}), g::DDERR_INVALIDDIRECTDRAWGUID);
    EXPECT_EQ(guest.U32(out), 0u);
    EXPECT_EQ(program->Call(create, {0, out, Out()}), g::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(program->Call(create, {0, 0x10, 0}), g::DDERR_INVALIDPARAMS);
    EXPECT_EQ(program->Call(create, {0, out, 0}), g::DD_OK);
    EXPECT_NE(guest.U32(out), 0u);
}

}  // namespace
}  // namespace orvo::test
