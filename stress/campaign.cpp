/*
 * Runs a stress campaign. For each colour depth it generates seeded sequences until the depth's
 * operation count is reached. Each sequence runs with the driver and then either under DirectDraw
 * alone, following the driver run's outcomes, or with a second driver compared after every
 * request. The tallies count what the driver served, refused or left to software. A disagreement
 * becomes a failure with a replay command. Replay regenerates one sequence from its seed and
 * reruns it, keeping pixels, to show the first differing pixel where the runs part.
 */
#include "stress/campaign.h"

#include <algorithm>
#include <cinttypes>
#include <optional>

#include "runtime/result_name.h"

namespace orvo::stress {
namespace {

// Cap on the findings that Compare and CheckExpectations return for one sequence, and on the
// problems copied into a failure's text.
constexpr size_t kDifferencesShown = 6;

// The words used in expectation messages; "?" covers a value outside the enumeration.
const char* TreatmentName(Treatment t) {
    switch (t) {
        case Treatment::Normal: return "drawn as software draws it";
        case Treatment::Skip: return "refused";
        case Treatment::TableEnlarge: return "a table enlargement";
    }
    return "?";
}

std::string Where(const Sequence& sequence, uint32_t op) {
    // An op index at or past the sequence's length names the state after the whole sequence.
    if (op >= sequence.ops.size()) return "at the end";
    return "before op " + std::to_string(op) + " (" + Describe(sequence.ops[op]) + ")";
}

// Reads pixel index as little-endian bytes: at 16 bpp, bytes 0x34 then 0x12 give 0x1234.
uint32_t PixelAt(const std::vector<uint8_t>& bytes, size_t index, uint32_t bytesPerPixel) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < bytesPerPixel; ++b) v |= uint32_t{bytes[index * bytesPerPixel + b]} << (8 * b);
    return v;
}

std::string PixelDifference(const Snapshot& a, const Snapshot& b, const std::string& where,
                            const char* firstName = "driver", const char* second = "reference") {
    uint32_t bytesPerPixel = a.bpp / 8;
    // Snapshots of unequal size or depth are not compared pixel by pixel; a zero width is refused
    // too, since the position below divides by it.
    if (a.pixels.size() != b.pixels.size() || a.bpp != b.bpp || a.width == 0) return SlotName(a.slot) + " " + where + ": sizes differ";
    size_t pixels = a.pixels.size() / bytesPerPixel;
    // first starts at the one-past-end value and is set by the first differing pixel only; count
    // covers all of them.
    size_t first = pixels;
    size_t count = 0;
    for (size_t p = 0; p < pixels; ++p) {
        if (PixelAt(a.pixels, p, bytesPerPixel) == PixelAt(b.pixels, p, bytesPerPixel)) continue;
        if (first == pixels) first = p;
        ++count;
    }
    char text[200];
    // The position comes from the linear index: with width 640, index 1300 is (20, 2). The verb
    // agrees with the count, as in "1 pixel differs" and "3 pixels differ".
    std::snprintf(text, sizeof text, ": %zu pixel%s differ%s, the first at (%zu, %zu): %s 0x%X, %s 0x%X", count,
                  count == 1 ? "" : "s", count == 1 ? "s" : "", first % a.width, first / a.width, firstName,
                  PixelAt(a.pixels, first, bytesPerPixel), second, PixelAt(b.pixels, first, bytesPerPixel));
    return SlotName(a.slot) + " " + where + text;
}

// Requests whose result the application sees the same way whoever served them.
bool ResultShared(OpKind kind) {
    // Other kinds are left out of both the result comparison and the expectation checks.
    switch (kind) {
        case OpKind::SetMode:
        case OpKind::Create:
        case OpKind::Restore:
        case OpKind::Destroy:
        case OpKind::Blt:
        case OpKind::Flip:
        case OpKind::LockWrite:
            return true;
        default:
            return false;
    }
}

