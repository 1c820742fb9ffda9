/*
 * Carries out one sequence of requests on a fresh simulated system, through DirectDraw and the
 * driver module the settings name. It gathers each request's outcome, the digests or full pixels
 * of surfaces, display digests, and problems such as heap imbalance, protocol faults or
 * exceptions. A Run tracks the sequence's slots (surface id, owning application, whether every
 * pixel is known) and the heap use measured at the first mode change. When the settings carry a
 * followed run's outcomes, requests that run skipped or drew through tables are skipped here too,
 * or drawn by the table model, so both runs end with comparable pixels.
 */
#include "stress/run.h"

#include <array>
#include <cstring>
#include <exception>

#include "runtime/result_name.h"
#include "sim/board.h"
#include "sim/machine.h"
#include "sim/memory_map.h"
#include "sim/scanout.h"
#include "stress/replication_model.h"
#include "stress/software_model.h"

namespace orvo::stress {
namespace {

// Either colour-key override makes a copy keyed, and FractionalEnlargement never counts a keyed
// copy as a plain one.
constexpr uint32_t kKeyFlags = DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE;

uint32_t Width(const Rect& r) { return static_cast<uint32_t>(r.right - r.left); }
uint32_t Height(const Rect& r) { return static_cast<uint32_t>(r.bottom - r.top); }

Rect Whole(const SurfaceInfo& info) {
    return {0, 0, static_cast<int32_t>(info.width), static_cast<int32_t>(info.height)};
}

// A plain copy whose rectangles differ by other than whole factors and
// grow in both directions: the driver draws it through its tables.
bool FractionalEnlargement(const Operation& op, const Rect& d, const Rect& s) {
    if ((op.flags & (DDBLT_COLORFILL | kKeyFlags)) != 0) return false;
    if ((op.flags & DDBLT_ROP) != 0 && op.fx.rop != SRCCOPY) return false;
    uint32_t sw = Width(s), sh = Height(s), dw = Width(d), dh = Height(d);
    // Examples: 10x10 to 25x20 qualifies, since 25 % 10 leaves 5. 10x10 to 20x30 does not, being
    // whole factors both ways. 10x10 to 15x8 does not, since it shrinks vertically. An unchanged
    // size does not either.
    if (sw == dw && sh == dh) return false;
    if (dw < sw || dh < sh) return false;
    return dw % sw != 0 || dh % sh != 0;
}

// Heap use at a point where every off-screen surface is gone.
struct HeapUse {
    uint32_t blocks = 0;
    uint64_t bytes = 0;
    static HeapUse Of(const FirstFitHeap& heap) { return {heap.LiveBlocks(), heap.LiveBytes()}; }
    bool operator==(const HeapUse&) const = default;
};

// DirectDraw's two records for each surface of a mode's primary chain.
HeapUse ChainRecords(const DisplayMode& mode) {
    // Example: two back buffers give three surfaces, so six records, and three times the two
    // records' sizes in bytes.
    uint32_t surfaces = mode.backBuffers + 1;
    return {2 * surfaces, uint64_t{surfaces} * (sizeof(DDRAWI_DDRAWSURFACE_LCL) + sizeof(DDRAWI_DDRAWSURFACE_GBL))};
}

// Built and run once per sequence. Go moves the result out, so a second Go would return an emptied
// one.
class Run {
public:
    // This relies on members being initialised in their declared order: the system exists before
    // the driver is made from it, and both exist before DirectDraw is built over them.
    Run(const Sequence& sequence, const RunSettings& settings)
        : sequence_(sequence),
          settings_(settings),
          system_(sim::MachineConfig{sim::kDefaultVideoBytes, sequence.timing}),
          driver_(settings.driver(system_)),
          dd_(system_, *driver_) {
        // The display's owner is application 0, matching its place first in apps_.
        driver_->SetApplication(ApplicationName(0));
    }

