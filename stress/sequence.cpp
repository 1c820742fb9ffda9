#include "stress/sequence.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "stress/replication_model.h"

namespace orvo::stress {
namespace {

constexpr uint32_t kKeyFlags = DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE;
constexpr uint32_t kScratchSlack = 510;  // the scratch line holds the display width and this many pixels
constexpr uint64_t kChainBytes = 2u << 20;  // the most of video memory a display mode's chain takes
constexpr uint32_t kExtremeBytes = 128u << 10;  // the largest surface, so that every one always fits

constexpr uint32_t kSourceRops[] = {NOTSRCERASE, NOTSRCCOPY, SRCERASE, SRCINVERT,
                                    SRCAND,      MERGEPAINT, SRCCOPY,  SRCPAINT};

uint32_t PixelMask(uint32_t bpp) { return bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }

// The engine reads this many pixels beyond a stretched row.
uint32_t StretchPad(uint32_t bpp) { return bpp == 8 ? 16 : bpp == 16 ? 8 : bpp == 32 ? 4 : 0; }

uint32_t Width(const Rect& r) { return static_cast<uint32_t>(r.right - r.left); }
uint32_t Height(const Rect& r) { return static_cast<uint32_t>(r.bottom - r.top); }

// Drawn from splitmix64 so that a seed gives the same sequence everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() { return Mix(state_++); }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
    uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }  // inclusive
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

private:
    uint64_t state_;
};

class Generator {
public:
    Generator(uint64_t seed, uint32_t bpp) : random_(seed), world_(bpp) {
        sequence_.seed = seed;
        sequence_.bpp = bpp;
        sequence_.applications = random_.Chance(40) ? 1 : random_.Between(2, kMostApplications);
        for (uint32_t& value : sequence_.palette) value = static_cast<uint32_t>(random_.Next());
        sim::BoardTiming& t = sequence_.timing;
        t.pixelsPerTick = uint64_t{1} << random_.Below(6);
        t.engineStartTicks = random_.Between(1, 64);
        t.hostSettleTicks = random_.Below(40);
        t.framePeriod = random_.Between(20000, 400000);
        t.blankLength = random_.Between(200, static_cast<uint32_t>(t.framePeriod / 8));
    }

    Sequence Run(uint32_t length) {
        NewMode();
        while (sequence_.ops.size() < length) Step();
        DestroyAll();
        return std::move(sequence_);
    }

private:
    void Emit(Operation op) {
        world_.Apply(op);
        sequence_.ops.push_back(op);
    }
    // A request of the application whose turn it is.
    Operation New(OpKind kind) const {
        Operation op;
        op.kind = kind;
        op.app = app_;
        return op;
    }

    // The surfaces the application may name: its own and the chain. Those
    // that are lost or of an earlier depth only when `any` is set.
    std::vector<uint32_t> Named(bool offscreenOnly, bool any) const {
        std::vector<uint32_t> slots;
        for (uint32_t s = offscreenOnly ? kChainSlots : 0; s < kSlots; ++s) {
            const World::Slot& slot = world_.At(s);
            bool mine = slot.exists && (slot.chain || slot.app == app_);
            if (mine && (any || slot.Usable(app_, world_.Bpp()))) slots.push_back(s);
        }
        return slots;
    }
    uint32_t Pick(const std::vector<uint32_t>& slots) { return slots[random_.Below(static_cast<uint32_t>(slots.size()))]; }
    // Now and then one that is lost or of an earlier depth, which DirectDraw
    // refuses whoever serves it; the primary surface is always usable.
    uint32_t AnySurface() { return Pick(Named(false, random_.Chance(6))); }
    // Mostly an off-screen surface: the driver enlarges only from those.
    uint32_t Source() {
        std::vector<uint32_t> slots = Named(true, false);
        if (slots.empty() || random_.Chance(25)) return AnySurface();
        return Pick(slots);
    }
    uint32_t W(uint32_t slot) const { return world_.At(slot).width; }
    uint32_t H(uint32_t slot) const { return world_.At(slot).height; }

