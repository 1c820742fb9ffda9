// The engine in two steps: decode the latched registers into a Transfer,
// then draw it row by row. Each row is first cut to the clip rectangle and to
// the columns whose destination, source and key bytes all lie inside video
// memory (in 64-bit arithmetic, so no register value can reach outside),
// then handed to one of the row loops of engine_rows.h.
#include "sim/engine.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "sim/engine_rows.h"

namespace orvo::sim {
namespace {

using engine::KeyTest;
using engine::PixelRule;
using engine::RowFn;

constexpr uint32_t kOperationMask = 0xFF;
constexpr uint32_t kRectangleTransfer = 1;
constexpr uint32_t kSolidSource = 1u << 16;
constexpr uint32_t kStretchLine = 1u << 22;

constexpr uint32_t kBottomToTop = 1u << 0;
constexpr uint32_t kRightToLeft = 1u << 1;

constexpr uint32_t kZoomRepeat = 1u << 16;
constexpr uint32_t kZoomCount = 0xF;
constexpr uint32_t kMaxZoomRows = 8;

// MODE_CONTROL patterns of the colour key: the bits each looks at, and
// their values.
constexpr uint32_t kKeyLoadBits = 0x00607F0A;
constexpr uint32_t kKeyLoad = 0x00200800;
constexpr uint32_t kKeyedDrawBits = 0x00007F1A;
constexpr uint32_t kKeyedDraw = 0x00000008;
constexpr uint32_t kKeyOnSource = 1u << 2;

constexpr int kRopSourceCopy = 0xC;
constexpr int kRopDestinationUnchanged = 0xA;

bool IsKeyLoad(uint32_t mode) { return (mode & kKeyLoadBits) == kKeyLoad; }
bool IsKeyedDraw(uint32_t mode) { return (mode & kKeyedDrawBits) == kKeyedDraw; }

// A nibble ignores S when every minterm with S set agrees with its twin with
// S clear (8 with 2, 4 with 1); likewise for D (8 with 4, 2 with 1).
bool RopUsesSource(uint32_t rop) { return ((rop >> 2) & 3) != (rop & 3); }
bool RopUsesDestination(uint32_t rop) { return ((rop >> 1) & 5) != (rop & 5); }

int64_t High(uint32_t packed) { return packed >> 16; }
int64_t Low(uint32_t packed) { return packed & 0xFFFF; }

bool Draws(const EngineOp& op) {
    return (op.command & kOperationMask) == kRectangleTransfer && !IsKeyLoad(op.modeControl);
}

bool IsStretchLine(const EngineOp& op) {
    return (op.command & kStretchLine) != 0 && (op.xyZoom & kZoomRepeat) != 0;
}

int64_t DestinationRows(const EngineOp& op) {
    if (IsStretchLine(op)) return std::min(op.xyZoom & kZoomCount, kMaxZoomRows);
    return Low(op.xySize);
}

struct Surface {
    int64_t origin;
    int64_t pitch;
};

Surface SurfaceAt(uint32_t origin, uint32_t pitch) {
    return {origin, int64_t{static_cast<int32_t>(pitch)}};
}

enum class RowKind {
    Fill,      // one value whatever S and D are
    Move,      // a plain source copy
    Transfer,  // everything else
};

struct Transfer {
    int64_t width;
    int64_t rows;
    bool stretchLine;  // every destination row reads the one source row
    int xStep;
    int yStep;
    int64_t dstX, dstY, srcX, srcY;  // the first pixel walked
    Surface dst, src, key;
    int64_t clipLeft, clipTop, clipRight, clipBottom;
    uint32_t rop;
    bool solid;  // S is never read from video memory
    KeyTest keyTest;
    RowKind kind;
    uint32_t fore;
    uint32_t keyColor;
    uint32_t keyBytes;
};

// False when the operation leaves video memory as it is.
bool Decode(const EngineOp& op, Transfer* t) {
    if (!Draws(op)) return false;
    uint32_t rop = (op.command >> 8) & 0xF;
    bool keyed = IsKeyedDraw(op.modeControl);
    if (!keyed && rop == kRopDestinationUnchanged) return false;

    t->width = High(op.xySize);
    t->rows = DestinationRows(op);
    if (t->width == 0 || t->rows == 0) return false;
    t->stretchLine = IsStretchLine(op);
    t->xStep = (op.xyDir & kRightToLeft) != 0 ? -1 : 1;
    t->yStep = (op.xyDir & kBottomToTop) != 0 ? -1 : 1;
    t->dstX = High(op.xyDst);
    t->dstY = Low(op.xyDst);
    t->srcX = High(op.xySrc);
    t->srcY = Low(op.xySrc);
    t->dst = SurfaceAt(op.dstOrigin, op.dstPitch);
    t->src = SurfaceAt(op.srcOrigin, op.srcPitch);
    t->key = SurfaceAt(op.keyOrigin, op.dstPitch);
    t->clipLeft = High(op.clipTopLeft);
    t->clipTop = Low(op.clipTopLeft);
    t->clipRight = High(op.clipBottomRight);
    t->clipBottom = Low(op.clipBottomRight);
    t->rop = rop;
    // Unkeyed, a rop that ignores S needs no source; under a key S is always
    // either compared or taken.
    t->solid = (op.command & kSolidSource) != 0 || (!keyed && !RopUsesSource(rop));
    if (!keyed) {
        t->keyTest = KeyTest::None;
    } else if ((op.modeControl & kKeyOnSource) != 0) {
        t->keyTest = KeyTest::Source;
    } else {
        t->keyTest = op.keyOrigin == op.dstOrigin ? KeyTest::Destination : KeyTest::Plane;
    }
    if (!keyed && t->solid && !RopUsesDestination(rop)) {
        t->kind = RowKind::Fill;
    } else if (!keyed && !t->solid && rop == kRopSourceCopy) {
        t->kind = RowKind::Move;
    } else {
        t->kind = RowKind::Transfer;
    }
    t->fore = op.foreColor;
    t->keyColor = op.keyColor;
    t->keyBytes = op.keyControl & 0xF;
    return true;
}

template <typename T>
PixelRule<T> RuleFor(const Transfer& t) {
    auto minterm = [&](uint32_t bit) { return (t.rop & bit) != 0 ? T(~T(0)) : T(0); };
    T keyMask = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) {
        if ((t.keyBytes >> i) & 1) keyMask = T(keyMask | T(0xFF) << (8 * i));
    }
    PixelRule<T> rule{minterm(8), minterm(4), minterm(2), minterm(1),
                      T(t.fore), T(T(t.keyColor) & keyMask), keyMask};
    if (t.kind == RowKind::Fill) rule.fore = engine::Combine(rule, rule.fore, T(0));
    return rule;
}

struct Span {
    int64_t first, last;  // inclusive
};

// The columns of row y of a surface whose pixels lie wholly inside video
// memory. Pixels are 1 << pixelShift bytes, so the divisions are shifts
// (arithmetic: they round toward minus infinity).
Span ColumnsInMemory(Surface s, int64_t y, int pixelShift, int64_t videoBytes) {
    int64_t row = s.origin + y * s.pitch;
    int64_t pixelBytes = int64_t{1} << pixelShift;
    return {-(row >> pixelShift), (videoBytes - pixelBytes - row) >> pixelShift};
}

struct RowPlace {
    uint8_t* dst;
    const uint8_t* src;
    const uint8_t* key;
    size_t count;
};

// Where destination row r (in walk order) lies once cut to the clip and to
// video memory; false when nothing of it is left.
[[gnu::always_inline]] inline bool PlaceRow(const Transfer& t, int64_t r, int pixelShift, const VideoMemory& video,
              RowPlace* place) {
    int64_t y = t.dstY + r * t.yStep;
    if (y < t.clipTop || y > t.clipBottom) return false;
    int64_t left = t.xStep > 0 ? t.dstX : t.dstX - (t.width - 1);
    Span cols{std::max(left, t.clipLeft), std::min(left + t.width - 1, t.clipRight)};
    auto keepWithin = [&cols](Span allowed, int64_t shift) {
        cols.first = std::max(cols.first, allowed.first - shift);
        cols.last = std::min(cols.last, allowed.last - shift);
    };
    int64_t size = video.size;
    keepWithin(ColumnsInMemory(t.dst, y, pixelShift, size), 0);
    int64_t srcShift = t.srcX - t.dstX;
    int64_t srcY = t.srcY + (t.stretchLine ? 0 : r * t.yStep);
    if (!t.solid) keepWithin(ColumnsInMemory(t.src, srcY, pixelShift, size), srcShift);
    if (t.keyTest == KeyTest::Plane) keepWithin(ColumnsInMemory(t.key, y, pixelShift, size), 0);
    if (cols.first > cols.last) return false;

    int64_t x = t.xStep > 0 ? cols.first : cols.last;
    int64_t pixelBytes = int64_t{1} << pixelShift;
    place->dst = video.bytes + (t.dst.origin + y * t.dst.pitch + x * pixelBytes);
    place->src = t.solid ? nullptr
                         : video.bytes + (t.src.origin + srcY * t.src.pitch +
                                          (x + srcShift) * pixelBytes);
    place->key = t.keyTest == KeyTest::Plane
                     ? video.bytes + (t.key.origin + y * t.key.pitch + x * pixelBytes)
                     : nullptr;
    place->count = static_cast<size_t>(cols.last - cols.first + 1);
    return true;
}

template <typename T, int kStep, bool kSolid, int kRop>
RowFn<T> PickTransferRow(KeyTest test) {
    using engine::TransferRow;
    switch (test) {
        case KeyTest::None: return TransferRow<T, kStep, kSolid, KeyTest::None, kRop>;
        case KeyTest::Source: return TransferRow<T, kStep, kSolid, KeyTest::Source, kRop>;
        case KeyTest::Destination: return TransferRow<T, kStep, kSolid, KeyTest::Destination, kRop>;
        case KeyTest::Plane: return TransferRow<T, kStep, kSolid, KeyTest::Plane, kRop>;
    }
    return nullptr;
}

// Keyed copies draw with the source or the destination as they are, so those
// two nibbles get loops of their own; everything else reads the rule.
template <typename T, int kStep>
RowFn<T> PickRow(const Transfer& t) {
    switch (t.kind) {
        case RowKind::Fill: return engine::FillRow<T, kStep>;
        case RowKind::Move: return engine::MoveRow<T, kStep>;
        case RowKind::Transfer: break;
    }
    if (t.solid) return PickTransferRow<T, kStep, true, engine::kAnyRop>(t.keyTest);
    if (t.keyTest != KeyTest::None && t.rop == kRopSourceCopy)
        return PickTransferRow<T, kStep, false, kRopSourceCopy>(t.keyTest);
    if (t.keyTest != KeyTest::None && t.rop == kRopDestinationUnchanged)
        return PickTransferRow<T, kStep, false, kRopDestinationUnchanged>(t.keyTest);
    return PickTransferRow<T, kStep, false, engine::kAnyRop>(t.keyTest);
}

// When both surfaces' rows follow each other without a gap, both axes are
// walked the same way and the clip holds the whole rectangle, the walk is one
// straight run through memory: draw it as a single row, so that a full-screen
// operation costs one call of the row loop instead of one per row.
bool MergeRows(Transfer* t, int64_t pixelBytes) {
    int64_t rowBytes = t->width * pixelBytes;
    if (t->rows < 2 || t->stretchLine || t->xStep != t->yStep || t->dst.pitch != rowBytes ||
        (!t->solid && t->src.pitch != rowBytes)) {
        return false;
    }
    int64_t left = t->xStep > 0 ? t->dstX : t->dstX - (t->width - 1);
    int64_t top = t->yStep > 0 ? t->dstY : t->dstY - (t->rows - 1);
    if (left < t->clipLeft || left + t->width - 1 > t->clipRight || top < t->clipTop ||
        top + t->rows - 1 > t->clipBottom) {
        return false;
    }
    t->width *= t->rows;
    t->rows = 1;
    t->clipLeft = std::numeric_limits<int64_t>::min() / 2;  // already checked: no clip left to do
    t->clipRight = std::numeric_limits<int64_t>::max() / 2;
    return true;
}

// A stretch line that copies draws the one source row on every row: when
// none of those rows overlaps it, each is a whole-row copy.
template <typename T>
bool CopyStretchLine(const Transfer& t, const RowPlace& first, int64_t dstStep) {
    size_t bytes = first.count * sizeof(T);
    ptrdiff_t lowEnd = t.xStep > 0 ? 0 : -static_cast<ptrdiff_t>(bytes - sizeof(T));
    uint8_t* dst = first.dst + lowEnd;
    const uint8_t* src = first.src + lowEnd;
    uint8_t* lowest = dst + std::min<int64_t>(0, (t.rows - 1) * dstStep);
    uint8_t* highest = dst + std::max<int64_t>(0, (t.rows - 1) * dstStep) + bytes;
    if (src < highest && lowest < src + bytes) return false;
    for (int64_t r = 0; r < t.rows; ++r) std::memcpy(dst + r * dstStep, src, bytes);
    return true;
}

template <typename T>
void Draw(Transfer t, const VideoMemory& video) {
    constexpr int kPixelShift = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;
    MergeRows(&t, sizeof(T));

    // A row's bytes move linearly with its number, and the clip's columns are
    // the same for every row, so when neither the first nor the last row is
    // cut by anything but the clip, no row between is: those are walked by
    // their pitches without being cut again. (A stretch line's row reaches
    // past the clip on the right, so this holds for it too.)
    int64_t left = t.xStep > 0 ? t.dstX : t.dstX - (t.width - 1);
    int64_t clipped = std::min(left + t.width - 1, t.clipRight) - std::max(left, t.clipLeft) + 1;
    RowPlace first, last;
    bool uncut = PlaceRow(t, 0, kPixelShift, video, &first) && static_cast<int64_t>(first.count) == clipped &&
                 (t.rows == 1 || (PlaceRow(t, t.rows - 1, kPixelShift, video, &last) && last.count == first.count));
    int64_t dstStep = t.yStep * t.dst.pitch;
    if (uncut && t.stretchLine && t.kind == RowKind::Move && CopyStretchLine<T>(t, first, dstStep)) return;

    const PixelRule<T> rule = RuleFor<T>(t);
    RowFn<T> row = t.xStep > 0 ? PickRow<T, 1>(t) : PickRow<T, -1>(t);
    if (uncut) {
        int64_t srcStep = t.stretchLine ? 0 : t.yStep * t.src.pitch;
        int64_t keyStep = t.yStep * t.key.pitch;
        for (int64_t r = 0; r < t.rows; ++r) {
            row(first.dst + r * dstStep, first.src != nullptr ? first.src + r * srcStep : nullptr,
                first.key != nullptr ? first.key + r * keyStep : nullptr, first.count, rule);
        }
        return;
    }
    for (int64_t r = 0; r < t.rows; ++r) {
        RowPlace place;
        if (PlaceRow(t, r, kPixelShift, video, &place)) {
            row(place.dst, place.src, place.key, place.count, rule);
        }
    }
}

// The start a stretch makes once per source row, decoded straight from the
// registers: a plain copy of one source row, walked forward, onto rows that
// all lie inside the clip, the first and the last cut by nothing but the clip
// and none overlapping the source row. That is where Draw would reach
// CopyStretchLine with the same row, so these are its copies; anything else
// returns false having drawn nothing. Only XY_DST and XY_ZOOM are read here:
// PrepareStretchLineCopy has decoded the rest.
bool CopyStretchLineDirectly(const StretchLineSetup& s, uint32_t xyDst, uint32_t xyZoom, const VideoMemory& video) {
    if (!s.copies || (xyZoom & kZoomRepeat) == 0) return false;
    int64_t rows = std::min(xyZoom & kZoomCount, kMaxZoomRows);
    int64_t dstX = High(xyDst), dstY = Low(xyDst);
    if (rows == 0 || dstY < s.clipTop || dstY + rows - 1 > s.clipBottom) return false;
    int64_t first = std::max(dstX, s.clipLeft);
    int64_t end = std::min(dstX + s.width, s.clipRight + 1);  // after the last column
    if (first >= end) return false;

    // Byte offsets of the columns drawn, all of which must lie in video memory.
    int shift = s.pixelShift;
    int64_t size = video.size;
    auto inMemory = [size](int64_t low, int64_t high) { return low >= 0 && high <= size; };
    int64_t bytes = (end - first) << shift;
    int64_t dstLow = s.dstOrigin + dstY * s.dstPitch + (first << shift);
    int64_t dstLastLow = dstLow + (rows - 1) * s.dstPitch;
    int64_t srcLow = s.srcRow + ((first + s.srcX - dstX) << shift);
    if (!inMemory(dstLow, dstLow + bytes) || !inMemory(dstLastLow, dstLastLow + bytes) ||
        !inMemory(srcLow, srcLow + bytes)) {
        return false;
    }
    int64_t lowest = std::min(dstLow, dstLastLow);
    int64_t highest = std::max(dstLow, dstLastLow) + bytes;
    if (srcLow < highest && lowest < srcLow + bytes) return false;

    const uint8_t* from = video.bytes + srcLow;
    for (int64_t r = 0; r < rows; ++r) std::memcpy(video.bytes + dstLow + r * s.dstPitch, from, bytes);
    return true;
}

int PixelShift(uint32_t bpp) {
    switch (bpp) {
        case 8: return 0;
        case 16: return 1;
        case 32: return 2;
        default: return -1;
    }
}

}  // namespace