// Hashes bytes one at a time: each byte is xored into the value, which is then multiplied by a
// fixed constant, so the result depends on the order of everything added.
class Checksum {
public:
    void Add(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ull;
    }
    void Add(uint32_t word) { Add(&word, sizeof word); }
    // Folds in every snapshot's op, slot, kept pixels and digest, then every outcome's result and
    // treatment, in run order.
    void Add(const RunResult& run) {
        for (const Snapshot& s : run.snapshots) {
            Add(s.op);
            Add(s.slot);
            Add(s.pixels.data(), s.pixels.size());
            Add(&s.digest, sizeof s.digest);
        }
        for (const OpOutcome& o : run.outcomes) {
            Add(o.result);
            Add(static_cast<uint32_t>(o.treatment));
        }
    }
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// Only the driver, the everyOperation flag and the log are set; everything else keeps RunSettings'
// defaults.
RunSettings WithDriver(const CampaignSettings& settings, bool everyOperation, std::FILE* log) {
    RunSettings run;
    run.driver = settings.driver;
    run.everyOperation = everyOperation;
    run.log = log;
    return run;
}

// Uses the reference factory with the driver disabled and follows the driver run's outcomes
// through a pointer, so driver must outlive the returned settings.
RunSettings Alone(const CampaignSettings& settings, const RunResult& driver, bool everyOperation, std::FILE* log) {
    RunSettings run = WithDriver(settings, everyOperation, log);
    run.driver = settings.reference;
    run.driverEnabled = false;
    run.follow = &driver.outcomes;
    return run;
}

// The first point after an operation where the runs' surfaces part, or null.
const Snapshot* FirstParting(const RunResult& driver, const RunResult& reference) {
    // Only the snapshots both runs took are compared; a difference in how many there are is not a
    // parting here.
    size_t shared = std::min(driver.snapshots.size(), reference.snapshots.size());
    for (size_t k = 0; k < shared; ++k) {
        const Snapshot& a = driver.snapshots[k];
        const Snapshot& b = reference.snapshots[k];
        // Once the runs snapshot different ops or slots, the later pairs no longer line up, so no
        // parting point is named.
        if (a.op != b.op || a.slot != b.slot) return nullptr;
        // The driver's snapshot is returned; its op and slot name the state that a pixel-keeping
        // rerun must show.
        if (a.digest != b.digest) return &a;
    }
    return nullptr;
}

const Snapshot* Find(const RunResult& run, uint32_t op, uint32_t slot) {
    for (const Snapshot& s : run.snapshots)
        if (s.op == op && s.slot == slot && !s.pixels.empty()) return &s;
    return nullptr;
}

// --- Two drivers in step (CampaignSettings::against) ---

// A run compared after every request: each surface and the display
// digested, the pixels of those taken before pixelsBefore kept.
RunSettings InStep(const DriverFactory& driver, uint32_t pixelsBefore = UINT32_MAX, std::FILE* log = nullptr) {
    // Unlike WithDriver, this also digests the display, which FirstPartingInStep compares request
    // by request.
    RunSettings run;
    run.driver = driver;
    run.everyOperation = true;
    run.display = true;
    run.pixelsBefore = pixelsBefore;
    run.log = log;
    return run;
}

std::string Server(const OpOutcome& o) {
    // A skipped request was carried out by neither party, whatever byDriver holds.
    if (o.treatment == Treatment::Skip) return "no one (not carried out)";
    return o.byDriver ? "the driver" : "DirectDraw";
}

// Where two drivers' runs first part: after which request, how, and the
// surface whose pixels differ there (kNoSlot for anything else).
struct InStepParting {
    // The index of the request after which the runs part, or the sequence length for a difference
    // found only at the end.
    uint32_t op;
    std::string what;
    uint32_t slot = kNoSlot;
    uint32_t snapshotOp = 0;  // the snapshots' op of that state
};

// Both runs must have one outcome per operation, since outcomes are indexed by the operation's
// position.
std::optional<InStepParting> FirstPartingInStep(const Sequence& sequence, const RunResult& a, const RunResult& b) {
    // k walks both runs' snapshot lists together across all requests, so each snapshot is checked
    // once.
    size_t k = 0;
    for (uint32_t i = 0; i < sequence.ops.size(); ++i) {
        const OpOutcome& x = a.outcomes[i];
        const OpOutcome& y = b.outcomes[i];
        std::string op = "op " + std::to_string(i) + " (" + Describe(sequence.ops[i]) + ")";
        // Checks go from coarse to fine: whether the request ran, its result, who served it, then
        // the surfaces and the display; the first difference found is the one reported.
        if (x.ran != y.ran) return InStepParting{i, op + " ran with one driver only"};
        if (x.result != y.result)
            return InStepParting{i, op + " answered " + ResultName(x.result) + " with this driver and " +
                                        ResultName(y.result) + " with the other"};
        if (x.byDriver != y.byDriver || x.treatment != y.treatment)
            return InStepParting{i, op + " was served by " + Server(x) + " with this driver and by " + Server(y) +
                                        " with the other"};
        // Every surface as it stood after this request (the states taken
        // before the next one are the same).
        for (; k < a.snapshots.size() && a.snapshots[k].op <= i + 1; ++k) {
            const Snapshot& s = a.snapshots[k];
            // Snapshot k must exist in the other run and name the same op and slot; otherwise the
            // runs hold different sets of surfaces.
            if (k >= b.snapshots.size() || b.snapshots[k].op != s.op || b.snapshots[k].slot != s.slot)
                return InStepParting{i, "after " + op + " the runs hold other surfaces"};
            if (b.snapshots[k].digest != s.digest)
                return InStepParting{i, SlotName(s.slot) + " after " + op + " holds other pixels", s.slot, s.op};
        }
        // The other run still has a snapshot of this state that this run lacks.
        if (k < b.snapshots.size() && b.snapshots[k].op <= i + 1)
            return InStepParting{i, "after " + op + " the runs hold other surfaces"};
        // Display digests are compared only where both runs recorded one for this request.
        if (i < a.displays.size() && i < b.displays.size() && a.displays[i] != b.displays[i])
            return InStepParting{i, "after " + op + " the display shows other pixels"};
    }
    // A snapshot left over after the last request in either run.
    if (a.snapshots.size() != b.snapshots.size())
        return InStepParting{static_cast<uint32_t>(sequence.ops.size()), "the runs hold other surfaces at the end"};
    return std::nullopt;
}

// Where two drivers' runs of a sequence first part, with the first
// differing pixel when pixels do (both runs made again, keeping the pixels
// of that point).
std::vector<std::string> InStepFindings(const Sequence& sequence, const CampaignSettings& settings,
                                        const RunResult& a, const RunResult& b, bool pixels,
                                        std::optional<InStepParting>* parting = nullptr) {
    std::vector<std::string> found;
    std::optional<InStepParting> first = FirstPartingInStep(sequence, a, b);
    if (parting != nullptr) *parting = first;
    if (first) {
        std::string what = "the drivers part: " + first->what;
        // Only a pixel parting justifies two more runs; a difference in results or in who served a
        // request is reported as found.
        if (pixels && first->slot != kNoSlot) {
            // Both drivers run again with pixelsBefore set to the parting state's op, so the
            // snapshots of that state keep their pixels for Find.
            RunResult c = RunSequence(sequence, InStep(settings.driver, first->snapshotOp));
            RunResult d = RunSequence(sequence, InStep(settings.against, first->snapshotOp));
            const Snapshot* x = Find(c, first->snapshotOp, first->slot);
            const Snapshot* y = Find(d, first->snapshotOp, first->slot);
            // If either rerun lacks the snapshot, the plain parting text stands.
            if (x != nullptr && y != nullptr)
                what = "the drivers part: " + PixelDifference(*x, *y, first->what.substr(first->what.find(" after ") + 1),
                                                              "this driver", "the other");
        }
        found.push_back(what);
    }
    return found;
}

}  // namespace