    // A span of a length: whole now and then, else anywhere inside.
    std::pair<uint32_t, uint32_t> Span(uint32_t length) {
        if (random_.Chance(10)) return {0, length};
        uint32_t a = random_.Below(length);
        uint32_t b = random_.Below(length);
        if (a > b) std::swap(a, b);
        return {a, b + 1};
    }
    Rect AnyRect(uint32_t slot) {
        auto [left, right] = Span(W(slot));
        auto [top, bottom] = Span(H(slot));
        return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                static_cast<int32_t>(bottom)};
    }
    static Rect At(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                static_cast<int32_t>(y + h)};
    }
    // A size between 1 and limit, small ones as likely as large ones.
    uint32_t Size(uint32_t limit) {
        return random_.Chance(50) ? random_.Between(1, std::min(limit, 8u)) : random_.Between(1, limit);
    }

    uint32_t Mask() const { return PixelMask(world_.Bpp()); }

    uint32_t WaitFlags() {
        uint32_t roll = random_.Below(100);
        return roll < 35 ? 0 : roll < 65 ? DDBLT_WAIT : roll < 90 ? DDBLT_ASYNC : DDBLT_ASYNC | DDBLT_WAIT;
    }

    // Passes no rectangle when the one chosen is the whole surface, now and then.
    static void SetRects(Operation& op, const Rect& dst, const Rect& src, uint32_t dw, uint32_t dh,
                         uint32_t sw, uint32_t sh, bool omitWhole) {
        op.dstRect = dst;
        op.wholeDst = omitWhole && dst.left == 0 && dst.top == 0 && Width(dst) == dw && Height(dst) == dh;
        op.srcRect = src;
        op.wholeSrc = omitWhole && src.left == 0 && src.top == 0 && Width(src) == sw && Height(src) == sh;
    }

    // The owner's mode change: mostly with surfaces alive, which lose their
    // video memory; half the time at another depth.
    void NewMode() {
        bool first = sequence_.ops.empty();
        if (random_.Chance(30)) DestroyAll();
        app_ = 0;
        Operation op = New(OpKind::SetMode);
        const uint32_t depths[] = {8, 16, 32};
        uint32_t bpp = first || random_.Chance(50) ? world_.Bpp() : random_.Pick(depths);
        // Up to a display of 640 x 480 whose chain leaves room for the surfaces.
        uint32_t width = random_.Chance(70) ? random_.Between(48, 320) : random_.Between(320, 640);
        uint32_t height = random_.Chance(70) ? random_.Between(32, 200) : random_.Between(200, 480);
        uint32_t backBuffers = random_.Below(3);
        // Now and then the mode in force again, or the one before it: the
        // surfaces made in it can be restored.
        uint32_t again = random_.Below(100);
        if (!first && again < 40) {
            const DisplayMode& back = again < 25 ? world_.Mode() : previous_;
            bpp = back.bpp;
            width = back.width;
            height = back.height;
        }
        uint64_t frame = uint64_t{(width * bpp / 8 + 15) & ~15u} * height;
        while (backBuffers > 0 && frame * (backBuffers + 1) > kChainBytes) --backBuffers;
        if (frame > kChainBytes) height = static_cast<uint32_t>(height * kChainBytes / frame);
        op.mode = {width, height, bpp, backBuffers};
        previous_ = first ? op.mode : world_.Mode();
        Emit(op);
        for (uint32_t slot = 0; slot < world_.Chain(); ++slot) WriteWhole(slot);
    }

    // Every off-screen surface, each by the application it belongs to.
    void DestroyAll() {
        for (uint32_t slot = kChainSlots; slot < kSlots; ++slot) {
            if (!world_.At(slot).exists) continue;
            Operation op = New(OpKind::Destroy);
            op.app = world_.At(slot).app;
            op.slot = slot;
            Emit(op);
        }
    }

    void WriteWhole(uint32_t slot) {
        Operation op = New(OpKind::LockWrite);
        op.slot = slot;
        op.flags = random_.Chance(50) ? DDLOCK_WAIT : 0;
        op.pattern = static_cast<uint32_t>(random_.Next());
        Emit(op);
    }

    void Create() {
        std::vector<uint32_t> free;
        for (uint32_t s = kChainSlots; s < kSlots; ++s)
            if (!world_.At(s).exists) free.push_back(s);
        if (free.empty()) {
            Destroy();
            return;
        }
        Operation op = New(OpKind::Create);
        op.slot = Pick(free);
        op.placement = random_.Chance(75) ? Placement::Video : Placement::System;
        uint32_t roll = random_.Below(100);
        uint32_t bytesPerPixel = world_.Bpp() / 8;
        if (roll < 2) {
            // Coordinates and sizes near the top of their 16 bits.
            op.width = std::min(65535u, random_.Between(16384, kExtremeBytes / bytesPerPixel));
            op.height = 1;
        } else if (roll < 4) {
            op.width = random_.Between(1, 3);
            op.height = random_.Between(1000, kExtremeBytes / 16);
        } else if (roll < 10) {
            // Wider than the scratch line can take for some stretches into it.
            op.width = world_.Mode().width + random_.Between(470, 560);
            op.height = random_.Between(1, 6);
        } else if (roll < 20) {
            op.width = random_.Between(1, 4);
            op.height = random_.Between(1, 4);
        } else if (roll < 30) {
            bool row = random_.Chance(50);
            op.width = row ? random_.Between(16, 200) : 1;
            op.height = row ? 1 : random_.Between(16, 150);
        } else {
            op.width = random_.Between(8, 120);
            op.height = random_.Between(6, 90);
        }
        Emit(op);
        WriteWhole(op.slot);
    }

    void Destroy() {
        std::vector<uint32_t> slots = Named(true, true);
        if (slots.size() < 2) return;
        Operation op = New(OpKind::Destroy);
        op.slot = Pick(slots);
        Emit(op);
    }

    // A lost surface of the application gets video memory again; false when
    // it has none. One made in another display mode is mostly destroyed and
    // made again, as programs do, and now and then asked to restore, which
    // DirectDraw refuses.
    bool Restore() {
        std::vector<uint32_t> lost;
        for (uint32_t s : Named(true, true))
            if (world_.At(s).lost) lost.push_back(s);
        if (lost.empty()) return false;
        uint32_t slot = Pick(lost);
        if (!world_.At(slot).MadeIn(world_.Mode()) && random_.Chance(85)) {
            Remake(slot);
            return true;
        }
        Operation op = New(OpKind::Restore);
        op.slot = slot;
        Emit(op);
        if (random_.Chance(50)) WriteWhole(op.slot);
        return true;
    }

    // The surface destroyed and made again at its size, in the mode in force.
    void Remake(uint32_t slot) {
        const World::Slot was = world_.At(slot);
        Operation gone = New(OpKind::Destroy);
        gone.slot = slot;
        Emit(gone);
        Operation made = New(OpKind::Create);
        made.slot = slot;
        made.width = was.width;
        made.height = was.height;
        made.placement = was.placement;
        Emit(made);
        WriteWhole(slot);
    }

    void Fill() {
        Operation op = New(OpKind::Blt);
        op.slot = AnySurface();
        op.flags = WaitFlags();
        Rect r = AnyRect(op.slot);
        SetRects(op, r, {}, W(op.slot), H(op.slot), 0, 0, random_.Chance(50));
        uint32_t roll = random_.Below(100);
        if (roll < 60) {
            op.flags |= DDBLT_COLORFILL;
            op.fx.fillColor = FillColor();
        } else {
            op.flags |= DDBLT_ROP;
            op.fx.rop = roll < 73 ? BLACKNESS : roll < 86 ? WHITENESS : DSTINVERT;
            // A source the operation does not read is ignored.
            if (random_.Chance(30)) op.src = AnySurface();
        }
        Emit(op);
    }

    uint32_t FillColor() {
        if (random_.Chance(60)) return sequence_.palette[random_.Below(4)] & Mask();
        return static_cast<uint32_t>(random_.Next());
    }

    // A same-size copy, between two surfaces or overlapping within one.
    void Copy(bool keyed) {
        Operation op = New(OpKind::Blt);
        op.slot = AnySurface();
        op.src = random_.Chance(keyed ? 15 : 35) ? op.slot : AnySurface();
        op.flags = WaitFlags();
        uint32_t rop = random_.Chance(keyed ? 80 : 45) ? SRCCOPY : random_.Pick(kSourceRops);
        if (rop == SRCCOPY && !keyed && random_.Chance(15)) {
            op.fx.rop = 0;  // no operation flag: a blit from a source is a copy
        } else {
            op.flags |= DDBLT_ROP;
            op.fx.rop = rop;
        }
        if (keyed) {
            uint32_t roll = random_.Below(100);
            op.flags |= roll < 45 ? DDBLT_KEYSRCOVERRIDE : roll < 90 ? DDBLT_KEYDESTOVERRIDE : kKeyFlags;
            op.fx.srcKey = Key();
            op.fx.dstKey = Key();
        }

        uint32_t dw = W(op.slot), dh = H(op.slot), sw = W(op.src), sh = H(op.src);
        uint32_t w = Size(std::min(dw, sw));
        uint32_t h = Size(std::min(dh, sh));
        uint32_t sx = random_.Below(sw - w + 1), sy = random_.Below(sh - h + 1);
        uint32_t dx, dy;
        if (op.src == op.slot && random_.Chance(80)) {
            // Overlapping: the destination a little way off the source.
            dx = Near(sx, w, dw - w);
            dy = Near(sy, h, dh - h);
        } else {
            dx = random_.Below(dw - w + 1);
            dy = random_.Below(dh - h + 1);
        }
        SetRects(op, At(dx, dy, w, h), At(sx, sy, w, h), dw, dh, sw, sh, true);
        if (keyed && random_.Chance(10)) {
            // Keyed and scaled: DirectDraw's own work.
            op.dstRect = AnyRect(op.slot);
            op.wholeDst = false;
        }
        Emit(op);
    }

    // A position within a length of at on either side, inside [0, last].
    uint32_t Near(uint32_t at, uint32_t length, uint32_t last) {
        int64_t shift = static_cast<int64_t>(random_.Below(2 * length + 1)) - length;
        return static_cast<uint32_t>(std::clamp<int64_t>(at + shift, 0, last));
    }

    uint32_t Key() {
        uint32_t key = sequence_.palette[random_.Below(4)] & Mask();
        if (random_.Chance(85)) return key;
        // Bits above the pixel's own size play no part.
        return key | (static_cast<uint32_t>(random_.Next()) & ~Mask());
    }

    // Enlargements by whole and fractional factors, large ones near the
    // tables' limit, and shrinks.
    void Stretch() {
        Operation op = New(OpKind::Blt);
        op.slot = AnySurface();
        op.src = random_.Chance(10) ? op.slot : Source();
        op.flags = WaitFlags() | DDBLT_ROP;
        op.fx.rop = SRCCOPY;
        uint32_t dW = W(op.slot), dH = H(op.slot), sW = W(op.src), sH = H(op.src);
        uint32_t sw, sh, dw, dh;
        uint32_t roll = random_.Below(100);
        if (roll < 30) {
            uint32_t fw = random_.Between(1, std::max(1u, std::min(4u, dW)));
            uint32_t fh = random_.Chance(20) ? random_.Between(8, 20) : random_.Between(1, 4);
            fh = std::max(1u, std::min(fh, dH));
            if (fw == 1 && fh == 1 && dW >= 2) fw = 2;
            sw = Size(std::max(1u, std::min(sW, dW / fw)));
            sh = Size(std::max(1u, std::min(sH, dH / fh)));
            dw = std::min(dW, sw * fw);
            dh = std::min(dH, sh * fh);
        } else if (roll < 70) {
            sw = Size(std::min(sW, dW));
            sh = Size(std::min(sH, dH));
            dw = random_.Between(sw, dW);
            dh = random_.Between(sh, dH);
        } else if (roll < 85) {
            // Large factors: at about 128 the first count passes 255.
            sw = random_.Between(1, std::min(3u, std::min(sW, dW)));
            sh = random_.Between(1, std::min(3u, std::min(sH, dH)));
            uint32_t f = random_.Between(120, 136);
            dw = random_.Chance(70) ? std::min(dW, sw * f + random_.Below(sw)) : dW - random_.Below(std::min(dW, 24u));
            dw = std::max(dw, sw);
            dh = random_.Between(sh, dH);
        } else {
            sw = Size(sW);
            sh = Size(sH);
            dw = random_.Chance(50) ? random_.Between(1, std::min(sw, dW)) : random_.Between(1, dW);
            dh = random_.Chance(50) ? random_.Between(1, std::min(sh, dH)) : random_.Between(1, dH);
        }
        Rect src = At(random_.Below(sW - sw + 1), random_.Below(sH - sh + 1), sw, sh);
        Rect dst = At(random_.Below(dW - dw + 1), random_.Below(dH - dh + 1), dw, dh);
        SetRects(op, dst, src, dW, dH, sW, sH, true);
        Emit(op);
    }

    void PartialWrite() {
        Operation op = New(OpKind::LockWrite);
        op.slot = AnySurface();
        op.flags = random_.Chance(50) ? DDLOCK_WAIT : 0;
        op.pattern = static_cast<uint32_t>(random_.Next());
        op.dstRect = AnyRect(op.slot);
        op.wholeDst = random_.Chance(20);
        Emit(op);
    }

    void Flip() {
        if (world_.Chain() < 2) return;
        app_ = 0;
        Operation op = New(OpKind::Flip);
        op.flags = random_.Chance(50) ? DDFLIP_WAIT : 0;
        Emit(op);
    }

    void Timing() {
        Operation op = New(OpKind::Blt);
        uint32_t roll = random_.Below(100);
        if (roll < 40) {
            op.kind = OpKind::WaitVerticalBlank;
            const uint32_t flags[] = {DDWAITVB_BLOCKBEGIN, DDWAITVB_BLOCKBEGINEVENT, DDWAITVB_BLOCKEND};
            op.flags = random_.Pick(flags);
        } else if (roll < 65) {
            op.kind = OpKind::BltStatus;
            op.slot = AnySurface();
            op.flags = random_.Chance(50) ? DDGBS_CANBLT : DDGBS_ISBLTDONE;
        } else if (roll < 85) {
            op.kind = OpKind::FlipStatus;
            op.slot = random_.Below(world_.Chain());
            op.flags = random_.Chance(50) ? DDGFS_CANFLIP : DDGFS_ISFLIPDONE;
        } else {
            op.kind = OpKind::VerticalBlankStatus;
        }
        Emit(op);
    }

    void Step() {
        app_ = random_.Below(sequence_.applications);
        uint32_t roll = random_.Below(1000);
        if (roll < 15) return NewMode();
        if (roll < 110 && Restore()) return;
        if (roll < 110) return Create();
        if (roll < 140) return Destroy();
        if (roll < 250) return Fill();
        if (roll < 480) return Copy(false);
        if (roll < 620) return Copy(true);
        if (roll < 820) return Stretch();
        if (roll < 880) return PartialWrite();
        if (roll < 940) return Flip();
        return Timing();
    }

    Random random_;
    World world_;
    Sequence sequence_;
    uint32_t app_ = 0;        // whose request comes next
    DisplayMode previous_;  // the mode before the one in force
};

}  // namespace

