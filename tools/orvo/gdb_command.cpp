/*
 * Builds the gdb command line printed for attaching to the emulated CPU, adding the DLL's .dbg
 * symbols only when its build id matches the DLL's. Each reason for rejecting a .dbg produces a
 * sentence followed by the command without symbols, so the caller always gets a command that can
 * run.
 */
#include "tools/orvo/gdb_command.h"

#include <filesystem>
#include <stdexcept>

#include "emu/pe_image.h"

namespace orvo {
namespace {

// A single-quoted shell word.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    // Each embedded quote closes the word, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Command(const std::string& symbols, const std::string& where) {
    std::string command = "gdb -ex " + Quoted("set architecture i386");
    if (!symbols.empty()) command += " -ex " + Quoted("file " + symbols);
    return command + " -ex " + Quoted("target remote " + where);
}

}  // namespace

std::string GdbCommandFor(const std::string& dll, const std::string& where) {
    // The .dbg path swaps the DLL's extension, so out/drv.dll gives out/drv.dbg.
    const std::string symbols = std::filesystem::path(dll).replace_extension(".dbg").string();
    auto without = [&](const std::string& why) {
        return "no debug image for gdb: " + why + "; without symbols: " + Command("", where);
    };
    std::string dllId;
    try {
        dllId = emu::PeImage::Read(dll).BuildId();
    } catch (const std::runtime_error& e) {
        return without(e.what());
    }
    // An empty id is rejected before comparing, because two empty ids would match any .dbg.
    if (dllId.empty()) return without(dll + " carries no build id, so no .dbg can be matched to it");
    // If exists fails with an error, the file counts as absent rather than throwing.
    std::error_code ignored;
    if (!std::filesystem::exists(symbols, ignored)) return without("there is no " + symbols + " beside " + dll);
    std::string symbolsId;
    try {
        symbolsId = emu::PeImage::Read(symbols).BuildId();
    } catch (const std::runtime_error& e) {
        return without(symbols + " is no debug image of a DLL (" + e.what() + ")");
    }
    if (symbolsId != dllId) {
        return without(symbols + " is of another build than " + dll + " (build id " +
                       (symbolsId.empty() ? std::string("none") : symbolsId) + ", the DLL's " + dllId +
                       "): gdb would show wrong lines");
    }
    return Command(symbols, where);
}

std::string GdbCommandForProgram(const std::string& program, const std::string& where) {
    // The program file is passed directly to gdb as its symbol file, with no build-id check.
    return Command(program, where);
}

}  // namespace orvo