    RunResult Go() {
        // Sized before anything can fail, so every request has an outcome. It is left default when
        // initialisation stops the run or an exception ends the loop early.
        result_.outcomes.resize(sequence_.ops.size());
        if (settings_.guardPages) system_.GuardPages();
        if (dd_.Initialize() != DD_OK) {
            result_.problems.push_back("the driver did not initialise");
            return std::move(result_);
        }
        apps_.push_back(&dd_);
        // The other applications, each in a process of its own.
        for (uint32_t k = 1; k < sequence_.applications; ++k) {
            processes_.push_back(driver_->NewProcess());
            processes_.back()->SetApplication(ApplicationName(k));
            others_.push_back(std::make_unique<DirectDraw>(dd_, *processes_.back()));
            apps_.push_back(others_.back().get());
            if (apps_.back()->Initialize() != DD_OK) {
                result_.problems.push_back(ApplicationName(k) + " did not initialise");
                return std::move(result_);
            }
        }
        // Set on every application, so a run with the driver disabled leaves each of them to
        // DirectDraw's software.
        for (DirectDraw* app : apps_) app->SetDriverEnabled(settings_.driverEnabled);
        RunObserver* observer = settings_.observer;
        if (observer != nullptr) observer->Started(system_, apps_);
        uint32_t count = static_cast<uint32_t>(sequence_.ops.size());
        // Declared outside the try so the handler knows which request threw. An exception after
        // the loop leaves i equal to count, which Problem reports with no request named.
        uint32_t i = 0;
        try {
            for (; i < count; ++i) {
                if (observer != nullptr) observer->Before(i);
                Do(i, sequence_.ops[i], result_.outcomes[i]);
                // Only a request that ran without the driver asks its application why it went to
                // software.
                if (result_.outcomes[i].ran && !result_.outcomes[i].byDriver)
                    result_.outcomes[i].softwareReason = App(sequence_.ops[i]).LastRouteReason();
                if (observer != nullptr) observer->After(i, result_.outcomes[i]);
                if (settings_.log != nullptr) Log(i);
                // Glanced under i + 1, the number of requests carried out so far. Without
                // everyOperation, the surfaces are taken once, under count, after the last
                // request.
                if (settings_.everyOperation) Glance(i + 1);
            }
            if (!settings_.everyOperation) SnapshotAll(count);
            // Off-screen surfaces are destroyed first so that the heaps can be held to their
            // baselines.
            DestroyOffscreen();
            CheckHeaps("at the end");
        } catch (const std::exception& e) {
            Problem(i, std::string("threw: ") + e.what());
        }
        // Reached whether or not the loop threw, so faults and heap errors are always gathered.
        if (observer != nullptr) observer->Finished();
        Finish();
        return std::move(result_);
    }

private:
    void Problem(uint32_t i, const std::string& text) {
        // An index past the sequence, such as ~0u, gives the text with no request named.
        std::string where = i < sequence_.ops.size() ? "op " + std::to_string(i) + " (" +
                                                           Describe(sequence_.ops[i]) + "): "
                                                     : "";
        result_.problems.push_back(where + text);
    }

    void Log(uint32_t i) {
        const OpOutcome& o = result_.outcomes[i];
        // Read in order: not run first, then skipped, then drawn by the table model.
        const char* how = !o.ran                                   ? " (a surface it names does not exist)"
                          : o.treatment == Treatment::Skip         ? " (not carried out)"
                          : o.treatment == Treatment::TableEnlarge ? " (table enlargement)"
                                                                   : "";
        std::string why = o.softwareReason != nullptr ? std::string(" in software: ") + o.softwareReason : "";
        std::fprintf(settings_.log, "  %4u %s -> %s%s%s%s%s\n", i, Describe(sequence_.ops[i]).c_str(),
                     ResultName(o.result).c_str(), o.byDriver ? " by the driver" : "", why.c_str(),
                     o.retried ? ", asked again" : "", how);
    }