uint64_t Mix(uint64_t value) {
    uint64_t z = value + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Rect DestinationRect(const Operation& op, const World& world) {
    const World::Slot& s = world.At(op.slot);
    return op.wholeDst ? Rect{0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)} : op.dstRect;
}

Rect SourceRect(const Operation& op, const World& world) {
    const World::Slot& s = world.At(op.src);
    return op.wholeSrc ? Rect{0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)} : op.srcRect;
}

void World::Apply(Operation& op) {
    op.expect = Expect(op);
    op.expectResult = ExpectResult(op, op.expect);
    switch (op.kind) {
        case OpKind::SetMode:
            mode_ = op.mode;
            for (uint32_t s = 0; s < kSlots; ++s) {
                Slot& slot = slots_[s];
                if (s < kChainSlots) {
                    bool chain = s <= mode_.backBuffers;
                    slot = chain ? Slot{true, true, mode_.width, mode_.height, Placement::Video, false, mode_.bpp, 0,
                                        mode_.width, mode_.height}
                                 : Slot{};
                } else if (slot.exists && slot.placement == Placement::Video) {
                    slot.lost = true;
                }
            }
            break;
        case OpKind::Create:
            slots_[op.slot] = {true, false, op.width, op.height, op.placement, false, mode_.bpp, op.app,
                               mode_.width, mode_.height};
            break;
        case OpKind::Restore:
            if (slots_[op.slot].lost && slots_[op.slot].MadeIn(mode_)) slots_[op.slot].lost = false;
            break;
        case OpKind::Destroy:
            slots_[op.slot] = {};
            break;
        default:
            break;
    }
}

