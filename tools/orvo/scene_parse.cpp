/*
 * Turns a scene's text into its list of commands, and rejects at parse time any line that could
 * not run. Parse splits the text into lines and Words cuts each line into words. TakeExpectations
 * then takes off any trailing expect= and via= words, and ParseCommand finds the verb's entry in
 * kCommands and calls that entry's read function. Each read function fills the Command and both
 * checks and updates one shared CheckState: the display mode, each application's surfaces, the
 * display's surfaces and the locks held, as they will stand when that line runs. Every error is a
 * SceneError that carries the file and the line number.
 */
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "hal/ddraw_records.h"
#include "runtime/directdraw.h"
#include "runtime/result_name.h"
#include "runtime/raster_operations.h"
#include "runtime/software_blit.h"
#include "standins/display_driver.h"
#include "tools/orvo/scene.h"
#include "tools/orvo/number_text.h"
#include "tools/orvo/scene_folder.h"

namespace orvo::scene {
namespace {

constexpr size_t kMaxNameLength = 64;
// The most back buffers a mode line may ask for; ReadMode passes it as the bound of the count.
constexpr uint32_t kMaxBackBuffers = 8;
// The UTF-8 byte order mark. Parse skips it only at the very start of the text, and sizeof counts
// the terminating null, hence the minus one there.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// One line's words, with the file and line number that every failure message carries.
class LineParser {
public:
    LineParser(const std::string& file, int line, std::vector<std::string> words)
        : file_(file), line_(line), words_(std::move(words)) {}

    // Marked noreturn so that callers such as CheckState::Surface can end on a Fail without
    // returning a value.
    [[noreturn]] void Fail(const std::string& what) const { throw SceneError(file_, line_, what); }

    size_t Count() const { return words_.size(); }
    int Line() const { return line_; }
    const std::string& Word(size_t i) const { return words_[i]; }

    // Decimal, or hexadecimal after 0x; nothing else.
    uint64_t Number(size_t i, const char* what, uint64_t max) const { return NumberIn(words_[i], what, max); }

    // A malformed word and a value above max give different messages; an overflow of 64 bits is
    // reported like a value above max. Example: "0x10000" read as x with max 0xFFFF gives 65536,
    // so the line fails with "x 0x10000 is too large (at most 65535)".
    uint64_t NumberIn(const std::string& w, const char* what, uint64_t max) const {
        uint64_t v = 0;
        NumberText read = ReadDecimalOrHex(w, &v);
        if (read == NumberText::Malformed) Fail(std::string("bad ") + what + " '" + w + "' (numbers are decimal or 0x-hex)");
        if (read == NumberText::TooLarge || v > max)
            Fail(std::string(what) + " " + w + " is too large (at most " + std::to_string(max) + ")");
        return v;
    }

    std::string Name(size_t i) const {
        const std::string& w = words_[i];
        bool good = !w.empty() && w.size() <= kMaxNameLength;
        // The cast to unsigned char keeps std::isalnum defined for bytes at or above 0x80, which
        // are then rejected.
        for (char c : w) good = good && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
        if (!good) Fail("bad surface name '" + w + "' (letters, digits, '_' and '-', at most 64)");
        return w;
    }

    std::string Path(size_t i) const {
        const std::string& w = words_[i];
        // PathProblem gives an empty text for an acceptable path; otherwise its text completes the
        // message.
        if (std::string problem = PathProblem(w); !problem.empty()) Fail("'" + w + "' " + problem);
        return w;
    }