    const OpOutcome* Followed(uint32_t i) const {
        // Null without a followed run or past its end; the request is then made as usual.
        return settings_.follow != nullptr && i < settings_.follow->size() ? &(*settings_.follow)[i] : nullptr;
    }
    // A request the followed run could not carry out is not made here either.
    bool SkippedAsTheDriverRunDid(uint32_t i, OpOutcome& out) const {
        const OpOutcome* followed = Followed(i);
        // The followed run's result is copied so that the answers compare equal, though nothing
        // was asked here.
        if (followed == nullptr || followed->treatment != Treatment::Skip) return false;
        out.treatment = Treatment::Skip;
        out.result = followed->result;
        return true;
    }

    void Do(uint32_t i, const Operation& op, OpOutcome& out) {
        // Assumed to run; each handler clears it when a slot the request names is empty.
        out.ran = true;
        DirectDraw& app = App(op);
        // Read from the requesting application's counters before and after, so byDriver below
        // holds when any call during the request was answered by the driver.
        uint64_t handledBefore = Answered(app.Counters());
        switch (op.kind) {
            case OpKind::SetMode: SetMode(i, op, out); break;
            case OpKind::Create: Create(i, op, out); break;
            case OpKind::Restore: Restore(i, op, out); break;
            case OpKind::Destroy: Destroy(i, op, out); break;
            case OpKind::Blt: Blt(i, op, out); break;
            case OpKind::Flip: Flip(op, out); break;
            case OpKind::LockWrite: LockWrite(op, out); break;
            case OpKind::WaitVerticalBlank: out.result = app.WaitForVerticalBlank(op.flags); break;
            case OpKind::BltStatus:
                if (Id(op.slot) == 0) out.ran = false;
                else out.result = app.GetBltStatus(Id(op.slot), op.flags);
                break;
            case OpKind::FlipStatus:
                if (Id(op.slot) == 0) out.ran = false;
                else out.result = app.GetFlipStatus(Id(op.slot), op.flags);
                break;
            case OpKind::VerticalBlankStatus: {
                bool inBlank = false;
                // Only the result is kept; whether the display is in its blank is dropped.
                out.result = app.GetVerticalBlankStatus(&inBlank);
                break;
            }
        }
        // A blit knows which of its calls served it.
        if (op.kind != OpKind::Blt) out.byDriver = Answered(app.Counters()) > handledBefore;
    }

    // A slot out of range reads as empty, the same as a slot with no surface.
    SurfaceId Id(uint32_t slot) const { return slot < kSlots ? ids_[slot] : 0; }
    DirectDraw& App(const Operation& op) {
        // Throws rather than indexing past apps_, and Go turns the exception into a problem of
        // this request.
        if (op.app >= apps_.size()) throw std::runtime_error("a request of an application the sequence does not have");
        return *apps_[op.app];
    }
    // The application whose surface the slot holds; the chain is the owner's.
    DirectDraw& Holder(uint32_t slot) { return *apps_[owners_[slot]]; }