namespace {

// Whether the blit reads the source it names: a fill and the operations
// without a source term leave it alone.
bool ReadsSource(const Operation& op) {
    if (op.src == kNoSlot || (op.flags & DDBLT_COLORFILL) != 0) return false;
    if ((op.flags & DDBLT_ROP) == 0) return true;
    return op.fx.rop != BLACKNESS && op.fx.rop != WHITENESS && op.fx.rop != DSTINVERT;
}

}  // namespace

// Whether the driver draws a raster operation of its published set: into
// video memory, from video memory at the same size, without a key.
bool World::DriverDraws(const Operation& op) const {
    if ((op.flags & kKeyFlags) != 0 || slots_[op.slot].placement != Placement::Video) return false;
    if (!ReadsSource(op)) return true;
    const Slot& src = slots_[op.src];
    Rect d = DestinationRect(op, *this);
    Rect s = SourceRect(op, *this);
    return src.placement == Placement::Video && Width(d) == Width(s) && Height(d) == Height(s);
}

// Where the driver's answer and DirectDraw's software part ways: a keyed
// copy within one surface, which the driver refuses, and an enlargement
// the driver draws through its tables. Everything else the runtime leaves
// to software, or the driver draws as software would.
Treatment World::Expect(const Operation& op) const {
    if (op.kind != OpKind::Blt || op.src == kNoSlot) return Treatment::Normal;
    const Slot& dst = slots_[op.slot];
    const Slot& src = slots_[op.src];
    if (!dst.exists || !src.exists) return Treatment::Normal;
    if ((op.flags & DDBLT_COLORFILL) != 0) return Treatment::Normal;
    if ((op.flags & DDBLT_ROP) != 0 && op.fx.rop != SRCCOPY) return Treatment::Normal;
    // Refused before any driver sees it.
    if (dst.lost || src.lost || dst.bpp != src.bpp) return Treatment::Normal;
    // Blits that touch system memory never reach the driver.
    if (dst.placement != Placement::Video || src.placement != Placement::Video) return Treatment::Normal;

    Rect d = DestinationRect(op, *this);
    Rect s = SourceRect(op, *this);
    bool sameSize = Width(d) == Width(s) && Height(d) == Height(s);
    uint32_t keys = op.flags & kKeyFlags;
    if (keys != 0) {
        // One key on an unscaled copy is the driver's; within one surface it refuses.
        return keys != kKeyFlags && sameSize && op.slot == op.src ? Treatment::Skip : Treatment::Normal;
    }
    if (sameSize) return Treatment::Normal;
    return TableEnlarges(op) ? Treatment::TableEnlarge : Treatment::Normal;
}