    // Reads four consecutive words from i: x, y, width, height. Each is at most 0xFFFF, so it fits
    // in int32_t and the uint64_t sums in the bounds checks cannot wrap.
    Area ReadArea(size_t i) const {
        Area a;
        a.x = static_cast<int32_t>(Number(i, "x", 0xFFFF));
        a.y = static_cast<int32_t>(Number(i + 1, "y", 0xFFFF));
        a.w = static_cast<int32_t>(Number(i + 2, "width", 0xFFFF));
        a.h = static_cast<int32_t>(Number(i + 3, "height", 0xFFFF));
        return a;
    }

private:
    // A reference: the file name must outlive the parser, which it does in Parse, where each
    // parser lasts for one line.
    const std::string& file_;
    int line_;
    std::vector<std::string> words_;
};

// What is known at each line while checking: the display mode in force,
// the application acting, and the surfaces alive, each application's own
// and the display's, with their sizes, formats and whether a mode change
// took their memory. A command that changes any of it updates this state in
// its entry of the table below.
struct CheckState {
    struct Mode {
        uint32_t width, height, bpp, backBuffers;
    };
    struct Shape {
        uint32_t width, height;
        uint32_t bpp;          // the pixel format it was given memory in
        bool video = true;     // in video memory: a mode change takes it
        // Lines are counted from 1, so 0 means the surface has its memory.
        int lostAt = 0;        // the line of the mode change that took its memory
        bool display = false;  // the primary surface or a back buffer
        // Restore compares this with the current mode's width, height and depth only, not its back
        // buffers.
        Mode madeIn{};         // the display mode it was made in, the only one it restores in
    };
    using Surfaces = std::map<std::string, Shape>;
    // Only videoBytes is consulted, by ReadMode.
    SceneLimits limits;
    // Empty until the first mode line. Rules with needsMode reject their line before then, so
    // their read functions may dereference it.
    std::optional<Mode> mode;
    // The current mode's primary and back buffers, shared by every application and rebuilt by each
    // mode change.
    Surfaces display;
    // The main application exists from the start; other entries are made by app lines.
    std::map<std::string, Surfaces> applications{{kMainApplication, {}}};
    std::string acting = kMainApplication;
    // The line of each lock held, by application and surface: each
    // application locks the display's surfaces for itself.
    std::map<std::pair<std::string, std::string>, int> locks;
    // The line read expects a refusal: the runtime is left to give it and the
    // line asserts it, so what only the runtime's answer tells is not
    // checked (a lost surface, a lock held or not, a restore in another mode,
    // a flip without back buffers or by an application that does not own the
    // display, a blit between formats). The line changes nothing either way.
    bool refusalExpected = false;

    // The non-const form makes an entry if needed; the const form uses at(), which relies on the
    // acting application's entry having been made by ReadApp.
    Surfaces& Own() { return applications[acting]; }
    const Surfaces& Own() const { return applications.at(acting); }

    // A mode change ends the locks on the old chain and on every surface it
    // takes the memory of.
    void SetMode(const Mode& m, int line) {
        mode = m;
        display.clear();
        // Display surfaces are named "primary" and "back1" up to "backN", all video memory, never
        // lost, made in this mode.
        display["primary"] = {m.width, m.height, m.bpp, true, 0, true, m};
        for (uint32_t i = 1; i <= m.backBuffers; ++i)
            display["back" + std::to_string(i)] = {m.width, m.height, m.bpp, true, 0, true, m};
        // Every video surface of every application that still has its memory is marked lost at
        // this line; one lost earlier keeps its earlier line.
        for (auto& [app, surfaces] : applications)
            for (auto& [name, shape] : surfaces)
                if (shape.video && shape.lostAt == 0) shape.lostAt = line;
        // A lock survives only if its application has a surface of that name in system memory.
        // Locks on display names find no such surface and are dropped.
        for (auto it = locks.begin(); it != locks.end();) {
            auto own = applications[it->first.first].find(it->first.second);
            bool kept = own != applications[it->first.first].end() && !own->second.video;
            it = kept ? std::next(it) : locks.erase(it);
        }
    }

    // Width, height and depth, such as "640 x 480 x 16"; the back buffer count is not shown.
    static std::string ModeText(const Mode& m) {
        return std::to_string(m.width) + " x " + std::to_string(m.height) + " x " + std::to_string(m.bpp);
    }

