#include "blit/plain_copy.h"

#include "blit/stretch.h"
#include "hal/ddraw_records.h"
#include "hw/engine_sync.h"
#include "hw/host_window.h"
#include "hw/processor_copy.h"
#include "hw/registers.h"
#include "platform/platform.h"

namespace {

// The processor's 32-bit transfers: the destination side is word aligned by
// the row split, the source side may sit at any address.
typedef uint32_t __attribute__((may_alias)) Word;
typedef uint32_t __attribute__((aligned(1), may_alias)) LooseWord;

using RowCopy = void (*)(const uint8_t* from, uint8_t* to, RowSplit split);

// Head bytes, words, tail bytes, upward in memory.
void CopyRowUpward(const uint8_t* from, uint8_t* to, RowSplit split) {
    for (uint32_t i = 0; i < split.head; ++i) to[i] = from[i];
    from += split.head;
    to += split.head;
    Word* toWords = reinterpret_cast<Word*>(to);
    const LooseWord* fromWords = reinterpret_cast<const LooseWord*>(from);
    for (uint32_t i = 0; i < split.words; ++i) toWords[i] = fromWords[i];
    from += split.words * 4;
    to += split.words * 4;
    for (uint32_t i = 0; i < split.tail; ++i) to[i] = from[i];
}

// The same runs taken from the top down, for a destination that starts
// inside the source row to its right: every byte is read before it is
// overwritten.
void CopyRowDownward(const uint8_t* from, uint8_t* to, RowSplit split) {
    uint32_t wordsEnd = split.head + split.words * 4;
    for (uint32_t i = wordsEnd + split.tail; i > wordsEnd;) {
        --i;
        to[i] = from[i];
    }
    Word* toWords = reinterpret_cast<Word*>(to + split.head);
    const LooseWord* fromWords = reinterpret_cast<const LooseWord*>(from + split.head);
    for (uint32_t i = split.words; i > 0;) {
        --i;
        toWords[i] = fromWords[i];
    }
    for (uint32_t i = split.head; i > 0;) {
        --i;
        to[i] = from[i];
    }
}

uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The bytes a row holds from byte `column` on. A surface laid out in an
// earlier, shallower mode has rows shorter than its width now takes: a
// copy's rows stop at the pitch, as the shadow moves' do, so that they stay
// inside both images.
uint32_t RowRoom(uint32_t column, int32_t pitch) {
    uint32_t rowLength = static_cast<uint32_t>(pitch);
    return column < rowLength ? rowLength - column : 0;
}

uint16_t RopNibble(uint32_t rop) {
    switch (rop) {
        case SRCCOPY: return 0xC00;
        case BLACKNESS: return 0x000;
        case WHITENESS: return 0xF00;
        case NOTSRCCOPY: return 0x300;
        case DSTINVERT: return 0x500;
        case SRCPAINT: return 0xE00;
        case SRCAND: return 0x800;
        case SRCINVERT: return 0x600;
        case MERGEPAINT: return 0xB00;
        case NOTSRCERASE: return 0x100;
        case SRCERASE: return 0x400;
        default: return ROP_SRCCOPY;
    }
}

}  // namespace

void PlainCopy(BlitDescriptor* blit) {
    uint32_t base = RegisterBase();
    uint32_t savedSrcOrigin = Reg(base, SRC_ORIGIN);
    uint32_t savedDstOrigin = Reg(base, DST_ORIGIN);
    uint32_t savedSrcPitch = Reg(base, SRC_PITCH);
    uint32_t savedDstPitch = Reg(base, DST_PITCH);

    if ((blit->mode & BLIT_INTEGER_STRETCH) != 0) {
        StretchInteger(blit);
    } else if ((blit->mode & BLIT_TABLE_STRETCH) != 0) {
        StretchTable(blit);
    } else if ((blit->mode & BLIT_HOST_SOURCE) != 0) {
        HostCopy(blit);
    } else {
        TranslateRop(blit);
        EngineCopy(blit);
    }

    WaitSetupReady(base);
    SetReg(base, SRC_ORIGIN, savedSrcOrigin);
    SetReg(base, DST_ORIGIN, savedDstOrigin);
    SetReg(base, SRC_PITCH, savedSrcPitch);
    SetReg(base, DST_PITCH, savedDstPitch);
}

void TranslateRop(BlitDescriptor* blit) { blit->ropCode = RopNibble(blit->rop); }