// DirectDraw's own checks come first: formats that differ, then surfaces
// without memory.
uint32_t World::ExpectResult(const Operation& op, Treatment treatment) const {
    const Slot* dst = op.slot < kSlots ? &slots_[op.slot] : nullptr;
    switch (op.kind) {
        case OpKind::Blt: {
            const Slot* src = ReadsSource(op) ? &slots_[op.src] : nullptr;
            if (src != nullptr && src->bpp != dst->bpp) return DDERR_UNSUPPORTED;
            if (dst->lost || (src != nullptr && src->lost)) return DDERR_SURFACELOST;
            if ((op.flags & DDBLT_ROP) != 0 && !SoftwareDoes(op.fx.rop) && !DriverDraws(op)) return DDERR_NORASTEROPHW;
            return treatment == Treatment::Skip ? E_FAIL : DD_OK;
        }
        case OpKind::LockWrite:
            return dst->lost ? DDERR_SURFACELOST : DD_OK;
        case OpKind::Restore:
            return dst->lost && !dst->MadeIn(mode_) ? DDERR_WRONGMODE : DD_OK;
        default:
            return DD_OK;
    }
}

// The driver enlarges from its own off-screen surfaces only, into a row the
// scratch line holds with its pad, by factors up to 255 with every table
// count in 8 bits. Whole factors in both directions repeat each pixel
// exactly as a nearest-pixel enlargement does. The scratch line is always of
// the mode in force: a mode change gives back every surface the driver
// holds, and with the last one the line.
bool World::TableEnlarges(const Operation& op) const {
    if (slots_[op.src].chain) return false;
    Rect d = DestinationRect(op, *this);
    Rect s = SourceRect(op, *this);
    uint32_t sw = Width(s), sh = Height(s), dw = Width(d), dh = Height(d);
    if (dw < sw || dh < sh) return false;
    uint32_t pad = StretchPad(mode_.bpp);
    if (pad == 0 || dw + pad > mode_.width + kScratchSlack) return false;
    if (dw % sw == 0 && dh % sh == 0) return false;
    if (dw / sw > kLargestTableCount || dh / sh > kLargestTableCount) return false;
    return TablesFit(sw, sh, dw, dh);
}

