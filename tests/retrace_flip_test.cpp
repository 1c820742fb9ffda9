// The retrace tracker and the flip tracker: the test request and the flip
// check against scripted status values, the blocking waits and Flip against
// the board's own retrace timing, and the status queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ddraw_requests.h"
#include "display/flip_tracker.h"
#include "display/retrace.h"
#include "entry/driver_globals.h"
#include "hw/registers.h"
#include "surface/shadow.h"

namespace orvo::test {
namespace {

// Tests the driver's vertical-blank and flip handling against a board model. The fixture has a
// front flip surface and a back flip surface placed at display buffers 0 and 1, plus helpers that
// build WaitForVerticalBlank, Flip and GetFlipStatus requests, and Enter and Current, which write
// and read the tracker's two globals as one of three states. Some tests freeze the board's retrace
// and set RETRACE_STATUS to exact values. Others let it run, steer it with IdleToPhase, and
// compare the register trace with a small step language checked by ProtocolMismatch. Each test
// checks the request's answer, the status left in the register and the tracker state afterwards.
constexpr uint64_t kFrame = sim::BoardTiming{}.framePeriod;
// The phase within each frame at which the blank begins: the blank fills the last blankLength
// ticks of the frame, so IdleToPhase(kBlankStart + 100) lands inside it, as the inBlank
// arrangement relies on.
constexpr uint64_t kBlankStart = kFrame - sim::BoardTiming{}.blankLength;
// Poked into the register before the state table runs, so every clear the driver makes is held to
// keeping these upper bits: the expected register value is these bits ORed with the low two status
// bits.
constexpr uint32_t kStoredBits = 0x12340000;  // RETRACE_STATUS bits beside the status

// Tracker states: (retraceArmed, flipPending).
enum State { Unarmed, Idle, Pending };

// Runs in a 640x480, 16-bit mode with one back buffer. front is the primary, visible, flippable
// surface and back is the flippable surface behind it.
class RetraceTest : public RequestFixture {
protected:
    RetraceTest() : RequestFixture(DisplayMode{640, 480, 16, 1}) {}

    void SetUp() override {
        RequestFixture::SetUp();
        front = NewSurface(640, 480, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_FLIP);
        back = NewSurface(640, 480, DDSCAPS_FLIP);
        // Both images are the display's own buffers, so a flip's DISPLAY_START can be checked as
        // the target's fpVidMem less the video base.
        Global(front).fpVidMem = system.Display().BufferAddress(0);
        Global(back).fpVidMem = system.Display().BufferAddress(1);
    }

    // bIsInVB and ddRVal start as kUntouched, so a test can tell a field the driver wrote from one
    // it left alone.
    Answer<DDHAL_WAITFORVERTICALBLANKDATA> WaitVB(uint32_t flags) {
        DDHAL_WAITFORVERTICALBLANKDATA request{};
        request.lpDD = lpDD;
        request.dwFlags = flags;
        request.bIsInVB = kUntouched;
        request.ddRVal = kUntouched;
        return Request(DdCallbacks().WaitForVerticalBlank, request);
    }
    // ddRVal starts as kUntouched so that a flip left to DirectDraw shows its record as unwritten.
    Answer<DDHAL_FLIPDATA> FlipRequest(const SurfaceRecords& current, const SurfaceRecords& target) {
        DDHAL_FLIPDATA request{};
        request.lpDD = lpDD;
        request.lpSurfCurr = current.local;
        request.lpSurfTarg = target.local;
        request.ddRVal = kUntouched;
        return Request(SurfaceCallbacks().Flip, request);
    }
    // Whether the last flip is done, asked as DirectDraw asks: the flip
    // tracker's check for any surface.
    uint32_t FlipDone() {
        DDHAL_GETFLIPSTATUSDATA request{lpDD, front.local, DDGFS_ISFLIPDONE, kUntouched, 0};
        return Request(SurfaceCallbacks().GetFlipStatus, request).record.ddRVal;
    }

