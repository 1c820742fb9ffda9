/*
 * Generates the demo's images on the CPU, uploads them as DirectDraw surfaces, and draws each
 * frame with blits into back buffer 1 before flipping. DemoRun::SetUp must run once before any
 * Frame, because Frame blits from the surfaces that SetUp created; Run keeps that order and stops
 * at the first result other than DD_OK. The colour key and the fill colour reach the driver as raw
 * pixel values through Pack, which packs them the same way as the uploaded images, so the key
 * matches the sprites' magenta pixels exactly.
 */
#include "tools/orvo/demo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/orvo/scene_run.h"

namespace orvo::demo {
namespace {

// The colour that colour-keyed sprites treat as transparent: magenta.
constexpr Rgb8 kKeyColour{255, 0, 255};

// A checkerboard of 40-pixel squares whose shade rises with y from 40 to at most 159; for example,
// at y = h/2 the shade is 40 + 60 = 100.
Image Background(uint32_t w, uint32_t h) {
    Image image(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            bool check = ((x / 40) + (y / 40)) % 2 != 0;
            uint8_t shade = static_cast<uint8_t>(40 + 120 * y / h);
            image.At(x, y) = check ? Rgb8{shade, static_cast<uint8_t>(shade / 2), 90}
                                   : Rgb8{20, static_cast<uint8_t>(shade / 3), static_cast<uint8_t>(shade)};
        }
    }
    return image;
}

// A shaded disc in a size-by-size image; each pixel whose centre lies outside the radius gets the
// key colour, so keyed blits leave it out.
Image Ball(uint32_t size, Rgb8 colour) {
    Image image(size, size);
    float r = size / 2.0f;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            float dx = x + 0.5f - r, dy = y + 0.5f - r;
            // d is the distance from the centre in radii: 0 at the centre and 1 on the rim.
            float d = std::sqrt(dx * dx + dy * dy) / r;
            if (d > 1.0f) {
                image.At(x, y) = kKeyColour;
                continue;
            }
            // light falls from 1 at the centre to 0.4 at the rim and gains up to about 0.28 toward
            // the upper left, where -dx-dy is positive; the clamp keeps brightened channels within
            // 255.
            float light = 1.0f - 0.6f * d + 0.4f * std::max(0.0f, (-dx - dy) / (2 * r));
            auto c = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp(v * light, 0.0f, 255.0f)); };
            image.At(x, y) = {c(colour.r), c(colour.g), c(colour.b)};
        }
    }
    return image;
}

// Concentric rings: every ring edge shows how an enlargement repeats pixels.
Image Emblem(uint32_t w, uint32_t h) {
    Image image(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Vertical distance is stretched by w/h, so in the 48x32 emblem the rings are ellipses
            // 1.5 times as wide as they are tall, following the image's shape.
            float dx = x + 0.5f - w / 2.0f, dy = (y + 0.5f - h / 2.0f) * w / h;
            // Each ring is 3 pixels wide.
            int ring = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 3.0f);
            // fade drops by 18 per ring and settles at 55 from ring 12 on, where ring*18 first
            // exceeds 200.
            auto fade = static_cast<uint8_t>(255 - std::min(ring * 18, 200));
            image.At(x, y) = ring % 2 == 0 ? Rgb8{fade, static_cast<uint8_t>(fade * 3 / 4), 40}
                                           : Rgb8{20, 40, static_cast<uint8_t>(90 + ring * 8)};
        }
    return image;
}