Sequence Generate(uint64_t seed, uint32_t bpp, uint32_t length) { return Generator(seed, bpp).Run(length); }

Sequence Annotate(uint64_t seed, uint32_t bpp, std::vector<Operation> ops, uint32_t applications) {
    Sequence sequence;
    sequence.seed = seed;
    sequence.bpp = bpp;
    sequence.applications = applications;
    uint64_t state = seed;
    for (uint32_t& value : sequence.palette) value = static_cast<uint32_t>(Mix(state++));
    World world(bpp);
    for (Operation& op : ops) world.Apply(op);
    sequence.ops = std::move(ops);
    return sequence;
}

std::string SlotName(uint32_t slot) {
    if (slot == kNoSlot) return "-";
    if (slot == 0) return "primary";
    char text[16];
    std::snprintf(text, sizeof text, slot < kChainSlots ? "back%u" : "s%u", slot < kChainSlots ? slot : slot - kChainSlots);
    return text;
}

namespace {

std::string RectText(bool whole, const Rect& r) {
    if (whole) return "whole";
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d)-(%d,%d)", r.left, r.top, r.right, r.bottom);
    return text;
}

std::string RopName(uint32_t rop) {
    switch (rop) {
        case BLACKNESS: return "BLACKNESS";
        case NOTSRCERASE: return "NOTSRCERASE";
        case NOTSRCCOPY: return "NOTSRCCOPY";
        case SRCERASE: return "SRCERASE";
        case DSTINVERT: return "DSTINVERT";
        case SRCINVERT: return "SRCINVERT";
        case SRCAND: return "SRCAND";
        case MERGEPAINT: return "MERGEPAINT";
        case SRCCOPY: return "SRCCOPY";
        case SRCPAINT: return "SRCPAINT";
        case WHITENESS: return "WHITENESS";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", rop);
            return text;
        }
    }
}

