// DirectDraw's COM layer from arbitrary programs: sequences of calls of any
// export or vtable slot, through pointers the program was handed or any
// other word, with records of any size and content, out pointers anywhere,
// and enumeration callbacks that go on or stop. Besides never crashing, the
// layer must
//  - answer every call (no exception leaves Program::Call);
//  - give everything back when the program ends: no video memory left
//    taken, DirectDraw's record memory as it was, and of the program's
//    memory only the blocks this harness made;
//  - keep the heaps free of errors.
// Surface sizes in the records are kept below 256 pixels a side so that
// every input runs quickly under the sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "ddraw/entries.h"
#include "ddraw/program.h"
#include "runtime/directdraw.h"
#include "runtime/native_driver.h"
#include "standins/host_system.h"
#include "tests/plain_guest.h"

namespace {

using namespace orvo;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{Byte()} << (8 * i);
        return w;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void Fail(const char* what) {
    std::fprintf(stderr, "ddraw_fuzz: %s\n", what);
    std::abort();
}

// Every entry there is: each interface's slots, then the exports.
std::vector<uint32_t> AllEntries() {
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < ddraw::kInterfaceCount; ++i) {
        auto kind = static_cast<ddraw::Interface>(i);
        for (uint32_t slot = 0; slot < ddraw::Describe(kind).slots; ++slot) entries.push_back(ddraw::MethodEntry(kind, slot));
    }
    uint32_t count = 0;
    const ddraw::ExportInfo* exports = ddraw::Exports(&count);
    for (uint32_t e = 0; e < count; ++e) entries.push_back(exports[e].entry);
    return entries;
}

constexpr uint32_t kBuffers = 4, kBufferBytes = 1024, kOuts = 4;
constexpr uint32_t kStatedSizes[] = {108, 100, 32, 172, 316, 364, 380, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint32_t> entries = AllEntries();
    Input in(data, size);
    sim::MachineConfig config;
    config.videoBytes = 1u << 20;
    HostSystem system(config);
    NativeDriver driver(system);
    DirectDraw runtime(system, driver);
    if (runtime.Initialize() != DD_OK || runtime.SetDisplayMode(320, 240, 8 << (in.Byte() % 3)) != DD_OK)
        Fail("the runtime did not start");
    test::PlainGuest guest(system);
    uint32_t records = system.RecordHeap().LiveBlocks();

    // The harness's own blocks: records the program passes, and out pointers.
    std::vector<uint32_t> buffers, outs, pool;
    for (uint32_t i = 0; i < kBuffers; ++i) buffers.push_back(guest.Allocate(kBufferBytes));
    for (uint32_t i = 0; i < kOuts; ++i) outs.push_back(guest.Allocate(4));
    uint32_t answer = 1;
    uint32_t callback = guest.Function([&](const std::vector<uint32_t>&) { return answer; });
    uint32_t harnessBlocks = guest.Heap().LiveBlocks();
    {
        ddraw::Program program(guest, runtime);
        for (int step = 0; step < 48 && !in.Empty(); ++step) {
            // The records: a stated size, then whatever the input holds,
            // widths and heights kept small.
            uint32_t buffer = buffers[in.Byte() % kBuffers];
            uint32_t stated = kStatedSizes[in.Byte() % std::size(kStatedSizes)];
            if (stated == 0) stated = in.Word();
            std::vector<uint8_t> bytes(kBufferBytes);
            for (uint32_t b = 4; b < 64; ++b) bytes[b] = in.Byte();
            std::memcpy(bytes.data(), &stated, 4);
            bytes[10] = bytes[11] = bytes[14] = bytes[15] = 0;  // dwHeight, dwWidth below 65536
            bytes[9] = 0;
            bytes[13] = 0;  // and below 256
            guest.Write(buffer, bytes.data(), kBufferBytes);
            answer = in.Byte() & 1;

            uint32_t entry = entries[in.Byte() % entries.size()];
            uint32_t words = ddraw::ArgumentBytes(entry) / 4;
            std::vector<uint32_t> args;
            for (uint32_t a = 0; a < words; ++a) {
                uint8_t pick = in.Byte();
                switch (pick % 8) {
                    case 0: args.push_back(0); break;
                    case 1: args.push_back(pool.empty() ? 0 : pool[(pick >> 3) % pool.size()]); break;
                    case 2: args.push_back(buffers[(pick >> 3) % kBuffers] + (pick >> 5) * 4); break;
                    case 3: args.push_back(outs[(pick >> 3) % kOuts]); break;
                    case 4: args.push_back(pick >> 3); break;
                    case 5: args.push_back(callback); break;
                    case 6: args.push_back(1u << (pick >> 3)); break;
                    default: args.push_back(in.Word()); break;
                }
            }
            // A method called through something it was handed, mostly.
            if (entry < ddraw::kExportBase && !pool.empty() && (in.Byte() & 3) != 0)
                args[0] = pool[in.Byte() % pool.size()];
            try {
                program.Call(entry, args);
            } catch (...) {
                Fail("a call threw");
            }
            // Interface pointers come back through the out pointers.
            for (uint32_t out : outs) {
                uint32_t pointer = guest.U32(out);
                if (pointer != 0 && guest.Heap().BlockSize(pointer) == 8 &&
                    std::find(pool.begin(), pool.end(), pointer) == pool.end())
                    pool.push_back(pointer);
            }
        }
    }
    if (system.VideoHeap().LiveBlocks() != 0) Fail("video memory left taken");
    if (system.RecordHeap().LiveBlocks() != records) Fail("DirectDraw's records left taken");
    if (guest.Heap().LiveBlocks() != harnessBlocks) Fail("the program's memory left taken");
    if (!system.VideoHeap().Errors().empty() || !system.RecordHeap().Errors().empty() || !guest.Heap().Errors().empty())
        Fail("a heap error");
    return 0;
}
