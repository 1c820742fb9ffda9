// Many random sequences, each run twice on fresh systems: once with the
// driver and once with DirectDraw's software alone, following the driver's
// run where the two define different results. Every surface must end with
// the same pixels in both, the driver's run must carry out each request as
// the sequence expects, and neither run may fault, leak or corrupt a heap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "stress/run.h"
#include "stress/sequence.h"

namespace orvo::stress {

// Differences between the driver's run and the reference run of one
// sequence; empty when they agree.
std::vector<std::string> Compare(const Sequence& sequence, const RunResult& driver, const RunResult& reference);

// Where the driver's run did other than the sequence expects: a request
// refused or drawn another way, or answered with an error.
std::vector<std::string> CheckExpectations(const Sequence& sequence, const RunResult& driver);

// Whether a request that ran was answered as the sequence expects: with the
// answer every driver gives alike (a refusal included), or, for a query
// (a status, a wait), with whatever the display's state made it.
bool AnsweredAsExpected(const Operation& op, const OpOutcome& outcome);

struct CampaignSettings {
    uint64_t seed = 1;
    uint64_t opsPerDepth = 3000;
    std::vector<uint32_t> depths{8, 16, 32};
    uint32_t sequenceLength = 120;
    DriverFactory driver;     // the driver under test
    DriverFactory reference;  // loaded but disabled: DirectDraw alone
    // Another driver instead of the reference: each sequence runs on both,
    // every surface and the display compared after every request, and the
    // answers and who served each request too (orvo stress --against).
    DriverFactory against;
    uint32_t reportLimit = 5;  // failing sequences described in full; the others by their replay alone
    // What the replay command a failure prints names the driver by, as the
    // campaign was given it ("--dll FILE", "--driver dll"), or empty.
    std::string replayDriver;
    std::FILE* progress = nullptr;  // one line per sequence
};

struct DepthTally {
    uint32_t bpp = 0;
    uint64_t sequences = 0;
    uint64_t operations = 0;
    uint64_t byDriver = 0;  // requests the driver answered, in the driver's runs
    uint64_t bySoftware = 0;
    uint64_t refused = 0;
    uint64_t retries = 0;  // still drawing, asked again waiting
    uint64_t tableEnlargements = 0;
    uint64_t refusedKeyedCopies = 0;  // keyed copies within one surface
    uint64_t modeChanges = 0;         // after a sequence's first mode, with surfaces alive or not
    uint64_t depthChanges = 0;        // of those, to another depth
    uint64_t halRefills = 0;          // DriverInit after the first, with every mode set
    uint64_t surfacesLost = 0;
    uint64_t restores = 0;
    uint64_t severalApplications = 0;  // sequences of two or three applications
    uint64_t interleaved = 0;          // requests of an application other than the display's owner
    uint64_t mismatches = 0;          // sequences whose runs disagree or break an expectation
    uint64_t protocolFaults = 0;
    uint64_t problems = 0;  // leaks, heap errors, exceptions
};

struct Failure {
    uint32_t bpp;
    uint64_t seed;       // the sequence's, for Replay
    std::string replay;  // the command that replays it
    std::string text;    // what went wrong, for the first few (reportLimit); empty for the others
};

struct CampaignReport {
    std::vector<DepthTally> depths;
    uint64_t checksum = 0;  // of every pixel compared and every result, in the driver's runs
    std::vector<Failure> failures;  // every sequence that went wrong
    bool Clean() const;
};

// The orvo command that replays one sequence of a campaign with its settings.
std::string ReplayCommand(const CampaignSettings& settings, uint64_t seed, uint32_t bpp);

// Each sequence's seed, from the run's seed, the depth and its place.
uint64_t SequenceSeed(uint64_t runSeed, uint32_t bpp, uint64_t index);

CampaignReport RunCampaign(const CampaignSettings& settings);

// One sequence, the surfaces compared after every request; with
// everyRequest each request and its outcome in both runs is printed too.
// True when the runs agree. observer, if given, sees the first run with the
// driver; partsAfter, if given, is set to the request after which the two
// runs first part, or -1.
bool Replay(uint64_t seed, uint32_t bpp, const CampaignSettings& settings, std::FILE* out, bool everyRequest,
            RunObserver* observer = nullptr, int64_t* partsAfter = nullptr);

// The sequence Replay runs for a seed and a depth.
Sequence ReplayedSequence(uint64_t seed, uint32_t bpp, const CampaignSettings& settings);

}  // namespace orvo::stress
