// Every allocation of a fixed scenario failing in turn, one run at a time:
// the first, second, ... GlobalAlloc, then likewise every DDHAL32_VidMemAlloc
// and every allocation from DirectDraw's own record memory, until the
// scenario makes no more. Each refusal must be clean (an error code, or
// DirectDraw's software doing the request), the pixels must be what
// DirectDraw alone gives and, wherever the refusal sent nothing another way,
// what the run without failures gave; and once everything is destroyed every
// heap is back where it started, with no heap error and no protocol fault.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver_under_test.h"
#include "runtime/native_driver.h"
#include "runtime/result_name.h"
#include "stress/campaign.h"

namespace orvo::stress {
namespace {

constexpr uint32_t S0 = kChainSlots, S1 = kChainSlots + 1, S2 = kChainSlots + 2, S3 = kChainSlots + 3,
                   S4 = kChainSlots + 4;

Operation Mode(uint32_t bpp, uint32_t width = 160, uint32_t height = 120, uint32_t backBuffers = 1) {
    Operation op;
    op.kind = OpKind::SetMode;
    op.mode = {width, height, bpp, backBuffers};
    return op;
}

// An operation that names one surface and nothing else.
Operation OnSlot(OpKind kind, uint32_t slot) {
    Operation op;
    op.kind = kind;
    op.slot = slot;
    return op;
}

Operation Restore(uint32_t slot) { return OnSlot(OpKind::Restore, slot); }

// The request made by the second application.
Operation Second(Operation op) {
    op.app = 1;
    return op;
}

Operation Create(uint32_t slot, uint32_t width, uint32_t height, Placement placement) {
    Operation op;
    op.kind = OpKind::Create;
    op.slot = slot;
    op.width = width;
    op.height = height;
    op.placement = placement;
    return op;
}

Operation Destroy(uint32_t slot) { return OnSlot(OpKind::Destroy, slot); }

Operation Write(uint32_t slot) {
    Operation op;
    op.kind = OpKind::LockWrite;
    op.slot = slot;
    op.flags = DDLOCK_WAIT;
    op.pattern = 0x1000 + slot;
    return op;
}

Operation Copy(uint32_t dst, Rect d, uint32_t src, Rect s, uint32_t flags = 0, uint32_t rop = SRCCOPY) {
    Operation op;
    op.slot = dst;
    op.wholeDst = false;
    op.dstRect = d;
    op.src = src;
    op.wholeSrc = false;
    op.srcRect = s;
    op.flags = DDBLT_ROP | DDBLT_WAIT | flags;
    op.fx.rop = rop;
    return op;
}

Operation Fill(uint32_t dst, Rect d) {
    Operation op;
    op.slot = dst;
    op.wholeDst = false;
    op.dstRect = d;
    op.flags = DDBLT_COLORFILL;
    return op;
}

Operation Flip() {
    Operation op;
    op.kind = OpKind::Flip;
    op.flags = DDFLIP_WAIT;
    return op;
}

// Surfaces in video and system memory; shadows and replication tables built
// by enlargements from two surfaces, and the tables of one rebuilt; copies
// from a shadow; keyed copies that bring images back, one refused within its
// own surface; a surface created after another has gone; a second
// application's surface enlarged onto the display; a change to another
// depth with all of them alive, two of them made again and enlarged in the
// new mode; the same mode set again, those two restored and enlarged, one
// made in the first mode refused its restore; everything destroyed.
Sequence Scenario(uint32_t bpp) {
    const uint32_t other = bpp == 16 ? 32 : 16;
    Sequence scenario = Annotate(0xA110C, bpp,
                    {
                        Mode(bpp),
                        Write(0),
                        Write(1),
                        Create(S0, 48, 32, Placement::Video),
                        Write(S0),
                        Create(S1, 64, 40, Placement::Video),
                        Write(S1),
                        Create(S2, 20, 12, Placement::Video),
                        Write(S2),
                        Create(S3, 40, 30, Placement::System),
                        Write(S3),
                        Copy(S1, {0, 0, 40, 24}, S2, {0, 0, 20, 12}),
                        Copy(S1, {2, 3, 33, 21}, S2, {1, 1, 19, 11}),
                        Copy(S0, {0, 0, 45, 30}, S1, {0, 0, 30, 20}),
                        Copy(S0, {5, 5, 25, 15}, S2, {0, 0, 20, 10}),
                        Copy(S1, {10, 10, 30, 22}, S0, {0, 0, 20, 12}, DDBLT_KEYSRCOVERRIDE),
                        Copy(S2, {0, 0, 20, 12}, S0, {8, 8, 28, 20}, DDBLT_KEYDESTOVERRIDE),
                        Copy(S2, {0, 0, 10, 6}, S2, {10, 6, 20, 12}, DDBLT_KEYSRCOVERRIDE),
                        Fill(S0, {3, 3, 30, 20}),
                        Copy(S0, {4, 2, 44, 30}, S0, {0, 0, 40, 28}),
                        Copy(S1, {0, 0, 64, 40}, S3, {0, 0, 40, 30}),
                        Copy(0, {10, 10, 100, 70}, S1, {0, 0, 64, 40}),
                        Flip(),
                        Copy(1, {0, 0, 48, 32}, S0, {0, 0, 48, 32}, 0, SRCINVERT),
                        Destroy(S2),
                        Create(S4, 30, 20, Placement::Video),
                        Write(S4),
                        Copy(S4, {0, 0, 30, 20}, S0, {0, 0, 20, 13}),
                        Copy(S0, {0, 0, 40, 26}, S4, {0, 0, 20, 13}),
                        Second(Create(S2, 24, 16, Placement::Video)),
                        Second(Write(S2)),
                        Second(Copy(0, {20, 60, 56, 84}, S2, {0, 0, 24, 16})),
                        Mode(other, 200, 150, 0),
                        Write(0),
                        Destroy(S0),
                        Create(S0, 48, 32, Placement::Video),
                        Write(S0),
                        Second(Destroy(S2)),
                        Second(Create(S2, 24, 16, Placement::Video)),
                        Second(Write(S2)),
                        Copy(S0, {0, 0, 48, 32}, S0, {0, 0, 16, 16}),
                        Second(Copy(0, {0, 0, 60, 40}, S2, {0, 0, 24, 16})),
                        Copy(0, {100, 50, 148, 82}, S0, {0, 0, 48, 32}, DDBLT_KEYSRCOVERRIDE),
                        Mode(other, 200, 150, 1),
                        Write(0),
                        Write(1),
                        Restore(S0),
                        Write(S0),
                        Second(Restore(S2)),
                        Second(Write(S2)),
                        Restore(S1),
                        Copy(S0, {0, 0, 48, 32}, S0, {0, 0, 16, 16}),
                        Second(Copy(1, {0, 0, 60, 40}, S2, {0, 0, 24, 16})),
                        Destroy(S0),
                        Destroy(S1),
                        Destroy(S3),
                        Destroy(S4),
                        Second(Destroy(S2)),
                    },
                    2);
    // Keys and fills in a colour the written pixels use often.
    for (Operation& op : scenario.ops) op.fx.srcKey = op.fx.dstKey = op.fx.fillColor = scenario.palette[0];
    return scenario;
}

// The driver under test, or, for DirectDraw alone, the native library
// loaded but disabled.
RunSettings Settings(bool driverEnabled, const std::vector<OpOutcome>* follow = nullptr) {
    RunSettings settings;
    if (driverEnabled) settings.driver = [](HostSystem& system) { return test::NewDriverUnderTest(system); };
    else settings.driver = [](HostSystem& system) { return std::make_unique<NativeDriver>(system); };
    settings.driverEnabled = driverEnabled;
    settings.follow = follow;
    settings.everyOperation = true;
    return settings;
}

bool ReadsSource(const Operation& op) {
    if (op.src == kNoSlot || (op.flags & DDBLT_COLORFILL) != 0) return false;
    return (op.flags & DDBLT_ROP) == 0 || (op.fx.rop != BLACKNESS && op.fx.rop != WHITENESS && op.fx.rop != DSTINVERT);
}

// The failed run against the run without failures, surface by surface after
// every operation, except surfaces whose pixels a refusal may rightly have
// changed: one that was not created or restored, or drawn by an operation
// the refusal sent another way (an enlargement DirectDraw drew instead of
// the driver's tables), or copied from such a surface since; and nothing
// after a mode change that could not be made.
std::vector<std::string> AgainstTheCleanRun(const Sequence& sequence, const RunResult& clean, const RunResult& failed) {
    std::vector<std::string> out;
    std::map<std::pair<uint32_t, uint32_t>, const Snapshot*> cleanAt;
    for (const Snapshot& s : clean.snapshots) cleanAt[{s.op, s.slot}] = &s;
    std::array<bool, kSlots> diverged{};
    uint32_t chain = 1;
    size_t next = 0;
    for (uint32_t i = 0; i < sequence.ops.size(); ++i) {
        const Operation& op = sequence.ops[i];
        const OpOutcome& a = clean.outcomes[i];
        const OpOutcome& b = failed.outcomes[i];
        bool differs = a.ran != b.ran || a.treatment != b.treatment || a.result != b.result;
        switch (op.kind) {
            case OpKind::SetMode:
                // A mode change one run did not make parts them for good.
                if (differs) return out;
                // A new chain; video surfaces lose their pixels, system ones keep theirs.
                for (uint32_t k = 0; k < kChainSlots; ++k) diverged[k] = false;
                chain = op.mode.backBuffers + 1;
                break;
            case OpKind::Create:
            case OpKind::Restore: diverged[op.slot] = differs; break;
            case OpKind::Destroy: diverged[op.slot] = false; break;
            case OpKind::LockWrite: diverged[op.slot] = differs || (!op.wholeDst && diverged[op.slot]); break;
            case OpKind::Blt:
                diverged[op.slot] = diverged[op.slot] || differs || (ReadsSource(op) && diverged[op.src]);
                break;
            case OpKind::Flip: {
                bool shown = diverged[0];
                for (uint32_t k = 0; k + 1 < chain; ++k) diverged[k] = diverged[k + 1];
                diverged[chain - 1] = shown;
                break;
            }
            default: break;
        }
        for (; next < failed.snapshots.size() && failed.snapshots[next].op == i + 1; ++next) {
            const Snapshot& s = failed.snapshots[next];
            if (diverged[s.slot]) continue;
            auto it = cleanAt.find({s.op, s.slot});
            if (it == cleanAt.end() || it->second->digest != s.digest)
                out.push_back("slot " + std::to_string(s.slot) + " after op " + std::to_string(i) + " (" +
                              Describe(op) + ") differs from the run without failures");
        }
    }
    return out;
}

class AllocationFailureTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AllocationFailureTest, EveryAllocationFailingInTurnIsRefusedCleanly) {
    const Sequence scenario = Scenario(GetParam());
    const RunResult clean = RunSequence(scenario, Settings(true));
    for (const std::string& p : clean.problems) ADD_FAILURE() << "without failures: " << p;
    // Without failures the scenario takes the paths it is written for.
    for (const std::string& e : CheckExpectations(scenario, clean)) ADD_FAILURE() << "without failures: " << e;

