// The Blt callback: refuses while a flip holds the destination or an
// asynchronous blit cannot be taken yet, restates the request as a
// BlitDescriptor, classifies it, moves images between video memory and their
// shadows as the chosen executor needs, and runs exactly one executor. Every
// refusal is decided before the executor starts.
#include "blit/blit_descriptor.h"
#include "blit/color_fill.h"
#include "blit/keyed_copy.h"
#include "blit/plain_copy.h"
#include "blit/replication_tables.h"
#include "blit/stretch.h"
#include "display/flip_tracker.h"
#include "entry/driver_globals.h"
#include "hal/callbacks.h"
#include "hal/ddraw_records.h"
#include "hw/engine_sync.h"
#include "platform/platform.h"
#include "surface/shadow.h"

namespace {

constexpr uint32_t kLargestFactor = 255;
constexpr uint32_t kSplitFactor = 8;  // a vertical factor above this is drawn in pieces
constexpr uint32_t kKeyFlags = DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE;

// One side of the request: DirectDraw's two records and the library's own.
struct Side {
    DDRAWI_DDRAWSURFACE_LCL* local;
    DDRAWI_DDRAWSURFACE_GBL* global;
    SurfacePrivate* priv;  // null for a surface the library did not create
};

Side SideOf(uint32_t localAddress) {
    Side side;
    side.local = Linear<DDRAWI_DDRAWSURFACE_LCL>(localAddress);
    side.global = Linear<DDRAWI_DDRAWSURFACE_GBL>(side.local->lpGbl);
    uint32_t priv = side.global->dwReserved1;
    side.priv = priv != 0 ? Linear<SurfacePrivate>(priv) : nullptr;
    return side;
}

bool InShadow(const Side& side) {
    return side.priv != nullptr && (side.priv->location & SURFACE_IN_SHADOW) != 0;
}

// The engine reaches an image only in video memory.
void BringToVideo(const Side& side) {
    if (InShadow(side)) MoveToVideo(side.priv, side.global);
}

// Rectangles are kept as 16-bit quantities, differences in wrapping arithmetic.
uint16_t Low16(int32_t value) { return static_cast<uint16_t>(value); }
uint16_t Extent(int32_t from, int32_t to) {
    return static_cast<uint16_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// Where each image lies now: a move changes fpVidMem.
void TakeDestinationImage(BlitDescriptor& blit, const Side& dst) {
    blit.dstAddress = dst.global->fpVidMem;
    blit.dstOffset = blit.dstAddress - SharedRecord().videoBase;
}
void TakeSourceImage(BlitDescriptor& blit, const Side& src) {
    blit.srcAddress = src.global->fpVidMem;
    blit.srcOffset = blit.srcAddress - SharedRecord().videoBase;
}

void TakeDestination(BlitDescriptor& blit, const Side& dst, const DDRECT& r) {
    blit.dstPrivate = dst.priv;
    TakeDestinationImage(blit, dst);
    blit.dstPitch = dst.global->lPitch;
    blit.dstWidth = Extent(r.left, r.right);
    blit.dstHeight = Extent(r.top, r.bottom);
    blit.dstX = Low16(r.left);
    blit.dstY = Low16(r.top);
}

void TakeSource(BlitDescriptor& blit, const Side& src, const DDRECT& r) {
    blit.srcPrivate = src.priv;
    TakeSourceImage(blit, src);
    blit.srcPitch = src.global->lPitch;
    blit.srcWidth = Extent(r.left, r.right);
    blit.srcHeight = Extent(r.top, r.bottom);
    blit.srcX = Low16(r.left);
    blit.srcY = Low16(r.top);
}

bool SameSize(const BlitDescriptor& blit) {
    return blit.dstWidth == blit.srcWidth && blit.dstHeight == blit.srcHeight;
}

// The engine cannot draw into a surface in system memory or in a pixel
// format of its own.
bool ForeignDestination(const Side& dst) {
    return (dst.local->dwFlags & DDRAWISURF_HASPIXELFORMAT) != 0 ||
           (dst.local->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) != 0;
}

// The raster operations of the published capability set other than SRCCOPY,
// BLACKNESS and WHITENESS, which the engine performs as same-size copies.
bool EngineRop(uint32_t rop) {
    switch (rop) {
        case NOTSRCERASE:
        case NOTSRCCOPY:
        case SRCERASE:
        case DSTINVERT:
        case SRCINVERT:
        case SRCAND:
        case MERGEPAINT:
        case SRCPAINT:
            return true;
        default:
            return false;
    }
}

uint32_t Answer(DDHAL_BLTDATA& data, uint32_t result) {
    data.ddRVal = result;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t Fill(DDHAL_BLTDATA& data, BlitDescriptor& blit, const Side& dst) {
    // The engine fills only video memory in the display's format.
    if (ForeignDestination(dst)) return DDHAL_DRIVER_NOTHANDLED;
    if (InShadow(dst)) {
        BringToVideo(dst);
        TakeDestinationImage(blit, dst);
    }
    ColorFill(&blit);
    return Answer(data, DD_OK);
}

// Sets the mode of an enlargement, moving the source into its shadow and the
// destination into video memory. 0: not handled.
uint32_t ClassifyStretch(BlitDescriptor& blit, const Side& src, const Side& dst, uint32_t flags) {
    if (blit.dstWidth < blit.srcWidth || blit.dstHeight < blit.srcHeight) return 0;
    // Nothing to divide by.
    if (blit.srcWidth == 0 || blit.srcHeight == 0) return 0;
    // A keyed copy is never scaled: DirectDraw draws the keyed enlargement.
    if ((flags & kKeyFlags) != 0) return 0;
    if ((src.local->ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN) == 0 || src.priv == nullptr) return 0;
    if (StretchFits(&blit) == 0) return 0;

    if ((src.priv->location & SURFACE_IN_VIDEO) != 0) {
        if (MoveToShadow(blit.bpp, src.priv, src.global) == 0) return 0;
        blit.srcAddress = src.global->fpVidMem;
    }
    if (InShadow(dst)) {
        BringToVideo(dst);
        TakeDestinationImage(blit, dst);
    }

    blit.hFactor = static_cast<uint32_t>(blit.dstWidth) / blit.srcWidth;
    blit.vFactor = static_cast<uint32_t>(blit.dstHeight) / blit.srcHeight;
    if (blit.hFactor > kLargestFactor || blit.vFactor > kLargestFactor) return 0;
    if (blit.vFactor > kSplitFactor) blit.mode |= BLIT_TALL;
    if (blit.hFactor * blit.srcWidth == blit.dstWidth &&
        blit.vFactor * blit.srcHeight == blit.dstHeight) {
        blit.mode |= BLIT_INTEGER_STRETCH | BLIT_HOST_SOURCE;
        return 1;
    }
    SurfacePrivate* p = src.priv;
    if ((p->columnTable == 0 || p->rowTable == 0) &&
        AllocStretchTables(src.global->wWidth, src.global->wHeight, &p->columnTable,
                           &p->rowTable) == 0) {
        return 0;
    }
    blit.mode |= BLIT_TABLE_STRETCH | BLIT_HOST_SOURCE;
    return 1;
}

// Both images into video memory, the keyed side first; then both offsets
// afresh. Within one surface the two passes would read what they draw.
uint32_t Keyed(DDHAL_BLTDATA& data, BlitDescriptor& blit, const Side& src, const Side& dst,
               uint32_t flags) {
    if ((flags & DDBLT_KEYSRCOVERRIDE) != 0) {
        BringToVideo(src);
        BringToVideo(dst);
        blit.keyMode = KEY_SOURCE;
        blit.keyColor = data.bltFX.ddckSrcColorkey.dwColorSpaceLowValue;
    } else {
        BringToVideo(dst);
        BringToVideo(src);
        blit.keyMode = KEY_DESTINATION;
        blit.keyColor = data.bltFX.ddckDestColorkey.dwColorSpaceLowValue;
    }
    TakeSourceImage(blit, src);
    TakeDestinationImage(blit, dst);
    if (blit.srcOffset == blit.dstOffset) return Answer(data, E_FAIL);
    KeyedCopy(&blit);
    return Answer(data, DD_OK);
}

uint32_t SourceCopy(DDHAL_BLTDATA& data, BlitDescriptor& blit, const Side& dst) {
    if (data.lpDDSrcSurface == 0) return DDHAL_DRIVER_NOTHANDLED;
    Side src = SideOf(data.lpDDSrcSurface);
    TakeSource(blit, src, data.rSrc);
    if (ForeignDestination(dst)) return Answer(data, DDERR_INVALIDPIXELFORMAT);

    uint32_t flags = data.dwFlags;
    if (SameSize(blit)) {
        if ((src.local->ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN) != 0 && InShadow(src)) {
            blit.mode = BLIT_HOST_SOURCE;
        }
    } else if (ClassifyStretch(blit, src, dst, flags) == 0) {
        return DDHAL_DRIVER_NOTHANDLED;
    }

    if ((flags & kKeyFlags) != 0) return Keyed(data, blit, src, dst, flags);

    // With BLIT_HOST_SOURCE alone the processor writes the destination
    // wherever its image lies; the engine needs it in video memory.
    if (blit.mode == 0 && InShadow(dst)) {
        BringToVideo(dst);
        TakeDestinationImage(blit, dst);
    }
    PlainCopy(&blit);
    return Answer(data, DD_OK);
}

// Another raster operation of the published set, drawn by the engine as a
// same-size copy. DSTINVERT reads no source: the destination rectangle
// stands in for it.
uint32_t RasterCopy(DDHAL_BLTDATA& data, BlitDescriptor& blit, const Side& dst) {
    if (!EngineRop(blit.rop) || (data.dwFlags & kKeyFlags) != 0) return DDHAL_DRIVER_NOTHANDLED;

    bool withSource = blit.rop != DSTINVERT;
    if (withSource && data.lpDDSrcSurface == 0) return DDHAL_DRIVER_NOTHANDLED;
    Side src = withSource ? SideOf(data.lpDDSrcSurface) : dst;
    if (withSource) TakeSource(blit, src, data.rSrc);
    if (ForeignDestination(dst)) return Answer(data, DDERR_INVALIDPIXELFORMAT);
    // The engine neither scales these nor reads system memory.
    if (withSource &&
        (!SameSize(blit) || (src.local->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) != 0)) {
        return DDHAL_DRIVER_NOTHANDLED;
    }

    BringToVideo(src);
    BringToVideo(dst);
    TakeDestinationImage(blit, dst);
    if (withSource) {
        TakeSourceImage(blit, src);
    } else {
        blit.srcPrivate = blit.dstPrivate;
        blit.srcAddress = blit.dstAddress;
        blit.srcOffset = blit.dstOffset;
        blit.srcPitch = blit.dstPitch;
        blit.srcWidth = blit.dstWidth;
        blit.srcHeight = blit.dstHeight;
        blit.srcX = blit.dstX;
        blit.srcY = blit.dstY;
    }
    blit.mode = 0;
    PlainCopy(&blit);
    return Answer(data, DD_OK);
}

}  // namespace

uint32_t ORVO_STDCALL Blt(uint32_t record) {
    auto& data = *Linear<DDHAL_BLTDATA>(record);
    Side dst = SideOf(data.lpDDDestSurface);

    uint32_t flip = CheckFlipDone(dst.global->fpVidMem);
    if (flip != DD_OK) return Answer(data, flip);

    uint32_t flags = data.dwFlags;
    if ((flags & DDBLT_WAIT) != 0) {
        while (DrawBusy() != 0) {
        }
    } else if ((flags & DDBLT_ASYNC) != 0 && SetupBusy() != 0) {
        return Answer(data, DDERR_WASSTILLDRAWING);
    }

    BlitDescriptor blit;
    blit.mode = 0;
    blit.bpp = DisplayBpp();
    TakeDestination(blit, dst, data.rDest);

    if ((flags & DDBLT_ROP) == 0) {
        if ((flags & DDBLT_COLORFILL) == 0) return DDHAL_DRIVER_NOTHANDLED;
        blit.fillColor = data.bltFX.dwFillColor;
        return Fill(data, blit, dst);
    }
    blit.rop = data.bltFX.dwROP;
    switch (blit.rop) {
        case BLACKNESS:
            blit.fillColor = 0;
            return Fill(data, blit, dst);
        case WHITENESS:
            blit.fillColor = 0xFFFFFFFF;
            return Fill(data, blit, dst);
        case SRCCOPY:
            return SourceCopy(data, blit, dst);
        default:
            return RasterCopy(data, blit, dst);
    }
}