// Checker squares of 4 pixels; Frame's 4x enlargement turns each one into a square 16 pixels
// across.
Image Tile(uint32_t w, uint32_t h) {
    Image image(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.At(x, y) = ((x / 4) + (y / 4)) % 2 == 0 ? Rgb8{240, 240, 230} : Rgb8{30, 150, 140};
    return image;
}

// In video memory while it lasts, then in system memory, as a game would:
// a large mode leaves little video memory beside its buffers.
uint32_t Upload(DirectDraw& dd, const Image& image, SurfaceId* id) {
    // Only DDERR_OUTOFVIDEOMEMORY falls back to system memory; any other failure is returned as it
    // is.
    uint32_t result = dd.CreateSurface(image.width, image.height, Placement::Video, id);
    if (result == DDERR_OUTOFVIDEOMEMORY) result = dd.CreateSurface(image.width, image.height, Placement::System, id);
    if (result != DD_OK) return result;
    // Pixels are packed at the current mode's bpp, so surfaces must be uploaded after the mode is
    // set.
    dd.WritePixels(*id, scene::PackImage(image, image.width, image.height, dd.Mode().bpp, {}));
    return DD_OK;
}

// Packs one pixel with PackImage and assembles its bytes least significant first; at 16 bpp, bytes
// b0 and b1 give b0 | b1 << 8.
uint32_t Pack(Rgb8 c, uint32_t bpp) {
    Image one(1, 1);
    one.At(0, 0) = c;
    std::vector<uint8_t> px = scene::PackImage(one, 1, 1, bpp, std::vector<uint8_t>(bpp / 8));
    uint32_t v = 0;
    for (size_t i = 0; i < px.size(); ++i) v |= uint32_t{px[i]} << (8 * i);
    return v;
}

}  // namespace

// At least one back buffer is forced, because Frame draws into BackBuffer(1) and then flips.
DemoRun::DemoRun(DirectDraw& dd, const DemoOptions& options) : dd_(dd), options_(options) {
    options_.mode.backBuffers = std::max<uint32_t>(options_.mode.backBuffers, 1);
}

// Returns the first failing result; surfaces uploaded before that failure stay in their members.
uint32_t DemoRun::SetUp() {
    const DisplayMode& mode = options_.mode;
    uint32_t result = dd_.SetModeAndChain(mode);
    if (result != DD_OK) return result;
    const Rgb8 colours[] = {{230, 60, 50}, {60, 200, 90}, {70, 120, 240}, {240, 200, 40}, {200, 80, 220}};
    if ((result = Upload(dd_, Background(mode.width, mode.height), &background_)) != DD_OK) return result;
    if ((result = Upload(dd_, Emblem(48, 32), &emblem_)) != DD_OK) return result;
    if ((result = Upload(dd_, Tile(16, 12), &tile_)) != DD_OK) return result;
    for (const Rgb8& c : colours) {
        SurfaceId ball = 0;
        if ((result = Upload(dd_, Ball(32, c), &ball)) != DD_OK) return result;
        balls_.push_back(ball);
    }
    return DD_OK;
}

