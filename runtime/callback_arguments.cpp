// What a callback was given and what it wrote back, as text for whoever
// watches the calls: the parameter record's fields that matter, decoded.
// Surfaces are described from the runtime's own copy of where they are and
// the values in their records as the driver sees them; no address the
// driver wrote is followed.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "runtime/directdraw_state.h"
#include "runtime/raster_operations.h"
#include "runtime/result_name.h"

namespace orvo {
namespace {

// Ten characters and the terminator fit in sixteen bytes, so nothing is cut; 255 prints as
// 0x000000FF.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Four 32-bit values of at most eleven characters each, plus seven punctuation marks and the
// terminator, fit in 64 bytes.
std::string RectText(const DDRECT& r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d)-(%d,%d)", r.left, r.top, r.right, r.bottom);
    return text;
}

// A mask and the name printed when every one of its bits is set in the word.
struct FlagName {
    uint32_t bit;
    const char* name;
};

// The word in hex, then the names of the listed flags whose bits are all set, in list order and
// joined by '|'. Bits that no entry names show only in the hex. A zero mask is skipped because it
// would match every word. With no name matched, the hex stands alone.
std::string Flags(uint32_t word, std::initializer_list<FlagName> names) {
    std::string text = Hex(word);
    std::string known;
    for (const FlagName& f : names)
        if ((word & f.bit) == f.bit && f.bit != 0) {
            if (!known.empty()) known += '|';
            known += f.name;
        }
    return known.empty() ? text : text + " " + known;
}

// Only an exact match of the whole 32-bit code gives a name from the table; any other value prints
// as hex.
std::string RopText(uint32_t rop) {
    for (const RasterOperation& r : kRasterOperations)
        if (r.rop == rop) return r.name;
    return Hex(rop);
}

}  // namespace

// A surface record: which surface it is to the runtime and what its records
// hold now.
std::string DirectDraw::State::SurfaceText(uint32_t local) {
    // A zero record address means no surface was given.
    if (local == 0) return "none";
    // The surfaces are the display's and are shared by every application, so another application's
    // surface is found too.
    for (const auto& [id, s] : display->surfaces) {
        if (s.records.local != local) continue;
        // The values are read as they stand now, after anything the driver wrote into them.
        const DDRAWI_DDRAWSURFACE_GBL& g = Global(s);
        // Even with every number at its widest, the text comes to 154 bytes, within the 192.
        char text[192];
        std::snprintf(text, sizeof text,
                      "0x%08X (surface %u, %u x %u at %u bpp, %s memory; fpVidMem 0x%08X, lPitch %d, dwReserved1 0x%08X)",
                      local, id, s.width, s.height, s.bpp, s.placement == Placement::Video ? "video" : "system",
                      g.fpVidMem, g.lPitch, g.dwReserved1);
        return text;
    }
    // An address that matches no local record is shown, but it is not read through.
    return Hex(local) + " (no surface the runtime knows)";
}