std::vector<std::string> Compare(const Sequence& sequence, const RunResult& driver, const RunResult& reference) {
    std::vector<std::string> out;
    size_t shared = std::min(driver.snapshots.size(), reference.snapshots.size());
    // Snapshots are compared pairwise by index; together the two loops add at most
    // kDifferencesShown findings, apart from the count finding below.
    for (size_t k = 0; k < shared && out.size() < kDifferencesShown; ++k) {
        const Snapshot& a = driver.snapshots[k];
        const Snapshot& b = reference.snapshots[k];
        if (a.op != b.op || a.slot != b.slot) {
            out.push_back("the runs compared different surfaces " + Where(sequence, a.op));
            // After a mismatch of op or slot, the later pairs no longer correspond, so the
            // snapshot comparison stops.
            break;
        }
        if (a.digest == b.digest) continue;
        // Without pixels on both sides, only the fact of a difference can be reported.
        if (a.pixels.empty() || b.pixels.empty()) {
            out.push_back(SlotName(a.slot) + " " + Where(sequence, a.op) + ": the pixels differ");
        } else {
            out.push_back(PixelDifference(a, b, Where(sequence, a.op)));
        }
    }
    // This finding is added even when the cap has already been reached.
    if (driver.snapshots.size() != reference.snapshots.size())
        out.push_back("the runs compared " + std::to_string(driver.snapshots.size()) + " and " +
                      std::to_string(reference.snapshots.size()) + " surfaces");
    for (size_t i = 0; i < sequence.ops.size() && out.size() < kDifferencesShown; ++i) {
        const OpOutcome& a = driver.outcomes[i];
        const OpOutcome& b = reference.outcomes[i];
        if (a.ran != b.ran) {
            out.push_back("op " + std::to_string(i) + " ran in one run only");
        } else if (a.ran && b.treatment == Treatment::Normal && ResultShared(sequence.ops[i].kind) &&
                   a.result != b.result) {
            out.push_back("op " + std::to_string(i) + " (" + Describe(sequence.ops[i]) + "): driver " +
                          ResultName(a.result) + ", reference " + ResultName(b.result));
        }
    }
    return out;
}

