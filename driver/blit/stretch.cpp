#include "blit/stretch.h"

#include "blit/replication_tables.h"
#include "entry/driver_globals.h"
#include "hw/engine_sync.h"
#include "hw/host_window.h"
#include "hw/registers.h"
#include "platform/platform.h"
#include "platform/row_double.h"
#include "platform/row_shuffle.h"

namespace {

constexpr uint32_t kSplitRows = 8;       // the most rows one start may repeat

// The engine reads 16 bytes beyond the destination row; the clip rectangle
// discards them. 0 for a depth the stretches do not serve.
uint32_t PadPixels(uint32_t bpp) {
    switch (bpp) {
        case 8: return 16;
        case 16: return 8;
        case 32: return 4;
        default: return 0;
    }
}

// The most a table entry after the first may hold for WidenByShortRuns, and
// the most elements it stores beyond the widened row: within the pad at
// every depth, where the clip rectangle discards them.
constexpr uint32_t kShortRun = 4;

typedef uint32_t __attribute__((aligned(1), may_alias)) LooseWord;

// One processor element per pixel. Neither the shadow rows nor the scratch
// line need be aligned to the element. (Pointers to Loose are spelt out, not
// deduced: deduction would drop the reduced alignment.) StoreShortRun stores
// kShortRun copies of a pixel in as few stores as the element allows.
struct Element8 {
    typedef uint8_t Value;
    typedef uint8_t __attribute__((may_alias)) Loose;
    static void StoreShortRun(Loose* to, Value pixel) { *reinterpret_cast<LooseWord*>(to) = pixel * 0x01010101u; }
};
struct Element16 {
    typedef uint16_t Value;
    typedef uint16_t __attribute__((aligned(1), may_alias)) Loose;
    static void StoreShortRun(Loose* to, Value pixel) {
        LooseWord* words = reinterpret_cast<LooseWord*>(to);
        words[0] = words[1] = pixel * 0x00010001u;
    }
};
struct Element32 {
    typedef uint32_t Value;
    typedef uint32_t __attribute__((aligned(1), may_alias)) Loose;
    static void StoreShortRun(Loose* to, Value pixel) { to[0] = to[1] = to[2] = to[3] = pixel; }
};
static_assert(kShortRun == 4, "StoreShortRun stores four elements");

// How often each source pixel of a row is stored: a whole factor, or the
// entries of a column table.
struct Repeats {
    uint32_t factor;
    const uint8_t* counts;
};

using Widen = void (*)(uint32_t source, uint32_t out, uint32_t pixels, Repeats repeats);

// Factor 0 takes the factor from repeats; 1 to 4 are fixed so that the
// compiler can unroll the common enlargements.
template <typename E, uint32_t Factor>
void WidenByFactor(uint32_t source, uint32_t out, uint32_t pixels, Repeats repeats) {
    using Loose = typename E::Loose;
    const Loose* from = reinterpret_cast<const Loose*>(Linear<uint8_t>(source));
    Loose* to = reinterpret_cast<Loose*>(Linear<uint8_t>(out));
    uint32_t factor = Factor != 0 ? Factor : repeats.factor;
    for (uint32_t i = 0; i < pixels; ++i) {
        typename E::Value pixel = from[i];
        for (uint32_t k = 0; k < factor; ++k) to[k] = pixel;
        to += factor;
    }
}

// WidenByShortRuns stores the last pixel of a row of more than one pixel
// kShortRun times. Every table-driven widening ends its row the same way, so
// that the pad holds the same bytes whichever loop the build chose.
uint32_t SurplusAfterRow(const uint8_t* counts, uint32_t pixels) {
    uint32_t last = counts[pixels - 1];
    return pixels > 1 && last < kShortRun ? kShortRun - last : 0;
}

template <typename E>
void WidenByTable(uint32_t source, uint32_t out, uint32_t pixels, Repeats repeats) {
    using Loose = typename E::Loose;
    const Loose* from = reinterpret_cast<const Loose*>(Linear<uint8_t>(source));
    Loose* to = reinterpret_cast<Loose*>(Linear<uint8_t>(out));
    for (uint32_t i = 0; i < pixels; ++i) {
        typename E::Value pixel = from[i];
        uint32_t count = repeats.counts[i];
        for (uint32_t k = 0; k < count; ++k) to[k] = pixel;
        to += count;
    }
    for (uint32_t k = SurplusAfterRow(repeats.counts, pixels); k > 0; --k) *to++ = from[pixels - 1];
}

// Counts that change from pixel to pixel defeat branch prediction. When every
// entry after the first is at most kShortRun, each pixel is stored kShortRun
// times regardless and the row moves on by its count: the next pixel
// overwrites the surplus, and the last pixel's surplus lands in the pad.
template <typename E>
void WidenByShortRuns(uint32_t source, uint32_t out, uint32_t pixels, Repeats repeats) {
    using Loose = typename E::Loose;
    const Loose* from = reinterpret_cast<const Loose*>(Linear<uint8_t>(source));
    Loose* to = reinterpret_cast<Loose*>(Linear<uint8_t>(out));
    typename E::Value first = from[0];
    uint32_t firstCount = repeats.counts[0];
    for (uint32_t k = 0; k < firstCount; ++k) to[k] = first;
    to += firstCount;
    for (uint32_t i = 1; i < pixels; ++i) {
        E::StoreShortRun(to, from[i]);
        to += repeats.counts[i];
    }
}

// Without vector units every store is an access of its own, so the row is
// assembled in a register and stored a whole 32-bit word at a time (the last
// partial word pixel by pixel): a quarter of the stores of a pixel-by-pixel
// loop at 8 bpp, half at 16. Pixels enter the word from the top, so that the
// loop needs no register beyond the ones it walks with.
template <typename E, bool Table>
void WidenInWords(uint32_t source, uint32_t out, uint32_t pixels, Repeats repeats) {
    using Loose = typename E::Loose;
    constexpr uint32_t kBits = 8 * sizeof(typename E::Value);
    const Loose* from = reinterpret_cast<const Loose*>(Linear<uint8_t>(source));
    const Loose* end = from + pixels;
    const uint8_t* counts = repeats.counts;
    LooseWord* words = reinterpret_cast<LooseWord*>(Linear<uint8_t>(out));
    uint32_t word = 0;
    uint32_t filled = 0;  // bits of word holding pixels
    auto push = [&](uint32_t top, uint32_t times) {
        for (; times > 0; --times) {
            if constexpr (kBits < 32) {
                word = (word >> kBits) | top;
            } else {
                word = top;
            }
            filled += kBits;
            if (filled == 32) {
                *words++ = word;
                filled = 0;
            }
        }
    };
    for (; from != end; ++from) push(uint32_t{*from} << (32 - kBits), Table ? *counts++ : repeats.factor);
    if constexpr (Table) push(uint32_t{end[-1]} << (32 - kBits), SurplusAfterRow(repeats.counts, pixels));
    if constexpr (kBits < 32) {
        Loose* to = reinterpret_cast<Loose*>(words);
        if (filled > 0) word >>= 32 - filled;
        for (; filled > 0; filled -= kBits, word >>= kBits) *to++ = static_cast<typename E::Value>(word);
    }
}

// The host's vector units double the row (platform/row_double.h).
template <typename E>
void WidenTwice(uint32_t source, uint32_t out, uint32_t pixels, Repeats) {
    DoubleRow(Linear<const uint8_t>(source), Linear<uint8_t>(out), pixels, sizeof(typename E::Value));
}

// A plan made by PlanRowShuffle widens the row.
template <typename E>
void WidenByShuffles(uint32_t source, uint32_t out, uint32_t, Repeats) {
    ShuffleRow(Linear<const uint8_t>(source), Linear<uint8_t>(out));
}

bool ShortRunsAfterFirst(const uint8_t* counts, uint32_t pixels) {
    for (uint32_t i = 1; i < pixels; ++i) {
        if (counts[i] > kShortRun) return false;
    }
    return true;
}

template <typename E>
Widen ChooseWiden(const uint8_t* counts, uint32_t factor, uint32_t pixels) {
    if constexpr (!kVectorUnits) {
        return counts != nullptr ? WidenInWords<E, true> : WidenInWords<E, false>;
    } else {
        if (counts != nullptr) {
            if (PlanRowShuffle(counts, pixels, sizeof(typename E::Value), SurplusAfterRow(counts, pixels))) {
                return WidenByShuffles<E>;
            }
            return ShortRunsAfterFirst(counts, pixels) ? WidenByShortRuns<E> : WidenByTable<E>;
        }
        switch (factor) {
            case 1: return WidenByFactor<E, 1>;
            case 2: return WidenTwice<E>;
            case 3: return WidenByFactor<E, 3>;
            case 4: return WidenByFactor<E, 4>;
            default: return WidenByFactor<E, 0>;
        }
    }
}

// The element is chosen once per stretch, by comparing the depth with 16.
Widen ChooseWiden(uint32_t bpp, const uint8_t* counts, uint32_t factor, uint32_t pixels) {
    if (bpp == 16) return ChooseWiden<Element16>(counts, factor, pixels);
    if (bpp < 16) return ChooseWiden<Element8>(counts, factor, pixels);
    return ChooseWiden<Element32>(counts, factor, pixels);
}

uint32_t Below(uint32_t point, uint32_t rows) {
    return (point & 0xFFFF0000) | ((point + rows) & 0xFFFF);
}

// A count above 8 takes one start per 8 rows, then one for the rest, made
// also when the rest is 0.
void DrawSplit(uint32_t base, uint32_t point, uint32_t count) {
    SetReg(base, XY_ZOOM, ZOOM_REPEAT | kSplitRows);
    for (uint32_t block = count >> 3; block > 0; --block) {
        WaitDrawIdle(base);
        SetReg(base, XY_DST, point);
        point = Below(point, kSplitRows);
    }
    WaitDrawIdle(base);
    SetReg(base, XY_ZOOM, ZOOM_REPEAT | (count & (kSplitRows - 1)));
    SetReg(base, XY_DST, point);
}

// Both stretches: columnCounts and rowCounts are the replication tables of a
// table-driven stretch, or null for a whole-factor one.
void Stretch(const BlitDescriptor* blit, const uint8_t* columnCounts, const uint8_t* rowCounts) {
    uint32_t source = blit->srcAddress + blit->srcY * static_cast<uint32_t>(blit->srcPitch) +
                      ((blit->srcX * blit->bpp) >> 3);
    uint32_t point = Packed(blit->dstX, blit->dstY);
    uint32_t pad = PadPixels(blit->bpp);
    bool tall = (blit->mode & BLIT_TALL) != 0;

    uint32_t base = RegisterBase();
    uint32_t savedSrcOrigin = Reg(base, SRC_ORIGIN);
    uint32_t savedDstOrigin = Reg(base, DST_ORIGIN);
    uint32_t savedSrcPitch = Reg(base, SRC_PITCH);
    uint32_t savedDstPitch = Reg(base, DST_PITCH);
    uint32_t savedClipTopLeft = Reg(base, CLIP_TOP_LEFT);
    uint32_t savedClipBottomRight = Reg(base, CLIP_BOTTOM_RIGHT);

    HostWindowState window = HostWindowOpen(HostWrite);

    // The clip rectangle is the destination rectangle: it discards the pad
    // and whatever a row draws below the rectangle.
    WaitSetupReady(base);
    SetReg(base, CLIP_TOP_LEFT, point);
    SetReg(base, CLIP_BOTTOM_RIGHT,
           Packed(blit->dstX + blit->dstWidth - 1u, blit->dstY + blit->dstHeight - 1u));
    SetReg(base, COMMAND, CMD_STRETCH);
    SetReg(base, XY_SRC, 0);
    SetReg(base, XY_DIR, 0);
    if (rowCounts == nullptr) SetReg(base, XY_ZOOM, ZOOM_REPEAT | blit->vFactor);
    SetReg(base, XY_SIZE, Packed(blit->dstWidth + pad, 1));
    SetReg(base, SRC_ORIGIN, DriverGlobals.scratchOffset);
    SetReg(base, DST_ORIGIN, blit->dstOffset);
    SetReg(base, SRC_PITCH, static_cast<uint32_t>(blit->dstPitch));
    SetReg(base, DST_PITCH, static_cast<uint32_t>(blit->dstPitch));

    Widen widen = ChooseWiden(blit->bpp, columnCounts, blit->hFactor, blit->srcWidth);
    Repeats repeats{blit->hFactor, columnCounts};
    uint32_t scratch = DriverGlobals.scratchLine;

    // The processor and the engine take turns on the scratch line: it is
    // rewritten only once the engine has drawn from it, and drawn from only
    // once the processor's writes have landed.
    for (uint32_t row = 0; row < blit->srcHeight; ++row) {
        WaitDrawIdle(base);
        widen(source, scratch, blit->srcWidth, repeats);
        WaitHostIdle(base);

        uint32_t count = rowCounts != nullptr ? rowCounts[row] : blit->vFactor;
        if (rowCounts == nullptr && !tall) {
            SetReg(base, XY_DST, point);
        } else if (rowCounts != nullptr && count <= kSplitRows) {
            SetReg(base, XY_ZOOM, ZOOM_REPEAT | count);
            SetReg(base, XY_DST, point);
        } else {
            DrawSplit(base, point, count);
        }
        point = Below(point, count);
        source += static_cast<uint32_t>(blit->srcPitch);
    }

    HostWindowClose(window);
    WaitSetupReady(base);
    SetReg(base, CLIP_TOP_LEFT, savedClipTopLeft);
    SetReg(base, CLIP_BOTTOM_RIGHT, savedClipBottomRight);
    SetReg(base, SRC_ORIGIN, savedSrcOrigin);
    SetReg(base, DST_ORIGIN, savedDstOrigin);
    SetReg(base, SRC_PITCH, savedSrcPitch);
    SetReg(base, DST_PITCH, savedDstPitch);
    SetReg(base, XY_ZOOM, 0);
}

}  // namespace

void StretchInteger(BlitDescriptor* blit) { Stretch(blit, nullptr, nullptr); }

void StretchTable(BlitDescriptor* blit) {
    UpdateReplicationTables(blit);
    Stretch(blit, Linear<const uint8_t>(blit->srcPrivate->columnTable),
            Linear<const uint8_t>(blit->srcPrivate->rowTable));
}

uint32_t StretchFits(const BlitDescriptor* blit) {
    uint32_t pad = PadPixels(blit->bpp);
    if (pad == 0 || DriverGlobals.scratchLine == 0) return 0;
    // The widened row with its pad, measured against the line as it was
    // allocated: the mode may have grown since.
    if ((((blit->dstWidth + pad) * blit->bpp + 7) >> 3) > DriverGlobals.scratchBytes) return 0;
    bool whole = blit->dstWidth % blit->srcWidth == 0 && blit->dstHeight % blit->srcHeight == 0;
    if (whole) return 1;
    return ReplicationFits(blit->srcWidth, blit->dstWidth) &
           ReplicationFits(blit->srcHeight, blit->dstHeight);
}