// The slot name picks the layout used to read the shared params record. ObservedCall calls this
// once before the driver and once after it. On the second call only the fields the driver writes
// back are returned. A name that no branch knows gives empty text.
std::string DirectDraw::State::ArgumentsText(const char* name, bool answered) {
    const std::string slot = name;
    std::string text;
    // This joins the fields as "label value", separated by "; ".
    auto field = [&](const char* label, const std::string& value) {
        text += (text.empty() ? "" : "; ") + std::string(label) + " " + value;
    };
    if (slot == "Blt") {
        const auto& d = *system.At<DDHAL_BLTDATA>(params);
        if (answered) return "ddRVal " + ResultName(d.ddRVal);
        field("lpDDDestSurface", SurfaceText(d.lpDDDestSurface));
        field("rDest", RectText(d.rDest));
        // A zero source means a fill or an operation that reads no source, so no source rectangle
        // is shown.
        if (d.lpDDSrcSurface != 0) {
            field("lpDDSrcSurface", SurfaceText(d.lpDDSrcSurface));
            field("rSrc", RectText(d.rSrc));
        }
        field("dwFlags", Flags(d.dwFlags, {{DDBLT_ASYNC, "ASYNC"},
                                           {DDBLT_COLORFILL, "COLORFILL"},
                                           {DDBLT_KEYDESTOVERRIDE, "KEYDESTOVERRIDE"},
                                           {DDBLT_KEYSRCOVERRIDE, "KEYSRCOVERRIDE"},
                                           {DDBLT_ROP, "ROP"},
                                           {DDBLT_WAIT, "WAIT"}}));
        // Each effect field is shown only under the flag that makes the driver read it.
        if ((d.dwFlags & DDBLT_ROP) != 0) field("dwROP", RopText(d.bltFX.dwROP));
        if ((d.dwFlags & DDBLT_COLORFILL) != 0) field("dwFillColor", Hex(d.bltFX.dwFillColor));
        // Blt writes the same value as the low and high ends of each key, so the low end alone is
        // shown.
        if ((d.dwFlags & DDBLT_KEYSRCOVERRIDE) != 0) field("source key", Hex(d.bltFX.ddckSrcColorkey.dwColorSpaceLowValue));
        if ((d.dwFlags & DDBLT_KEYDESTOVERRIDE) != 0) field("destination key", Hex(d.bltFX.ddckDestColorkey.dwColorSpaceLowValue));
    } else if (slot == "Lock") {
        const auto& d = *system.At<DDHAL_LOCKDATA>(params);
        if (answered) return "ddRVal " + ResultName(d.ddRVal) + "; lpSurfData " + Hex(d.lpSurfData);
        field("lpDDSurface", SurfaceText(d.lpDDSurface));
        // A zero bHasRect leaves rArea unused.
        field("rArea", d.bHasRect != 0 ? RectText(d.rArea) : "the whole surface");
        field("dwFlags", Flags(d.dwFlags, {{DDLOCK_WAIT, "WAIT"}}));
    } else if (slot == "Flip") {
        const auto& d = *system.At<DDHAL_FLIPDATA>(params);
        if (answered) return "ddRVal " + ResultName(d.ddRVal);
        field("lpSurfCurr", SurfaceText(d.lpSurfCurr));
        field("lpSurfTarg", SurfaceText(d.lpSurfTarg));
        field("dwFlags", Flags(d.dwFlags, {{DDFLIP_WAIT, "WAIT"}}));
    } else if (slot == "GetBltStatus" || slot == "GetFlipStatus") {
        const auto& d = *system.At<DDHAL_GETBLTSTATUSDATA>(params);
        if (answered) return "ddRVal " + ResultName(d.ddRVal);
        field("lpDDSurface", SurfaceText(d.lpDDSurface));
        field("dwFlags", slot == "GetBltStatus" ? Flags(d.dwFlags, {{DDGBS_CANBLT, "CANBLT"}, {DDGBS_ISBLTDONE, "ISBLTDONE"}})
                                                : Flags(d.dwFlags, {{DDGFS_CANFLIP, "CANFLIP"}, {DDGFS_ISFLIPDONE, "ISFLIPDONE"}}));
    } else if (slot == "WaitForVerticalBlank") {
        const auto& d = *system.At<DDHAL_WAITFORVERTICALBLANKDATA>(params);
        if (answered) return "ddRVal " + ResultName(d.ddRVal) + "; bIsInVB " + std::to_string(d.bIsInVB);
        // I_TESTVB is matched against the whole word and named by itself; any other word is
        // decoded bit by bit.
        field("dwFlags", d.dwFlags == DDWAITVB_I_TESTVB ? Hex(d.dwFlags) + " I_TESTVB"
                                                        : Flags(d.dwFlags, {{DDWAITVB_BLOCKBEGIN, "BLOCKBEGIN"},
                                                                            {DDWAITVB_BLOCKBEGINEVENT, "BLOCKBEGINEVENT"},
                                                                            {DDWAITVB_BLOCKEND, "BLOCKEND"}}));
    } else if (slot == "DestroySurface") {
        const auto& d = *system.At<DDHAL_DESTROYSURFACEDATA>(params);
        if (answered) return "ddRVal " + ResultName(d.ddRVal);
        field("lpDDSurface", SurfaceText(d.lpDDSurface));
    } else if (slot == "CreateSurface" || slot == "CanCreateSurface") {
        // DriverCreates fills this one description record for both creation callbacks.
        const auto& desc = *system.At<DDSURFACEDESC>(surfaceDesc);
        uint32_t result = slot == "CreateSurface" ? system.At<DDHAL_CREATESURFACEDATA>(params)->ddRVal
                                                  : system.At<DDHAL_CANCREATESURFACEDATA>(params)->ddRVal;
        if (answered) {
            text = "ddRVal " + ResultName(result);
            // The list holds the single local record handed over, described as the driver left it.
            if (slot == "CreateSurface") field("surface", SurfaceText(*system.At<uint32_t>(surfaceList)));
            return text;
        }
        // Width and height are read from the reserved words where DriverCreates stored dwWidth and
        // dwHeight.
        field("lpDDSurfaceDesc", std::to_string(desc.reserved0[3]) + " x " + std::to_string(desc.reserved0[2]) +
                                     ", ddsCaps " + Hex(desc.ddsCaps.dwCaps));
    }
    return text;
}

}  // namespace orvo