std::vector<std::string> CheckExpectations(const Sequence& sequence, const RunResult& driver) {
    std::vector<std::string> out;
    for (size_t i = 0; i < sequence.ops.size() && out.size() < kDifferencesShown; ++i) {
        const Operation& op = sequence.ops[i];
        const OpOutcome& o = driver.outcomes[i];
        std::string what = "op " + std::to_string(i) + " (" + Describe(op) + "): ";
        // An op that did not run is reported and not checked further.
        if (!o.ran) {
            out.push_back(what + "a surface it names does not exist");
            continue;
        }
        if (!ResultShared(op.kind)) continue;
        uint32_t expected = op.expectResult;
        if (!AnsweredAsExpected(op, o)) {
            out.push_back(what + ResultName(o.result) + " where " + ResultName(expected) + " was expected");
        } else if (op.kind == OpKind::Blt && o.treatment != op.expect) {
            out.push_back(what + TreatmentName(o.treatment) + " where " + TreatmentName(op.expect) + " was expected");
        }
    }
    return out;
}

bool AnsweredAsExpected(const Operation& op, const OpOutcome& outcome) {
    // A kind outside ResultShared always counts as answered as expected.
    return !ResultShared(op.kind) || outcome.result == op.expectResult;
}

bool CampaignReport::Clean() const {
    // A report is clean only with no failures and, at every depth, no sequence with a mismatch, a
    // protocol fault or a problem.
    return failures.empty() && std::all_of(depths.begin(), depths.end(), [](const DepthTally& t) {
               return t.mismatches == 0 && t.protocolFaults == 0 && t.problems == 0;
           });
}

std::string ReplayCommand(const CampaignSettings& settings, uint64_t seed, uint32_t bpp) {
    char text[96];
    // The seed is printed as 16 upper-case hex digits, from which Replay regenerates the same
    // sequence.
    std::snprintf(text, sizeof text, "orvo stress --replay 0x%016" PRIX64 " --depth %u", seed, bpp);
    // The driver's replay argument is added only when one is set.
    return text + (settings.replayDriver.empty() ? "" : " " + settings.replayDriver) + " --verbose";
}

uint64_t SequenceSeed(uint64_t runSeed, uint32_t bpp, uint64_t index) {
    // The depth is shifted left by 40 before being xored with the index: 16 bpp and index 3 give
    // (16 << 40) ^ 3 = 0x100000000003, and this is mixed with the mixed run seed.
    return Mix(Mix(runSeed) ^ Mix(uint64_t{bpp} << 40 ^ index));
}

