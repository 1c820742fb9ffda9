/*
 * Turns orvo's command line into an Options value and writes its help text, both driven by the
 * same two tables: kCommands (each command's synopsis and description) and kOptions (each option's
 * value, the commands that accept it, and its description). Parse makes two passes. The first
 * sorts the arguments into words and options, in order. The second takes the command and its
 * operands, returns early for --version or --help, fills Options option by option, and then
 * rejects combinations that cannot go together. Usage reads the same tables, so the help text and
 * the options Parse accepts cannot drift apart. Every rejection is thrown as a UsageError.
 */
#include "tools/orvo/cli_options.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "sim/memory_map.h"
#include "standins/display_driver.h"
#include "tools/orvo/demo.h"
#include "tools/orvo/number_text.h"
#include "tools/orvo/scene.h"

namespace orvo::cli {
namespace {

// One help entry per command: synopsis is printed as a usage line, what as a one-line description.
struct CommandInfo {
    const char* name;
    const char* synopsis;
    const char* what;
};
// Table order is the order of usage lines, descriptions and CommandNames; lookups match names
// exactly.
constexpr CommandInfo kCommands[] = {
    {"demo",
     "orvo [demo] [--mode WxHxBPP] [--frames N] [--out DIR] [--driver native|dll | --dll FILE] [--against OTHER] "
     "[--trace FILE] [--report] [--timeline FILE.json] [--coverage FILE.info] [--gdb [HOST:]PORT]",
     "runs the built-in animated demo and writes each displayed frame and preview.gif into the output folder"},
    {"run",
     "orvo run SCENE [--out DIR] [--driver native|dll | --dll FILE] [--against OTHER] [--trace FILE] [--report] "
     "[--compare] [--update-images] [--timeline FILE.json] [--coverage FILE.info] [--gdb [HOST:]PORT]",
     "checks a scene file whole, then runs it; the files it saves go into the output folder"},
    {"selfcheck", "orvo selfcheck [--driver native|dll | --dll FILE] [--trace FILE] [--gdb [HOST:]PORT]",
     "loads the driver and prints what DriverInit published"},
    {"exe",
     "orvo exe PROGRAM.exe [--driver native|dll | --dll FILE] [--out DIR] [--time-limit SECONDS] [--keys FILE] "
     "[--trace FILE] [--report] [--timeline FILE.json] [--against OTHER | --compare] [--gdb [HOST:]PORT] [-- ARGS...]",
     "runs a Win32 program on the emulated machine; its output passes through and its exit status is orvo's"},
    {"stress",
     "orvo stress [--ops N] [--seed S] [--depth 8|16|32] [--replay SEED [--report] [--out DIR] [--gdb [HOST:]PORT]] "
     "[--verbose] [--driver native|dll | --dll FILE] [--against OTHER] [--coverage FILE.info]",
     "runs seeded random DirectDraw sequences against the software reference"},
};

// Every option: the value it takes (null for none), the commands that take
// it, and what it does.
struct OptionInfo {
    const char* name;
    const char* value;
    // Parse refuses an option whose set lacks the chosen command; Usage lists these names after an
    // option only when the set is smaller than kCommands.
    std::set<std::string> commands;
    const char* what;
};
// Table order is the order options appear in the help text.
const OptionInfo kOptions[] = {
    {"--driver", "native|dll", {"demo", "run", "selfcheck", "stress", "exe"},
     "the library built for the host (default) or the shipped DLL under the CPU emulator"},
    {"--dll", "FILE", {"demo", "run", "selfcheck", "stress", "exe"},
     "runs that DLL under the CPU emulator instead of the shipped one (a build of one's own)"},
    {"--against", "OTHER", {"demo", "run", "stress", "exe"},
     "runs another driver in step (native, dll, or a DLL file) and exits 1 where the two part after a request: "
     "its answer, who served it, a surface's pixels or the display (exe: runs the program on it first and "
     "matches the calls that draw in order)"},
    {"--trace", "FILE", {"demo", "run", "selfcheck", "exe"}, "every register access, one a line"},
    {"--report", nullptr, {"demo", "run", "stress", "exe"},
     "report.html in the output folder: each request, its callbacks, register accesses and pixels "
     "(stress: of a replay, report-BPP.html for each depth)"},
    {"--compare", nullptr, {"run", "exe"},
     "runs DirectDraw's software alone in step and exits 1 where the driver drew other pixels than it, but for "
     "differences by design (exe: runs the program on it first and matches the calls that draw in order)"},
    {"--update-images", nullptr, {"run"},
     "writes the PNG images the scene's expect image lines name, beside the scene, from this run where they are "
     "missing or differ (make them with a build you trust)"},
    {"--timeline", "FILE.json", {"demo", "run", "exe"}, "the run's events as a trace file for trace viewers"},
    {"--coverage", "FILE.info", {"demo", "run", "stress"},
     "with --driver dll or --dll FILE: which source lines and functions of the DLL the run executed, as an lcov "
     "tracefile (genhtml makes pages of it)"},
    {"--out", "DIR", {"demo", "run", "stress", "exe"}, "the output folder (default orvo-out), made if missing"},
    {"--mode", "WxHxBPP", {"demo"}, "the display mode (default 640x480x16); BPP is 8, 16 or 32"},
    {"--frames", "N", {"demo"}, "frames to draw, 1 to 100000 (default 120)"},
    {"--time-limit", "SECONDS", {"exe"}, "simulated seconds the program may run (default 600)"},
    {"--keys", "FILE", {"exe"}, "keys for the program: lines `MS down|up KEY` (a virtual-key name or number)"},
    {"--ops", "N", {"stress"}, "operations per depth, at least 1 (default 100000)"},
    {"--seed", "S", {"stress"}, "the campaign's seed (default 1)"},
    {"--depth", "8|16|32", {"stress"}, "one depth instead of all three"},
    {"--replay", "SEED", {"stress"}, "runs one sequence again, naming where the two runs part"},
    {"--verbose", nullptr, {"stress"}, "prints progress, or every request of a replay"},
    {"--gdb", "[HOST:]PORT", {"demo", "run", "selfcheck", "stress", "exe"},
     "with --driver dll or --dll FILE: waits for gdb there (HOST 127.0.0.1 unless given; PORT 0 picks a free one) and runs "
     "the DLL under it (stress: a replay; exe: the program, and the DLL beside it under --driver dll)"},
    {"--help", nullptr, {"demo", "run", "selfcheck", "stress", "exe"}, "prints this and stops (also -h)"},
    {"--version", nullptr, {"demo", "run", "selfcheck", "stress", "exe"}, "prints the version and commit and stops"},
};

const OptionInfo* FindOption(const std::string& name) {
    // -h is the only short alias; it is folded into --help before the linear search, which returns
    // null for any unknown name.
    const std::string canonical = name == "-h" ? "--help" : name;
    for (const OptionInfo& o : kOptions)
        if (canonical == o.name) return &o;
    return nullptr;
}

// help is not in the table, so this returns null for it; Parse handles that word itself.
const CommandInfo* FindCommand(const std::string& name) {
    for (const CommandInfo& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Names in table order with help appended, e.g. "demo, run, selfcheck, exe, stress, help".
std::string CommandNames() {
    std::string names;
    for (const CommandInfo& c : kCommands) names.append(names.empty() ? "" : ", ").append(c.name);
    return names + ", help";
}

// Comma-separated names of the options that accept the command, for the "does not apply" message;
// empty for a name no option lists.
std::string OptionsOf(const std::string& command) {
    std::string names;
    for (const OptionInfo& o : kOptions)
        if (o.commands.count(command) != 0) names.append(names.empty() ? "" : ", ").append(o.name);
    return names;
}

// Bounds are inclusive at both ends, and a number too large to read gets the same range message as
// one outside them; e.g. --frames 0 gives "--frames 0 is out of range (1 to 100000)".
uint64_t Number(const std::string& option, const std::string& text, uint64_t least, uint64_t most) {
    uint64_t v = 0;
    NumberText read = ReadDecimalOrHex(text, &v);
    if (read == NumberText::Malformed)
        throw UsageError("bad " + option + " value '" + text + "' (numbers are decimal or 0x-hex)");
    if (read == NumberText::TooLarge || v < least || v > most)
        throw UsageError(option + " " + text + " is out of range (" + std::to_string(least) + " to " +
                         std::to_string(most) + ")");
    return v;
}

DisplayMode Mode(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at every 'x': "640x480x16" gives "640", "480", "16", while "640x480" gives two parts
    // and is refused. A 0x-hex part splits at its x too, so "0x280x480x16" gives four parts.
    for (size_t x; (x = text.find('x', start)) != std::string::npos; start = x + 1)
        parts.push_back(text.substr(start, x - start));
    parts.push_back(text.substr(start));
    if (parts.size() != 3) throw UsageError("bad --mode '" + text + "' (WxHxBPP, as 640x480x16)");
    DisplayMode mode;
    mode.width = static_cast<uint32_t>(Number("--mode width", parts[0], 1, scene::kMaxSurfaceSide));
    mode.height = static_cast<uint32_t>(Number("--mode height", parts[1], 1, scene::kMaxSurfaceSide));
    // The 8 to 32 range check comes first, so junk and huge numbers get the range message; the
    // exact-depth check then refuses values such as 24.
    mode.bpp = static_cast<uint32_t>(Number("--mode depth", parts[2], 8, 32));
    if (mode.bpp != 8 && mode.bpp != 16 && mode.bpp != 32) throw UsageError("--mode depth must be 8, 16 or 32");
    // Set before ModeBytes is asked, since the size check below counts the back buffer alongside
    // the primary surface.
    mode.backBuffers = 1;
    if (mode.width < demo::kMinWidth || mode.height < demo::kMinHeight)
        throw UsageError("--mode " + text + " is smaller than the demo's least, " + std::to_string(demo::kMinWidth) +
                         "x" + std::to_string(demo::kMinHeight));
    // The display's primary surface and back buffer must fit in the board's
    // video memory; the demo's other surfaces go to system memory when they
    // do not.
    uint64_t bytes = DisplayDriver::ModeBytes(mode);
    // The board size is shown rounded down and the mode's size rounded up, e.g. 1025 bytes shows
    // as 2 KiB.
    if (bytes > sim::kDefaultVideoBytes)
        throw UsageError("--mode " + text + " does not fit in the board's " +
                         std::to_string(sim::kDefaultVideoBytes >> 10) + " KiB of video memory (its two buffers take " +
                         std::to_string((bytes + 1023) >> 10) + " KiB)");
    return mode;
}

// A word as a POSIX shell reads it back: quoted where it holds anything
// but letters, digits and / . _ - + = : ,
std::string ShellWord(const std::string& word) {
    // Each byte is passed as unsigned char because isalnum is undefined for negative values other
    // than EOF. An empty word is never plain, so it comes out as ''.
    bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("/._-+=:,", c) != nullptr;
    });
    if (plain) return word;
    std::string quoted = "'";
    // A single quote closes the quoting, adds an escaped quote and reopens, so it's becomes
    // 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

// An empty command gives the full help: every synopsis, the help line, each command's description,
// and every option, with its commands in brackets when it does not take all of them. A named
// command must be one in kCommands, since its entry is dereferenced below. With a name, only its
// synopsis, description and options appear.
std::string Usage(const std::string& command) {
    std::string text;
    for (const CommandInfo& c : kCommands) {
        if (!command.empty() && command != c.name) continue;
        // Only the first synopsis starts with "usage: "; the rest are indented by seven spaces so
        // they line up under it.
        text.append(text.empty() ? "usage: " : "       ").append(c.synopsis).append("\n");
    }
    if (command.empty()) {
        text += "       orvo help [COMMAND]\n\n";
        for (const CommandInfo& c : kCommands) text.append("  ").append(c.name).append(": ").append(c.what).append("\n");
    } else {
        text.append("\n").append(FindCommand(command)->what).append("\n");
    }
    text += "\noptions:\n";
    for (const OptionInfo& o : kOptions) {
        if (!command.empty() && o.commands.count(command) == 0) continue;
        std::string head = o.name;
        if (o.value != nullptr) head.append(" ").append(o.value);
        // Descriptions start at column 22, and a head that long or longer gets one space; e.g.
        // "--gdb [HOST:]PORT" is 17 characters, so 5 spaces follow it.
        text.append("  ").append(head).append(head.size() < 22 ? 22 - head.size() : 1, ' ').append(o.what);
        // Options taken by every command get no list; --mode, for instance, ends with " [demo]".
        if (command.empty() && o.commands.size() < std::size(kCommands)) {
            std::string which;
            for (const CommandInfo& c : kCommands)
                if (o.commands.count(c.name) != 0) which.append(which.empty() ? "" : ", ").append(c.name);
            text.append(" [").append(which).append("]");
        }
        text += "\n";
    }
    text += "\nOptions may come before or after the command, as --option VALUE or --option=VALUE; -- ends them.\n"
            "Numbers are decimal or 0x-hex.\n"
            "\nExit status: 0 everything held; 1 the driver did otherwise (a failed expectation, a difference, a\n"
            "driver fault); 2 trouble (usage, a scene or a file), nothing found out about the driver.\n";
    return text;
}

// Options may come before or after the command. They are gathered first and only checked once the
// command is known, since which options apply depends on it.
Options Parse(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> words;                 // the command and its operands
    std::vector<std::pair<const OptionInfo*, std::string>> given;  // in order
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty argument or a lone "-" is an operand, and after "--" every argument is one, so
        // an exe program's arguments may begin with a dash.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            words.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // --option=value as well as --option value.
        size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        const std::string name = a.substr(0, equals);
        const OptionInfo* option = FindOption(name);
        if (option == nullptr) throw UsageError("unknown option '" + name + "'");
        std::string value;
        if (option->value == nullptr) {
            if (equals != std::string::npos) throw UsageError(name + " takes no value");
        } else if (equals != std::string::npos) {
            value = a.substr(equals + 1);
        } else {
            // The next argument is taken as the value even when it starts with a dash, so "--out
            // --report" sets the output folder to "--report".
            if (i + 1 >= args.size()) throw UsageError(std::string(option->name) + " needs a value (" + option->value + ")");
            value = args[++i];
        }
        given.emplace_back(option, value);
    }

    size_t next = 0;
    // "help" may be followed by one command name, which narrows the help text to that command.
    if (next < words.size() && words[next] == "help") {
        o.help = true;
        ++next;
        if (next < words.size()) {
            if (FindCommand(words[next]) == nullptr)
                throw UsageError("unknown command '" + words[next] + "' (one of " + CommandNames() + ")");
            o.command = words[next++];
        } else {
            o.command.clear();
        }
    } else if (next < words.size()) {
        if (FindCommand(words[next]) == nullptr)
            throw UsageError("unknown command '" + words[next] + "' (one of " + CommandNames() + ")");
        o.command = words[next++];
    }
    // --version wins over everything else. It is checked before the options are matched against
    // the command, so even an option the command does not take is ignored.
    o.version = std::any_of(given.begin(), given.end(),
                            [](const auto& g) { return std::string(g.first->name) == "--version"; });
    if (o.version) return o;
    bool helpAsked = o.help || std::any_of(given.begin(), given.end(), [](const auto& g) {
                         return std::string(g.first->name) == "--help";
                     });
    if (helpAsked) {
        o.help = true;
        // "orvo --help" alone describes every command.
        if (words.empty()) o.command.clear();
        return o;
    }
    if (o.command == "run") {
        // run takes exactly one operand; any extra word fails at the check below.
        if (next >= words.size()) throw UsageError("run needs a scene file");
        o.scene = words[next++];
    }
    if (o.command == "exe") {
        if (next >= words.size()) throw UsageError("exe needs a program file");
        o.program = words[next++];
        // Every word after the program, including words after "--", goes to the program. next
        // jumps to the end so the leftover check cannot fire.
        o.programArguments.assign(words.begin() + static_cast<std::ptrdiff_t>(next), words.end());
        next = words.size();
    }
    // Any word left over at this point is an operand the command does not take.
    if (next < words.size()) throw UsageError("'" + words[next] + "' is not an option of " + o.command);

    // Holds every option name given, both to refuse repeats and for the combination checks after
    // the loop.
    std::set<std::string> seen;
    for (const auto& [option, value] : given) {
        const std::string name = option->name;
        if (option->commands.count(o.command) == 0)
            throw UsageError(name + " does not apply to " + o.command + " (it takes " + OptionsOf(o.command) + ")");
        if (!seen.insert(name).second) throw UsageError(name + " given twice");
        if (name == "--driver") {
            if (value != "native" && value != "dll") throw UsageError("unknown driver '" + value + "' (native or dll)");
            // The driver choice is written both to the run's options and to the stress campaign's.
            o.driver = o.stress.driver = value;
        } else if (name == "--dll") {
            if (value.empty()) throw UsageError("--dll needs a file name");
            o.dll = value;
        } else if (name == "--against") {
            if (value.empty()) throw UsageError("--against needs a driver (native, dll or a DLL file)");
            o.against = value;
        } else if (name == "--trace") {
            if (value.empty()) throw UsageError("--trace needs a file name");
            o.trace = value;
        } else if (name == "--report") {
            o.report = true;
        } else if (name == "--compare") {
            o.compare = true;
        } else if (name == "--update-images") {
            o.updateImages = true;
        } else if (name == "--timeline") {
            if (value.empty()) throw UsageError("--timeline needs a file name");
            o.timeline = value;
        } else if (name == "--coverage") {
            if (value.empty()) throw UsageError("--coverage needs a file name");
            o.coverage = value;
        } else if (name == "--out") {
            if (value.empty()) throw UsageError("--out needs a folder name");
            o.out = value;
        } else if (name == "--mode") {
            o.mode = Mode(value);
        } else if (name == "--frames") {
            o.frames = static_cast<uint32_t>(Number(name, value, 1, 100000));
        } else if (name == "--time-limit") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // The whole string must be a number, so "10s" is refused. !(seconds > 0) refuses zero,
            // negatives and NaN, and 1e6 caps the upper end; "1.5" is accepted.
            if (value.empty() || *end != 0 || !(seconds > 0) || seconds > 1e6)
                throw UsageError("--time-limit takes seconds, more than 0 and at most 1000000");
            o.timeLimit = seconds;
        } else if (name == "--keys") {
            if (value.empty()) throw UsageError("--keys needs a file name");
            o.keys = value;
        } else if (name == "--ops") {
            o.stress.ops = Number(name, value, 1, UINT64_MAX);
        } else if (name == "--seed") {
            o.stress.seed = Number(name, value, 0, UINT64_MAX);
        } else if (name == "--depth") {
            uint64_t bpp = Number(name, value, 8, 32);
            if (bpp != 8 && bpp != 16 && bpp != 32) throw UsageError("--depth is 8, 16 or 32");
            // One depth replaces the campaign's list of depths.
            o.stress.depths = {static_cast<uint32_t>(bpp)};
        } else if (name == "--replay") {
            o.stress.replay = true;
            o.stress.replaySeed = Number(name, value, 0, UINT64_MAX);
        } else if (name == "--verbose") {
            o.stress.verbose = true;
        } else if (name == "--gdb") {
            try {
                o.gdbAddress = gdb::ParseListenAddress(value);
            } catch (const gdb::BadListenAddress& e) {
                throw UsageError("bad --gdb value: " + std::string(e.what()));
            }
        }
    }
    // --dll implies the dll driver and is refused only against an explicit --driver native. The
    // replay command names the file shell-quoted, e.g. --dll 'my driver.dll'.
    if (!o.dll.empty()) {
        if (seen.count("--driver") != 0 && o.driver != "dll")
            throw UsageError("--dll runs a DLL under the CPU emulator: it does not go with --driver " + o.driver);
        o.driver = o.stress.driver = "dll";
        o.stress.replayDriver = "--dll " + ShellWord(o.dll);
    } else if (o.driver == "dll") {
        o.stress.replayDriver = "--driver dll";
    }
    // --against native needs a DLL on this side, and --against excludes --compare.
    if (!o.against.empty()) {
        if (o.against == "native" && o.driver == "native")
            throw UsageError("--against native runs the library built for the host beside itself: run this one on a DLL "
                             "(--driver dll or --dll FILE)");
        if (o.compare) throw UsageError("--against and --compare each choose what the run is compared with: give one");
        // A campaign's replay commands run the same two drivers.
        o.stress.replayDriver += (o.stress.replayDriver.empty() ? "" : " ") + std::string("--against ") + ShellWord(o.against);
    }
    // For stress, --report only makes sense for a replay; so do --out (checked below) and --gdb.
    if (o.command == "stress" && o.report && !o.stress.replay) throw UsageError("--report with stress needs --replay SEED");
    // A replay's sequence is fixed by its seed alone, so --ops and --seed are refused beside it.
    for (const char* option : {"--ops", "--seed"})
        if (o.stress.replay && seen.count(option) != 0)
            throw UsageError(std::string(option) + " does not apply with --replay (the seed alone makes the sequence)");
    // Records whether --out was given, as distinct from the default folder.
    o.outGiven = seen.count("--out") != 0;
    if (o.command == "stress" && seen.count("--out") != 0 && !o.report) throw UsageError("--out with stress needs --report");
    // Checked after --dll has been folded into the driver, so --dll FILE satisfies it as well as
    // --driver dll.
    if (!o.coverage.empty() && o.driver != "dll")
        throw UsageError("--coverage needs --driver dll or --dll FILE: it measures the DLL under the CPU emulator "
                         "(the library built for the host keeps no record of what it ran)");
    // exe is exempt, since it runs the program itself under the CPU emulator.
    if (o.gdbAddress && o.driver != "dll" && o.command != "exe") throw UsageError("--gdb needs --driver dll or --dll FILE (gdb debugs a DLL under the CPU emulator)");
    if (o.gdbAddress && o.command == "stress" && !o.stress.replay) throw UsageError("--gdb with stress needs --replay SEED");
    return o;
}

}  // namespace orvo::cli
