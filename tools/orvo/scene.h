// Scene files: DirectDraw requests, one command a line.
//
//   mode W H BPP [backbuffers N]
//   surface NAME W H [system]
//   pattern NAME SEED
//   load NAME FILE.png
//   fill NAME X Y W H COLOR
//   blt DST X Y W H SRC X Y W H [rop=NAME] [srckey=COLOR] [dstkey=COLOR] [wait] [async]
//   flip
//   vsync [end|test]          (wait for a blank to begin; to end; ask without waiting)
//   save NAME FILE            (PNG when FILE ends in .png, any case; raw pixels otherwise)
//   show FILE.png             (what the display scans out now)
//   destroy NAME
//   restore NAME              (video memory again for a surface a mode change took it from, in its own mode)
//   lock NAME [X Y W H]       (locks the surface, or a rectangle of it, which may be empty)
//   unlock NAME
//   app NAME                  (the application the following lines act for; the first is main)
//   expect pixel NAME X Y COLOR   (the surface holds that raw pixel value there)
//   expect image NAME FILE.png    (the surface shows exactly the image beside the scene)
//
// A request (every command above from mode to unlock but save and show) may
// end with expect=ANSWER, the answer it must give by name (DD_OK,
// DDERR_SURFACELOST...), and via=driver or via=software, who must do it.
// A request expected to be refused changes nothing the later lines are
// checked against, and is left to the runtime's answer where the check would
// refuse it expecting nothing (a lost surface, a lock held, a restore in
// another mode...). A failed expectation is noted and the scene goes on.
//
// '#' at the start of a line or after white space starts a comment; numbers
// are decimal or 0x-hex; colours are raw pixel values of the surface's
// format. Surface names belong to the application that made them; primary
// and back1, back2... are every application's. Only main sets modes and
// flips; a later `mode` makes every video-memory surface lost until it is
// restored in the mode it was made in, and ends the locks on it. The whole
// file is checked before anything runs (see Parse).
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/memory_map.h"

namespace orvo::scene {

// The largest side of a mode or a surface, and so of an image `load` reads.
constexpr uint32_t kMaxSurfaceSide = 4096;
// Applications a scene may start, main included: each is a process of the
// driver, and the emulator has room for a few more than that.
constexpr uint32_t kMaxApplications = 8;
// The application that owns the display.
inline constexpr const char* kMainApplication = "main";

struct SceneError : std::runtime_error {
    SceneError(const std::string& file, int line, const std::string& what);
    std::string file;
    int line;
    // Why a line stopped when the scene itself is sound: its request was
    // answered otherwise than the line expects (refused where it expects
    // nothing), or what a request or a file threw (cause).
    bool answeredOtherwise = false;
    std::exception_ptr cause;
};

enum class Op {
    Mode, Surface, Pattern, Load, Fill, Blt, Flip, Vsync, Save, Show, Destroy, Restore, Lock, Unlock, App, Palette,
    ExpectPixel, ExpectImage
};

// Who a request line says must do it: anyone, the driver, or DirectDraw's
// software.
enum class Via { Any, Driver, Software };

// What `vsync` waits for: a vertical blank to begin (the default) or to end,
// or nothing, only asking whether the display is in one.
enum class Vsync { Begin, End, Test };

struct Area {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

struct Command {
    Op op;
    int line = 0;
    std::string name;    // surface (destination for blt and fill); application for app
    std::string source;  // blt source
    std::string path;    // load, save, show; expect image's reference
    uint32_t width = 0, height = 0, bpp = 0, backBuffers = 0;  // mode, surface
    bool system = false;                                        // surface
    uint64_t seed = 0;                                          // pattern
    uint32_t color = 0;                                         // fill, expect pixel
    Area dst, src;                                              // fill, blt; lock's rectangle in dst; expect pixel's x, y
    bool hasArea = false;                                       // lock: a rectangle given
    uint32_t rop = 0;  // blt; SRCCOPY unless given
    bool hasSrcKey = false, hasDstKey = false, wait = false, async = false;
    uint32_t srcKey = 0, dstKey = 0;
    Vsync vsync = Vsync::Begin;
    uint32_t first = 0;            // palette: the first entry set
    std::vector<uint32_t> colors;  // palette: 0xRRGGBB for each entry from first on
    bool hasExpect = false;        // a request: expect=ANSWER given
    uint32_t expect = 0;           // the answer it must give
    Via via = Via::Any;
};

// The picture of the differing pixels a failed `expect image` writes into
// the output folder.
std::string DifferenceFile(const Command& c);

struct Scene {
    std::string file;
    std::vector<Command> commands;
};

// What a scene is checked against that the file does not say.
struct SceneLimits {
    uint32_t videoBytes = sim::kDefaultVideoBytes;  // a mode's buffers must fit
};

// Parses and checks a whole scene before anything of it runs: syntax,
// numbers, names (every surface named is alive at that line and the acting
// application's or the display's), the mode coming first and fitting video
// memory, only main setting modes and flipping, no surface used while a mode
// change has left it lost,
// restores only in the mode the surface was made in, locks only of surfaces
// the application has not locked and unlocks only of those it has, blits
// only between surfaces of one pixel format, colours and keys fitting the
// surface's depth, expect= and via= only on requests, rectangles inside
// their surfaces and non-empty (a lock's may be empty), colour keys only
// with an operation that reads a source, and file names (relative, inside
// their folder, no control characters; `load`, `show` and `expect image`
// name .png files). A line that expects a refusal is left to the runtime's
// answer for what only that answer tells. What is left to fail at run time is what only running
// can tell: video memory for a surface or a restore, the files `load` and
// `expect image` read, writing the output, and the runtime's answers.
// Throws SceneError naming the file and the line.
Scene Parse(const std::string& text, const std::string& file, const SceneLimits& limits = {});

}  // namespace orvo::scene