CampaignReport RunCampaign(const CampaignSettings& settings) {
    CampaignReport report;
    Checksum checksum;
    for (uint32_t bpp : settings.depths) {
        DepthTally tally;
        tally.bpp = bpp;
        // Sequences are added until the operations counted reach opsPerDepth, so the last sequence
        // can carry the count past it; index gives each sequence its own seed input.
        for (uint64_t index = 0; tally.operations < settings.opsPerDepth; ++index) {
            uint64_t seed = SequenceSeed(settings.seed, bpp, index);
            Sequence sequence = Generate(seed, bpp, settings.sequenceLength);
            // With a second driver set, both runs are compared request by request; otherwise the
            // reference follows the driver run, which is why the driver runs first.
            const bool inStep = static_cast<bool>(settings.against);
            RunResult driver = RunSequence(sequence, inStep ? InStep(settings.driver) : WithDriver(settings, false, nullptr));
            RunResult reference =
                RunSequence(sequence, inStep ? InStep(settings.against) : Alone(settings, driver, false, nullptr));

            ++tally.sequences;
            tally.operations += sequence.ops.size();
            tally.byDriver += driver.counters.driverHandled;
            tally.bySoftware += driver.counters.fallback;
            tally.refused += driver.counters.refused;
            tally.retries += driver.retries;
            const LifecycleCounters& lifecycle = driver.counters.lifecycle;
            tally.halRefills += lifecycle.halRefills;
            tally.surfacesLost += lifecycle.surfacesLost;
            tally.restores += lifecycle.restores;
            tally.severalApplications += sequence.applications > 1 ? 1 : 0;
            // depth tracks the current mode, so only a SetMode to another depth counts as a depth
            // change; a SetMode as the first operation sets the depth without counting as a mode
            // change.
            uint32_t depth = bpp;
            for (size_t i = 0; i < sequence.ops.size(); ++i) {
                const Operation& op = sequence.ops[i];
                if (op.kind == OpKind::SetMode && i > 0) {
                    ++tally.modeChanges;
                    tally.depthChanges += op.mode.bpp != depth ? 1 : 0;
                }
                if (op.kind == OpKind::SetMode) depth = op.mode.bpp;
                tally.interleaved += op.app != 0 ? 1 : 0;
                const OpOutcome& o = driver.outcomes[i];
                tally.tableEnlargements += o.treatment == Treatment::TableEnlarge ? 1 : 0;
                tally.refusedKeyedCopies +=
                    sequence.ops[i].kind == OpKind::Blt && o.treatment == Treatment::Skip ? 1 : 0;
            }
            tally.protocolFaults += driver.protocolFaults + reference.protocolFaults;
            // Only the driver run feeds the checksum.
            checksum.Add(driver);

            std::vector<std::string> found;
            if (inStep) {
                found = InStepFindings(sequence, settings, driver, reference,
                                       report.failures.size() < settings.reportLimit);
            } else {
                found = CheckExpectations(sequence, driver);
                for (std::string& d : Compare(sequence, driver, reference)) found.push_back(std::move(d));
            }
            std::vector<std::string> problems = driver.problems;
            for (const std::string& p : reference.problems)
                problems.push_back((inStep ? "the other driver's run: " : "reference run: ") + p);
            tally.mismatches += found.empty() ? 0 : 1;
            tally.problems += problems.empty() ? 0 : 1;
            if (settings.progress != nullptr)
                std::fprintf(settings.progress, "%u bpp, sequence 0x%016" PRIX64 ": %zu operations, %s\n", bpp, seed,
                             sequence.ops.size(), found.empty() && problems.empty() ? "agree" : "DISAGREE");
            // An agreeing sequence leaves only its tally.
            if (found.empty() && problems.empty()) continue;

            Failure failure{bpp, seed, ReplayCommand(settings, seed, bpp), {}};
            // Past reportLimit a failure is still recorded, with its seed and replay command but
            // an empty text.
            if (report.failures.size() < settings.reportLimit) {
                char head[64];
                std::snprintf(head, sizeof head, "%u bpp, sequence 0x%016" PRIX64, bpp, seed);
                failure.text = std::string(head) + " (replay: " + failure.replay + ")";
                for (const std::string& f : found) failure.text += "\n  " + f;
                for (size_t p = 0; p < problems.size() && p < kDifferencesShown; ++p)
                    failure.text += "\n  " + problems[p];
            }
            report.failures.push_back(std::move(failure));
        }
        report.depths.push_back(tally);
    }
    report.checksum = checksum.Value();
    return report;
}

Sequence ReplayedSequence(uint64_t seed, uint32_t bpp, const CampaignSettings& settings) {
    // The same generator and length the campaign used, so a campaign seed and depth give back the
    // same sequence.
    return Generate(seed, bpp, settings.sequenceLength);
}