    // A surface the acting application may name, whatever its state.
    const Shape& Surface(const LineParser& p, const std::string& name) const {
        // The application's own surfaces are searched first, then the display's. ReadSurface keeps
        // the two sets of names from meeting when a surface is made.
        auto own = Own().find(name);
        if (own != Own().end()) return own->second;
        auto shown = display.find(name);
        if (shown != display.end()) return shown->second;
        // The names alive, as many as a message can bear.
        constexpr size_t kListed = 16;
        std::string alive;
        size_t listed = 0, count = Own().size() + display.size();
        // The display's names come first. With 20 alive, 16 are listed and " and 4 more" follows;
        // once the limit is hit, the break also empties the second group's loop.
        for (const Surfaces* group : {&display, &Own()})
            for (const auto& entry : *group) {
                if (listed == kListed) break;
                ++listed;
                alive.append(alive.empty() ? "" : ", ").append(entry.first);
            }
        if (count > kListed) alive += " and " + std::to_string(count - kListed) + " more";
        std::string whose = acting == kMainApplication ? "" : " of application '" + acting + "'";
        p.Fail("no surface named '" + name + "'" + whose + (alive.empty() ? std::string() : " (alive: " + alive + ")"));
    }

    // A surface whose pixels a request reaches: it must have memory.
    const Shape& Usable(const LineParser& p, const std::string& name) const {
        const Shape& s = Surface(p, name);
        // A refused request may name a lost surface, since the runtime's refusal is what the line
        // asserts.
        if (s.lostAt != 0 && !refusalExpected)
            p.Fail("'" + name + "' lost its video memory to the mode change on line " + std::to_string(s.lostAt) +
                   "; restore it first");
        return s;
    }

    // A colour or key: a raw pixel value of the surface's depth.
    static uint32_t Pixel(const LineParser& p, const std::string& word, const char* what, uint32_t bpp) {
        // The largest raw value of the depth: 255 for 8 bits, 65535 for 16 bits, UINT32_MAX for
        // 32. So 0x100 fails on an 8-bit surface.
        uint64_t max = bpp == 32 ? UINT32_MAX : (uint64_t{1} << bpp) - 1;
        auto v = p.NumberIn(word, what, UINT32_MAX);
        if (v > max) p.Fail(std::string(what) + " " + word + " does not fit " + std::to_string(bpp) + " bits per pixel");
        return static_cast<uint32_t>(v);
    }

    // The surface must have memory, and the rectangle must be non-empty and wholly inside it.
    // Example: x 620 with width 30 on a 640-wide surface reaches 650 and fails.
    void Inside(const LineParser& p, const Area& a, const std::string& name, const char* which) const {
        const Shape& s = Usable(p, name);
        if (a.w == 0 || a.h == 0) p.Fail(std::string("the ") + which + " rectangle is empty");
        if (uint64_t(a.x) + a.w > s.width || uint64_t(a.y) + a.h > s.height)
            p.Fail(std::string("the ") + which + " rectangle " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
                   std::to_string(a.w) + "x" + std::to_string(a.h) + " reaches outside '" + name + "' (" +
                   std::to_string(s.width) + " x " + std::to_string(s.height) + ")");
    }