    struct Heap {
        const char* name;
        FirstFitHeap& (*of)(HostSystem&);
    };
    const Heap heaps[] = {
        {"GlobalAlloc", [](HostSystem& s) -> FirstFitHeap& { return s.Kernel32().SystemHeap(); }},
        {"DDHAL32_VidMemAlloc", [](HostSystem& s) -> FirstFitHeap& { return s.VideoHeap(); }},
        // DirectDraw's own memory: surface records and system-memory pixels.
        {"DirectDraw's records", [](HostSystem& s) -> FirstFitHeap& { return s.RecordHeap(); }},
    };
    for (const Heap& heap : heaps) {
        uint64_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE(std::string(heap.name) + " attempt " + std::to_string(n) + " fails");
            RunSettings failing = Settings(true);
            failing.afterFirstMode = [&heap, n](HostSystem& system) { heap.of(system).FailAttempt(n); };
            const RunResult failed = RunSequence(scenario, failing);
            if (failed.injectedFailures == 0) break;  // the scenario makes fewer allocations

            for (const std::string& p : failed.problems) ADD_FAILURE() << p;
            const RunResult alone = RunSequence(scenario, Settings(false, &failed.outcomes));
            for (const std::string& p : alone.problems) ADD_FAILURE() << "DirectDraw alone: " << p;
            for (const std::string& d : Compare(scenario, failed, alone)) ADD_FAILURE() << d;
            for (const std::string& d : AgainstTheCleanRun(scenario, clean, failed)) ADD_FAILURE() << d;
            std::array<bool, kSlots> unrestored{};
            for (size_t i = 0; i < scenario.ops.size(); ++i) {
                const Operation& op = scenario.ops[i];
                uint32_t result = failed.outcomes[i].result;
                bool refused = (op.kind == OpKind::Create || op.kind == OpKind::Restore || op.kind == OpKind::SetMode) &&
                               (result == DDERR_OUTOFVIDEOMEMORY || result == DDERR_OUTOFMEMORY);
                // Past a mode change that could not be made, the run goes its own way.
                if (op.kind == OpKind::SetMode && refused) break;
                if (op.kind == OpKind::Restore) unrestored[op.slot] = refused;
                // A request on a surface that could not be made is not made;
                // one on a surface that could not be restored finds it lost.
                bool notMade = !failed.outcomes[i].ran;
                bool lost = result == DDERR_SURFACELOST &&
                            (unrestored[op.slot] || (op.src != kNoSlot && unrestored[op.src]));
                if (result != clean.outcomes[i].result && !refused && !notMade && !lost)
                    ADD_FAILURE() << "op " << i << " (" << Describe(scenario.ops[i]) << "): " << ResultName(result)
                                  << " where the run without failures had " << ResultName(clean.outcomes[i].result);
            }
        }
        EXPECT_GT(n, 2u) << heap.name << ": the scenario allocates";
        RecordProperty(std::string(heap.name) + "_failures_injected", static_cast<int>(n - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(AllocationFailure, AllocationFailureTest, ::testing::Values(8u, 16u, 32u),
                         [](const auto& info) { return std::to_string(info.param) + "bpp"; });

}  // namespace
}  // namespace orvo::stress
