// The solid fill: the engine's solid source, written to FORE_COLOR as the raw
// 32-bit value it is, whatever the pixel depth.
#include "blit/color_fill.h"

#include "hw/engine_sync.h"
#include "hw/registers.h"

void ColorFill(BlitDescriptor* blit) {
    uint32_t base = RegisterBase();
    uint32_t savedDstOrigin = Reg(base, DST_ORIGIN);
    uint32_t savedDstPitch = Reg(base, DST_PITCH);

    WaitSetupReady(base);
    SetReg(base, COMMAND, CMD_FILL);
    SetReg(base, XY_DIR, 0);
    SetReg(base, XY_ZOOM, 0);
    SetReg(base, DST_ORIGIN, blit->dstOffset);
    SetReg(base, DST_PITCH, static_cast<uint32_t>(blit->dstPitch));
    SetReg(base, FORE_COLOR, blit->fillColor);
    SetReg(base, XY_SIZE, Packed(blit->dstWidth, blit->dstHeight));

    WaitDrawIdle(base);
    SetReg(base, XY_DST, Packed(blit->dstX, blit->dstY));

    // Handed back as soon as the engine has taken the set-up in; the fill
    // itself may still be running.
    WaitSetupReady(base);
    SetReg(base, DST_ORIGIN, savedDstOrigin);
    SetReg(base, DST_PITCH, savedDstPitch);
}