bool Replay(uint64_t seed, uint32_t bpp, const CampaignSettings& settings, std::FILE* out, bool everyRequest,
            RunObserver* observer, int64_t* partsAfter) {
    // -1 stands for no parting point found.
    if (partsAfter != nullptr) *partsAfter = -1;
    Sequence sequence = ReplayedSequence(seed, bpp, settings);
    std::fprintf(out, "sequence 0x%016" PRIX64 " at %u bpp: %zu operations, palette 0x%X 0x%X 0x%X 0x%X\n", seed, bpp,
                 sequence.ops.size(), sequence.palette[0], sequence.palette[1], sequence.palette[2],
                 sequence.palette[3]);
    if (settings.against) {
        std::FILE* log = everyRequest ? out : nullptr;
        if (log != nullptr) std::fprintf(log, "with this driver:\n");
        RunSettings first = InStep(settings.driver, UINT32_MAX, log);
        first.observer = observer;
        RunResult a = RunSequence(sequence, first);
        if (log != nullptr) std::fprintf(log, "with the other driver:\n");
        RunResult b = RunSequence(sequence, InStep(settings.against, UINT32_MAX, log));
        std::optional<InStepParting> parting;
        std::vector<std::string> found = InStepFindings(sequence, settings, a, b, true, &parting);
        // partsAfter receives the request after which the drivers first part.
        if (parting && partsAfter != nullptr) *partsAfter = parting->op;
        for (const std::string& p : a.problems) found.push_back("this driver's run: " + p);
        for (const std::string& p : b.problems) found.push_back("the other driver's run: " + p);
        for (const std::string& f : found) std::fprintf(out, "MISMATCH %s\n", f.c_str());
        std::fprintf(out, "%s\n", found.empty() ? "the runs agree" : "the runs disagree");
        return found.empty();
    }
    // First the two runs exactly as the campaign made them.
    std::FILE* log = everyRequest ? out : nullptr;
    if (log != nullptr) std::fprintf(log, "with the driver:\n");
    RunSettings first = WithDriver(settings, false, log);
    first.observer = observer;
    RunResult driver = RunSequence(sequence, first);
    if (log != nullptr) std::fprintf(log, "DirectDraw alone, following the driver's run:\n");
    RunResult reference = RunSequence(sequence, Alone(settings, driver, false, log));
    std::vector<std::string> found = CheckExpectations(sequence, driver);
    for (std::string& d : Compare(sequence, driver, reference)) found.push_back(std::move(d));
    for (const std::string& p : driver.problems) found.push_back("driver run: " + p);
    for (const std::string& p : reference.problems) found.push_back("reference run: " + p);

    // Then, to find where they part, again with the surfaces compared after
    // every request, and again keeping the pixels of that point.
    if (!found.empty()) {
        // Snapshots after every request, so that FirstParting can find the first state where the
        // surfaces part.
        RunResult a = RunSequence(sequence, WithDriver(settings, true, nullptr));
        RunResult b = RunSequence(sequence, Alone(settings, a, true, nullptr));
        if (const Snapshot* parting = FirstParting(a, b)) {
            uint32_t op = parting->op, slot = parting->slot;
            RunSettings again = WithDriver(settings, true, nullptr);
            // The third and fourth runs keep pixels up to the parting op, so that Find gets that
            // state's pixels on both sides.
            again.pixelsBefore = op;
            RunResult c = RunSequence(sequence, again);
            RunSettings aloneAgain = Alone(settings, c, true, nullptr);
            aloneAgain.pixelsBefore = op;
            RunResult d = RunSequence(sequence, aloneAgain);
            const Snapshot* x = Find(c, op, slot);
            const Snapshot* y = Find(d, op, slot);
            // A snapshot with op n is the state before request n, so the runs part after request n
            // - 1; a parting at op 0 sets nothing and adds no pixel finding.
            if (op > 0 && partsAfter != nullptr) *partsAfter = op - 1;
            if (x != nullptr && y != nullptr && op > 0) {
                std::string after = "after op " + std::to_string(op - 1) + " (" + Describe(sequence.ops[op - 1]) + ")";
                found.push_back("compared after every request, they first part at " +
                                PixelDifference(*x, *y, after));
            }
        }
    }
    for (const std::string& f : found) std::fprintf(out, "MISMATCH %s\n", f.c_str());
    std::fprintf(out, "%s\n", found.empty() ? "the runs agree" : "the runs disagree");
    return found.empty();
}

}  // namespace orvo::stress