    // Video-memory surfaces still alive lose their memory to the mode
    // change: the driver gives back everything it holds in global memory,
    // and heap 0 is laid afresh (with an error for any block still in it).
    // The heaps are held whole to the first mode's use wherever no
    // off-screen surface is alive.
    void SetMode(uint32_t i, const Operation& op, OpOutcome& out) {
        // Every surface is taken before the change, since the change may take its memory. The
        // heaps are held to their baselines only when no off-screen surface is alive, and not at
        // the first mode, when there is no baseline yet.
        if (i > 0) {
            SnapshotAll(i);
            bool alive = false;
            for (uint32_t slot = kChainSlots; slot < kSlots; ++slot) alive = alive || ids_[slot] != 0;
            if (!alive) CheckHeaps("before display mode " + std::to_string(i));
        }
        // A mode change refused (DirectDraw's records exhausted) changes
        // nothing, and the reference run does not make it either.
        if (SkippedAsTheDriverRunDid(i, out)) return;
        out.result = dd_.SetModeAndChain(op.mode);
        if (out.result != DD_OK) {
            out.treatment = Treatment::Skip;
            return;
        }
        // Chain slots always start undefined, since the new chain's memory holds whatever was
        // there. An off-screen surface the change lost counts again only once it is restored or
        // written whole.
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            bool chain = slot < kChainSlots;
            if (chain || (ids_[slot] != 0 && Holder(slot).Describe(ids_[slot]).lost)) defined_[slot] = false;
        }
        ids_[0] = dd_.Primary();
        for (uint32_t k = 1; k < kChainSlots; ++k) ids_[k] = dd_.BackBuffer(k);
        HeapUse global = HeapUse::Of(system_.Kernel32().SystemHeap());
        // Every mode change after the first must leave global memory exactly as the first one left
        // it.
        if (i > 0 && !(global == baseline_[0])) {
            char text[160];
            std::snprintf(text, sizeof text, "global memory after display mode %u: %u blocks, %llu bytes live; %u, %llu before",
                          i, global.blocks, static_cast<unsigned long long>(global.bytes), baseline_[0].blocks,
                          static_cast<unsigned long long>(baseline_[0].bytes));
            result_.problems.push_back(text);
        }
        if (i == 0) {
            // The hook runs before the baselines are taken, so anything it allocates becomes part
            // of them.
            if (settings_.afterFirstMode) settings_.afterFirstMode(system_);
            HeapUse records = HeapUse::Of(system_.RecordHeap());
            HeapUse chain = ChainRecords(op.mode);
            // The records baseline leaves out the first mode's chain, so CheckHeaps can add the
            // chain of whichever mode is then in force. Example: 10 record blocks live with one
            // back buffer, whose chain holds 4, give a baseline of 6 blocks.
            baseline_ = {HeapUse::Of(system_.Kernel32().SystemHeap()), HeapUse::Of(system_.VideoHeap()),
                         {records.blocks - chain.blocks, records.bytes - chain.bytes}};
        }
    }

    void Create(uint32_t i, const Operation& op, OpOutcome& out) {
        // A taken slot is a fault of the sequence: it is reported as a problem, and the request
        // does not run.
        if (ids_[op.slot] != 0) {
            Problem(i, "its slot is taken");
            out.ran = false;
            return;
        }
        if (SkippedAsTheDriverRunDid(i, out)) return;
        SurfaceId id = 0;
        out.result = App(op).CreateSurface(op.width, op.height, op.placement, &id);
        if (out.result == DD_OK) {
            // The owner is remembered so the slot's surface is later described, read and destroyed
            // through the application that made it.
            ids_[op.slot] = id;
            owners_[op.slot] = op.app;
        } else {
            out.treatment = Treatment::Skip;
        }
        // DirectDraw clears system memory it hands out; video memory holds
        // whatever was there before.
        defined_[op.slot] = op.placement == Placement::System;
    }

    // A restored surface is cleared: every pixel is known again.
    void Restore(uint32_t i, const Operation& op, OpOutcome& out) {
        if (ids_[op.slot] == 0) {
            out.ran = false;
            return;
        }
        if (SkippedAsTheDriverRunDid(i, out)) return;
        out.result = App(op).Restore(ids_[op.slot]);
        if (out.result == DD_OK) defined_[op.slot] = true;
        else out.treatment = Treatment::Skip;
    }

    void Destroy(uint32_t i, const Operation& op, OpOutcome& out) {
        if (ids_[op.slot] == 0) {
            out.ran = false;
            return;
        }
        // Taken before the surface goes, under this request's index, so its last pixels are
        // compared too.
        Take(i, op.slot);
        out.result = App(op).Destroy(ids_[op.slot]);
        if (out.result != DD_OK) Problem(i, "refused: " + ResultName(out.result));
        // Emptied even when the destroy is refused, so the slot can be used again.
        ids_[op.slot] = 0;
    }