uint32_t DemoRun::Frame(uint32_t frame) {
    const DisplayMode& mode = options_.mode;
    const int32_t w = static_cast<int32_t>(mode.width), h = static_cast<int32_t>(mode.height);
    const uint32_t bpp = mode.bpp;
    DirectDraw& dd = dd_;
    uint32_t result = DD_OK;
    BltFx keyed;
    keyed.srcKey = Pack(kKeyColour, bpp);
    SurfaceId back = dd.BackBuffer(1);
    // After the first failure every later blit is skipped, so result keeps that first failing
    // answer.
    auto blt = [&](const Rect& d, SurfaceId src, const Rect* sr, uint32_t flags, const BltFx& fx) {
        if (result == DD_OK) result = dd.Blt(back, &d, src, sr, flags | DDBLT_WAIT, fx);
    };
    // Background, scrolled sideways: two copies either side of the seam.
    int32_t shift = static_cast<int32_t>(frame * 4 % mode.width);
    // left copies source columns shift..w to 0..w-shift, and right copies columns 0..shift into
    // the rest, so the background repeats seamlessly.
    Rect left{0, 0, w - shift, h}, leftSrc{shift, 0, w, h};
    Rect right{w - shift, 0, w, h}, rightSrc{0, 0, shift, h};
    blt(left, background_, &leftSrc, DDBLT_ROP, {});
    // At shift 0 the right rectangle is empty, so it is not blitted.
    if (shift > 0) blt(right, background_, &rightSrc, DDBLT_ROP, {});

    // A pulsing fill band and an inverted stripe across it.
    BltFx band;
    // frame*5 wraps when cast to uint8_t, so red cycles through 0..255 about every 51 frames.
    band.fillColor = Pack({static_cast<uint8_t>(frame * 5), 40, 120}, bpp);
    blt(Rect{0, h - 40, w, h - 24}, 0, nullptr, DDBLT_COLORFILL, band);
    BltFx invert;
    invert.rop = DSTINVERT;
    // The inverted stripe overlaps the band's bottom 4 rows (h-28 to h-24) and uses the back
    // buffer itself as its source.
    blt(Rect{0, h - 28, w, h - 20}, back, nullptr, DDBLT_ROP, invert);

    // Integer enlargement: the tile four times its size; fractional: the
    // emblem breathing between 1x and 2.5x.
    Rect tileSrc{0, 0, 16, 12};
    blt(Rect{16, 16, 16 + 64, 16 + 48}, tile_, &tileSrc, DDBLT_ROP, {});
    // grow ranges from 1.0 to 2.5; at frame 0 the sine is 0, so grow is 1.75 and the emblem is 84
    // by 56.
    double grow = 1.0 + 0.75 * (1.0 + std::sin(frame * 0.1));
    int32_t ew = static_cast<int32_t>(48 * grow), eh = static_cast<int32_t>(32 * grow);
    Rect emblemSrc{0, 0, 48, 32};
    // The emblem stays anchored 16 pixels from the top-right corner while it grows leftward and
    // downward.
    blt(Rect{w - ew - 16, 16, w - 16, 16 + eh}, emblem_, &emblemSrc, DDBLT_ROP, {});

    // Bouncing colour-keyed sprites.
    for (size_t i = 0; i < balls_.size(); ++i) {
        // Each ball gets its own speed and a phase offset of i.
        double t = frame * (0.05 + 0.013 * i) + i;
        // x stays between 5% and 95% of the free width w-32.
        int32_t x = static_cast<int32_t>((w - 32) * (0.5 + 0.45 * std::sin(t * 1.3)));
        // y bounces between 0 and h-72, so a ball's bottom edge never passes h-40, where the fill
        // band starts.
        int32_t y = static_cast<int32_t>((h - 72) * std::abs(std::sin(t * 2.1)));
        Rect ballSrc{0, 0, 32, 32};
        blt(Rect{x, y, x + 32, y + 32}, balls_[i], &ballSrc, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, keyed);
    }
    // A failed blit means there is no flip for this frame.
    if (result != DD_OK) return result;
    if ((result = dd.Flip(DDFLIP_WAIT)) != DD_OK) return result;
    // The flip is complete once a retrace has begun and ended since it.
    while (dd.GetFlipStatus(dd.Primary(), DDGFS_ISFLIPDONE) == DDERR_WASSTILLDRAWING) {
    }
    return DD_OK;
}

std::vector<std::pair<std::string, SurfaceId>> DemoRun::Surfaces() const {
    std::vector<std::pair<std::string, SurfaceId>> named{{"background", background_}, {"emblem", emblem_},
                                                         {"tile", tile_}};
    // Balls are named from 1, in upload order: ball1 to ball5.
    for (size_t i = 0; i < balls_.size(); ++i) named.emplace_back("ball" + std::to_string(i + 1), balls_[i]);
    return named;
}

uint32_t Run(DirectDraw& dd, const DemoOptions& options, const FrameSink& sink) {
    DemoRun run(dd, options);
    uint32_t result = run.SetUp();
    // If SetUp fails, no frame is drawn; the sink is called only for frames that returned DD_OK.
    for (uint32_t frame = 0; result == DD_OK && frame < options.frames; ++frame) {
        if ((result = run.Frame(frame)) != DD_OK) return result;
        if (sink) sink(frame);
    }
    return result;
}

}  // namespace orvo::demo