    // Puts the tracker straight into a state by writing its globals: Unarmed clears retraceArmed,
    // Idle and Pending set it, and only Pending sets flipPending. The pending address is front's
    // in every state, so a Pending flip is one that holds front (CheckHeld) and not back
    // (CheckOther).
    void Enter(State state) {
        Globals().retraceArmed = state == Unarmed ? 0 : 1;
        Globals().flipPending = state == Pending ? 1 : 0;
        Globals().flipPendingAddress = Global(front).fpVidMem;
    }
    // A set flipPending reads as Pending whether or not the tracker is armed, so flipPending 1
    // with retraceArmed 0 also reads Pending.
    State Current() {
        if (Globals().retraceArmed == 0) return Globals().flipPending == 0 ? Unarmed : Pending;
        return Globals().flipPending == 0 ? Idle : Pending;
    }

    // The board's own timing runs from tick 0 unless a test freezes it.
    uint64_t Phase() { return Board().Now() % kFrame; }
    // Idles forward to the given phase, wrapping into the next frame when that phase has passed.
    // With a frame of 100 ticks, at phase 80 a call for phase 30 idles (30 + 100 - 80) % 100 = 50
    // ticks, and a call for the current phase idles none.
    void IdleToPhase(uint64_t phase) { Board().Idle((phase + kFrame - Phase()) % kFrame); }