void EngineCopy(BlitDescriptor* blit) {
    uint32_t base = RegisterBase();
    uint32_t command = blit->ropCode | CMD_RECT;

    WaitSetupReady(base);
    SetReg(base, COMMAND, command);
    SetReg(base, SRC_ORIGIN, blit->srcOffset);
    SetReg(base, DST_ORIGIN, blit->dstOffset);
    SetReg(base, SRC_PITCH, static_cast<uint32_t>(blit->srcPitch));
    SetReg(base, DST_PITCH, static_cast<uint32_t>(blit->dstPitch));
    SetReg(base, XY_ZOOM, 0);

    // Within one surface the engine walks away from the overlap: right to
    // left when the destination starts less than a width to the right of
    // the source, bottom to top when it starts less than a height below.
    // Between surfaces XY_DIR already holds 0, as every operation leaves it.
    if (blit->srcOffset == blit->dstOffset) {
        uint32_t direction = 0;
        auto dx = static_cast<int16_t>(static_cast<uint16_t>(blit->dstX - blit->srcX));
        if (dx > 0 && dx < blit->dstWidth) {
            direction |= DIR_RIGHT_TO_LEFT;
            blit->srcX = static_cast<uint16_t>(blit->srcX + blit->srcWidth - 1);
            blit->dstX = static_cast<uint16_t>(blit->dstX + blit->dstWidth - 1);
        }
        auto dy = static_cast<int16_t>(static_cast<uint16_t>(blit->dstY - blit->srcY));
        if (dy > 0 && dy < blit->dstHeight) {
            direction |= DIR_BOTTOM_UP;
            blit->srcY = static_cast<uint16_t>(blit->srcY + blit->srcHeight - 1);
            blit->dstY = static_cast<uint16_t>(blit->dstY + blit->dstHeight - 1);
        }
        SetReg(base, XY_DIR, direction);
    }
    SetReg(base, XY_SIZE, Packed(blit->srcWidth, blit->srcHeight));
    SetReg(base, XY_SRC, Packed(blit->srcX, blit->srcY));

    WaitDrawIdle(base);
    SetReg(base, XY_DST, Packed(blit->dstX, blit->dstY));

    WaitSetupReady(base);
    SetReg(base, XY_DIR, 0);
}

void HostCopy(BlitDescriptor* blit) {
    uint32_t bpp = blit->bpp;
    uint32_t sourceColumn = (blit->srcX * bpp) >> 3;
    uint32_t destinationColumn = (blit->dstX * bpp) >> 3;
    uint32_t source = blit->srcAddress + blit->srcY * static_cast<uint32_t>(blit->srcPitch) + sourceColumn;
    uint32_t destination =
        blit->dstAddress + blit->dstY * static_cast<uint32_t>(blit->dstPitch) + destinationColumn;
    uint32_t rowBytes = (blit->srcWidth * bpp) >> 3;
    rowBytes = Smaller(rowBytes, RowRoom(sourceColumn, blit->srcPitch));
    rowBytes = Smaller(rowBytes, RowRoom(destinationColumn, blit->dstPitch));
    RowSplit split = SplitRow(destination, rowBytes);
    uint32_t rows = blit->srcHeight;
    uint32_t sourceStep = static_cast<uint32_t>(blit->srcPitch);
    uint32_t destinationStep = static_cast<uint32_t>(blit->dstPitch);

    // Both rectangles in one image (a surface copied onto itself in its
    // shadow): take the rows bottom to top when the destination lies below,
    // and a shared row from its right end when the destination lies to the
    // right, so that no pixel is overwritten before it has been read.
    RowCopy copyRow = CopyRowUpward;
    if (blit->srcAddress == blit->dstAddress) {
        if (blit->dstY > blit->srcY && rows > 0) {
            source += (rows - 1) * sourceStep;
            destination += (rows - 1) * destinationStep;
            sourceStep = 0 - sourceStep;
            destinationStep = 0 - destinationStep;
        } else if (blit->dstY == blit->srcY && blit->dstX > blit->srcX) {
            copyRow = CopyRowDownward;
        }
    }

    // The engine may still be drawing what an earlier blit started here.
    WaitDrawIdle(RegisterBase());
    HostWindowState window = HostWindowOpen(HostWrite);
    for (uint32_t row = 0; row < rows; ++row) {
        copyRow(Linear<const uint8_t>(source), Linear<uint8_t>(destination), split);
        source += sourceStep;
        destination += destinationStep;
    }
    HostWindowClose(window);
}
