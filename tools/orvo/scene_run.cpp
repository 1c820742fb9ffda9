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
    : scanout_(scanout), options_(std::move(options)) {
    acting_ = &applications_[kMainApplication];
    acting_->name = kMainApplication;
    acting_->dd = &directDraw;
}

// The other applications go first, their surfaces with them, each before
// the process it runs in.
SceneRunner::~SceneRunner() {
    for (auto& [name, app] : applications_) app.own.reset();
}

SurfaceId SceneRunner::SurfaceNamed(const std::string& name) const {
    auto it = acting_->surfaces.find(name);
    if (it != acting_->surfaces.end()) return it->second;
    DirectDraw& dd = *acting_->dd;
    if (name == "primary") return dd.Primary();
    if (name.rfind("back", 0) == 0 && name.size() > 4 && name.find_first_not_of("0123456789", 4) == std::string::npos)
        return dd.BackBuffer(static_cast<uint32_t>(std::stoul(name.substr(4))));
    return 0;
}

SurfaceId SceneRunner::Surface(const std::string& name) const {
    SurfaceId id = SurfaceNamed(name);
    if (id == 0) throw SceneError(scene_->file, line_, "no surface named '" + name + "'");
    return id;
}

// An application named for the first time starts in a process of its own.
void SceneRunner::SwitchTo(const std::string& name) {
    Application& app = applications_[name];
    if (app.dd == nullptr) {
        app.name = name;
        DirectDraw& main = *applications_.at(kMainApplication).dd;
        app.process = main.Driver().NewProcess();
        app.own = std::make_unique<DirectDraw>(main, *app.process);
        app.dd = app.own.get();
        if (uint32_t result = app.dd->Initialize(); result != DD_OK)
            throw SceneError(scene_->file, line_, "application '" + name + "' did not start: " + ResultName(result));
    }
    acting_ = &app;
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

void SceneRunner::Run(const Scene& scene) {
    for (const Command& c : scene.commands) {
        for (CommandHooks* hooks : hooks_) hooks->Before(c);
        try {
            RunCommand(scene, c);
        } catch (const SceneError& e) {
            for (CommandHooks* hooks : hooks_) hooks->After(c, e.what());
            throw;
        }
        for (CommandHooks* hooks : hooks_) hooks->After(c, "");
    }
}

void SceneRunner::RunCommand(const Scene& scene, const Command& c) {
    scene_ = &scene;
    line_ = c.line;
    // Whatever ends a line (a file, a driver fault, a fault of the emulated
    // driver) is reported with it.
    try {
        Execute(c);
    } catch (const SceneError&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw SceneError(scene_->file, line_, e.what());
    }
}

void SceneRunner::Execute(const Command& c) {
    auto fail = [&](const std::string& what) { throw SceneError(scene_->file, line_, what); };
    auto check = [&](uint32_t result, const char* what) {
        if (result != DD_OK) fail(std::string(what) + " failed: " + ResultName(result));
    };
    auto toRect = [](const Area& a) { return Rect{a.x, a.y, a.x + a.w, a.y + a.h}; };
    DirectDraw& dd = *acting_->dd;

    switch (c.op) {
        case Op::Mode:
            check(dd.SetDisplayMode({c.width, c.height, c.bpp, c.backBuffers}), "mode");
            break;
        case Op::Surface: {
            SurfaceId id = 0;
            check(dd.CreateSurface(c.width, c.height, c.system ? Placement::System : Placement::Video, &id),
                  "surface");
            acting_->surfaces[c.name] = id;
            break;
        }
        case Op::Pattern: {
            SurfaceInfo info = dd.Describe(Surface(c.name));
            check(dd.WritePixels(Surface(c.name), PatternBytes(c.seed, size_t{info.width} * info.height * (info.bpp / 8))),
                  "pattern");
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
            SurfaceInfo info = dd.Describe(id);
            check(dd.WritePixels(id, PackImage(image, info.width, info.height, info.bpp, dd.ReadPixels(id))), "load");
            break;
        }
        case Op::Fill: {
            Rect r = toRect(c.dst);
            BltFx fx;
            fx.fillColor = c.color;
            check(dd.Blt(Surface(c.name), &r, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, fx), "fill");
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
            check(dd.Blt(Surface(c.name), &d, Surface(c.source), &s, flags, fx), "blt");
            break;
        }
        case Op::Flip:
            check(dd.Flip(DDFLIP_WAIT), "flip");
            break;
        case Op::Vsync:
            if (c.vsync == Vsync::Test) {
                bool inBlank = false;
                check(dd.GetVerticalBlankStatus(&inBlank), "vsync test");
                answers_.push_back(scene_->file + ":" + std::to_string(line_) + ": vsync test: " +
                                   (inBlank ? "in a vertical blank" : "not in a vertical blank"));
            } else {
                check(dd.WaitForVerticalBlank(c.vsync == Vsync::End ? DDWAITVB_BLOCKEND : DDWAITVB_BLOCKBEGIN),
                      "vsync");
            }
            break;
        case Op::Save: {
            SurfaceId id = Surface(c.name);
            SurfaceInfo info = dd.Describe(id);
            if (info.lost) check(DDERR_SURFACELOST, "save");
            std::vector<uint8_t> pixels = dd.ReadPixels(id);
            if (HasExtension(c.path, ".png")) {
                sim::Board::DisplayMode shape{info.width, info.height, info.bpp, info.width * info.bpp / 8};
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
            check(dd.Destroy(Surface(c.name)), "destroy");
            acting_->surfaces.erase(c.name);
            break;
        case Op::Restore:
            check(dd.Restore(Surface(c.name)), "restore");
            break;
        case Op::Lock: {
            // The scene writes nothing through the lock: it holds the surface
            // as a program does while it draws with the processor.
            Rect r = toRect(c.dst);
            uint32_t address = 0;
            check(dd.Lock(Surface(c.name), c.hasArea ? &r : nullptr, DDLOCK_WAIT, &address), "lock");
            break;
        }
        case Op::Unlock:
            check(dd.Unlock(Surface(c.name)), "unlock");
            break;
        case Op::App:
            SwitchTo(c.name);
            break;
        case Op::Palette: {
            std::vector<Rgb8> colors;
            for (uint32_t v : c.colors)
                colors.push_back({static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            if (!dd.System().Display().SetPalette(c.first, colors)) fail("the display's mode has no palette");
            break;
        }
    }
}

}  // namespace orvo::scene