    void Blt(uint32_t i, const Operation& op, OpOutcome& out) {
        SurfaceId dst = Id(op.slot);
        SurfaceId src = op.src == kNoSlot ? 0 : Id(op.src);
        // The request names an empty destination, or a source whose slot is empty. Nothing is
        // asked, and the outcome says the request did not run.
        if (dst == 0 || (op.src != kNoSlot && src == 0)) {
            out.ran = false;
            return;
        }
        DirectDraw& app = App(op);
        // Whole rectangles are resolved here only for the models and FractionalEnlargement; the
        // Blt call itself still passes null for them.
        Rect d = op.wholeDst ? Whole(app.Describe(dst)) : op.dstRect;
        Rect s = src == 0 ? Rect{} : op.wholeSrc ? Whole(app.Describe(src)) : op.srcRect;

        const OpOutcome* followed = Followed(i);
        // The followed run skipped this request or drew it through tables. Its result is copied,
        // and a table enlargement is drawn by the model so that the pixels follow the driver's.
        if (followed != nullptr && followed->treatment != Treatment::Normal) {
            out.treatment = followed->treatment;
            out.result = followed->result;
            if (followed->treatment == Treatment::TableEnlarge) DrawTableEnlargement(app, dst, d, src, s);
            return;
        }
        // A raster operation the driver drew and DirectDraw's software
        // refuses is held to the software routines themselves.
        if (followed != nullptr && followed->byDriver && followed->result == DD_OK && (op.flags & DDBLT_ROP) != 0 &&
            !SoftwareDoes(op.fx.rop)) {
            // Drawn by the model and answered DD_OK, with byDriver left false, because this run's
            // software would refuse the operation.
            ModelBlt(app, dst, d, src, s, op.flags, op.fx);
            out.result = DD_OK;
            return;
        }

        // Measures each call on its own, so after a retry byDriver tells who served the final
        // call, not the first.
        auto blt = [&](uint32_t flags, bool* byDriver) {
            uint64_t handledBefore = Answered(app.Counters());
            uint32_t result = app.Blt(dst, op.wholeDst ? nullptr : &op.dstRect, src,
                                      op.wholeSrc ? nullptr : &op.srcRect, flags, op.fx);
            *byDriver = Answered(app.Counters()) > handledBefore;
            return result;
        };
        bool byDriver = false;
        out.result = blt(op.flags, &byDriver);
        // Retried only when the first call did not already ask to wait, so a waiting request is
        // never sent twice.
        if (out.result == DDERR_WASSTILLDRAWING && (op.flags & DDBLT_WAIT) == 0) {
            // Not done: asked again, this time waiting, as an application would.
            out.retried = true;
            ++result_.retries;
            out.result = blt(op.flags | DDBLT_WAIT, &byDriver);
        }
        // How the request was carried out in the end.
        out.byDriver = byDriver;
        // A failure answered by the driver marks the request skipped, so the run following this
        // one does not make it either.
        if (byDriver && out.result == E_FAIL) out.treatment = Treatment::Skip;
        // A fractional enlargement the driver drew is marked, so the following run draws it
        // through the table model.
        if (byDriver && out.result == DD_OK && src != 0 && FractionalEnlargement(op, d, s))
            out.treatment = Treatment::TableEnlarge;
    }

    void DrawTableEnlargement(DirectDraw& app, SurfaceId dst, const Rect& d, SurfaceId src, const Rect& s) {
        SurfaceInfo si = app.Describe(src);
        SurfaceInfo di = app.Describe(dst);
        // The destination's depth sizes the pixels of both images.
        uint32_t bytesPerPixel = di.bpp / 8;
        PixelImage from{si.width, si.height, bytesPerPixel, app.ReadPixels(src)};
        PixelImage to{di.width, di.height, bytesPerPixel, app.ReadPixels(dst)};
        TableEnlarge(from, s, to, d);
        // Throws so that Go records a problem for the request instead of comparing pixels the
        // surface never took.
        if (app.WritePixels(dst, to.bytes) != DD_OK) throw std::runtime_error("the model's pixels were not taken");
    }

