// Sequences of DirectDraw requests as applications make them, named by
// surface slot rather than by the ids a run hands out, so that one sequence
// can be played on any number of fresh systems. Slot 0 is the primary
// surface, slots 1 and 2 its back buffers, the rest off-screen surfaces,
// each of one application. Up to three applications share the display; the
// first owns it, changes its mode (between depths and sizes, with surfaces
// alive) and flips.
//
// World follows what a sequence has done to the surfaces and says, for every
// request, what the driver is expected to make of it where the driver and
// DirectDraw's software define different results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/directdraw.h"
#include "sim/board.h"

namespace orvo::stress {

constexpr uint32_t kChainSlots = 3;  // the primary surface and up to two back buffers
constexpr uint32_t kOffscreenSlots = 6;
constexpr uint32_t kSlots = kChainSlots + kOffscreenSlots;
constexpr uint32_t kNoSlot = 0xFFFFFFFF;
constexpr uint32_t kMostApplications = 3;

enum class OpKind : uint8_t {
    SetMode,            // mode; video surfaces become lost, system ones stay
    Restore,            // slot; in another display mode than its own it stays lost
    Create,             // slot, width, height, placement
    Destroy,            // slot
    Blt,                // slot (destination), src, rectangles, flags, fx
    Flip,               // flags
    LockWrite,          // slot, rectangle, flags, pattern: Lock, write every pixel, Unlock
    WaitVerticalBlank,  // flags
    BltStatus,          // slot, flags
    FlipStatus,         // slot, flags
    VerticalBlankStatus,
};

// What the driver makes of a request, where it differs from DirectDraw's
// own result.
enum class Treatment : uint8_t {
    Normal,        // the same pixels either way
    Skip,          // the driver refuses with an error and draws nothing
    TableEnlarge,  // the driver enlarges through its replication tables
};

struct Operation {
    OpKind kind = OpKind::Blt;
    uint32_t app = 0;  // the application that makes the request
    uint32_t slot = kNoSlot;
    uint32_t src = kNoSlot;
    bool wholeDst = true;  // no rectangle passed
    Rect dstRect;
    bool wholeSrc = true;
    Rect srcRect;
    uint32_t flags = 0;
    BltFx fx;
    uint32_t width = 0;  // Create
    uint32_t height = 0;
    Placement placement = Placement::Video;
    DisplayMode mode;      // SetMode
    uint32_t pattern = 0;  // LockWrite: seed of the pixels written
    Treatment expect = Treatment::Normal;
    // What the application gets from a request whose result does not depend
    // on who serves it: a lost surface or a pixel format of an earlier mode
    // is refused alike.
    uint32_t expectResult = DD_OK;
};

struct Sequence {
    uint64_t seed = 0;
    uint32_t bpp = 16;  // of the first display mode
    uint32_t applications = 1;
    // Values that fills, written pixels and colour keys share, so that keys
    // are matched often; each depth takes their low bits.
    std::array<uint32_t, 4> palette{};
    // The board's speeds: how long the engine draws, how soon the set-up
    // registers are free, how long a frame and its blank last.
    sim::BoardTiming timing;
    std::vector<Operation> ops;
};

// The surfaces as the sequence has left them.
class World {
public:
    struct Slot {
        bool exists = false;
        bool chain = false;
        uint32_t width = 0;
        uint32_t height = 0;
        Placement placement = Placement::Video;
        bool lost = false;  // a video surface whose memory went with a mode change
        uint32_t bpp = 0;   // its pixel format
        uint32_t app = 0;   // whose it is; the chain is every application's
        // With bpp, the display mode it was made in, the only one it restores in.
        uint32_t modeWidth = 0;
        uint32_t modeHeight = 0;
        bool MadeIn(const DisplayMode& mode) const {
            return modeWidth == mode.width && modeHeight == mode.height && bpp == mode.bpp;
        }
        // Usable by app in a request that should succeed.
        bool Usable(uint32_t by, uint32_t displayBpp) const {
            return exists && !lost && bpp == displayBpp && (chain || app == by);
        }
    };

    explicit World(uint32_t bpp) { mode_.bpp = bpp; }

    // Sets op.expect and op.expectResult from the state before the
    // operation, then applies it.
    void Apply(Operation& op);

    const Slot& At(uint32_t slot) const { return slots_[slot]; }
    const DisplayMode& Mode() const { return mode_; }
    uint32_t Bpp() const { return mode_.bpp; }
    uint32_t Chain() const { return mode_.backBuffers + 1; }

private:
    Treatment Expect(const Operation& op) const;
    uint32_t ExpectResult(const Operation& op, Treatment treatment) const;
    bool TableEnlarges(const Operation& op) const;
    bool DriverDraws(const Operation& op) const;

    DisplayMode mode_;
    std::array<Slot, kSlots> slots_{};
};

// The rectangle an operation names on a side, whole-surface when it passes none.
Rect DestinationRect(const Operation& op, const World& world);
Rect SourceRect(const Operation& op, const World& world);

// A sequence of about `length` requests starting at the given depth, from
// the seed alone: a display mode first, then random requests of one to
// three applications, then every off-screen surface destroyed.
Sequence Generate(uint64_t seed, uint32_t bpp, uint32_t length);

// The mode and every surface a request names exist in fresh runs of a
// hand-written list: expectations are set as Generate sets them.
Sequence Annotate(uint64_t seed, uint32_t bpp, std::vector<Operation> ops, uint32_t applications = 1);

std::string Describe(const Operation& op);
// "primary", "back1", "s0" and so on.
std::string SlotName(uint32_t slot);
// The name an application goes by everywhere, as a scene's would: the
// display's owner "main", the others "app1" and "app2".
std::string ApplicationName(uint32_t app);

// splitmix64, for seeds derived from seeds.
uint64_t Mix(uint64_t value);

}  // namespace orvo::stress
