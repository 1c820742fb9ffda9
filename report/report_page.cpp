#include "report/report_page.h"

#include <algorithm>
#include <set>

#include "report/register_fields.h"
#include "report/timeline.h"
#include "runtime/result_name.h"

namespace orvo::report {

// report_page.html, as the build embeds it.
extern const char kReportPageHtml[];

namespace {

using nlohmann::json;

// A step lists at most this many lines of register accesses (after folding).
constexpr size_t kAccessLines = 4000;

// Standard base64 with = padding; the reserve holds four digits per started group of three bytes.
// For example, 4 bytes take 8 digits: the last group is one byte, giving two digits and ==.
std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t{bytes[i]} << 16;
        if (i + 1 < bytes.size()) n |= uint32_t{bytes[i + 1]} << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// The step's accesses, runs of the same access folded into one line.
json Accesses(const RunRecord& record, const Step& step, size_t* leftOut) {
    json lines = json::array();
    *leftOut = 0;
    // Folds runs of equal consecutive accesses into one line: three equal reads at ticks 10, 14
    // and 18 become one line with t 10, n 3 and last 18. After kAccessLines lines, leftOut counts
    // the accesses not listed, not the lines. The step's range must lie within record.accesses.
    for (size_t i = step.firstAccess; i < step.endAccess;) {
        const TimedAccess& a = record.accesses[i];
        size_t j = i + 1;
        while (j < step.endAccess && record.accesses[j].access == a.access) ++j;
        if (lines.size() < kAccessLines) {
            json line = {{"t", a.tick}, {"w", a.access.write}, {"text", DescribeAccess(a.access)}, {"n", j - i}};
            if (j - i > 1) line["last"] = record.accesses[j - 1].tick;  // a poll: the tick of its last read
            lines.push_back(std::move(line));
        } else {
            *leftOut += j - i;
        }
        i = j;
    }
    return lines;
}

json Change(const SurfaceChange& c) {
    json change = {{"surface", c.surface}, {"width", c.width},       {"height", c.height},
                   {"changed", c.changed}, {"scale", c.scale},       {"before", c.before},
                   {"after", c.after},     {"compared", c.compared}, {"differs", c.differs},
                   {"intended", c.intended}, {"software", c.software}, {"differing", c.differingPixels}};
    // The region is sent only when pixels changed or differ, and the first differing pixel only
    // when they differ.
    if (c.changed || c.differs) change["region"] = {c.region.x, c.region.y, c.region.width, c.region.height};
    if (c.differs) change["first"] = {c.firstX, c.firstY, c.firstDriver, c.firstOther};
    return change;
}

// One step as the page reads it. engine walks the record's engine spans
// along with the steps, which start in time order.
json StepData(const RunRecord& record, const Step& s, size_t* engine) {
    json calls = json::array();
    for (size_t k = s.firstCall; k < s.endCall; ++k) {
        const CallbackCall& c = record.calls[k];
        calls.push_back({{"name", c.name}, {"application", c.application}, {"handled", c.handled},
                         {"result", ResultName(c.result)}, {"begin", c.begin}, {"end", c.end},
                         {"arguments", c.arguments}, {"answers", c.answers}});
    }
    // Engine operations started while the step ran.
    while (*engine < record.engine.size() && record.engine[*engine].begin < s.begin) ++*engine;
    size_t engineOps = 0;
    while (*engine < record.engine.size() && record.engine[*engine].begin <= s.end) ++*engine, ++engineOps;
    size_t leftOut = 0;
    json step = {{"line", s.line},
                 {"text", s.text},
                 {"application", s.application},
                 {"route", Route(s)},
                 {"error", s.error},
                 {"answer", s.answer},
                 {"reason", s.reason},
                 {"palette", s.palette},
                 {"failedExpectation", s.failedExpectation},
                 {"refusalExpected", s.refusalExpected},
                 {"begin", s.begin},
                 {"end", s.end},
                 {"byDriver", s.byDriver},
                 {"inSoftware", s.inSoftware},
                 {"refused", s.refused},
                 {"faults", s.faults},
                 {"calls", std::move(calls)},
                 {"accesses", Accesses(record, s, &leftOut)},
                 {"accessCount", s.endAccess - s.firstAccess},
                 {"engineOps", engineOps},
                 {"display", s.display},
                 {"parted", s.parted}};
    // This is set once the object exists, so it holds the count that Accesses wrote into leftOut.
    step["accessesLeftOut"] = leftOut;
    if (s.change) step["change"] = Change(*s.change);
    return step;
}

// Everything the page reads but the steps and the images.
json RunData(const RunRecord& record) {
    // end becomes the latest end tick of any step or engine span.
    uint64_t end = 0;
    for (const Step& s : record.steps) end = std::max(end, s.end);
    json calls = json::array();
    for (const CallbackCall& c : record.calls)
        calls.push_back({{"name", c.name}, {"begin", c.begin}, {"end", c.end}, {"handled", c.handled}});
    json polls = json::array();
    for (const PollRun& run : PollRuns(record))
        polls.push_back({record.accesses[run.first].tick, record.accesses[run.end - 1].tick});
    json engineSpans = json::array();
    for (const EngineSpan& e : record.engine) {
        engineSpans.push_back({{"begin", e.begin}, {"end", e.end}, {"name", EngineOpName(e.op)}, {"cut", e.cutShort}});
        end = std::max(end, e.end);
    }
    json blanks = json::array();
    for (const Span& b : record.blanks) blanks.push_back({b.begin, b.end});
    json flips = json::array();
    for (const auto& [tick, start] : record.flips) flips.push_back({tick, start});
    json faults = json::array();
    for (const sim::BoardFault& f : record.faults) {
        // A fault goes to the last step whose span holds its time, inclusive at both ends, or to
        // -1 when no step does; the loop does not stop at the first match.
        int step = -1;
        for (size_t i = 0; i < record.steps.size(); ++i)
            if (f.time >= record.steps[i].begin && f.time <= record.steps[i].end) step = static_cast<int>(i);
        faults.push_back({{"text", sim::Describe(f)}, {"step", step}});
    }
    auto modeOf = [](const DisplayMode& m) {
        return json{{"width", m.width}, {"height", m.height}, {"bpp", m.bpp}, {"backBuffers", m.backBuffers}};
    };
    json modes = json::array();
    for (const ModeSet& m : record.modes) modes.push_back({{"step", m.step}, {"mode", modeOf(m.mode)}});
    std::set<std::string> applications;
    // Only the count of distinct applications is sent, and an empty application name counts as
    // one.
    for (const Step& s : record.steps) applications.insert(s.application);
    const RuntimeCounters& c = record.counters;
    const RecordBudget& b = record.budget;
    return {{"title", record.title},
            {"driver", record.driver},
            {"mode", modeOf(record.mode)},
            {"modes", std::move(modes)},
            {"applications", applications.size()},
            {"budget", {{"steps", b.steps}, {"accesses", b.accesses}, {"heldBytes", b.heldBytes},
                        {"imageBytes", b.imageBytes}, {"pixelBytes", b.pixelBytes}, {"textBytes", kStepTextBytes}}},
            {"busClockHz", kBusClockHz},
            {"end", end},
            {"counters", {{"driverHandled", c.driverHandled}, {"fallback", c.fallback}, {"refused", c.refused},
                          {"engineOperations", c.engineOperations}, {"registerReads", c.registerReads},
                          {"registerWrites", c.registerWrites}, {"framesScanned", c.framesScanned}}},
            {"faults", std::move(faults)},
            {"calls", std::move(calls)},
            {"polls", std::move(polls)},
            {"engine", std::move(engineSpans)},
            {"blanks", std::move(blanks)},
            {"flips", std::move(flips)},
            {"imagesLeftOut", record.imagesLeftOut},
            {"pixelsLeftOut", record.pixelsLeftOut},
            {"stepsLeftOut", record.stepsLeftOut},
            {"heldBytesReached", record.heldBytesReached},
            {"comparedWith", record.comparedWith},
            {"other", record.other},
            {"parted", record.parted},
            {"unsupported", record.unsupported}};
}

// Inside a script element a "<" may end it early ("</script") or keep it
// from ending ("<!--<script"); JSON writes every "<" as "\u003c" instead,
// so a scene's text shows as written whatever it holds.
std::string ScriptSafe(const json& value) {
    // Dumps compact JSON with non-ASCII kept as UTF-8; invalid UTF-8 in a scene's text becomes
    // U+FFFD instead of throwing.
    std::string dumped = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string safe;
    safe.reserve(dumped.size());
    for (char c : dumped) {
        if (c == '<') {
            safe.append("\\u003c");
        } else {
            safe.push_back(c);
        }
    }
    return safe;
}

}  // namespace

// The run's data is written a step and an image at a time, so that the
// page never stands whole in memory beside the record, in any form; out is
// handed a megabyte or so at a time.
void WriteReportPage(const RunRecord& record, const std::function<void(std::string_view)>& sink) {
    constexpr size_t kChunk = 1 << 20;
    std::string pending;
    // Parts collect in pending and go to sink once it holds at least kChunk bytes, so one large
    // part, such as an image, can go out in a single larger piece.
    auto out = [&](std::string_view part) {
        pending.append(part);
        if (pending.size() < kChunk) return;
        sink(pending);
        pending.clear();
    };
    const std::string page = kReportPageHtml;
    const std::string marker = "/*RUN-DATA*/";
    const size_t at = page.find(marker);
    out(std::string_view(page).substr(0, at));
    std::string run = ScriptSafe(RunData(record));
    // The compact dump ends in the object's brace. The text appended next adds the steps and
    // images keys, which RunData never writes, and "]}" closes the object.
    run.pop_back();  // the closing brace: the steps and images follow
    out(run);
    out(",\"steps\":[");
    // One cursor is shared by every StepData call, so each step resumes the engine spans where the
    // previous step stopped.
    size_t engine = 0;
    for (size_t i = 0; i < record.steps.size(); ++i) {
        if (i > 0) out(",");
        out(ScriptSafe(StepData(record, record.steps[i], &engine)));
    }
    out("],\"images\":[");
    for (size_t i = 0; i < record.images.size(); ++i) {
        out(i > 0 ? ",\"data:image/png;base64," : "\"data:image/png;base64,");
        out(Base64(record.images[i]));
        out("\"");
    }
    out("]}");
    out(std::string_view(page).substr(at + marker.size()));
    // Flushes whatever remains, even if it is empty, so sink is called at least once.
    sink(pending);
}

std::string ReportPage(const RunRecord& record) {
    std::string page;
    WriteReportPage(record, [&](std::string_view part) { page.append(part); });
    return page;
}

}  // namespace orvo::report
