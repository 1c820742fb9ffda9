// One run of a sequence on a fresh system: a new simulated PC, a freshly
// loaded driver and DirectDraw, every request made as an application makes
// it, and what the surfaces held at every point where they are compared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/directdraw.h"
#include "runtime/driver_module.h"
#include "standins/host_system.h"
#include "stress/sequence.h"

namespace orvo::stress {

using DriverFactory = std::function<std::unique_ptr<DriverModule>(HostSystem&)>;

struct OpOutcome {
    uint32_t result = DD_OK;  // what the application got in the end
    bool ran = false;         // false: a surface it names does not exist in this run
    bool byDriver = false;    // the driver answered it
    bool retried = false;     // it came back still drawing and was asked again, waiting
    Treatment treatment = Treatment::Normal;  // as this run carried it out
    // Why it went to DirectDraw's software, when it did (DirectDraw::LastRouteReason).
    const char* softwareReason = nullptr;
};

// A surface's pixels at a point of comparison.
struct Snapshot {
    uint32_t op;  // taken before this operation (the operation count: after the last one)
    uint32_t slot;
    uint32_t width;
    uint32_t bpp;                 // of the surface's pixel format
    uint64_t digest;              // of the pixels
    std::vector<uint8_t> pixels;  // empty where only the digest is kept
};

uint64_t Digest(const std::vector<uint8_t>& bytes);

struct RunResult {
    std::vector<OpOutcome> outcomes;
    std::vector<Snapshot> snapshots;
    RuntimeCounters counters;
    // With everyOperation and display: a digest of what the display scans
    // out after each operation.
    std::vector<uint64_t> displays;
    uint64_t retries = 0;
    uint64_t injectedFailures = 0;     // allocations refused on purpose
    uint64_t protocolFaults = 0;
    std::vector<std::string> problems;  // faults, heap errors, leaks, exceptions
};

// Told as a run goes, for whoever records it.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Every application started, before the first request.
    virtual void Started(HostSystem& system, const std::vector<DirectDraw*>& applications) = 0;
    virtual void Before(uint32_t op) = 0;
    virtual void After(uint32_t op, const OpOutcome& outcome) = 0;
    // After the last request, while the system is still there.
    virtual void Finished() = 0;
};

struct RunSettings {
    DriverFactory driver;
    bool driverEnabled = true;
    // The reference run follows the driver run: a request the driver refused
    // or could not make is skipped, a table-driven enlargement it drew is
    // drawn by the model, and a raster operation it drew that DirectDraw's
    // software refuses is drawn by the software routines (ModelBlt).
    const std::vector<OpOutcome>* follow = nullptr;
    // Snapshots: also every surface after every operation, as a digest,
    // besides each one in full before it is destroyed and at the end. The
    // engine is let finish before each, so later requests may find it idle
    // where a run without them would not.
    bool everyOperation = false;
    // With everyOperation: the snapshots taken before this operation keep
    // their pixels in full.
    uint32_t pixelsBefore = UINT32_MAX;
    // With everyOperation: what the display scans out is digested too.
    bool display = false;
    // Every block of global memory and of DirectDraw's records against an
    // uncommitted page (HostSystem::GuardPages): a write past a shadow, a
    // table or a system-memory surface faults where it happens.
    bool guardPages = true;
    // Called once the first display mode is set, before anything else is
    // allocated: where allocation failures are set up. They outlast later
    // mode changes, which lay heap 0 afresh.
    std::function<void(HostSystem&)> afterFirstMode;
    std::FILE* log = nullptr;  // each operation and its outcome
    RunObserver* observer = nullptr;
};

// The sequence starts with a display mode.
RunResult RunSequence(const Sequence& sequence, const RunSettings& settings);

// The pixels a LockWrite writes, rows of width pixels of bpp bits.
std::vector<uint8_t> LockPixels(const Sequence& sequence, uint32_t pattern, uint32_t width, uint32_t height,
                                uint32_t bpp);

}  // namespace orvo::stress
