// Surfaces with known pixels, and Blt requests made of the driver the way
// DirectDraw makes them, for the blit tests. Pixels are read and written
// wherever a surface's image lies at the moment (its fpVidMem), after the
// engine has finished drawing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ddraw_requests.h"
#include "hw/registers.h"
#include "surface/shadow.h"

namespace orvo::test {

// A rectangle as x, y, width, height.
struct Area {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    DDRECT Rect() const { return DDRECT{x, y, x + w, y + h}; }
};

// Every pixel of a surface, row by row, as the surface holds it.
struct Image {
    uint32_t width = 0;
    std::vector<uint32_t> pixels;
    uint32_t& At(uint32_t x, uint32_t y) { return pixels[y * width + x]; }
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
    bool operator==(const Image&) const = default;
};

class BlitFixture : public RequestFixture {
protected:
    explicit BlitFixture(uint32_t bpp = 16) : RequestFixture(DisplayMode{640, 480, bpp}) {}

    uint32_t Bpp() { return system.Display().Mode().bpp; }
    uint32_t PixelBytes() { return Bpp() / 8; }
    uint32_t Mask() { return Bpp() == 32 ? 0xFFFFFFFFu : (1u << Bpp()) - 1; }

    uint32_t PixelAddress(const SurfaceRecords& s, uint32_t x, uint32_t y) {
        DDRAWI_DDRAWSURFACE_GBL& g = Global(s);
        return g.fpVidMem + y * static_cast<uint32_t>(g.lPitch) + x * PixelBytes();
    }
    uint32_t Get(const SurfaceRecords& s, uint32_t x, uint32_t y) {
        const uint8_t* p = At<uint8_t>(PixelAddress(s, x, y));
        uint32_t v = 0;
        for (uint32_t b = 0; b < PixelBytes(); ++b) v |= uint32_t{p[b]} << (8 * b);
        return v;
    }
    void Set(const SurfaceRecords& s, uint32_t x, uint32_t y, uint32_t v) {
        uint8_t* p = At<uint8_t>(PixelAddress(s, x, y));
        for (uint32_t b = 0; b < PixelBytes(); ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
    }

    // A value for every pixel that differs from its neighbours and between
    // surfaces, using every bit of the pixel.
    void Paint(const SurfaceRecords& s, uint32_t seed) {
        Board().Drain();
        for (uint32_t y = 0; y < Global(s).wHeight; ++y)
            for (uint32_t x = 0; x < Global(s).wWidth; ++x)
                Set(s, x, y, (((x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (seed * 0xC2B2AE3Du)) * 0x27D4EB2Fu) & Mask());
    }
    Image Snapshot(const SurfaceRecords& s) {
        Board().Drain();
        Image image{Global(s).wWidth, {}};
        for (uint32_t y = 0; y < Global(s).wHeight; ++y)
            for (uint32_t x = 0; x < Global(s).wWidth; ++x) image.pixels.push_back(Get(s, x, y));
        return image;
    }

    // The display's own surface: DirectDraw's records only, no SurfacePrivate.
    SurfaceRecords Primary() {
        SurfaceShape shape;
        shape.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY;
        shape.width = static_cast<uint16_t>(system.Display().Mode().width);
        shape.height = static_cast<uint16_t>(system.Display().Mode().height);
        shape.pitch = static_cast<int32_t>(system.Display().Pitch());
        shape.fpVidMem = system.Display().BufferAddress(0);
        return NewSurfaceRecords(system, shape);
    }

    // A surface placed in its shadow, as an earlier stretch from it leaves it.
    void ToShadow(const SurfaceRecords& s) {
        Board().Drain();
        ASSERT_EQ(Arrange([&] { return MoveToShadow(Bpp(), &Private(s), &Global(s)); }), 1u);
    }

    void BackToVideo(const SurfaceRecords& s) {
        if (InShadow(s)) {
            Board().Drain();
            ASSERT_EQ(Arrange([&] { return MoveToVideo(&Private(s), &Global(s)); }), 1u);
        }
    }

    DDHAL_BLTDATA Request(const SurfaceRecords& dst, Area d, uint32_t flags, uint32_t rop = SRCCOPY) {
        DDHAL_BLTDATA r{};
        r.lpDD = lpDD;
        r.lpDDDestSurface = dst.local;
        r.rDest = d.Rect();
        r.dwFlags = flags;
        r.bltFX.dwSize = sizeof(DDBLTFX);
        r.bltFX.dwROP = rop;
        r.ddRVal = kUntouched;
        return r;
    }
    DDHAL_BLTDATA Request(const SurfaceRecords& dst, Area d, const SurfaceRecords& src, Area s,
                          uint32_t flags, uint32_t rop = SRCCOPY) {
        DDHAL_BLTDATA r = Request(dst, d, flags, rop);
        r.lpDDSrcSurface = src.local;
        r.rSrc = s.Rect();
        return r;
    }
    Answer<DDHAL_BLTDATA> Blt(const DDHAL_BLTDATA& request) {
        return RequestFixture::Request(SurfaceCallbacks().Blt, request);
    }
    // A request the driver must perform: handled with DD_OK.
    void Perform(const DDHAL_BLTDATA& request) {
        Answer<DDHAL_BLTDATA> answer = Blt(request);
        ASSERT_EQ(answer.result, DDHAL_DRIVER_HANDLED);
        ASSERT_EQ(answer.record.ddRVal, DD_OK);
        Board().Drain();
    }

    bool InShadow(const SurfaceRecords& s) { return (Private(s).location & SURFACE_IN_SHADOW) != 0; }
};

}  // namespace orvo::test
