#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "hal/ddraw_records.h"
#include "tools/orvo/scene.h"

namespace orvo::scene {
namespace {

struct RopName {
    const char* name;
    uint32_t rop;
};
constexpr RopName kRops[] = {
    {"BLACKNESS", BLACKNESS}, {"NOTSRCERASE", NOTSRCERASE}, {"NOTSRCCOPY", NOTSRCCOPY},
    {"SRCERASE", SRCERASE},   {"DSTINVERT", DSTINVERT},     {"SRCINVERT", SRCINVERT},
    {"SRCAND", SRCAND},       {"MERGEPAINT", MERGEPAINT},   {"SRCCOPY", SRCCOPY},
    {"SRCPAINT", SRCPAINT},   {"WHITENESS", WHITENESS},
};

constexpr size_t kMaxNameLength = 64;

class LineParser {
public:
    LineParser(const std::string& file, int line, std::vector<std::string> words)
        : file_(file), line_(line), words_(std::move(words)) {}

    [[noreturn]] void Fail(const std::string& what) const { throw SceneError(file_, line_, what); }

    size_t Count() const { return words_.size(); }
    int Line() const { return line_; }
    const std::string& File() const { return file_; }
    const std::string& Word(size_t i) const { return words_[i]; }

    void ExpectCount(size_t least, size_t most, const char* usage) const {
        if (words_.size() < least || words_.size() > most) Fail(std::string("usage: ") + usage);
    }

    uint64_t Number(size_t i, const char* what, uint64_t max) const {
        const std::string& w = words_[i];
        bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        const char* digits = w.c_str() + (hex ? 2 : 0);
        if (*digits == '\0' || *digits == '-' || *digits == '+' || std::isspace(static_cast<unsigned char>(*digits)))
            Fail(std::string("bad ") + what + " '" + w + "'");
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
        if (*end != '\0' || errno == ERANGE) Fail(std::string("bad ") + what + " '" + w + "'");
        if (v > max) Fail(std::string(what) + " " + w + " is too large");
        return v;
    }

    std::string Name(size_t i) const {
        const std::string& w = words_[i];
        if (w.empty() || w.size() > kMaxNameLength) Fail("bad surface name '" + w + "'");
        for (char c : w)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
                Fail("bad surface name '" + w + "'");
        return w;
    }

