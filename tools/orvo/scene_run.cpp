#include "tools/orvo/scene_run.h"

#include <unistd.h>

#include <algorithm>

#include "image/read_png.h"
#include "image/write_png.h"
#include "runtime/result_name.h"

namespace orvo::scene {
namespace {

uint32_t PackPixel(Rgb8 c, uint32_t bpp) {
    switch (bpp) {
        case 8: return (c.r >> 5) << 5 | (c.g >> 5) << 2 | (c.b >> 6);
        case 16: return (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3);
        default: return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    }
}

}  // namespace

std::vector<uint8_t> PatternBytes(uint64_t seed, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    uint64_t state = seed;
    for (size_t i = 0; i < bytes; i += 8) {
        // splitmix64: a fixed, well-mixed sequence for every seed.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (size_t k = 0; k < 8 && i + k < bytes; ++k) out[i + k] = static_cast<uint8_t>(z >> (8 * k));
    }
    return out;
}

std::vector<uint8_t> PackImage(const Image& image, uint32_t width, uint32_t height, uint32_t bpp,
                               const std::vector<uint8_t>& background) {
    uint32_t bytesPerPixel = bpp / 8;
    std::vector<uint8_t> out = background;
    out.resize(size_t{width} * height * bytesPerPixel);
    for (uint32_t y = 0; y < std::min(height, image.height); ++y) {
        for (uint32_t x = 0; x < std::min(width, image.width); ++x) {
            uint32_t v = PackPixel(image.At(x, y), bpp);
            for (uint32_t k = 0; k < bytesPerPixel; ++k)
                out[(size_t{y} * width + x) * bytesPerPixel + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
    return out;
}

SceneRunner::SceneRunner(DirectDraw& directDraw, sim::Scanout& scanout, RunOptions options)
    : dd_(directDraw), scanout_(scanout), options_(std::move(options)) {}

SurfaceId SceneRunner::Surface(const std::string& name) const {
    auto it = surfaces_.find(name);
    if (it == surfaces_.end()) throw SceneError(scene_->file, line_, "no surface named '" + name + "'");
    return it->second;
}

const SceneFolder& SceneRunner::Input() {
    if (!input_) input_.emplace(options_.inputDir, false);
    return *input_;
}

const SceneFolder& SceneRunner::Output() {
    if (!output_) output_.emplace(options_.outputDir, true);
    return *output_;
}

void SceneRunner::WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes) {
    Output().Write(path, bytes);
    if (std::find(written_.begin(), written_.end(), path) == written_.end()) written_.push_back(path);
}

SurfaceId SceneRunner::SurfaceNamed(const std::string& name) const {
    auto it = surfaces_.find(name);
    return it == surfaces_.end() ? 0 : it->second;
}

void SceneRunner::Run(const Scene& scene) {
    for (const Command& c : scene.commands) {
        if (hooks_ != nullptr) hooks_->Before(c);
        try {
            RunCommand(scene, c);
        } catch (const SceneError& e) {
            if (hooks_ != nullptr) hooks_->After(c, e.what());
            throw;
        }
        if (hooks_ != nullptr) hooks_->After(c, "");
    }
}

void SceneRunner::RunCommand(const Scene& scene, const Command& c) {
    scene_ = &scene;
    line_ = c.line;
    try {
        Execute(c);
    } catch (const FolderError& e) {
        throw SceneError(scene_->file, line_, e.what());
    }
}

void SceneRunner::Execute(const Command& c) {
    auto fail = [&](const std::string& what) { throw SceneError(scene_->file, line_, what); };
    auto check = [&](uint32_t result, const char* what) {
        if (result != DD_OK) fail(std::string(what) + " failed: " + ResultName(result));
    };
    auto toRect = [](const Area& a) { return Rect{a.x, a.y, a.x + a.w, a.y + a.h}; };

    switch (c.op) {
        case Op::Mode: {
            DisplayMode mode{c.width, c.height, c.bpp, c.backBuffers};
            check(dd_.SetDisplayMode(mode), "mode");
            surfaces_.clear();
            surfaces_["primary"] = dd_.Primary();
            for (uint32_t i = 1; i <= c.backBuffers; ++i) surfaces_["back" + std::to_string(i)] = dd_.BackBuffer(i);
            break;
        }
        case Op::Surface: {
            SurfaceId id = 0;
            check(dd_.CreateSurface(c.width, c.height, c.system ? Placement::System : Placement::Video, &id),
                  "surface");
            surfaces_[c.name] = id;
            break;
        }
        case Op::Pattern: {
            SurfaceInfo info = dd_.Describe(Surface(c.name));
            dd_.WritePixels(Surface(c.name), PatternBytes(c.seed, size_t{info.width} * info.height *
                                                                      (dd_.Mode().bpp / 8)));
            break;
        }
        case Op::Load: {
            SurfaceId id = Surface(c.name);
            Image image;
            int fd = Input().OpenForReading(c.path);
            try {
                image = ReadPng(fd, c.path, kMaxSurfaceSide);
                ::close(fd);
            } catch (const std::runtime_error& e) {
                ::close(fd);
                fail(e.what());
            }
            SurfaceInfo info = dd_.Describe(id);
            dd_.WritePixels(id, PackImage(image, info.width, info.height, dd_.Mode().bpp, dd_.ReadPixels(id)));
            break;
        }
        case Op::Fill: {
            Rect r = toRect(c.dst);
            BltFx fx;
            fx.fillColor = c.color;
            check(dd_.Blt(Surface(c.name), &r, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, fx), "fill");
            break;
        }
        case Op::Blt: {
            Rect d = toRect(c.dst), s = toRect(c.src);
            BltFx fx;
            fx.rop = c.rop;
            fx.srcKey = c.srcKey;
            fx.dstKey = c.dstKey;
            uint32_t flags = DDBLT_ROP;
            if (c.hasSrcKey) flags |= DDBLT_KEYSRCOVERRIDE;
            if (c.hasDstKey) flags |= DDBLT_KEYDESTOVERRIDE;
            if (c.wait) flags |= DDBLT_WAIT;
            if (c.async) flags |= DDBLT_ASYNC;
            check(dd_.Blt(Surface(c.name), &d, Surface(c.source), &s, flags, fx), "blt");
            break;
        }
        case Op::Flip:
            check(dd_.Flip(DDFLIP_WAIT), "flip");
            break;
        case Op::Vsync:
            if (c.vsync == Vsync::Test) {
                bool inBlank = false;
                check(dd_.GetVerticalBlankStatus(&inBlank), "vsync test");
                answers_.push_back(scene_->file + ":" + std::to_string(line_) + ": vsync test: " +
                                   (inBlank ? "in a vertical blank" : "not in a vertical blank"));
            } else {
                check(dd_.WaitForVerticalBlank(c.vsync == Vsync::End ? DDWAITVB_BLOCKEND : DDWAITVB_BLOCKBEGIN),
                      "vsync");
            }
            break;
        case Op::Save: {
            SurfaceId id = Surface(c.name);
            std::vector<uint8_t> pixels = dd_.ReadPixels(id);
            if (HasExtension(c.path, ".png")) {
                SurfaceInfo info = dd_.Describe(id);
                uint32_t bpp = dd_.Mode().bpp;
                sim::Board::DisplayMode shape{info.width, info.height, bpp, info.width * bpp / 8};
                pixels = EncodePng(sim::ScanOut(pixels.data(), static_cast<uint32_t>(pixels.size()), 0, shape,
                                                scanout_.GetPalette()));
            }
            WriteOutput(c.path, pixels);
            break;
        }
        case Op::Show:
            WriteOutput(c.path, EncodePng(scanout_.Snapshot()));
            break;
        case Op::Destroy:
            check(dd_.Destroy(Surface(c.name)), "destroy");
            surfaces_.erase(c.name);
            break;
    }
}

}  // namespace orvo::scene