    // Tests swap the two surfaces' fpVidMem after a flip, as DirectDraw does, and some change
    // front's caps.
    SurfaceRecords front;
    SurfaceRecords back;
};

// The tracker's non-blocking events with the status held at exact values.
TEST_F(RetraceTest, TestRequestAndFlipCheckFollowTheStateTable) {
    ORVO_NATIVE_ONLY("CheckFlipDone");
    // TestVB is a non-blocking test request. The three checks call CheckFlipDone with address 0
    // (any surface), with the pending flip's own surface (front), or with another surface (back).
    enum Event { TestVB, CheckAny, CheckHeld, CheckOther };
    // One row: the state and status entered, the event, what it reports, the low status bits it
    // leaves, the state after, and how many register reads it costs. A clear costs one read plus a
    // write, so a test request that reads and then clears costs 2.
    struct Case {
        const char* what;
        State state;
        Event event;
        uint32_t status;
        uint32_t reported;  // bIsInVB, or the check's result
        uint32_t statusAfter;
        State next;
        uint64_t reads;
    };
    const uint32_t kStill = DDERR_WASSTILLDRAWING;
    // Reading the rows: an unarmed test request only clears and arms. An armed test request
    // reports in-blank just at status 1 and clears just at 3. A check with no flip pending, or
    // about a surface the flip does not hold, reads nothing and says done. A pending flip is done
    // only at 3, where the check clears the status and returns the tracker to Idle.
    const Case cases[] = {
        {"first test clears whatever was there", Unarmed, TestVB, 3, 0, 0, Idle, 1},
        {"first test clears even an open blank", Unarmed, TestVB, 1, 0, 0, Idle, 1},
        {"no flip: check reads nothing", Unarmed, CheckAny, 3, DD_OK, 3, Unarmed, 0},
        {"no flip: check reads nothing, armed", Idle, CheckAny, 3, DD_OK, 3, Idle, 0},
        {"no flip: check of a surface", Idle, CheckHeld, 3, DD_OK, 3, Idle, 0},
        {"test at 3 starts afresh", Idle, TestVB, 3, 0, 0, Idle, 2},
        {"test at 2 is outside", Idle, TestVB, 2, 0, 2, Idle, 2},
        {"test at 1 is inside", Idle, TestVB, 1, 1, 1, Idle, 2},
        {"test at 0 is outside", Idle, TestVB, 0, 0, 0, Idle, 2},
        {"flip under way, any surface", Pending, CheckAny, 2, kStill, 2, Pending, 1},
        {"flip under way, its surface", Pending, CheckHeld, 2, kStill, 2, Pending, 1},
        {"flip under way, another surface", Pending, CheckOther, 2, DD_OK, 2, Pending, 0},
        {"flip done, another surface", Pending, CheckOther, 3, DD_OK, 3, Pending, 0},
        {"flip done, any surface", Pending, CheckAny, 3, DD_OK, 0, Idle, 2},
        {"flip done, its surface", Pending, CheckHeld, 3, DD_OK, 0, Idle, 2},
        {"test at 3 restarts the flip's count", Pending, TestVB, 3, 0, 0, Pending, 2},
        {"test at 1 leaves the flip", Pending, TestVB, 1, 1, 1, Pending, 2},
    };
    // With the retrace frozen, the scripted status cannot move between being set and being read by
    // the request.
    Board().FreezeRetrace(true);
    Board().Poke(RETRACE_STATUS, kStoredBits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.state);
        Board().SetRetraceStatus(c.status);
        // Reads are counted from here, so only the event's own reads are compared with the row.
        const uint64_t reads = Board().RegisterReads();
        uint32_t reported = 0;
        if (c.event == TestVB) {
            auto answer = WaitVB(DDWAITVB_I_TESTVB);
            EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
            EXPECT_EQ(answer.record.ddRVal, DD_OK);
            reported = answer.record.bIsInVB;
        } else {
            // Address 0 asks about any surface. front's address matches the pending address Enter
            // recorded; back's does not.
            uint32_t address = c.event == CheckAny    ? 0
                               : c.event == CheckHeld ? Global(front).fpVidMem
                                                      : Global(back).fpVidMem;
            reported = CheckFlipDone(address);
        }
        EXPECT_EQ(reported, c.reported);
        // Each clear must write back what it read with only bits 0 and 1 dropped, so kStoredBits
        // is expected to survive every row.
        EXPECT_EQ(Reg(RETRACE_STATUS), kStoredBits | c.statusAfter);
        EXPECT_EQ(Current(), c.next);
        EXPECT_EQ(Board().RegisterReads() - reads, c.reads);
    }
}

// Flags other than the test, block-begin and block-end requests are passed over: 0, the event
// request and two other values. Each is answered not handled, leaves both record fields
// kUntouched, touches no register and leaves the tracker Idle, although status 1 would report
// in-blank.
TEST_F(RetraceTest, OtherWaitRequestsAreLeftToDirectDraw) {
    Enter(Idle);
    Board().SetRetraceStatus(1);
    for (uint32_t flags : {0u, DDWAITVB_BLOCKBEGINEVENT, 3u, 5u}) {
        SCOPED_TRACE(flags);
        const uint64_t accesses = Board().RegisterReads() + Board().RegisterWrites();
        auto answer = WaitVB(flags);
        EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(answer.record.ddRVal, kUntouched);
        EXPECT_EQ(answer.record.bIsInVB, kUntouched);
        EXPECT_EQ(Board().RegisterReads() + Board().RegisterWrites(), accesses);
        EXPECT_EQ(Current(), Idle);
    }
}

// One step of the retrace protocol as the register trace shows it.
struct ProtocolStep {
    enum Kind {
        Entry,  // one read of RETRACE_STATUS showing the value
        Until,  // reads below the value, then one at or above it
        Clear,  // a read and the write of what it read with bits 0 and 1 cleared
    };
    Kind kind;
    // The low two bits an Entry read must show exactly, or the bound an Until waits to reach; a
    // Clear ignores it.
    uint32_t value = 0;
};

// Empty when the accesses are exactly the steps, else where they part.
std::string ProtocolMismatch(const std::vector<sim::RegisterAccess>& trace,
                             const std::vector<ProtocolStep>& steps) {
    // One cursor walks the trace. Each step consumes the accesses it matches, so an extra access
    // anywhere fails at the step that meets it, and accesses left after the last step fail too.
    size_t i = 0;
    // True for a read of RETRACE_STATUS at index k. It is false past the end, so a step that runs
    // out of trace fails instead of indexing beyond it.
    auto statusRead = [&](size_t k) {
        return k < trace.size() && !trace[k].write && trace[k].offset == RETRACE_STATUS;
    };
    for (size_t s = 0; s < steps.size(); ++s) {
        const ProtocolStep& step = steps[s];
        bool ok = true;
        switch (step.kind) {
            case ProtocolStep::Entry:
                ok = statusRead(i) && (trace[i].value & 3) == step.value;
                i += 1;
                break;
            case ProtocolStep::Until:
                while (statusRead(i) && (trace[i].value & 3) < step.value) ++i;
                // The loop stops at the first read at or above the bound, or at any other access,
                // and only the first of these passes. Example: reads with low bits 0, 0, 1 for
                // Until 1 skip two reads and consume the 1.
                ok = statusRead(i);
                i += 1;
                break;
            case ProtocolStep::Clear:
                // The write must follow its read at once and store exactly the read value with
                // bits 0 and 1 cleared, keeping any upper bits read with the status.
                ok = statusRead(i) && i + 1 < trace.size() && trace[i + 1].write &&
                     trace[i + 1].offset == RETRACE_STATUS && trace[i + 1].value == (trace[i].value & ~3u);
                i += 2;
                break;
        }
        if (!ok) return "step " + std::to_string(s) + " does not match at access " + std::to_string(i);
    }
    if (i != trace.size()) return std::to_string(trace.size() - i) + " accesses after the last step";
    return "";
}

// The blocking requests on the board's own retrace timing, entered at each
// status value: the register protocol each follows, and the state it leaves.
TEST_F(RetraceTest, BlockingWaitsFollowTheirProtocol) {
    using S = ProtocolStep;
    // Every Clear step is the same, so one value serves the whole table.
    const S clear{S::Clear};
    struct Case {
        const char* what;
        uint32_t flags;
        std::function<void()> prepare;
        std::vector<ProtocolStep> protocol;
    };
    // Each arrangement builds on the last. armed makes one test request, so the tracker is Idle
    // with the status cleared. inBlank then idles into the blank, leaving 1, and inBlankCleared
    // clears it there. afterBlank and afterBlankCleared idle on to phase 1000 of the next frame,
    // giving the 3 and 2 their case names state.
    auto armed = [this] { WaitVB(DDWAITVB_I_TESTVB); };
    auto inBlank = [this, armed] {
        armed();
        IdleToPhase(kBlankStart + 100);
    };
    auto inBlankCleared = [this, inBlank] {
        inBlank();
        Arrange(ClearRetraceStatus);
    };
    auto afterBlank = [this, inBlank] {
        inBlank();
        IdleToPhase(1000);
    };
    auto afterBlankCleared = [this, inBlankCleared] {
        inBlankCleared();
        IdleToPhase(1000);
    };
    // Status 3 with the tracker unarmed: bits from before arming, which the protocols below clear
    // before reading again.
    auto stale = [this] { Board().SetRetraceStatus(3); };
    // A flip pending on front, entered after a cleared retrace so the status reads 2 and the flip
    // is not yet done.
    auto flipUnderWay = [this, afterBlankCleared] {
        afterBlankCleared();
        Enter(Pending);
    };
    const uint32_t begin = DDWAITVB_BLOCKBEGIN;
    const uint32_t end = DDWAITVB_BLOCKEND;
    // Each protocol is the reads and clears a request makes from its entry status. For instance, a
    // block-begin entered at 1 waits for the retrace under way to end (Until 2), clears, and waits
    // for the next one to begin (Until 1). A block-end entered at 3 clears the old 3 and waits for
    // a fresh 2 before clearing again.
    const Case cases[] = {
        {"begin, unarmed with stale bits", begin, stale, {clear, {S::Entry, 0}, {S::Until, 1}}},
        {"begin inside a retrace: the next one", begin, inBlank,
         {{S::Entry, 1}, {S::Until, 2}, clear, {S::Until, 1}}},
        {"begin inside a retrace, cleared: first nonzero read 2", begin, inBlankCleared,
         {{S::Entry, 0}, {S::Until, 1}, clear}},
        {"begin after a retrace (3)", begin, afterBlank, {{S::Entry, 3}, clear, {S::Until, 1}}},
        {"begin after a retrace, cleared in it (2)", begin, afterBlankCleared,
         {{S::Entry, 2}, clear, {S::Until, 1}}},
        {"end, unarmed with stale bits", end, stale,
         {clear, {S::Entry, 0}, {S::Until, 1}, {S::Until, 2}, clear}},
        {"end inside a retrace", end, inBlank, {{S::Entry, 1}, {S::Until, 2}, clear}},
        {"end inside a retrace, cleared", end, inBlankCleared, {{S::Entry, 0}, {S::Until, 1}, clear}},
        {"end after a retrace (3): a new one", end, afterBlank,
         {{S::Entry, 3}, clear, {S::Until, 2}, clear}},
        {"end after a retrace (2): a new one", end, afterBlankCleared,
         {{S::Entry, 2}, clear, {S::Until, 2}, clear}},
        {"end with a flip under way", end, flipUnderWay, {{S::Entry, 2}, clear, {S::Until, 2}, clear}},
    };
    // Tracing is enabled once. Each case clears the trace after its arrangement, so only the
    // request's own accesses reach ProtocolMismatch.
    Board().EnableTrace(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts at the same phase, unarmed and at status 0, before its arrangement
        // runs, so no case depends on the one before.
        IdleToPhase(500);
        Enter(Unarmed);
        Board().SetRetraceStatus(0);
        c.prepare();
        const State before = Current();
        Board().ClearTrace();

        auto answer = WaitVB(c.flags);
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, DD_OK);
        // Blocking requests report nothing in bIsInVB; it keeps kUntouched.
        EXPECT_EQ(answer.record.bIsInVB, kUntouched);
        EXPECT_EQ(ProtocolMismatch(Board().Trace(), c.protocol), "");
        // A block-end leaves the tracker Idle from every entry state in the table, including a
        // pending flip, which it ends.
        if (c.flags == end) {
            EXPECT_EQ(Board().RetraceStatus(), 0u) << "a block end leaves the status just cleared";
            EXPECT_EQ(Current(), Idle);
        } else {
            // A block-begin arms an unarmed tracker and otherwise leaves the state as it found it.
            EXPECT_EQ(Current(), before == Unarmed ? Idle : before);
        }
    }
}

