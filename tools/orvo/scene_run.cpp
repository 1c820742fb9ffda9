/*
 * Runs a parsed scene command by command against one DirectDraw, switching among applications that
 * each get their own driver process and their own DirectDraw made with the main one. Run calls
 * every hook's Before, then RunCommand, which clears the line's answer state, executes the op and
 * checks which side did it, then every hook's After with the error text. Execute's check decides
 * whether a DirectDraw answer stops the scene with a SceneError, is noted in failures_, or is an
 * expected refusal. Surface names resolve through the acting application's map, then primary and
 * backN. With options_.follows set, nothing is written and no failure is noted.
 */
#include "tools/orvo/scene_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "image/read_png.h"
#include "image/write_png.h"
#include "runtime/result_name.h"

namespace orvo::scene {
namespace {

// 8 bpp packs the top 3-3-2 bits of red, green and blue, 16 bpp 5-6-5, and any other depth
// 0xRRGGBB: (200,100,50) gives 0xCB26 at 16 bpp, and white gives 0xFF at 8 and 0xFFFF at 16.
uint32_t PackPixel(Rgb8 c, uint32_t bpp) {
    switch (bpp) {
        case 8: return (c.r >> 5) << 5 | (c.g >> 5) << 2 | (c.b >> 6);
        case 16: return (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3);
        default: return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    }
}

// Who did a request, from the counts of its application's requests before
// and after it.
std::string WhoDid(const RuntimeCounters& before, const RuntimeCounters& after) {
    // These are counter deltas over the one request: both rising means a split, and a refusal is
    // named only when neither side counted any work.
    uint64_t driver = after.driverHandled - before.driverHandled;
    uint64_t software = after.fallback - before.fallback;
    if (driver > 0 && software > 0) return "the driver and DirectDraw's software each did part of it";
    if (driver > 0) return "the driver did it";
    if (software > 0) return "DirectDraw's software did it";
    if (after.refused > before.refused) return "DirectDraw refused it";
    return "neither the driver nor DirectDraw's software was counted doing it";
}

// Requests whose being done or refused the whole-scene check follows
// (modes, surfaces, locks); the others change only pixels.
bool ChangesWhatIsChecked(Op op) {
    // A done/refused mismatch on these ops stops the scene in check; on any other op it is only
    // noted.
    switch (op) {
        case Op::Mode:
        case Op::Surface:
        case Op::Destroy:
        case Op::Restore:
        case Op::Lock:
        case Op::Unlock: return true;
        default: return false;
    }
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    // Digits are clamped to 1..8 so the 0x prefix, the digits and the terminator fit the 16-byte
    // buffer: Hex(0x1F, 4) gives 0x001F.
    std::snprintf(text, sizeof text, "0x%0*X", std::clamp(digits, 1, 8), value);
    return text;
}

uint32_t RgbValue(Rgb8 c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

}  // namespace

std::string DifferenceFile(const Command& c) { return c.name + "-" + std::to_string(c.line) + "-diff.png"; }

std::vector<uint8_t> PatternBytes(uint64_t seed, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    uint64_t state = seed;
    // Each 64-bit output fills eight bytes lowest first and the last block is cut short, so a seed
    // always gives the same bytes and a shorter request gives a prefix of a longer one.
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
    // Starting from the background and resizing it to width*height*bytes keeps the surface pixels
    // the image does not cover; a short background is padded with zero bytes.
    std::vector<uint8_t> out = background;
    out.resize(size_t{width} * height * bytesPerPixel);
    // The image is clipped to the surface at the top-left corner; rows are width*bytes apart with
    // no padding, and each value is written lowest byte first.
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
    // The main application's entry only points at the given DirectDraw; its own stays empty, so
    // the destructor frees nothing of it.
    acting_ = &applications_[kMainApplication];
    acting_->name = kMainApplication;
    acting_->dd = &directDraw;
    directDraw.Driver().SetApplication(kMainApplication);
}

// The other applications go first, their surfaces with them, each before
// the process it runs in.
SceneRunner::~SceneRunner() {
    for (auto& [name, app] : applications_) app.own.reset();
}

SurfaceId SceneRunner::SurfaceNamed(const std::string& name) const {
    // The lookup order is the acting application's own names, then primary, then back followed by
    // digits only, so back2 is back buffer 2 while back and backx are not found, and 0 means
    // nothing matched; a scene surface named primary hides the real one.
    auto it = acting_->surfaces.find(name);
    if (it != acting_->surfaces.end()) return it->second;
    DirectDraw& dd = *acting_->dd;
    if (name == "primary") return dd.Primary();
    if (name.rfind("back", 0) == 0 && name.size() > 4 && name.find_first_not_of("0123456789", 4) == std::string::npos)
        return dd.BackBuffer(static_cast<uint32_t>(std::stoul(name.substr(4))));
    return 0;
}

void SceneRunner::ForEachSurface(const SurfaceVisitor& visit) const {
    // Primary and back buffers come from the main application only, under an empty application
    // name, counting from back1 until BackBuffer answers 0; then every application's named
    // surfaces follow under its own name, the main application's included.
    DirectDraw& main = *applications_.at(kMainApplication).dd;
    if (SurfaceId primary = main.Primary(); primary != 0) visit("", "primary", main, primary);
    for (uint32_t k = 1;; ++k) {
        SurfaceId back = main.BackBuffer(k);
        if (back == 0) break;
        visit("", "back" + std::to_string(k), main, back);
    }
    for (const auto& [name, app] : applications_)
        for (const auto& [surface, id] : app.surfaces) visit(name, surface, *app.dd, id);
}

SurfaceId SceneRunner::Surface(const std::string& name) const {
    SurfaceId id = SurfaceNamed(name);
    // Unlike SurfaceNamed, this ends the line with a SceneError naming the scene file and line
    // when the name is unknown.
    if (id == 0) throw SceneError(scene_->file, line_, "no surface named '" + name + "'");
    return id;
}

// An application named for the first time starts in a process of its own.
void SceneRunner::SwitchTo(const std::string& name) {
    // operator[] creates the entry on first mention; its null dd marks an application not yet
    // started.
    Application& app = applications_[name];
    if (app.dd == nullptr) {
        app.name = name;
        DirectDraw& main = *applications_.at(kMainApplication).dd;
        // The new application gets a driver process named after it and a DirectDraw made with the
        // main one and that process; own holds it so the destructor frees it.
        app.process = main.Driver().NewProcess();
        app.process->SetApplication(name);
        app.own = std::make_unique<DirectDraw>(main, *app.process);
        app.dd = app.own.get();
        // On failure acting_ stays where it was, while the entry keeps its dd, so a later App line
        // with this name finds it set and does not start it again.
        if (uint32_t result = app.dd->Initialize(); result != DD_OK) {
            SceneError error(scene_->file, line_, "application '" + name + "' did not start: " + ResultName(result));
            error.answeredOtherwise = true;
            throw error;
        }
    }
    acting_ = &app;
}

const SceneFolder& SceneRunner::Input() {
    // Each folder is opened on first use, so a scene that never reads or writes files never opens
    // one.
    if (!input_) input_.emplace(options_.inputDir, false);
    return *input_;
}

const SceneFolder& SceneRunner::Output() {
    if (!output_) output_.emplace(options_.outputDir, true);
    return *output_;
}

void SceneRunner::WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes) {
    // A following runner writes nothing; each path is listed once in written_, however often it is
    // written.
    if (options_.follows) return;
    Output().Write(path, bytes);
    if (std::find(written_.begin(), written_.end(), path) == written_.end()) written_.push_back(path);
}

void SceneRunner::Run(const Scene& scene) {
    // Every hook sees Before and After for each command; on a SceneError, After gets its message
    // and the rethrow ends the run, so later lines never run. Exceptions RunCommand does not turn
    // into a SceneError pass through with no After.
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
    // Per-line state is cleared first, so an expected refusal or answer from the previous line
    // does not carry into this one's After.
    scene_ = &scene;
    line_ = c.line;
    expectedRefusal_.clear();
    lastAnswer_ = DD_OK;
    RuntimeCounters before = acting_->dd->Counters();
    // Whatever ends a line (a file, a driver fault, a fault of the emulated
    // driver) is reported with it.
    try {
        Execute(c);
    } catch (const SceneError&) {
        throw;
    } catch (const std::runtime_error& e) {
        // Runtime errors from files or the driver become SceneErrors for this line, with the
        // original kept in cause.
        SceneError error(scene_->file, line_, e.what());
        error.cause = std::current_exception();
        throw error;
    }
    // Via is checked only once Execute has returned, including after check has noted a mismatch.
    if (c.via != Via::Any) CheckVia(c, before);
}

void SceneRunner::Note(const std::string& what) {
    if (options_.follows) return;
    failures_.push_back({line_, what});
}

void SceneRunner::CheckVia(const Command& c, const RuntimeCounters& before) {
    RuntimeCounters after = acting_->dd->Counters();
    // A request counts as the driver's only when its counter rose and the software counter did
    // not, and the other way round for software; a split or a refusal satisfies neither.
    bool byDriver = after.driverHandled > before.driverHandled && after.fallback == before.fallback;
    bool bySoftware = after.fallback > before.fallback && after.driverHandled == before.driverHandled;
    if (c.via == Via::Driver && !byDriver) Note("expected the driver to do it (via=driver); " + WhoDid(before, after));
    if (c.via == Via::Software && !bySoftware)
        Note("expected DirectDraw's software to do it (via=software); " + WhoDid(before, after));
}

Image SceneRunner::Picture(SurfaceId id) {
    DirectDraw& dd = *acting_->dd;
    SurfaceInfo info = dd.Describe(id);
    std::vector<uint8_t> pixels = dd.ReadPixels(id);
    // Rows are taken as width*bpp/8 bytes apart, starting at offset 0, and coloured through the
    // scanout's current palette.
    sim::Board::DisplayMode shape{info.width, info.height, info.bpp, info.width * info.bpp / 8};
    return sim::ScanOut(pixels.data(), static_cast<uint32_t>(pixels.size()), 0, shape, scanout_.GetPalette());
}

// The surface against the reference image, pixel by pixel as `save` would
// write it; on a difference the picture of it goes into the output folder:
// the surface a quarter as bright, the differing pixels magenta.
void SceneRunner::ExpectImage(const Command& c) {
    SurfaceId id = Surface(c.name);
    // A lost surface is noted and not compared.
    if (acting_->dd->Describe(id).lost) return Note("expect image: '" + c.name + "' is lost");
    Image found = Picture(id);
    // Made from this run: written where it is missing, unreadable or other.
    auto update = [&] {
        Input().Write(c.path, EncodePng(found));
        if (std::find(updated_.begin(), updated_.end(), c.path) == updated_.end()) updated_.push_back(c.path);
    };
    Image reference;
    try {
        // The descriptor is closed whether ReadPng returns or throws.
        int fd = Input().OpenForReading(c.path);
        try {
            reference = ReadPng(fd, c.path, kMaxSurfaceSide);
            ::close(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
    } catch (const std::runtime_error& e) {
        // With updateImages on a runner that does not follow, a missing or unreadable reference is
        // written from this surface and the line passes; otherwise the read error ends the scene.
        if (options_.updateImages && !options_.follows) return update();
        throw SceneError(scene_->file, line_, e.what());
    }
    bool sameSize = found.width == reference.width && found.height == reference.height;
    // When updating, any size or colour difference rewrites the reference and returns without a
    // note; !sameSize is tested first, so std::equal never reads past a smaller reference.
    if (options_.updateImages && !options_.follows &&
        (!sameSize || !std::equal(found.pixels.begin(), found.pixels.end(), reference.pixels.begin(),
                                  [](const Rgb8& a, const Rgb8& b) { return RgbValue(a) == RgbValue(b); })))
        return update();
    SurfaceInfo info = acting_->dd->Describe(id);
    std::vector<uint8_t> raw = acting_->dd->ReadPixels(id);
    uint32_t bytes = info.bpp / 8;
    // The raw value is gathered lowest byte first, with rows width*bytes apart, stopping at the
    // end of the buffer, so a short read gives a partial value.
    auto rawAt = [&](uint32_t x, uint32_t y) {
        uint32_t value = 0;
        size_t at = (size_t{y} * info.width + x) * bytes;
        for (uint32_t k = 0; k < bytes && at + k < raw.size(); ++k) value |= uint32_t{raw[at + k]} << (8 * k);
        return value;
    };
    if (found.width != reference.width || found.height != reference.height)
        return Note("expect image: '" + c.name + "' is " + std::to_string(found.width) + " x " +
                    std::to_string(found.height) + " and " + c.path + " " + std::to_string(reference.width) + " x " +
                    std::to_string(reference.height));
    Image difference(found.width, found.height);
    uint64_t differing = 0;
    std::string first;
    for (uint32_t y = 0; y < found.height; ++y) {
        for (uint32_t x = 0; x < found.width; ++x) {
            Rgb8 f = found.At(x, y), r = reference.At(x, y);
            bool same = RgbValue(f) == RgbValue(r);
            // Matching pixels are kept at a quarter of each channel, so (200,100,40) becomes
            // (50,25,10), and differing ones are 255,0,255.
            difference.At(x, y) = same ? Rgb8{static_cast<uint8_t>(f.r / 4), static_cast<uint8_t>(f.g / 4),
                                              static_cast<uint8_t>(f.b / 4)}
                                       : Rgb8{255, 0, 255};
            if (same) continue;
            // Both as raw values, as `expect pixel` and `fill` take them, and as colours.
            if (differing++ == 0)
                first = std::to_string(x) + "," + std::to_string(y) + ": " + Hex(rawAt(x, y), static_cast<int>(bytes * 2)) +
                        " (RGB " + Hex(RgbValue(f), 6) + ") where the image has RGB " + Hex(RgbValue(r), 6) + " (" +
                        Hex(PackPixel(r, info.bpp), static_cast<int>(bytes * 2)) + ")";
        }
    }
    // With no difference, no file is written and nothing is noted.
    if (differing == 0) return;
    std::string file = DifferenceFile(c);
    WriteOutput(file, EncodePng(difference));
    Note("expect image: '" + c.name + "' differs from " + c.path + " in " + std::to_string(differing) + " of " +
         std::to_string(uint64_t{found.width} * found.height) + " pixels (the first at " + first +
         "); the differing pixels are shown in " + file);
}

void SceneRunner::Execute(const Command& c) {
    // fail ends the scene with a plain SceneError, while answeredOtherwise sets the error's
    // answeredOtherwise flag before throwing.
    auto fail = [&](const std::string& what) { throw SceneError(scene_->file, line_, what); };
    auto answeredOtherwise = [&](const std::string& what) {
        SceneError error(scene_->file, line_, what);
        error.answeredOtherwise = true;
        throw error;
    };
    // A refusal stops the scene, unless the line expects an answer: then
    // another answer than that is noted and the scene goes on, and what the
    // command does after its request is done only if the request was. A
    // request the check followed as done that was refused, or the other way
    // round, leaves the lines after it unchecked: that stops the scene.
    auto check = [&](uint32_t result, const char* what) {
        lastAnswer_ = result;
        if (!c.hasExpect) {
            if (result != DD_OK) answeredOtherwise(std::string(what) + " failed: " + ResultName(result));
            return true;
        }
        // A line that expects a refusal and gets it records the refusal's name and returns false,
        // so follow-up work such as binding a new surface's name is skipped; a line expecting
        // DD_OK that is refused stops the scene on Mode or Lock but is only noted on a Blt.
        if (result == c.expect) {
            if (result != DD_OK) expectedRefusal_ = ResultName(result);
            return result == DD_OK;
        }
        std::string found = std::string(what) + " answered " + ResultName(result) + "; expected " + ResultName(c.expect);
        if ((result == DD_OK) != (c.expect == DD_OK) && ChangesWhatIsChecked(c.op))
            answeredOtherwise(found + ": the lines after it were checked as if it had been " +
                 (c.expect == DD_OK ? "done" : "refused") + ", so the scene stops here");
        Note(found);
        return result == DD_OK;
    };
    // Areas are x, y, w, h, and the rectangles end exclusive at x+w and y+h: 10,20 with size 30 x
    // 5 gives 10,20 to 40,25.
    auto toRect = [](const Area& a) { return Rect{a.x, a.y, a.x + a.w, a.y + a.h}; };
    // dd is taken before the switch, so an App line's SwitchTo changes acting_ without changing
    // this line's target.
    DirectDraw& dd = *acting_->dd;

    switch (c.op) {
        case Op::Mode:
            check(dd.SetModeAndChain({c.width, c.height, c.bpp, c.backBuffers}), "mode");
            break;
        case Op::Surface: {
            SurfaceId id = 0;
            if (check(dd.CreateSurface(c.width, c.height, c.system ? Placement::System : Placement::Video, &id),
                      "surface"))
                acting_->surfaces[c.name] = id;
            break;
        }
        case Op::Pattern: {
            SurfaceInfo info = dd.Describe(Surface(c.name));
            // Every byte of the surface comes from the seed, so the same seed and size give
            // exactly the same contents.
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
                // fail throws its SceneError only after the descriptor is closed.
                fail(e.what());
            }
            SurfaceInfo info = dd.Describe(id);
            // The surface's current pixels are the background, so a smaller image leaves what lies
            // outside it.
            check(dd.WritePixels(id, PackImage(image, info.width, info.height, info.bpp, dd.ReadPixels(id))), "load");
            break;
        }
        case Op::Fill: {
            Rect r = toRect(c.dst);
            BltFx fx;
            fx.fillColor = c.color;
            // Colour fills always wait; c.color is used as the raw pixel value.
            check(dd.Blt(Surface(c.name), &r, 0, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, fx), "fill");
            break;
        }
        case Op::Blt: {
            Rect d = toRect(c.dst), s = toRect(c.src);
            BltFx fx;
            fx.rop = c.rop;
            fx.srcKey = c.srcKey;
            fx.dstKey = c.dstKey;
            // Every blit carries its ROP, and the keys, wait and async come from the line.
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
                // A refused test pushes no answer.
                if (!check(dd.GetVerticalBlankStatus(&inBlank), "vsync test")) break;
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
            // A lost surface is answered as DDERR_SURFACELOST, which stops the scene unless the
            // line expects it; when it does, the file is still written from what ReadPixels
            // returns.
            if (info.lost) check(DDERR_SURFACELOST, "save");
            // Names ending in .png get the scanned-out picture; any other name gets the surface's
            // raw bytes.
            WriteOutput(c.path, HasExtension(c.path, ".png") ? EncodePng(Picture(id)) : dd.ReadPixels(id));
            break;
        }
        case Op::Show:
            WriteOutput(c.path, EncodePng(scanout_.Snapshot()));
            break;
        case Op::Destroy:
            if (check(dd.Destroy(Surface(c.name)), "destroy")) acting_->surfaces.erase(c.name);
            break;
        case Op::Restore:
            check(dd.Restore(Surface(c.name)), "restore");
            break;
        case Op::Lock: {
            // The scene writes nothing through the lock: it holds the surface
            // as a program does while it draws with the processor.
            Rect r = toRect(c.dst);
            uint32_t address = 0;
            // The area is passed only when the line gives one, and the locked address is not used.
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
            // Colours are 0xRRGGBB values split into channels and set starting at palette index
            // c.first.
            for (uint32_t v : c.colors)
                colors.push_back({static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            if (!dd.System().Display().SetPalette(c.first, colors)) fail("the display's mode has no palette");
            break;
        }
        case Op::ExpectPixel: {
            SurfaceInfo info = dd.Describe(Surface(c.name));
            std::vector<uint8_t> pixels = dd.ReadPixels(Surface(c.name));
            uint32_t bytes = info.bpp / 8;
            // This is the offset of x,y with rows width*bytes apart; a read too short to reach it
            // is noted as lost.
            size_t at = (size_t{static_cast<uint32_t>(c.dst.y)} * info.width + static_cast<uint32_t>(c.dst.x)) * bytes;
            if (at + bytes > pixels.size()) {
                Note("expect pixel: '" + c.name + "' has no pixels (it is lost)");
                break;
            }
            uint32_t value = 0;
            // Bytes are gathered lowest first and compared with c.color as a raw value, each byte
            // printed as two hex digits.
            for (uint32_t k = 0; k < bytes; ++k) value |= uint32_t{pixels[at + k]} << (8 * k);
            if (value != c.color)
                Note("expect pixel: '" + c.name + "' at " + std::to_string(c.dst.x) + "," + std::to_string(c.dst.y) +
                     " is " + Hex(value, static_cast<int>(bytes * 2)) + ", not " + Hex(c.color, static_cast<int>(bytes * 2)));
            break;
        }
        case Op::ExpectImage:
            ExpectImage(c);
            break;
    }
}

}  // namespace orvo::scene