    void OwnsDisplay(const LineParser& p, const char* what) const {
        if (acting != kMainApplication && !refusalExpected)
            p.Fail(std::string("only '") + kMainApplication + "', which owns the display, " + what + " (this line acts for '" +
                   acting + "')");
    }
};

// Words: mode W H BPP, optionally followed by "backbuffers N".
void ReadMode(const LineParser& p, CheckState& state, Command& c) {
    c.width = static_cast<uint32_t>(p.Number(1, "width", kMaxSurfaceSide));
    c.height = static_cast<uint32_t>(p.Number(2, "height", kMaxSurfaceSide));
    // The bound of 32 only caps the read; the next check admits 8, 16 and 32 alone.
    c.bpp = static_cast<uint32_t>(p.Number(3, "bits per pixel", 32));
    if (c.width == 0 || c.height == 0) p.Fail("the mode needs a width and a height");
    if (c.bpp != 8 && c.bpp != 16 && c.bpp != 32) p.Fail("bits per pixel must be 8, 16 or 32");
    if (p.Count() == 6) {
        if (p.Word(4) != "backbuffers") p.Fail("expected 'backbuffers N', got '" + p.Word(4) + "'");
        c.backBuffers = static_cast<uint32_t>(p.Number(5, "back buffer count", kMaxBackBuffers));
    } else if (p.Count() != 4) {
        p.Fail("usage: mode W H BPP [backbuffers N]");
    }
    // The buffers of the whole chain, as the display driver counts them, must fit the scene's
    // video memory.
    uint64_t bytes = DisplayDriver::ModeBytes({c.width, c.height, c.bpp, c.backBuffers});
    if (bytes > state.limits.videoBytes)
        p.Fail("the mode's buffers take " + std::to_string(bytes) + " bytes; video memory holds " +
               std::to_string(state.limits.videoBytes));
    // Ownership is checked after the size checks, then the state changes. Under an expected
    // refusal ParseCommand undoes this SetMode.
    state.OwnsDisplay(p, "sets the display mode");
    state.SetMode({c.width, c.height, c.bpp, c.backBuffers}, p.Line());
}

void ReadSurface(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    // Only the acting application's names and the display's clash; another application may use the
    // same name.
    if (state.Own().count(c.name) != 0 || state.display.count(c.name) != 0)
        p.Fail("surface '" + c.name + "' exists already");
    c.width = static_cast<uint32_t>(p.Number(2, "width", kMaxSurfaceSide));
    c.height = static_cast<uint32_t>(p.Number(3, "height", kMaxSurfaceSide));
    if (c.width == 0 || c.height == 0) p.Fail("a surface needs a width and a height");
    if (p.Count() == 5) {
        if (p.Word(4) != "system") p.Fail("expected 'system', got '" + p.Word(4) + "'");
        c.system = true;
    }
    // The surface takes the current mode's depth, goes to video memory unless "system" was given,
    // and remembers the mode it was made in.
    state.Own()[c.name] = {c.width, c.height, state.mode->bpp, !c.system, 0, false, *state.mode};
}

void ReadPattern(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    state.Usable(p, c.name);
    // Any 64-bit value is a seed.
    c.seed = p.Number(2, "seed", UINT64_MAX);
}

void ReadLoad(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    // The surface is checked before the path, so a lost surface is the error reported first.
    state.Usable(p, c.name);
    c.path = p.Path(2);
    if (!HasExtension(c.path, ".png")) p.Fail("'" + c.path + "': load reads PNG images, named .png");
}

void ReadFill(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    c.dst = p.ReadArea(2);
    state.Inside(p, c.dst, c.name, "fill");
    // The colour is bounded by the destination's depth, after the rectangle check.
    c.color = CheckState::Pixel(p, p.Word(6), "colour", state.Usable(p, c.name).bpp);
}

// Words 1 to 10 are the destination and source with their rectangles; options follow from word 11
// in any order.
void ReadBlt(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    c.dst = p.ReadArea(2);
    c.source = p.Name(6);
    c.src = p.ReadArea(7);
    c.rop = SRCCOPY;
    const uint32_t bpp = state.Usable(p, c.name).bpp;
    std::set<std::string> seen;
    for (size_t i = 11; i < p.Count(); ++i) {
        const std::string& w = p.Word(i);
        // Split at the first '='. A word without one has an empty value, so a bare "rop" falls
        // through to the last branch and fails.
        size_t equals = w.find('=');
        std::string key = w.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : w.substr(equals + 1);
        // Duplicates are judged by key, so "wait" given twice fails as well as two "rop=" words.
        if (!seen.insert(key).second) p.Fail("'" + key + "' given twice");
        if (key == "rop" && !value.empty()) {
            c.rop = RopByName(value);
            // RopByName answers 0 for a name it does not know.
            if (c.rop == 0) p.Fail("unknown raster operation '" + value + "' (one of " + RopNames() + ")");
        } else if (key == "srckey" && !value.empty()) {
            c.hasSrcKey = true;
            // Both keys are bounded by the destination's depth; the source's depth must equal it
            // anyway when the source is read.
            c.srcKey = CheckState::Pixel(p, value, "source key", bpp);
        } else if (key == "dstkey" && !value.empty()) {
            c.hasDstKey = true;
            c.dstKey = CheckState::Pixel(p, value, "destination key", bpp);
        } else if (w == "wait" || w == "async") {
            (w == "wait" ? c.wait : c.async) = true;
        } else {
            p.Fail("unknown blt option '" + w + "' (rop=NAME, srckey=C, dstkey=C, wait, async)");
        }
    }
    state.Inside(p, c.dst, c.name, "destination");
    // The source rectangle and format are checked only when the raster operation reads the source.
    // Otherwise the source name need only exist, even lost, and no colour key is allowed.
    bool readsSource = soft::RopReadsSource(soft::RopNibble(c.rop));
    if (readsSource) {
        state.Inside(p, c.src, c.source, "source");
        uint32_t sourceBpp = state.Usable(p, c.source).bpp;
        if (sourceBpp != bpp && !state.refusalExpected)
            p.Fail("'" + c.source + "' is of " + std::to_string(sourceBpp) + " bits per pixel and '" + c.name + "' of " +
                   std::to_string(bpp) + ": a blit does not convert between formats");
    } else {
        state.Surface(p, c.source);
        if (c.hasSrcKey || c.hasDstKey) p.Fail("a colour key needs an operation that reads the source");
    }
}

void ReadFlip(const LineParser& p, CheckState& state, Command&) {
    state.OwnsDisplay(p, "flips");
    // mode is set, as flip's rule needs a mode.
    if (state.mode->backBuffers == 0 && !state.refusalExpected) p.Fail("flip needs a mode with back buffers");
}

void ReadVsync(const LineParser& p, CheckState&, Command& c) {
    // A bare "vsync" leaves the Command's vsync as it was made.
    if (p.Count() == 1) return;
    if (p.Word(1) == "end") {
        c.vsync = Vsync::End;
    } else if (p.Word(1) == "test") {
        c.vsync = Vsync::Test;
    } else {
        p.Fail("expected 'end' or 'test', got '" + p.Word(1) + "'");
    }
}

void ReadSave(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    state.Usable(p, c.name);
    // Unlike show, load and expect image, save puts no extension on its path.
    c.path = p.Path(2);
}

void ReadShow(const LineParser& p, CheckState&, Command& c) {
    c.path = p.Path(1);
    if (!HasExtension(c.path, ".png")) p.Fail("'" + c.path + "': show writes a PNG image, named .png");
}

void ReadDestroy(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    // Surface finds lost surfaces too, so a lost surface can still be destroyed; display surfaces
    // cannot.
    if (state.Surface(p, c.name).display) p.Fail("'" + c.name + "' belongs to the display mode");
    // Any lock the acting application held on it goes with it.
    state.Own().erase(c.name);
    state.locks.erase({state.acting, c.name});
}

// A surface that is not lost is left as it is; one that is gets memory
// again in the mode it was made in, if there is room (known only when it
// runs). In another mode DirectDraw refuses it.
void ReadRestore(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    if (state.Surface(p, c.name).display) p.Fail("'" + c.name + "' belongs to the display mode and is never lost");
    // The surface is the application's own: Surface returned a non-display one, and a display name
    // would have been rejected above.
    CheckState::Shape& shape = state.Own()[c.name];
    if (shape.lostAt == 0) return;
    const CheckState::Mode& now = *state.mode;
    bool madeInThisMode = now.width == shape.madeIn.width && now.height == shape.madeIn.height && now.bpp == shape.madeIn.bpp;
    if (!madeInThisMode && !state.refusalExpected)
        p.Fail("'" + c.name + "' was made in the mode " + CheckState::ModeText(shape.madeIn) + " and the mode is " +
               CheckState::ModeText(now) + ": a surface is restored only in the mode it was made in; destroy it "
               "and make it again");
    // Whether video memory has room is known only at run time, so the check assumes success.
    shape.lostAt = 0;
}

// The whole surface, or a rectangle inside it that may be empty.
void ReadLock(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    const CheckState::Shape& shape = state.Usable(p, c.name);
    // Six words give a rectangle, which may be empty, unlike fill and blt. Example: "lock s 0 0 0
    // 0" passes.
    if (p.Count() == 6) {
        c.dst = p.ReadArea(2);
        c.hasArea = true;
        if (uint64_t(c.dst.x) + c.dst.w > shape.width || uint64_t(c.dst.y) + c.dst.h > shape.height)
            p.Fail("the lock rectangle " + std::to_string(c.dst.x) + "," + std::to_string(c.dst.y) + " " +
                   std::to_string(c.dst.w) + "x" + std::to_string(c.dst.h) + " reaches outside '" + c.name + "' (" +
                   std::to_string(shape.width) + " x " + std::to_string(shape.height) + ")");
    } else if (p.Count() != 2) {
        p.Fail("usage: lock NAME [X Y W H]");
    }
    // The key is application and surface. A second lock keeps the first line's number, which the
    // message reports.
    auto [held, added] = state.locks.emplace(std::make_pair(state.acting, c.name), p.Line());
    if (!added && !state.refusalExpected) p.Fail("'" + c.name + "' is locked already, since line " + std::to_string(held->second) + "; unlock it first");
}

void ReadUnlock(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    // Surface rather than Usable, so a lost surface gets the message saying its lock went with its
    // memory.
    const CheckState::Shape& shape = state.Surface(p, c.name);
    // Erasing a held lock ends the check; an expected refusal is not checked further.
    if (state.locks.erase({state.acting, c.name}) != 0 || state.refusalExpected) return;
    if (shape.lostAt != 0)
        p.Fail("'" + c.name + "' lost its video memory, and its lock with it, to the mode change on line " +
               std::to_string(shape.lostAt));
    p.Fail("'" + c.name + "' is not locked");
}

// Entries of the display's palette, which only 8-bit modes have.
void ReadPalette(const LineParser& p, CheckState& state, Command& c) {
    state.OwnsDisplay(p, "sets the palette");
    if (state.mode->bpp != 8)
        p.Fail("a palette belongs to 8-bit modes; this mode has " + std::to_string(state.mode->bpp) + " bits per pixel");
    // Word count is capped at 258 in the table: the verb, the first entry and up to 256 colours.
    c.first = static_cast<uint32_t>(p.Number(1, "first entry", 255));
    for (size_t i = 2; i < p.Count(); ++i) c.colors.push_back(static_cast<uint32_t>(p.Number(i, "colour", 0xFFFFFF)));
    // Example: first entry 250 with 7 colours reaches entry 257 and fails.
    if (c.first + c.colors.size() > 256)
        p.Fail(std::to_string(c.colors.size()) + " colours from entry " + std::to_string(c.first) +
               " run past the palette's 256 entries");
}

void ReadApp(const LineParser& p, CheckState& state, Command& c) {
    c.name = p.Name(1);
    // Switching back to an application already known is always allowed; only a new name past
    // kMaxApplications fails.
    if (state.applications.count(c.name) == 0 && state.applications.size() == kMaxApplications)
        p.Fail("a scene has at most " + std::to_string(kMaxApplications) + " applications");
    // operator[] makes an empty set of surfaces for a new application.
    state.applications[c.name];
    state.acting = c.name;
}

// The surface's pixels as they are when the line runs: a raw value at a
// place, or the whole of it against an image beside the scene.
void ReadExpect(const LineParser& p, CheckState& state, Command& c) {
    const std::string& what = p.Word(1);
    if (what == "pixel" && p.Count() == 6) {
        // The rule's op is ExpectPixel for both forms; the image branch replaces it.
        c.op = Op::ExpectPixel;
        c.name = p.Name(2);
        const CheckState::Shape& shape = state.Usable(p, c.name);
        c.dst.x = static_cast<int32_t>(p.Number(3, "x", 0xFFFF));
        c.dst.y = static_cast<int32_t>(p.Number(4, "y", 0xFFFF));
        // The coordinates are at most 0xFFFF and not negative, so comparing them as uint32_t is
        // exact.
        if (uint32_t(c.dst.x) >= shape.width || uint32_t(c.dst.y) >= shape.height)
            p.Fail("the pixel " + std::to_string(c.dst.x) + "," + std::to_string(c.dst.y) + " lies outside '" + c.name +
                   "' (" + std::to_string(shape.width) + " x " + std::to_string(shape.height) + ")");
        c.color = CheckState::Pixel(p, p.Word(5), "colour", shape.bpp);
    } else if (what == "image" && p.Count() == 4) {
        c.op = Op::ExpectImage;
        c.name = p.Name(2);
        state.Usable(p, c.name);
        c.path = p.Path(3);
        if (!HasExtension(c.path, ".png")) p.Fail("'" + c.path + "': expect image compares with a PNG image, named .png");
    } else {
        p.Fail("usage: expect pixel NAME X Y COLOR, or expect image NAME FILE.png");
    }
}

// Every command: its words (the verb included), whether it needs a mode
// before it, and how it is read and checked.
struct CommandRule {
    // The verb that starts the line.
    const char* verb;
    Op op;
    const char* usage;
    // Word counts include the verb but not the expect= and via= words, which are taken off first.
    size_t leastWords, mostWords;
    bool needsMode;
    // Lines that are not requests refuse these words in ParseCommand.
    bool request;  // may end with expect=ANSWER and via=WHO
    void (*read)(const LineParser&, CheckState&, Command&);
};
constexpr size_t kAnyWords = SIZE_MAX;
// The table's order is the order of the verbs listed in messages.
constexpr CommandRule kCommands[] = {
    {"mode", Op::Mode, "mode W H BPP [backbuffers N]", 4, 6, false, true, ReadMode},
    {"surface", Op::Surface, "surface NAME W H [system]", 4, 5, true, true, ReadSurface},
    {"pattern", Op::Pattern, "pattern NAME SEED", 3, 3, true, true, ReadPattern},
    {"load", Op::Load, "load NAME FILE.png", 3, 3, true, true, ReadLoad},
    {"fill", Op::Fill, "fill NAME X Y W H COLOR", 7, 7, true, true, ReadFill},
    {"blt", Op::Blt, "blt DST X Y W H SRC X Y W H [rop=NAME] [srckey=C] [dstkey=C] [wait] [async]", 11, kAnyWords,
     true, true, ReadBlt},
    {"flip", Op::Flip, "flip", 1, 1, true, true, ReadFlip},
    {"vsync", Op::Vsync, "vsync [end|test]", 1, 2, true, true, ReadVsync},
    {"save", Op::Save, "save NAME FILE", 3, 3, true, false, ReadSave},
    {"show", Op::Show, "show FILE.png", 2, 2, true, false, ReadShow},
    {"destroy", Op::Destroy, "destroy NAME", 2, 2, true, true, ReadDestroy},
    {"restore", Op::Restore, "restore NAME", 2, 2, true, true, ReadRestore},
    {"lock", Op::Lock, "lock NAME [X Y W H]", 2, 6, true, true, ReadLock},
    {"unlock", Op::Unlock, "unlock NAME", 2, 2, true, true, ReadUnlock},
    {"app", Op::App, "app NAME", 2, 2, false, false, ReadApp},
    {"palette", Op::Palette, "palette FIRST 0xRRGGBB...", 3, 258, true, false, ReadPalette},
    {"expect", Op::ExpectPixel, "expect pixel NAME X Y COLOR, or expect image NAME FILE.png", 4, 6, true, false,
     ReadExpect},
};

// Every verb, or only those of requests.
std::string Verbs(bool requests = false) {
    std::string verbs;
    for (const CommandRule& rule : kCommands)
        if (rule.request || !requests) verbs += (verbs.empty() ? "" : ", ") + std::string(rule.verb);
    return verbs;
}

// The words of a line, up to a '#' that starts it or follows white space.
std::vector<std::string> Words(const std::string& file, int number, const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char ch : line) {
        auto c = static_cast<unsigned char>(ch);
        // A '#' inside a word is kept: "a#b" is one word, while "a #b" ends at "a".
        if (c == '#' && word.empty()) break;
        // Any white space separates words, so a carriage return before the newline does no harm.
        if (std::isspace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            continue;
        }
        // Control bytes that are not white space, and DEL, end the parse with their code in hex.
        // Bytes at or above 0x80 are kept in words.
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", c);
            throw SceneError(file, number, std::string("the control character ") + code + " has no place in a scene");
        }
        word += ch;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// expect=ANSWER and via=WHO at the end of a line, taken off it.
struct Expectations {
    std::optional<uint32_t> answer;
    Via via = Via::Any;
    std::string first;  // the first such word, for a line that is no request
};

// Scans from the end while more than one word is left, so the verb is never taken. Such a word
// before the last other word stays and later fails as an unknown option or a usage error.
Expectations TakeExpectations(const std::string& file, int number, std::vector<std::string>& words) {
    Expectations e;
    auto fail = [&](const std::string& what) { throw SceneError(file, number, what); };
    while (words.size() > 1) {
        const std::string& w = words.back();
        // rfind at position 0 tests for the prefix.
        if (w.rfind("expect=", 0) == 0) {
            if (e.answer) fail("'expect=' given twice");
            uint32_t answer = 0;
            if (!ResultByName(w.substr(7), &answer))
                fail("unknown answer '" + w.substr(7) + "' in '" + w + "' (one of " + ResultNames() + ")");
            e.answer = answer;
        } else if (w.rfind("via=", 0) == 0) {
            if (e.via != Via::Any) fail("'via=' given twice");
            std::string who = w.substr(4);
            if (who != "driver" && who != "software") fail("'" + w + "': via= is driver or software");
            e.via = who == "driver" ? Via::Driver : Via::Software;
        } else {
            break;
        }
        // Overwritten on each word taken, so it ends as the leftmost one. Example: "... expect=X
        // via=driver" leaves "expect=X".
        e.first = w;
        words.pop_back();
    }
    return e;
}

Command ParseCommand(const LineParser& p, const Expectations& e, CheckState& state) {
    const std::string& verb = p.Word(0);
    for (const CommandRule& rule : kCommands) {
        if (verb != rule.verb) continue;
        // The checks run in order: a mode first, then expectations on a line that is no request,
        // then the word count.
        if (rule.needsMode && !state.mode) p.Fail("'" + verb + "' before 'mode'");
        if (!e.first.empty() && !rule.request)
            p.Fail("'" + e.first + "': only a request (" + Verbs(true) + ") takes expect= and via=");
        if (p.Count() < rule.leastWords || p.Count() > rule.mostWords) p.Fail(std::string("usage: ") + rule.usage);
        Command c;
        c.op = rule.op;
        c.hasExpect = e.answer.has_value();
        c.expect = e.answer.value_or(DD_OK);
        c.via = e.via;
        // A request expected to be refused leaves everything as it was.
        bool refused = c.hasExpect && c.expect != DD_OK;
        std::optional<CheckState> before;
        if (refused) before = state;
        // The read functions read this flag to skip checks whose outcome only the runtime's answer
        // tells.
        state.refusalExpected = refused;
        rule.read(p, state, c);
        state.refusalExpected = false;
        // The copy was taken before the flag was set, so restoring it also leaves the flag false.
        if (before) state = std::move(*before);
        return c;
    }
    p.Fail("unknown command '" + verb + "' (one of " + Verbs() + ")");
}

}  // namespace

// The message reads "file:line: what"; the file and line are also kept apart.
SceneError::SceneError(const std::string& file, int line, const std::string& what)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), file(file), line(line) {}

Scene Parse(const std::string& text, const std::string& file, const SceneLimits& limits) {
    Scene scene{file, {}};
    CheckState state;
    state.limits = limits;
    // A prefix test: only a mark at offset 0 is skipped, 3 bytes.
    size_t start = text.rfind(kByteOrderMark, 0) == 0 ? sizeof kByteOrderMark - 1 : 0;
    int number = 0;
    // A last line without a newline is still read, and a final newline adds no empty line, because
    // start then equals the size.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Every line counts, blank and comment lines included, so numbers match the file.
        ++number;
        std::vector<std::string> words = Words(file, number, text.substr(start, end - start));
        start = end + 1;
        if (words.empty()) continue;
        Expectations expectations = TakeExpectations(file, number, words);
        Command c = ParseCommand(LineParser(file, number, std::move(words)), expectations, state);
        // The number is set here, after reading, so every command made by any rule carries its
        // line.
        c.line = number;
        scene.commands.push_back(std::move(c));
    }
    return scene;
}

}  // namespace orvo::scene