// While a flip is pending, a request that clears the status makes the flip
// check report still drawing until the status has counted to 3 again.
TEST_F(RetraceTest, ClearingRequestRestartsAPendingFlip) {
    // Both requests clear a status they find at 3: the block-begin then waits for a blank to
    // start, and the test request leaves 0. Either way the pending flip must count to 3 again.
    for (uint32_t flags : {DDWAITVB_BLOCKBEGIN, DDWAITVB_I_TESTVB}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(FlipRequest(front, back).record.ddRVal, DD_OK);
        // One frame carries the board through a whole retrace, bringing the status to 3.
        Board().Idle(kFrame);
        ASSERT_EQ(Board().RetraceStatus(), 3u) << "the flip would be complete now";

        WaitVB(flags);
        EXPECT_EQ(FlipDone(), DDERR_WASSTILLDRAWING);
        EXPECT_EQ(Current(), Pending);
        // A further frame brings the status back to 3, and this check then ends the flip.
        Board().Idle(kFrame);
        EXPECT_EQ(FlipDone(), DD_OK);
        EXPECT_EQ(Current(), Idle);
        // After the swap, the next round's flip targets the buffer that is not on display.
        std::swap(Global(front).fpVidMem, Global(back).fpVidMem);  // as DirectDraw does
    }
}

