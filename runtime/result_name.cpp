#include "runtime/result_name.h"

#include <cstdio>

#include "runtime/directdraw.h"

namespace orvo {

std::string ResultName(uint32_t result) {
    switch (result) {
        case DD_OK: return "DD_OK";
        case DDERR_WASSTILLDRAWING: return "DDERR_WASSTILLDRAWING";
        case DDERR_INVALIDPIXELFORMAT: return "DDERR_INVALIDPIXELFORMAT";
        case DDERR_GENERIC: return "DDERR_GENERIC";
        case DDERR_INVALIDRECT: return "DDERR_INVALIDRECT";
        case DDERR_INVALIDOBJECT: return "DDERR_INVALIDOBJECT";
        case DDERR_INVALIDPARAMS: return "DDERR_INVALIDPARAMS";
        case DDERR_INVALIDMODE: return "DDERR_INVALIDMODE";
        case DDERR_NOTINITIALIZED: return "DDERR_NOTINITIALIZED";
        case DDERR_OUTOFVIDEOMEMORY: return "DDERR_OUTOFVIDEOMEMORY";
        case DDERR_OUTOFMEMORY: return "DDERR_OUTOFMEMORY";
        case DDERR_NOTFLIPPABLE: return "DDERR_NOTFLIPPABLE";
        case DDERR_UNSUPPORTED: return "DDERR_UNSUPPORTED";
        case DDERR_SURFACELOST: return "DDERR_SURFACELOST";
        case DDERR_NOEXCLUSIVEMODE: return "DDERR_NOEXCLUSIVEMODE";
        case DDERR_WRONGMODE: return "DDERR_WRONGMODE";
        case DDERR_NORASTEROPHW: return "DDERR_NORASTEROPHW";
        case DDERR_SURFACEBUSY: return "DDERR_SURFACEBUSY";
        case DDERR_NOTLOCKED: return "DDERR_NOTLOCKED";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", result);
            return text;
        }
    }
}

}  // namespace orvo