    void Flip(const Operation& op, OpOutcome& out) {
        // Flips the owner's chain, whichever application the request names.
        out.result = dd_.Flip(op.flags);
        if (out.result == DDERR_WASSTILLDRAWING && (op.flags & DDFLIP_WAIT) == 0) {
            out.retried = true;
            ++result_.retries;
            out.result = dd_.Flip(op.flags | DDFLIP_WAIT);
        }
    }

    void LockWrite(const Operation& op, OpOutcome& out) {
        SurfaceId id = Id(op.slot);
        if (id == 0) {
            out.ran = false;
            return;
        }
        DirectDraw& app = App(op);
        SurfaceInfo info = app.Describe(id);
        Rect r = op.wholeDst ? Whole(info) : op.dstRect;
        uint32_t address = 0;
        out.result = app.Lock(id, op.wholeDst ? nullptr : &op.dstRect, op.flags, &address);
        if (out.result == DDERR_WASSTILLDRAWING && (op.flags & DDLOCK_WAIT) == 0) {
            out.retried = true;
            ++result_.retries;
            out.result = app.Lock(id, op.wholeDst ? nullptr : &op.dstRect, op.flags | DDLOCK_WAIT, &address);
        }
        // A refused lock writes nothing and leaves the slot's known pixels as they were.
        if (out.result != DD_OK) return;
        // The pitch of the image where it lies now, which is where Lock pointed.
        info = app.Describe(id);
        std::vector<uint8_t> pixels = LockPixels(sequence_, op.pattern, Width(r), Height(r), info.bpp);
        size_t rowBytes = size_t{Width(r)} * (info.bpp / 8);
        for (uint32_t y = 0; y < Height(r); ++y) {
            // The pitch is signed: y * pitch is taken in 64 bits and then wrapped to 32, so a
            // negative pitch steps toward lower addresses. Example: address 0x1000, pitch -640 and
            // y 1 give 0x1000 - 640.
            uint32_t row = address + static_cast<uint32_t>(static_cast<int64_t>(y) * info.pitch);
            std::memcpy(system_.At<uint8_t>(row), &pixels[y * rowBytes], rowBytes);
        }
        uint32_t unlocked = app.Unlock(id);
        // An unlock that fails replaces the lock's DD_OK as the outcome.
        if (unlocked != DD_OK) out.result = unlocked;
        // Only a write of the whole surface makes every pixel known; writing part of it leaves the
        // flag as it was.
        defined_[op.slot] = defined_[op.slot] || op.wholeDst;
    }

    // A surface is compared once its every pixel has been written, and
    // while it has memory.
    void Take(uint32_t op, uint32_t slot) {
        // Undefined or lost surfaces are left out, since their pixels need not match between the
        // two runs.
        if (!defined_[slot]) return;
        SurfaceId id = ids_[slot];
        SurfaceInfo info = Holder(slot).Describe(id);
        if (info.lost) return;
        std::vector<uint8_t> pixels = Holder(slot).ReadPixels(id);
        uint64_t digest = Digest(pixels);
        // Kept in full alongside the digest, unlike a glance, which keeps pixels only at
        // pixelsBefore.
        result_.snapshots.push_back({op, slot, info.width, info.bpp, digest, std::move(pixels)});
    }

    void SnapshotAll(uint32_t op) {
        for (uint32_t slot = 0; slot < kSlots; ++slot)
            if (ids_[slot] != 0) Take(op, slot);
    }