// The new start goes in once a retrace has begun; the display latches it
// when that retrace ends.
TEST_F(RetraceTest, FlipOfThePrimaryWritesTheStartAtARetraceBegin) {
    // Arms the tracker and clears the status, so the flip starts from Idle with no flip pending.
    WaitVB(DDWAITVB_I_TESTVB);
    Board().EnableTrace(true);
    auto answer = FlipRequest(front, back);
    EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(answer.record.ddRVal, DD_OK);
    // DISPLAY_START takes an offset into video memory: back's fpVidMem less the video base.
    const uint32_t backOffset = Global(back).fpVidMem - Data().videoBase;
    // The flip reads the engine as idle, sees a retrace begun (status 1), writes the new start,
    // then clears the status so its completion is counted from this retrace.
    EXPECT_EQ(Steps(Board().Trace()),
              (std::vector<sim::RegisterAccess>{Read(DRAW_BUSY, 0), Read(RETRACE_STATUS, 1),
                                                Write(DISPLAY_START, backOffset),
                                                Read(RETRACE_STATUS, 1), Write(RETRACE_STATUS, 0)}));
    // The pending address is the surface being left (the current one), not the target.
    EXPECT_EQ(Globals().flipPendingAddress, Global(front).fpVidMem);
    EXPECT_EQ(Current(), Pending);
    // The board keeps scanning out offset 0 until the retrace in which the start was written ends;
    // the block-end wait below lets it end.
    EXPECT_EQ(Board().ScanoutStart(), 0u) << "not before the retrace ends";

    WaitVB(DDWAITVB_BLOCKEND);
    EXPECT_EQ(Board().ScanoutStart(), backOffset);
    EXPECT_EQ(FlipDone(), DD_OK);
}