StretchLineSetup PrepareStretchLineCopy(const EngineOp& op, const VideoMemory& video) {
    constexpr uint32_t kPlainCopy = kRectangleTransfer | kRopSourceCopy << 8;
    StretchLineSetup s;
    int shift = PixelShift(video.bpp);
    s.copies = video.bytes != nullptr && shift >= 0 &&
               (op.command & (kSolidSource | 0xF00 | kOperationMask)) == kPlainCopy &&
               (op.command & kStretchLine) != 0 && (op.xyDir & (kRightToLeft | kBottomToTop)) == 0 &&
               !IsKeyLoad(op.modeControl) && !IsKeyedDraw(op.modeControl) && High(op.xySize) != 0;
    if (!s.copies) return s;
    Surface dst = SurfaceAt(op.dstOrigin, op.dstPitch);
    Surface src = SurfaceAt(op.srcOrigin, op.srcPitch);
    s.pixelShift = shift;
    s.width = High(op.xySize);
    s.clipLeft = High(op.clipTopLeft);
    s.clipTop = Low(op.clipTopLeft);
    s.clipRight = High(op.clipBottomRight);
    s.clipBottom = Low(op.clipBottomRight);
    s.dstOrigin = dst.origin;
    s.dstPitch = dst.pitch;
    s.srcRow = src.origin + Low(op.xySrc) * src.pitch;
    s.srcX = High(op.xySrc);
    return s;
}

