/*
 * Turns a run record into a trace in the trace event format, all in one process. Each
 * application's processor gets its own thread, and the engine and the display get one thread each.
 * Steps, callback calls and poll runs become complete events on their application's processor
 * thread. Engine spans and vertical blanks become complete events on their own threads, while
 * flips and faults are instant events. Clock converts ticks to microseconds at kBusClockHz, and
 * ProcessorThreads assigns thread ids from every step and call before any event is placed.
 */
#include "report/timeline.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "report/register_fields.h"
#include "runtime/result_name.h"
#include "sim/engine.h"
#include "sim/register_map.h"

namespace orvo::report {
namespace {

using nlohmann::json;

constexpr int kPid = 1;
// The first application's processor is thread 1, the others' from 4 on.
enum Thread { kProcessor = 1, kEngine = 2, kDisplay = 3, kOtherProcessors = 4 };

// Ticks as microseconds: at 10 MHz a tick is 0.1 us, which a double and its
// shortest text hold exactly as written ("600.3"). A duration is worked out
// from ticks, never as a difference of two such numbers.
struct Clock {
    uint64_t hz;
    // 6003 ticks at 10 MHz give 6003 * 1e6 / 1e7 = 600.3 microseconds.
    double Micro(uint64_t tick) const { return static_cast<double>(tick) * 1e6 / static_cast<double>(hz); }
};

// The processor thread of each application, in the order they first act.
class ProcessorThreads {
public:
    // Steps are scanned before calls, so an application first seen in a call comes after every
    // application seen in steps. With no applications at all, "main" is the only name, so thread 1
    // still has a name.
    explicit ProcessorThreads(const RunRecord& record) {
        for (const Step& s : record.steps) Add(s.application);
        for (const CallbackCall& c : record.calls) Add(c.application);
        if (names_.empty()) names_.push_back("main");
    }
    int Of(const std::string& application) const {
        for (size_t k = 0; k < names_.size(); ++k)
            if (names_[k] == application) return k == 0 ? kProcessor : kOtherProcessors + static_cast<int>(k) - 1;
        return kProcessor;
    }
    const std::vector<std::string>& Names() const { return names_; }

private:
    void Add(const std::string& application) {
        if (application.empty() || std::find(names_.begin(), names_.end(), application) != names_.end()) return;
        // The display's owner first: it is the one that sets modes.
        if (application == "main") {
            // "main" is moved to the front whenever it is first met, so once seen it is index 0
            // and gets thread 1.
            names_.insert(names_.begin(), application);
        } else {
            names_.push_back(application);
        }
    }
    std::vector<std::string> names_;
};

json Named(const char* kind, int tid, const std::string& name) {
    json e = {{"ph", "M"}, {"pid", kPid}, {"name", kind}, {"args", {{"name", name}}}};
    // Thread id 0 marks process-level metadata, which carries no tid.
    if (tid != 0) e["tid"] = tid;
    return e;
}

json Complete(const Clock& clock, int tid, const std::string& name, const char* category, uint64_t begin,
              uint64_t end, json args) {
    // The duration is converted from end - begin in ticks rather than from two converted times.
    // The subtraction is unsigned, so end must not precede begin.
    return {{"ph", "X"},       {"pid", kPid}, {"tid", tid}, {"name", name}, {"cat", category},
            {"ts", clock.Micro(begin)}, {"dur", clock.Micro(end - begin)}, {"args", std::move(args)}};
}

json Instant(const Clock& clock, int tid, const std::string& name, const char* category, uint64_t tick, json args) {
    return {{"ph", "i"},          {"s", "t"},  {"pid", kPid}, {"tid", tid}, {"name", name}, {"cat", category},
            {"ts", clock.Micro(tick)}, {"args", std::move(args)}};
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

}  // namespace

std::string TimelineText(const RunRecord& record) {
    return Timeline(record).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EngineOpName(const sim::EngineOp& op) {
    // A key load is named as such whatever COMMAND holds; otherwise only low byte 1 draws. A
    // stretch line needs bit 22 of COMMAND and bit 16 of XY_ZOOM together, and any key pass adds
    // the prefix "keyed". For example, command 0x10C01 with no key gives "fill" and the name of
    // nibble C.
    if (sim::KeyPassOf(op.modeControl) == sim::KeyPass::Load) return "key load";
    if ((op.command & 0xFF) != 1) return "no operation";
    uint32_t rop = (op.command >> 8) & 0xF;
    std::string what = (op.command & (1u << 16)) != 0 ? "fill" : "transfer";
    if ((op.command & (1u << 22)) != 0 && (op.xyZoom & (1u << 16)) != 0) what = "stretch line";
    if (sim::KeyPassOf(op.modeControl) != sim::KeyPass::None) what = "keyed " + what;
    return what + " " + RopNibbleName(rop);
}

std::string Route(const Step& step) {
    // The checks run in this order, so any refusal names the step refused even when the driver or
    // software answered other parts.
    if (step.refused > 0) return "refused";
    if (step.byDriver > 0 && step.inSoftware > 0) return "driver + software";
    if (step.byDriver > 0) return "driver";
    if (step.inSoftware > 0) return "software";
    // A mode change, say: the runtime's own work, which calls the driver.
    if (step.endCall > step.firstCall) return "runtime, calling the driver";
    return "runtime";
}

json Timeline(const RunRecord& record) {
    Clock clock{kBusClockHz};
    json events = json::array();
    events.push_back(Named("process_name", 0, "Orvo board, simulated; driver: " + record.driver));
    ProcessorThreads processors(record);
    const std::vector<std::string>& applications = processors.Names();
    // Sort indices are set for the engine, the display and every processor thread. Thread 1 gets
    // index 0 and each other thread its own id, so the first application's processor is listed
    // first, then the engine, the display and the remaining processors.
    std::vector<int> sorted{kEngine, kDisplay};
    for (const std::string& application : applications) {
        int tid = processors.Of(application);
        events.push_back(
            Named("thread_name", tid, "processor (" + application + ")"));
        sorted.push_back(tid);
    }
    events.push_back(Named("thread_name", kEngine, "engine"));
    events.push_back(Named("thread_name", kDisplay, "display"));
    for (int tid : sorted)
        events.push_back({{"ph", "M"}, {"pid", kPid}, {"tid", tid}, {"name", "thread_sort_index"},
                          {"args", {{"sort_index", tid == kProcessor ? 0 : tid}}}});

    for (size_t i = 0; i < record.steps.size(); ++i) {
        const Step& s = record.steps[i];
        json args = {{"step", i + 1}, {"route", Route(s)}, {"register accesses", s.endAccess - s.firstAccess}};
        if (s.line > 0) args["line"] = s.line;
        if (!s.application.empty()) args["app"] = s.application;
        if (!s.error.empty()) args["error"] = s.error;
        if (!s.answer.empty()) args["answer"] = s.answer;
        events.push_back(
            Complete(clock, processors.Of(s.application), s.text, "request", s.begin, s.end, std::move(args)));
    }
    for (const CallbackCall& c : record.calls)
        events.push_back(Complete(clock, processors.Of(c.application), c.name, "callback", c.begin, c.end,
                                  {{"handled", c.handled}, {"result", ResultName(c.result)}, {"app", c.application}}));
    for (const PollRun& run : PollRuns(record)) {
        const TimedAccess& first = record.accesses[run.first];
        const char* name = sim::reg::Name(first.access.offset);
        // A poll goes on the thread of the callback its first read was made in; a read outside any
        // callback (call 0) goes to thread 1.
        int tid = first.call > 0 ? processors.Of(record.calls[first.call - 1].application) : kProcessor;
        events.push_back(Complete(clock, tid, std::string("poll ") + (name != nullptr ? name : "?"), "poll",
                                  first.tick, record.accesses[run.end - 1].tick, {{"reads", run.end - run.first}}));
    }
    for (const EngineSpan& e : record.engine) {
        json args = {{"destination", Point(e.op.xyDst)},
                     {"size", Point(e.op.xySize)},
                     {"COMMAND", Hex(e.op.command)},
                     {"MODE_CONTROL", Hex(e.op.modeControl)}};
        // Only a span ended by a new start carries this argument.
        if (e.cutShort) args["cut short"] = "a start while drawing ended it";
        events.push_back(Complete(clock, kEngine, EngineOpName(e.op), "engine", e.begin, e.end, std::move(args)));
    }
    for (const Span& b : record.blanks)
        events.push_back(Complete(clock, kDisplay, "vertical blank", "retrace", b.begin, b.end, json::object()));
    for (const auto& [tick, start] : record.flips)
        events.push_back(Instant(clock, kDisplay, "flip takes effect", "flip", tick, {{"display start", Hex(start)}}));
    for (const sim::BoardFault& f : record.faults)
        events.push_back(Instant(clock, kProcessor, "protocol fault", "fault", f.time, {{"fault", sim::Describe(f)}}));

    return {{"traceEvents", std::move(events)},
            {"displayTimeUnit", "ns"},
            {"otherData",
             {{"busClockHz", kBusClockHz},
              {"timeUnit", "microseconds of simulated time, one bus cycle every 1/busClockHz s"},
              {"run", record.title},
              {"driver", record.driver},
              {"mode", std::to_string(record.mode.width) + "x" + std::to_string(record.mode.height) + "x" +
                           std::to_string(record.mode.bpp)},
              {"engineOperations", record.counters.engineOperations}}}};
}

}  // namespace orvo::report
