// The colour-keyed copy: two engine passes over the same rectangles with the
// same set-up, differing only in MODE_CONTROL. Both mode values derive from
// the MODE_CONTROL found on entry, which is handed back together with the
// origins, the pitches, XY_DIR and XY_ZOOM.
#include "blit/keyed_copy.h"

#include "blit/plain_copy.h"
#include "hw/engine_sync.h"
#include "hw/registers.h"

namespace {

constexpr uint32_t kKeyLoadKeep = 0xFF9F80F5;
constexpr uint32_t kKeyLoad = 0x00200800;
constexpr uint32_t kKeyedDrawKeep = 0xFFFF80E1;
constexpr uint32_t kKeyedDraw = 0x00000008;
constexpr uint32_t kKeyOnSource = 0x00000004;
constexpr uint32_t kKeyControlAll = 0xF;

}  // namespace

void KeyedCopy(BlitDescriptor* blit) {
    TranslateRop(blit);

    uint32_t base = RegisterBase();
    // Every register this copy changes is read before the first write, so the entry values can be
    // handed back at the end; the key registers set below are not among them.
    uint32_t savedSrcOrigin = Reg(base, SRC_ORIGIN);
    uint32_t savedSrcPitch = Reg(base, SRC_PITCH);
    uint32_t savedDstOrigin = Reg(base, DST_ORIGIN);
    uint32_t savedDstPitch = Reg(base, DST_PITCH);
    uint32_t savedMode = Reg(base, MODE_CONTROL);
    uint32_t savedDir = Reg(base, XY_DIR);
    uint32_t savedZoom = Reg(base, XY_ZOOM);

    bool sourceKey = blit->keyMode == KEY_SOURCE;
    // Only source keying carries the blit's translated raster operation; destination keying always
    // uses ROP_DST.
    uint32_t command = sourceKey ? (blit->ropCode | CMD_RECT) : (ROP_DST | CMD_RECT);
    // Each pass value keeps the entry bits that its Keep mask selects and ORs in its own pass
    // bits, so both passes follow from the entry MODE_CONTROL alone.
    uint32_t firstPass = (savedMode & kKeyLoadKeep) | kKeyLoad;
    uint32_t secondPass = (savedMode & kKeyedDrawKeep) | kKeyedDraw | (sourceKey ? kKeyOnSource : 0);
    uint32_t start = Packed(blit->dstX, blit->dstY);

    WaitSetupReady(base);
    SetReg(base, MODE_CONTROL, firstPass);
    // The key is read against the destination image in both key modes.
    SetReg(base, KEY_ORIGIN, blit->dstOffset);
    SetReg(base, KEY_COLOR, blit->keyColor);
    SetReg(base, KEY_CONTROL, kKeyControlAll);
    SetReg(base, COMMAND, command);
    SetReg(base, SRC_ORIGIN, blit->srcOffset);
    SetReg(base, DST_ORIGIN, blit->dstOffset);
    SetReg(base, SRC_PITCH, static_cast<uint32_t>(blit->srcPitch));
    SetReg(base, DST_PITCH, static_cast<uint32_t>(blit->dstPitch));
    SetReg(base, XY_DIR, 0);
    SetReg(base, XY_ZOOM, 0);
    SetReg(base, XY_SIZE, Packed(blit->srcWidth, blit->srcHeight));
    SetReg(base, XY_SRC, Packed(blit->srcX, blit->srcY));

    // Writing XY_DST starts a pass, so it waits until any earlier drawing has finished.
    WaitDrawIdle(base);
    SetReg(base, XY_DST, start);

    // The second pass reuses every other register of the first and starts again at the same point.
    WaitSetupReady(base);
    SetReg(base, MODE_CONTROL, secondPass);
    WaitDrawIdle(base);
    SetReg(base, XY_DST, start);

    // The registers are handed back once the engine has taken the second pass in, while it may
    // still be drawing.
    WaitSetupReady(base);
    SetReg(base, SRC_ORIGIN, savedSrcOrigin);
    SetReg(base, SRC_PITCH, savedSrcPitch);
    SetReg(base, DST_ORIGIN, savedDstOrigin);
    SetReg(base, DST_PITCH, savedDstPitch);
    SetReg(base, MODE_CONTROL, savedMode);
    SetReg(base, XY_DIR, savedDir);
    SetReg(base, XY_ZOOM, savedZoom);
}