bool ExecuteStretchLineCopy(const StretchLineSetup& setup, uint32_t xyDst, uint32_t xyZoom,
                            const VideoMemory& video) {
    return CopyStretchLineDirectly(setup, xyDst, xyZoom, video);
}

bool ExecuteStretchLineCopy(const EngineOp& op, const VideoMemory& video) {
    return CopyStretchLineDirectly(PrepareStretchLineCopy(op, video), op.xyDst, op.xyZoom, video);
}

void ExecuteGeneralEngineOp(const EngineOp& op, const VideoMemory& video) {
    Transfer t;
    if (video.bytes == nullptr || !Decode(op, &t)) return;
    switch (video.bpp) {
        case 8: Draw<uint8_t>(t, video); break;
        case 16: Draw<uint16_t>(t, video); break;
        case 32: Draw<uint32_t>(t, video); break;
        default: break;
    }
}

uint64_t EngineWork(const EngineOp& op) {
    if (!Draws(op)) return 0;
    return static_cast<uint64_t>(High(op.xySize)) * static_cast<uint64_t>(DestinationRows(op));
}

void ExecuteEngineOp(const EngineOp& op, const VideoMemory& video) {
    if (!ExecuteStretchLineCopy(op, video)) ExecuteGeneralEngineOp(op, video);
}

KeyPass KeyPassOf(uint32_t modeControl) {
    if (IsKeyLoad(modeControl)) return KeyPass::Load;
    if (!IsKeyedDraw(modeControl)) return KeyPass::None;
    return (modeControl & kKeyOnSource) != 0 ? KeyPass::OnSource : KeyPass::OnKeyPlane;
}

}  // namespace orvo::sim
