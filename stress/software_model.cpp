/*
 * Draws one blit by reading the destination's pixels from the runtime, running the software
 * routine on that copy and writing the result back. The source's pixels are read into a second
 * buffer, unless it is the destination itself.
 */
#include "stress/software_model.h"

#include <stdexcept>
#include <vector>

#include "runtime/software_blit.h"

namespace orvo::stress {
namespace {

// Turns edges into origin and size: {2, 3, 33, 21} gives x 2, y 3, width 31, height 18.
soft::Area AreaOf(const Rect& r) {
    return {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.right - r.left),
            static_cast<uint32_t>(r.bottom - r.top)};
}

}  // namespace

void ModelBlt(DirectDraw& app, SurfaceId dst, const Rect& dstRect, SurfaceId src, const Rect& srcRect,
              uint32_t flags, const BltFx& fx) {
    SurfaceInfo di = app.Describe(dst);
    std::vector<uint8_t> to = app.ReadPixels(dst);
    if (to.empty()) throw std::runtime_error("the model's destination has no pixels");
    soft::Blit blit;
    blit.bpp = di.bpp;
    // The row pitch is width times bytes per pixel: 48 pixels at 16 bpp give 96 bytes.
    blit.dst = {to.data(), static_cast<int32_t>(di.width * (di.bpp / 8))};
    blit.dstArea = AreaOf(dstRect);
    bool fill = (flags & DDBLT_COLORFILL) != 0;
    // Fills, and blits without DDBLT_ROP, are drawn as SRCCOPY, so fx.rop counts only with that
    // flag.
    blit.rop = soft::RopNibble(fill || (flags & DDBLT_ROP) == 0 ? SRCCOPY : fx.rop);
    blit.solid = fx.fillColor;
    std::vector<uint8_t> from;
    if (!fill && src != 0 && soft::RopReadsSource(blit.rop)) {
        blit.hasSource = true;
        blit.srcArea = AreaOf(srcRect);
        // A blit within one surface reads and writes the same buffer.
        if (src == dst) {
            blit.src = blit.dst;
        } else {
            SurfaceInfo si = app.Describe(src);
            from = app.ReadPixels(src);
            blit.src = {from.data(), static_cast<int32_t>(si.width * (si.bpp / 8))};
        }
    }
    uint32_t keys = flags & (DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE);
    // Both keys apply only when both override flags are set.
    blit.key = keys == (DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE) ? soft::KeyMode::Both
               : keys == DDBLT_KEYSRCOVERRIDE                           ? soft::KeyMode::Source
               : keys == DDBLT_KEYDESTOVERRIDE                          ? soft::KeyMode::Destination
                                                                        : soft::KeyMode::None;
    blit.srcKey = fx.srcKey;
    blit.dstKey = fx.dstKey;
    soft::Execute(blit);
    if (app.WritePixels(dst, to) != DD_OK) throw std::runtime_error("the model's pixels were not taken");
}

}  // namespace orvo::stress