    // Every surface after an operation, read straight from memory once the
    // engine has drawn what it was given: without the status queries a read
    // through DirectDraw makes, and without a buffer of its own each time.
    void Glance(uint32_t op) {
        // Drained first so that work the engine still has queued lands before memory is read.
        system_.Board().Drain();
        if (settings_.display) {
            Image shown = sim::Scanout(system_.Machine()).Snapshot();
            std::vector<uint8_t> rgb(shown.pixels.size() * 3);
            if (!rgb.empty()) std::memcpy(rgb.data(), shown.pixels.data(), rgb.size());
            // The size is folded in, width in the high half and height in the low, so displays
            // with equal bytes but other sizes digest differently.
            result_.displays.push_back(Digest(rgb) ^ (uint64_t{shown.width} << 32 | shown.height));
        }
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            if (ids_[slot] == 0 || !defined_[slot]) continue;
            SurfaceInfo info = Holder(slot).Describe(ids_[slot]);
            if (info.lost) continue;
            size_t rowBytes = size_t{info.width} * (info.bpp / 8);
            // One buffer serves every surface and request; resize keeps its capacity between them.
            glance_.resize(rowBytes * info.height);
            for (uint32_t y = 0; y < info.height; ++y) {
                uint32_t row = info.address + static_cast<uint32_t>(static_cast<int64_t>(y) * info.pitch);
                std::memcpy(&glance_[y * rowBytes], system_.At<uint8_t>(row), rowBytes);
            }
            // Pixels are kept only at the request settings name in pixelsBefore; everywhere else
            // only the digest is kept.
            bool keep = op == settings_.pixelsBefore;
            result_.snapshots.push_back(
                {op, slot, info.width, info.bpp, Digest(glance_), keep ? glance_ : std::vector<uint8_t>{}});
        }
    }

    // What the sequence left alive is destroyed before the heaps are counted.
    void DestroyOffscreen() {
        for (uint32_t slot = kChainSlots; slot < kSlots; ++slot) {
            if (ids_[slot] == 0) continue;
            // Destroyed through the application that made it. A refusal is reported with no
            // request named, and the slot is emptied anyway.
            uint32_t result = Holder(slot).Destroy(ids_[slot]);
            if (result != DD_OK) Problem(~0u, "destroying a surface left alive failed: " + ResultName(result));
            ids_[slot] = 0;
        }
    }

    // With every off-screen surface destroyed, each heap holds what it held
    // when the first mode was set, DirectDraw's records but for the chain of
    // the mode in force.
    void CheckHeaps(const std::string& when) {
        struct Named {
            const char* name;
            const FirstFitHeap& heap;
            HeapUse baseline;
        };
        // The records may hold the chain of a later mode than the first, so that chain's records
        // are added to the baseline. The other two heaps are held to their first-mode values.
        HeapUse chain = ChainRecords(system_.Display().Mode());
        const Named heaps[] = {{"global memory", system_.Kernel32().SystemHeap(), baseline_[0]},
                               {"video memory", system_.VideoHeap(), baseline_[1]},
                               {"DirectDraw's records", system_.RecordHeap(),
                                {baseline_[2].blocks + chain.blocks, baseline_[2].bytes + chain.bytes}}};
        for (const Named& h : heaps) {
            HeapUse now = HeapUse::Of(h.heap);
            if (now == h.baseline) continue;
            char text[200];
            std::snprintf(text, sizeof text, "%s %s: %u blocks, %llu bytes live; %u blocks, %llu bytes expected",
                          h.name, when.c_str(), now.blocks, static_cast<unsigned long long>(now.bytes),
                          h.baseline.blocks, static_cast<unsigned long long>(h.baseline.bytes));
            result_.problems.push_back(text);
        }
    }