// Two grounds for refusal. In the first, the previous flip is not yet at status 3. In the second,
// the previous flip is found done, and the check ends it (leaving Idle), but the engine reports
// busy. In both, no DISPLAY_START write may appear and the register stays 0.
TEST_F(RetraceTest, FlipRefusedWhileTheLastFlipOrTheEngineIsBusy) {
    struct Case {
        const char* what;
        uint32_t status;
        uint32_t drawBusyReads;
        State after;
    };
    const Case cases[] = {
        {"last flip under way", 2, 0, Pending},
        {"last flip done, engine drawing", 3, 1, Idle},  // the check has ended the old flip
    };
    Board().FreezeRetrace(true);
    Board().EnableTrace(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(Pending);
        Board().SetRetraceStatus(c.status);
        Board().HoldDrawBusy(c.drawBusyReads);
        Board().ClearTrace();
        auto answer = FlipRequest(front, back);
        EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(answer.record.ddRVal, DDERR_WASSTILLDRAWING);
        EXPECT_EQ(Current(), c.after);
        for (const sim::RegisterAccess& access : Board().Trace())
            EXPECT_FALSE(access.write && access.offset == DISPLAY_START);
        EXPECT_EQ(Reg(DISPLAY_START), 0u);
    }
}

// Visible but not primary: recorded and cleared at once, without a wait (the
// frozen retrace would never begin) and without a new display start.
TEST_F(RetraceTest, FlipOfAVisibleNonPrimaryRecordsOnly) {
    // front keeps DDSCAPS_VISIBLE but loses DDSCAPS_PRIMARYSURFACE.
    Local(front).ddsCaps.dwCaps = DDSCAPS_VISIBLE | DDSCAPS_FLIP;
    Enter(Idle);
    Board().FreezeRetrace(true);
    Board().SetRetraceStatus(2);
    Board().EnableTrace(true);
    auto answer = FlipRequest(front, back);
    EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(answer.record.ddRVal, DD_OK);
    // The clear stores 0 after reading 2, so the recorded flip counts from nothing.
    EXPECT_EQ(Board().Trace(), (std::vector<sim::RegisterAccess>{Read(DRAW_BUSY, 0), Read(RETRACE_STATUS, 2),
                                                                 Write(RETRACE_STATUS, 0)}));
    EXPECT_EQ(Current(), Pending);
    EXPECT_EQ(Globals().flipPendingAddress, Global(front).fpVidMem);
}

// A flip brings its target back from the shadow before anything else, even
// when the flip itself is left to DirectDraw; the display is given the video
// copy.
TEST_F(RetraceTest, FlipTargetComesBackFromItsShadow) {
    // The current surface is first not primary (the flip is left to DirectDraw), then the primary
    // (the flip is handled). In both, the target must be back in video memory by the time the
    // answer comes.
    for (uint32_t currentCaps : {0u, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE}) {
        SCOPED_TRACE(currentCaps);
        Local(front).ddsCaps.dwCaps = currentCaps;
        SurfaceRecords target = Created(64, 32);
        SurfacePrivate& p = Private(target);
        // The target must be in its shadow before the flip for there to be anything to bring back;
        // the assertion stops the round if the move did not happen.
        ASSERT_EQ(Arrange([&] { return MoveToShadow(16, &p, &Global(target)); }), 1u);
        const State before = Current();

        auto answer = FlipRequest(front, target);
        EXPECT_EQ(p.location, SURFACE_IN_VIDEO);
        // Bringing the surface back also points its global record at the video copy, which is the
        // image the display is given.
        EXPECT_EQ(Global(target).fpVidMem, p.videoAddress);
        if (currentCaps == 0) {
            EXPECT_EQ(answer.result, DDHAL_DRIVER_NOTHANDLED);
            EXPECT_EQ(answer.record.ddRVal, kUntouched);
            EXPECT_EQ(Current(), before);
        } else {
            EXPECT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
            EXPECT_EQ(answer.record.ddRVal, DD_OK);
            // The new start is the target's offset within video memory, as kept in its private
            // record.
            EXPECT_EQ(Reg(DISPLAY_START), p.videoOffset);
            // Ends the flip before Destroy and before the next round, so the tracker is not left
            // Pending.
            WaitVB(DDWAITVB_BLOCKEND);
        }
        Destroy(target);
    }
}