    Area ReadArea(size_t i) const {
        Area a;
        a.x = static_cast<int32_t>(Number(i, "x", 0xFFFF));
        a.y = static_cast<int32_t>(Number(i + 1, "y", 0xFFFF));
        a.w = static_cast<int32_t>(Number(i + 2, "width", 0xFFFF));
        a.h = static_cast<int32_t>(Number(i + 3, "height", 0xFFFF));
        return a;
    }

private:
    const std::string& file_;
    int line_;
    std::vector<std::string> words_;
};

std::vector<std::string> Words(const std::string& line) {
    std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// What is known at each line while checking: the mode and the live surfaces.
struct Checker {
    bool haveMode = false;
    uint32_t backBuffers = 0;
    std::set<std::string> surfaces;

    bool Alive(const std::string& name) const {
        if (name == "primary") return haveMode;
        if (name.rfind("back", 0) == 0 && name.size() > 4) {
            char* end = nullptr;
            unsigned long n = std::strtoul(name.c_str() + 4, &end, 10);
            if (*end == '\0' && name[4] != '0') return haveMode && n >= 1 && n <= backBuffers;
        }
        return surfaces.count(name) != 0;
    }
};

Command ParseCommand(const LineParser& p, Checker& check) {
    Command c;
    const std::string& verb = p.Word(0);
    auto requireMode = [&] {
        if (!check.haveMode) p.Fail("'" + verb + "' before 'mode'");
    };
    auto requireSurface = [&](const std::string& name) {
        if (!check.Alive(name)) p.Fail("no surface named '" + name + "'");
    };
    if (verb == "mode") {
        c.op = Op::Mode;
        if (p.Count() != 4 && p.Count() != 6) p.Fail("usage: mode W H BPP [backbuffers N]");
        c.width = static_cast<uint32_t>(p.Number(1, "width", 4096));
        c.height = static_cast<uint32_t>(p.Number(2, "height", 4096));
        c.bpp = static_cast<uint32_t>(p.Number(3, "bits per pixel", 32));
        if (c.width == 0 || c.height == 0) p.Fail("the mode needs a width and a height");
        if (c.bpp != 8 && c.bpp != 16 && c.bpp != 32) p.Fail("bits per pixel must be 8, 16 or 32");
        if (p.Count() == 6) {
            if (p.Word(4) != "backbuffers") p.Fail("expected 'backbuffers N', got '" + p.Word(4) + "'");
            c.backBuffers = static_cast<uint32_t>(p.Number(5, "back buffer count", 8));
        }
        check = Checker{true, c.backBuffers, {}};
    } else if (verb == "surface") {
        c.op = Op::Surface;
        requireMode();
        p.ExpectCount(4, 5, "surface NAME W H [system]");
        c.name = p.Name(1);
        if (check.Alive(c.name) || c.name == "primary") p.Fail("surface '" + c.name + "' exists already");
        c.width = static_cast<uint32_t>(p.Number(2, "width", 4096));
        c.height = static_cast<uint32_t>(p.Number(3, "height", 4096));
        if (c.width == 0 || c.height == 0) p.Fail("a surface needs a width and a height");
        if (p.Count() == 5) {
            if (p.Word(4) != "system") p.Fail("expected 'system', got '" + p.Word(4) + "'");
            c.system = true;
        }
        check.surfaces.insert(c.name);
    } else if (verb == "pattern") {
        c.op = Op::Pattern;
        p.ExpectCount(3, 3, "pattern NAME SEED");
        c.name = p.Name(1);
        requireSurface(c.name);
        c.seed = p.Number(2, "seed", UINT64_MAX);
    } else if (verb == "load") {
        c.op = Op::Load;
        p.ExpectCount(3, 3, "load NAME FILE.png");
        c.name = p.Name(1);
        requireSurface(c.name);
        c.path = p.Word(2);
    } else if (verb == "fill") {
        c.op = Op::Fill;
        p.ExpectCount(7, 7, "fill NAME X Y W H COLOR");
        c.name = p.Name(1);
        requireSurface(c.name);
        c.dst = p.ReadArea(2);
        c.color = static_cast<uint32_t>(p.Number(6, "colour", UINT32_MAX));
    } else if (verb == "blt") {
        c.op = Op::Blt;
        if (p.Count() < 11) p.Fail("usage: blt DST X Y W H SRC X Y W H [rop=NAME] [srckey=C] [dstkey=C] [wait] [async]");
        c.name = p.Name(1);
        requireSurface(c.name);
        c.dst = p.ReadArea(2);
        c.source = p.Name(6);
        requireSurface(c.source);
        c.src = p.ReadArea(7);
        c.rop = SRCCOPY;
        std::set<std::string> seen;
        for (size_t i = 11; i < p.Count(); ++i) {
            std::string w = p.Word(i);
            std::string key = w.substr(0, w.find('='));
            if (!seen.insert(key).second) p.Fail("'" + key + "' given twice");
            std::string value = w.find('=') == std::string::npos ? "" : w.substr(w.find('=') + 1);
            auto keyValue = [&] {
                return static_cast<uint32_t>(LineParser(p.File(), p.Line(), {value}).Number(0, "key", UINT32_MAX));
            };
            if (key == "rop" && !value.empty()) {
                c.rop = RopByName(value);
                if (c.rop == 0) p.Fail("unknown raster operation '" + value + "'");
            } else if (key == "srckey" && !value.empty()) {
                c.hasSrcKey = true;
                c.srcKey = keyValue();
            } else if (key == "dstkey" && !value.empty()) {
                c.hasDstKey = true;
                c.dstKey = keyValue();
            } else if (w == "wait") {
                c.wait = true;
            } else if (w == "async") {
                c.async = true;
            } else {
                p.Fail("unknown blt option '" + w + "'");
            }
        }
    } else if (verb == "flip" || verb == "vsync") {
        c.op = verb == "flip" ? Op::Flip : Op::Vsync;
        requireMode();
        p.ExpectCount(1, 1, verb == "flip" ? "flip" : "vsync");
        if (c.op == Op::Flip && check.backBuffers == 0) p.Fail("flip needs a mode with back buffers");
    } else if (verb == "save") {
        c.op = Op::Save;
        p.ExpectCount(3, 3, "save NAME FILE");
        c.name = p.Name(1);
        requireSurface(c.name);
        c.path = p.Word(2);
    } else if (verb == "show") {
        c.op = Op::Show;
        requireMode();
        p.ExpectCount(2, 2, "show FILE.png");
        c.path = p.Word(1);
    } else if (verb == "destroy") {
        c.op = Op::Destroy;
        p.ExpectCount(2, 2, "destroy NAME");
        c.name = p.Name(1);
        requireSurface(c.name);
        if (check.surfaces.erase(c.name) == 0) p.Fail("'" + c.name + "' belongs to the display mode");
    } else {
        p.Fail("unknown command '" + verb + "'");
    }
    return c;
}

}  // namespace

SceneError::SceneError(const std::string& file, int line, const std::string& what)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), file(file), line(line) {}

uint32_t RopByName(const std::string& name) {
    for (const RopName& r : kRops)
        if (name == r.name) return r.rop;
    return 0;
}

Scene Parse(const std::string& text, const std::string& file) {
    Scene scene{file, {}};
    Checker check;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        LineParser parser(file, number, std::move(words));
        Command c = ParseCommand(parser, check);
        c.line = number;
        scene.commands.push_back(std::move(c));
    }
    return scene;
}

}  // namespace orvo::scene
