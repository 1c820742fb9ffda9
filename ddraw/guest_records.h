// DirectDraw's records as a 32-bit program lays them out, seen from the host:
// every pointer a 32-bit guest address, held to the layout description the
// program-side header is held to (programs/include/ddraw_layout.h). Programs
// hand these over as bytes; nothing in them is trusted before it is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "programs/include/ddraw_layout.h"

namespace ddraw::guest {

// A color key as a low and a high value; CreateSurface keeps only the low value of a key a program
// gives, and SurfaceDesc writes a surface's one key into both.
struct DDCOLORKEY {
    uint32_t dwColorSpaceLowValue;
    uint32_t dwColorSpaceHighValue;
};

// All eight fields are 32 bits; the checks further down hold their offsets and the record's size
// to the program-side layout description.
struct DDPIXELFORMAT {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    uint32_t dwRGBBitCount;
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwRGBAlphaBitMask;
};

struct DDSCAPS {
    uint32_t dwCaps;
};

struct DDSCAPS2 {
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCaps3;
    uint32_t dwCaps4;
};

// lpSurface is a guest address held as a plain 32-bit number, never a host pointer; ReadStated
// reads this record up to the size the program states in dwSize and leaves the rest zero.
struct DDSURFACEDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    int32_t lPitch;
    uint32_t dwBackBufferCount;
    uint32_t dwRefreshRate;
    uint32_t dwAlphaBitDepth;
    uint32_t dwReserved;
    uint32_t lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDBLTFX {
    uint32_t dwSize;
    uint32_t dwDDFX;
    uint32_t dwROP;
    uint32_t dwDDROP;
    uint32_t dwRotationAngle;
    uint32_t dwZBufferOpCode;
    uint32_t dwZBufferLow;
    uint32_t dwZBufferHigh;
    uint32_t dwZBufferBaseDest;
    uint32_t dwZDestConstBitDepth;
    uint32_t dwZDestConst;
    uint32_t dwZSrcConstBitDepth;
    uint32_t dwZSrcConst;
    uint32_t dwAlphaEdgeBlendBitDepth;
    uint32_t dwAlphaEdgeBlend;
    uint32_t dwReserved;
    uint32_t dwAlphaDestConstBitDepth;
    uint32_t dwAlphaDestConst;
    uint32_t dwAlphaSrcConstBitDepth;
    uint32_t dwAlphaSrcConst;
    uint32_t dwFillColor;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};

// Programs state a size in dwSize, and only the sizes listed for DDCAPS are accepted, so a shorter
// record is refused rather than read past its end.
struct DDCAPS {
    uint32_t dwSize;
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCKeyCaps;
    uint32_t dwFXCaps;
    uint32_t dwFXAlphaCaps;
    uint32_t dwPalCaps;
    uint32_t dwSVCaps;
    uint32_t dwAlphaBltConstBitDepths;
    uint32_t dwAlphaBltPixelBitDepths;
    uint32_t dwAlphaBltSurfaceBitDepths;
    uint32_t dwAlphaOverlayConstBitDepths;
    uint32_t dwAlphaOverlayPixelBitDepths;
    uint32_t dwAlphaOverlaySurfaceBitDepths;
    uint32_t dwZBufferBitDepths;
    uint32_t dwVidMemTotal;
    uint32_t dwVidMemFree;
    uint32_t dwMaxVisibleOverlays;
    uint32_t dwCurrVisibleOverlays;
    uint32_t dwNumFourCCCodes;
    uint32_t dwAlignBoundarySrc;
    uint32_t dwAlignSizeSrc;
    uint32_t dwAlignBoundaryDest;
    uint32_t dwAlignSizeDest;
    uint32_t dwAlignStrideAlign;
    uint32_t dwRops[8];
    DDSCAPS ddsOldCaps;
    uint32_t dwMinOverlayStretch;
    uint32_t dwMaxOverlayStretch;
    uint32_t dwMinLiveVideoStretch;
    uint32_t dwMaxLiveVideoStretch;
    uint32_t dwMinHwCodecStretch;
    uint32_t dwMaxHwCodecStretch;
    uint32_t dwReserved1;
    uint32_t dwReserved2;
    uint32_t dwReserved3;
    uint32_t dwSVBCaps;
    uint32_t dwSVBCKeyCaps;
    uint32_t dwSVBFXCaps;
    uint32_t dwSVBRops[8];
    uint32_t dwVSBCaps;
    uint32_t dwVSBCKeyCaps;
    uint32_t dwVSBFXCaps;
    uint32_t dwVSBRops[8];
    uint32_t dwSSBCaps;
    uint32_t dwSSBCKeyCaps;
    uint32_t dwSSBFXCaps;
    uint32_t dwSSBRops[8];
    uint32_t dwMaxVideoPorts;
    uint32_t dwCurrVideoPorts;
    uint32_t dwSVBCaps2;
    uint32_t dwNLVBCaps;
    uint32_t dwNLVBCaps2;
    uint32_t dwNLVBCKeyCaps;
    uint32_t dwNLVBFXCaps;
    uint32_t dwNLVBRops[8];
    DDSCAPS2 ddsCaps;
};

// Signed edges; GetClipList treats a rectangle with left >= right or top >= bottom as empty and
// drops it.
struct DDRAW_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Four bytes an entry, so SetEntries and GetEntries copy count * 4 bytes for count entries.
struct DDRAW_PALETTEENTRY {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

// GetClipList writes this header with the rectangles directly after it; nRgnSize counts only the
// rectangles' bytes, not the header's.
struct DDRAW_RGNDATAHEADER {
    uint32_t dwSize;
    uint32_t iType;
    uint32_t nCount;
    uint32_t nRgnSize;
    DDRAW_RECT rcBound;
};

struct DDRAW_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// Equal only when all three leading parts and every one of Data4's eight bytes match;
// QueryInterface uses it to match the identifier a program asks for.
inline bool operator==(const DDRAW_GUID& a, const DDRAW_GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// The layout header lists records and fields through these macro lists; each entry becomes a
// static_assert on size, or on offset and width, so any drift between this host view and the
// program-side description stops the build.
#define DDRAW_HOST_RECORD(record, bytes) static_assert(sizeof(record) == (bytes), #record " size");
#define DDRAW_HOST_FIELD(record, field, offset, bytes)                                          \
    static_assert(offsetof(record, field) == (offset) && sizeof(record::field) == (bytes), \
                  #record "." #field);
DDRAW_RECORDS(DDRAW_HOST_RECORD)
DDRAW_FIELDS(DDRAW_HOST_FIELD)
#undef DDRAW_HOST_RECORD
#undef DDRAW_HOST_FIELD

// The numbers programs pass and get back, by their names.
#define DDRAW_HOST_CONSTANT(name, value) inline constexpr uint32_t name = value;
DDRAW_CONSTANTS(DDRAW_HOST_CONSTANT)
#undef DDRAW_HOST_CONSTANT

// Whether a program may state this size in the named record's dwSize.
inline constexpr struct {
    // One row per allowed pair of record name and size; a record may have several rows, one for
    // each size it has had.
    std::string_view record;
    uint32_t bytes;
} kStatedSizes[] = {
#define DDRAW_HOST_STATED_SIZE(record, bytes) {#record, bytes},
    DDRAW_STATED_SIZES(DDRAW_HOST_STATED_SIZE)
#undef DDRAW_HOST_STATED_SIZE
};

// A linear search usable at compile time; a record name with no rows, or a size not listed for it,
// gives false.
constexpr bool StatedSizeAllowed(std::string_view record, uint32_t size) {
    for (const auto& s : kStatedSizes)
        if (s.record == record && s.bytes == size) return true;
    return false;
}
// Checked at compile time, so the table itself cannot lose the full DDCAPS size or gain the short
// one unnoticed.
static_assert(StatedSizeAllowed("DDCAPS", 172) && !StatedSizeAllowed("DDCAPS", 108));

// The identifiers of IUnknown and of each interface.
inline constexpr DDRAW_GUID kIidUnknown = {
#define DDRAW_HOST_GUID(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}
    DDRAW_IUNKNOWN_IID(DDRAW_HOST_GUID)
#undef DDRAW_HOST_GUID
};

}  // namespace ddraw::guest
