// DirectDraw's software routines (runtime/software_blit.h) as the model of
// every raster operation, used where the runtime itself refuses one: its
// software does only fills, copies, BLACKNESS and WHITENESS, so a driver's
// SRCPAINT is held to the routines directly instead of to a run of the
// runtime with the driver disabled.
#pragma once

#include "runtime/directdraw.h"

namespace orvo::stress {

// Draws the blit on the application's surfaces through their pixels: dst's
// dstRect from src's srcRect (src 0, or an operation that reads no source:
// none), with the flags' operation, fill colour and keys. The caller has
// checked the request as DirectDraw checks it.
void ModelBlt(DirectDraw& app, SurfaceId dst, const Rect& dstRect, SurfaceId src, const Rect& srcRect,
              uint32_t flags, const BltFx& fx);

}  // namespace orvo::stress
