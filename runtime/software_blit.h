// The runtime's software fallback: blits the processor does on images in host
// memory, with the results the drawing engine gives. It knows nothing of
// DirectDraw's records; the caller has checked every area against its image.
#pragma once

#include <cstdint>

namespace orvo::soft {

// An image as the processor reaches it: pixel (0, 0) at pixels, rows pitch
// bytes apart.
struct Image {
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
};

struct Area {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

enum class KeyMode {
    None,
    Source,       // source pixels equal to srcKey leave the destination as it is
    Destination,  // only destination pixels equal to dstKey take the result
    Both,         // both conditions at once
};

// One blit. The raster operation is a truth table over source S and
// destination D, bit by bit: bit 3 S&D, bit 2 S&~D, bit 1 ~S&D, bit 0 ~S&~D.
// Areas of different sizes stretch or shrink by nearest pixel. A source in
// the destination's own image is read as it was before the blit.
struct Blit {
    uint32_t bpp = 8;  // 8, 16 or 32; any other depth draws nothing
    Image dst;
    Area dstArea;
    bool hasSource = false;
    Image src;
    Area srcArea;
    uint32_t solid = 0;  // S for every pixel when there is no source
    uint32_t rop = 0xC;
    KeyMode key = KeyMode::None;
    uint32_t srcKey = 0;
    uint32_t dstKey = 0;
};

void Execute(const Blit& blit);

// The truth table of a ROP3 code without a pattern term (bits 20 to 23).
constexpr uint32_t RopNibble(uint32_t rop3) { return (rop3 >> 20) & 0xF; }
constexpr bool RopReadsSource(uint32_t nibble) { return ((nibble >> 2) & 3) != (nibble & 3); }
constexpr bool RopReadsDestination(uint32_t nibble) { return ((nibble >> 1) & 5) != (nibble & 5); }

}  // namespace orvo::soft
