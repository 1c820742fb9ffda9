#include "hw/processor_copy.h"

#include "platform/platform.h"

namespace {

// A 32-bit word the processor moves in one access. The video-memory side is
// word aligned; the system-memory side may sit at any address.
typedef uint32_t __attribute__((aligned(1), may_alias)) Word;

// Volatile, so every byte and word is one access of that width in address
// order: the host aperture sees exactly the transfers the runs describe.
volatile uint8_t* Bytes(uint32_t address) { return Linear<volatile uint8_t>(address); }
volatile Word* Words(uint32_t address) {
    return reinterpret_cast<volatile Word*>(Linear<uint8_t>(address));
}

}  // namespace

RowSplit SplitRow(uint32_t videoSideAddress, uint32_t rowBytes) {
    uint32_t misalignment = videoSideAddress & 3;
    uint32_t head = misalignment == 0 ? 0 : 4 - misalignment;
    if (head > rowBytes) head = rowBytes;
    uint32_t words = (rowBytes - head) >> 2;
    return RowSplit{head, words, rowBytes - head - (words << 2)};
}

void CopyRows(uint32_t source, int32_t sourcePitch, uint32_t destination, int32_t destinationPitch,
              RowSplit split, uint32_t rows) {
    for (uint32_t row = 0; row < rows; ++row) {
        uint32_t from = source;
        uint32_t to = destination;
        for (uint32_t i = 0; i < split.head; ++i) *Bytes(to++) = *Bytes(from++);
        for (uint32_t i = 0; i < split.words; ++i, from += 4, to += 4) *Words(to) = *Words(from);
        for (uint32_t i = 0; i < split.tail; ++i) *Bytes(to++) = *Bytes(from++);
        // Pitches step in wrapping 32-bit arithmetic, as the addresses do.
        source += static_cast<uint32_t>(sourcePitch);
        destination += static_cast<uint32_t>(destinationPitch);
    }
}