std::string BltFlags(uint32_t flags) {
    const std::pair<uint32_t, const char*> names[] = {
        {DDBLT_COLORFILL, "COLORFILL"},        {DDBLT_ROP, "ROP"},  {DDBLT_KEYSRCOVERRIDE, "KEYSRC"},
        {DDBLT_KEYDESTOVERRIDE, "KEYDEST"}, {DDBLT_WAIT, "WAIT"}, {DDBLT_ASYNC, "ASYNC"}};
    std::string text;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) == 0) continue;
        if (!text.empty()) text += '|';
        text += name;
    }
    return text.empty() ? "0" : text;
}

std::string DescribeRequest(const Operation& op) {
    char text[256];
    switch (op.kind) {
        case OpKind::SetMode:
            std::snprintf(text, sizeof text, "SetDisplayMode %ux%ux%u, %u back buffers", op.mode.width,
                          op.mode.height, op.mode.bpp, op.mode.backBuffers);
            return text;
        case OpKind::Create:
            std::snprintf(text, sizeof text, "CreateSurface %s %ux%u in %s memory", SlotName(op.slot).c_str(),
                          op.width, op.height, op.placement == Placement::Video ? "video" : "system");
            return text;
        case OpKind::Destroy:
            std::snprintf(text, sizeof text, "Destroy %s", SlotName(op.slot).c_str());
            return text;
        case OpKind::Restore:
            std::snprintf(text, sizeof text, "Restore %s", SlotName(op.slot).c_str());
            return text;
        case OpKind::Blt: {
            std::string s;
            s.append("Blt ").append(SlotName(op.slot)).append(" ").append(RectText(op.wholeDst, op.dstRect));
            if (op.src != kNoSlot)
                s.append(" from ").append(SlotName(op.src)).append(" ").append(RectText(op.wholeSrc, op.srcRect));
            s.append(" ").append(BltFlags(op.flags));
            if ((op.flags & DDBLT_ROP) != 0) s.append(" ").append(RopName(op.fx.rop));
            if ((op.flags & DDBLT_COLORFILL) != 0) {
                std::snprintf(text, sizeof text, " 0x%08X", op.fx.fillColor);
                s.append(text);
            }
            if ((op.flags & DDBLT_KEYSRCOVERRIDE) != 0) {
                std::snprintf(text, sizeof text, " source key 0x%08X", op.fx.srcKey);
                s.append(text);
            }
            if ((op.flags & DDBLT_KEYDESTOVERRIDE) != 0) {
                std::snprintf(text, sizeof text, " destination key 0x%08X", op.fx.dstKey);
                s.append(text);
            }
            if (op.expect == Treatment::Skip) s.append(" [driver refuses]");
            if (op.expect == Treatment::TableEnlarge) s.append(" [table enlargement]");
            return s;
        }
        case OpKind::Flip:
            return (op.flags & DDFLIP_WAIT) != 0 ? "Flip WAIT" : "Flip";
        case OpKind::LockWrite:
            std::snprintf(text, sizeof text, "Lock %s %s%s, write pattern 0x%08X, Unlock", SlotName(op.slot).c_str(),
                          RectText(op.wholeDst, op.dstRect).c_str(), (op.flags & DDLOCK_WAIT) != 0 ? " WAIT" : "",
                          op.pattern);
            return text;
        case OpKind::WaitVerticalBlank:
            std::snprintf(text, sizeof text, "WaitForVerticalBlank %u", op.flags);
            return text;
        case OpKind::BltStatus:
            std::snprintf(text, sizeof text, "GetBltStatus %s %s", SlotName(op.slot).c_str(),
                          op.flags == DDGBS_CANBLT ? "CANBLT" : "ISBLTDONE");
            return text;
        case OpKind::FlipStatus:
            std::snprintf(text, sizeof text, "GetFlipStatus %s %s", SlotName(op.slot).c_str(),
                          op.flags == DDGFS_CANFLIP ? "CANFLIP" : "ISFLIPDONE");
            return text;
        case OpKind::VerticalBlankStatus:
            return "GetVerticalBlankStatus";
    }
    return "?";
}

}  // namespace

std::string Describe(const Operation& op) {
    std::string text = DescribeRequest(op);
    return op.app == 0 ? text : ApplicationName(op.app) + ": " + text;
}

std::string ApplicationName(uint32_t app) { return app == 0 ? "main" : "app" + std::to_string(app); }

}  // namespace orvo::stress