// Which condition makes each status query report still drawing.
TEST_F(RetraceTest, StatusQueriesAnswerTheirOwnQuestion) {
    // kConditions counts the conditions and sizes each case's still array; every case is run under
    // every condition.
    enum Condition { Nothing, FlipHoldsFront, EngineDrawing, SetupBusy, kConditions };
    struct Case {
        const char* what;
        bool flipStatus;  // GetFlipStatus, else GetBltStatus
        uint32_t flags;
        bool aboutFront;
        bool still[kConditions];
    };
    // Reading the rows: CANFLIP is busy while a flip holds front or the engine draws, and
    // ISFLIPDONE only while a flip holds front. CANBLT is busy while setup is busy and, for the
    // held surface, also while a flip holds it. ISBLTDONE is busy only while the engine draws.
    const Case cases[] = {
        {"GetFlipStatus CANFLIP", true, DDGFS_CANFLIP, true, {false, true, true, false}},
        {"GetFlipStatus ISFLIPDONE", true, DDGFS_ISFLIPDONE, true, {false, true, false, false}},
        {"GetBltStatus CANBLT, held surface", false, DDGBS_CANBLT, true, {false, true, false, true}},
        {"GetBltStatus CANBLT, other surface", false, DDGBS_CANBLT, false, {false, false, false, true}},
        {"GetBltStatus ISBLTDONE, held surface", false, DDGBS_ISBLTDONE, true, {false, false, true, false}},
    };
    Board().FreezeRetrace(true);
    for (const Case& c : cases) {
        for (int condition = Nothing; condition < kConditions; ++condition) {
            SCOPED_TRACE(::testing::Message() << c.what << ", condition " << condition);
            // FlipHoldsFront is Pending with the address Enter records, which is front's.
            Enter(condition == FlipHoldsFront ? Pending : Idle);
            // Status 2 keeps a pending flip unfinished, since the check ends one only at 3.
            Board().SetRetraceStatus(2);
            Board().HoldDrawBusy(condition == EngineDrawing ? 1 : 0);
            Board().HoldSetupBusy(condition == SetupBusy ? 1 : 0);

            // back stands for any surface the pending flip does not hold.
            uint32_t surface = c.aboutFront ? front.local : back.local;
            uint32_t result;
            uint32_t rval;
            if (c.flipStatus) {
                auto answer = Request(SurfaceCallbacks().GetFlipStatus,
                                      DDHAL_GETFLIPSTATUSDATA{lpDD, surface, c.flags, kUntouched, 0});
                result = answer.result;
                rval = answer.record.ddRVal;
            } else {
                auto answer = Request(SurfaceCallbacks().GetBltStatus,
                                      DDHAL_GETBLTSTATUSDATA{lpDD, surface, c.flags, kUntouched, 0});
                result = answer.result;
                rval = answer.record.ddRVal;
            }
            EXPECT_EQ(result, DDHAL_DRIVER_HANDLED);
            EXPECT_EQ(rval, c.still[condition] ? DDERR_WASSTILLDRAWING : DD_OK);
        }
    }
    // The last case and condition leave setup held busy, so both holds are reset after the loop.
    Board().HoldDrawBusy(0);
    Board().HoldSetupBusy(0);
}

}  // namespace
}  // namespace orvo::test
