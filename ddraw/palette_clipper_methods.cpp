// IDirectDrawPalette (256 entries, shown through the display driver while a
// surface of the primary chain holds it in an 8-bit mode) and
// IDirectDrawClipper (a window's clip list: the whole display for the
// full-screen windows this DirectDraw serves).
#include "ddraw/program_state.h"

namespace ddraw {
namespace {

// Written into the region header's iType.
constexpr uint32_t kRegionRectangles = 1;  // RDH_RECTANGLES

// args[1] is where the caps go; Write refuses address 0, giving DDERR_INVALIDPARAMS.
uint32_t PaletteGetCaps(Program::State& s, MethodCall& c) {
    return s.Write(c.args[1], c.object.paletteCaps) ? g::DD_OK : g::DDERR_INVALIDPARAMS;
}

// Written as count <= 256 - first so that no first + count sum can wrap; first 200 with count 56
// passes, with count 57 fails, and count 0 passes for any first below 256.
bool EntryRange(uint32_t first, uint32_t count) { return first < 256 && count <= 256 - first; }

uint32_t SetEntries(Program::State& s, MethodCall& c) {
    uint32_t flags = c.args[1], first = c.args[2], count = c.args[3], address = c.args[4];
    if (flags != 0 || !EntryRange(first, count) || address == 0) return g::DDERR_INVALIDPARAMS;
    std::vector<g::DDRAW_PALETTEENTRY> entries(count);
    // The entries go to a temporary first, so an unreadable address leaves the palette as it was;
    // count is at most 256, so count * 4 cannot overflow.
    if (!s.guest.Read(address, entries.data(), count * 4)) return g::DDERR_INVALIDPARAMS;
    for (uint32_t i = 0; i < count; ++i) c.object.entries[first + i] = entries[i];
    // Runs after every successful change so that a palette already on show reaches the display at
    // once.
    s.ShowPalette(c.objectId);
    return g::DD_OK;
}

uint32_t GetEntries(Program::State& s, MethodCall& c) {
    uint32_t flags = c.args[1], first = c.args[2], count = c.args[3], address = c.args[4];
    if (flags != 0 || !EntryRange(first, count) || address == 0) return g::DDERR_INVALIDPARAMS;
    return s.guest.Write(address, &c.object.entries[first], count * 4) ? g::DD_OK : g::DDERR_INVALIDPARAMS;
}

uint32_t SetHWnd(Program::State&, MethodCall& c) {
    // args[1] is the flags, which must be 0; the window handle is stored as given.
    if (c.args[1] != 0) return g::DDERR_INVALIDPARAMS;
    c.object.clipWindow = c.args[2];
    return g::DD_OK;
}

uint32_t GetHWnd(Program::State& s, MethodCall& c) {
    return s.Write(c.args[1], c.object.clipWindow) ? g::DD_OK : g::DDERR_INVALIDPARAMS;
}

// Both addresses are read before the window is checked, so a bad size or rectangle address answers
// DDERR_INVALIDPARAMS even for a clipper without a window.
uint32_t GetClipList(Program::State& s, MethodCall& c) {
    uint32_t rectAddress = c.args[1], region = c.args[2], sizeAddress = c.args[3];
    uint32_t given = 0;
    if (!s.Read(sizeAddress, &given)) return g::DDERR_INVALIDPARAMS;
    std::optional<orvo::Rect> within;
    if (!s.ReadRect(rectAddress, &within)) return g::DDERR_INVALIDPARAMS;
    if (c.object.clipWindow == 0) return g::DDERR_NOCLIPLIST;
    std::vector<g::DDRAW_RECT> rects;
    for (orvo::Rect r : s.ClipList(c.object)) {
        if (within) {
            r = {std::max(r.left, within->left), std::max(r.top, within->top), std::min(r.right, within->right),
                 std::min(r.bottom, within->bottom)};
            if (r.left >= r.right || r.top >= r.bottom) continue;
        }
        rects.push_back({r.left, r.top, r.right, r.bottom});
    }
    // With one rectangle, needed is 32 bytes of header plus 16 of rectangle, 48; a program giving
    // 40 gets 48 written back and DDERR_REGIONTOOSMALL.
    uint32_t needed = static_cast<uint32_t>(sizeof(g::DDRAW_RGNDATAHEADER) + rects.size() * sizeof(g::DDRAW_RECT));
    if (region == 0) return s.Write(sizeAddress, needed) ? g::DD_OK : g::DDERR_INVALIDPARAMS;
    if (given < needed) {
        s.Write(sizeAddress, needed);
        return g::DDERR_REGIONTOOSMALL;
    }
    g::DDRAW_RGNDATAHEADER header{};
    header.dwSize = sizeof header;
    header.iType = kRegionRectangles;
    header.nCount = static_cast<uint32_t>(rects.size());
    header.nRgnSize = static_cast<uint32_t>(rects.size() * sizeof(g::DDRAW_RECT));
    // ClipList yields at most one rectangle, so the first one is also the bound.
    if (!rects.empty()) header.rcBound = rects.front();
    if (!s.Write(region, header)) return g::DDERR_INVALIDPARAMS;
    if (!rects.empty() && !s.guest.Write(region + sizeof header, rects.data(), header.nRgnSize))
        return g::DDERR_INVALIDPARAMS;
    return g::DD_OK;
}

}  // namespace

// Program::Call looks methods up here by family and name; a name not registered is answered
// DDERR_UNSUPPORTED and counted.
void AddPaletteAndClipperMethods(MethodTable& t) {
    t[{Family::Palette, "GetCaps"}] = PaletteGetCaps;
    t[{Family::Palette, "SetEntries"}] = SetEntries;
    t[{Family::Palette, "GetEntries"}] = GetEntries;
    t[{Family::Clipper, "SetHWnd"}] = SetHWnd;
    t[{Family::Clipper, "GetHWnd"}] = GetHWnd;
    t[{Family::Clipper, "GetClipList"}] = GetClipList;
}

}  // namespace ddraw