    void Finish() {
        const sim::Board& board = system_.Board();
        // The count can exceed the list of faults kept; the rest are reported as a number.
        result_.protocolFaults = board.FaultCount();
        for (const sim::BoardFault& fault : board.Faults()) result_.problems.push_back("protocol fault: " + sim::Describe(fault));
        if (board.FaultCount() > board.Faults().size())
            result_.problems.push_back("and " + std::to_string(board.FaultCount() - board.Faults().size()) +
                                       " protocol faults more");
        for (const FirstFitHeap* heap : {&system_.Kernel32().SystemHeap(), &system_.VideoHeap(), &system_.RecordHeap()}) {
            for (const std::string& e : heap->Errors()) result_.problems.push_back(e);
            if (heap->ErrorCount() > heap->Errors().size())
                result_.problems.push_back("and " + std::to_string(heap->ErrorCount() - heap->Errors().size()) +
                                           " errors more of the same heap");
        }
        result_.counters = dd_.DisplayCounters();
        // One total over the three heaps.
        result_.injectedFailures = system_.Kernel32().SystemHeap().InjectedFailures() +
                                   system_.VideoHeap().InjectedFailures() + system_.RecordHeap().InjectedFailures();
    }

    // Held by reference, so the sequence and settings must outlive the Run; RunSequence ensures
    // this by running it at once.
    const Sequence& sequence_;
    const RunSettings& settings_;
    HostSystem system_;
    std::unique_ptr<DriverModule> driver_;
    DirectDraw dd_;  // the application that owns the display
    std::vector<std::unique_ptr<DriverModule>> processes_;  // the others' processes of the driver
    std::vector<std::unique_ptr<DirectDraw>> others_;
    std::vector<DirectDraw*> apps_;  // every application, the owner first
    // Zero means an empty slot. The chain's slots come first, below kChainSlots.
    std::array<SurfaceId, kSlots> ids_{};
    std::array<uint32_t, kSlots> owners_{};  // the application whose surface each slot holds
    // Whether every pixel of the slot's surface is known, and so comparable between runs.
    std::array<bool, kSlots> defined_{};
    std::vector<uint8_t> glance_;
    // Global memory, video memory and DirectDraw's records, the last without the first mode's
    // chain.
    std::array<HeapUse, 3> baseline_{};
    RunResult result_;
};

}  // namespace

// Eight bytes at a time: every surface is digested after every operation
// when a sequence is replayed.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
    // Starts from the length, so buffers of different lengths differ even when their bytes would
    // not. Each word is mixed in and multiplied, and its high bits are folded down. A tail shorter
    // than eight bytes goes in a byte at a time. memcpy reads each word whatever its alignment.
    uint64_t value = 0xCBF29CE484222325ull ^ bytes.size();
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, &bytes[i], 8);
        value = (value ^ word) * 0x100000001B3ull;
        value ^= value >> 29;
    }
    for (; i < bytes.size(); ++i) value = (value ^ bytes[i]) * 0x100000001B3ull;
    return value;
}

RunResult RunSequence(const Sequence& sequence, const RunSettings& settings) {
    // A fresh Run, and with it a fresh system, for each sequence.
    Run run(sequence, settings);
    return run.Go();
}

std::vector<uint8_t> LockPixels(const Sequence& sequence, uint32_t pattern, uint32_t width, uint32_t height,
                                uint32_t bpp) {
    uint32_t bytesPerPixel = bpp / 8;
    std::vector<uint8_t> pixels(size_t{width} * height * bytesPerPixel);
    // Each pattern starts its own counter in the high half, so two patterns' streams overlap only
    // for images of more than 2^32 pixels.
    uint64_t state = uint64_t{pattern} << 32;
    for (size_t p = 0; p < size_t{width} * height; ++p) {
        uint64_t r = Mix(state++);
        // Half the pixels from the palette, so that colour keys find them.
        auto value = (r & 1) != 0 ? sequence.palette[(r >> 1) & 3] : static_cast<uint32_t>(r >> 8);
        // Stored low byte first and cut to the pixel's size: at 16 bpp, a value of 0x12345678 is
        // written as 0x78, 0x56.
        for (uint32_t b = 0; b < bytesPerPixel; ++b) pixels[p * bytesPerPixel + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    return pixels;
}

}  // namespace orvo::stress
