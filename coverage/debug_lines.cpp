#include "coverage/debug_lines.h"

// bfd.h insists that the program including it names itself first, as the
// tools of binutils do through their config.h.
#define PACKAGE "orvo"
#define PACKAGE_VERSION "1"
#include <bfd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace orvo::coverage {
namespace {

namespace fs = std::filesystem;

struct BfdCloser {
    void operator()(bfd* b) const { bfd_close(b); }
};
using BfdFile = std::unique_ptr<bfd, BfdCloser>;

std::string BfdError() { return bfd_errmsg(bfd_get_error()); }

// Link-time optimisation names the unit it makes "<artificial>"; a line
// there is no line of any source file.
bool SourceFile(const char* file) {
    return file != nullptr && *file != '\0' && fs::path(file).filename().string().rfind('<', 0) != 0;
}

// The symbol's name without PE's decoration: the leading underscore of
// every C name and the "@N" of a stdcall function's argument bytes.
std::string Undecorated(const char* name, char leading) {
    std::string s = name;
    if (leading != 0 && !s.empty() && s[0] == leading) s.erase(0, 1);
    if (size_t at = s.rfind('@'); at != std::string::npos && at + 1 < s.size() &&
                                  s.find_first_not_of("0123456789", at + 1) == std::string::npos)
        s.erase(at);
    return s;
}

// Whether the debug information's name of a function (its linkage name, or
// for one of an unnamed namespace its plain name) is the symbol's.
bool Names(const std::string& symbol, const std::string& debugName) {
    if (debugName.empty()) return false;
    return symbol == debugName || symbol.find(std::to_string(debugName.size()) + debugName) != std::string::npos;
}

class Reader {
public:
    Reader(const std::string& path, bfd* file, std::vector<std::string>& files)
        : path_(path), file_(file), files_(files) {
        long bytes = bfd_get_symtab_upper_bound(file_);
        if (bytes < 0) throw std::runtime_error(path_ + ": cannot read its symbols: " + BfdError());
        symbols_.resize(static_cast<size_t>(bytes) / sizeof(asymbol*) + 1);
        long count = bfd_canonicalize_symtab(file_, symbols_.data());
        if (count < 0) throw std::runtime_error(path_ + ": cannot read its symbols: " + BfdError());
        symbols_.resize(static_cast<size_t>(count) + 1);  // the table ends with a null
    }

    // The line of the byte at offset in section; with outermost, the line
    // of the function the code was inlined into instead of the inlined one's.
    SourceLine Line(asection* section, bfd_vma offset, bool outermost = false) {
        const char* file = nullptr;
        const char* function = nullptr;
        unsigned int line = 0;
        if (!bfd_find_nearest_line(file_, section, symbols_.data(), offset, &file, &function, &line)) return {};
        if (outermost) {
            const char* callerFile = nullptr;
            const char* caller = nullptr;
            unsigned int callerLine = 0;
            while (bfd_find_inliner_info(file_, &callerFile, &caller, &callerLine)) {
                file = callerFile;
                line = callerLine;
            }
        }
        if (!SourceFile(file) || line == 0) return {};
        return {FileIndex(file), line};
    }

    // The innermost function whose code the byte is, as the debug
    // information names it, without decoration; "" where none.
    std::string FunctionAt(asection* section, bfd_vma offset) {
        const char* file = nullptr;
        const char* function = nullptr;
        unsigned int line = 0;
        if (!bfd_find_nearest_line(file_, section, symbols_.data(), offset, &file, &function, &line) ||
            function == nullptr)
            return "";
        return Undecorated(function, 0);
    }

    asymbol* const* Symbols() const { return symbols_.data(); }
    size_t SymbolCount() const { return symbols_.size() - 1; }

private:
    uint32_t FileIndex(const char* file) {
        std::string name = fs::path(file).lexically_normal().string();
        auto [it, added] = index_.emplace(name, static_cast<uint32_t>(files_.size()));
        if (added) files_.push_back(name);
        return it->second;
    }

    const std::string& path_;
    bfd* file_;
    std::vector<std::string>& files_;
    std::vector<asymbol*> symbols_;
    std::map<std::string, uint32_t> index_;
};

}  // namespace

std::string DebugImageFor(const std::string& dllPath) {
    fs::path beside = fs::path(dllPath).replace_extension(".dbg");
    std::error_code error;
    return beside != fs::path(dllPath) && fs::is_regular_file(beside, error) ? beside.string() : dllPath;
}

DebugLines DebugLines::Read(const std::string& debugPath, const emu::PeImage& ran) {
    static std::once_flag started;
    std::call_once(started, [] { bfd_init(); });
    BfdFile file(bfd_openr(debugPath.c_str(), nullptr));
    if (file == nullptr) throw std::runtime_error("cannot open " + debugPath + ": " + BfdError());
    if (!bfd_check_format(file.get(), bfd_object))
        throw std::runtime_error(debugPath + " is not an image BFD reads: " + BfdError());
    if (bfd_get_section_by_name(file.get(), ".debug_line") == nullptr)
        throw std::runtime_error(debugPath + " has no DWARF line table: coverage needs the image with debug "
                                 "information the build makes beside the DLL (NAME.dbg), or a DLL built with -g");

    DebugLines result;
    Reader reader(debugPath, file.get(), result.files_);
    const std::vector<uint8_t> code = ran.LayOut(ran.PreferredBase());
    std::vector<std::pair<asection*, uint32_t>> sections;  // with their RVAs
    for (const emu::PeImage::Section& s : ran.Sections()) {
        if (!s.Has(emu::pe::kSectionExecute)) continue;
        asection* section = bfd_get_section_by_name(file.get(), s.name.c_str());
        const bfd_size_type bytes = section != nullptr ? bfd_section_size(section) : 0;
        std::vector<uint8_t> contents(bytes);
        bool same = section != nullptr && bytes == s.virtualSize &&
                    bfd_get_section_contents(file.get(), section, contents.data(), 0, bytes) &&
                    std::equal(contents.begin(), contents.end(), code.begin() + s.rva);
        if (!same)
            throw std::runtime_error(debugPath + " does not hold the code of " + ran.Name() + " (section " + s.name +
                                     " differs): it is the debug image of another build");
        sections.emplace_back(section, s.rva);
    }
    const char leading = bfd_get_symbol_leading_char(file.get());
    for (const auto& [section, rva] : sections) {
        Code c{rva, std::vector<SourceLine>(bfd_section_size(section))};
        for (bfd_vma offset = 0; offset < c.lines.size(); ++offset) c.lines[offset] = reader.Line(section, offset);
        // The functions: the symbols of the section's code that have a line.
        std::vector<const asymbol*> here;
        for (size_t i = 0; i < reader.SymbolCount(); ++i) {
            const asymbol* symbol = reader.Symbols()[i];
            if (symbol->section == section && (symbol->flags & BSF_SECTION_SYM) == 0 && symbol->name[0] != '.' &&
                symbol->value < c.lines.size())
                here.push_back(symbol);
        }
        std::sort(here.begin(), here.end(), [](const asymbol* a, const asymbol* b) { return a->value < b->value; });
        for (size_t i = 0; i < here.size(); ++i) {
            const bfd_vma from = here[i]->value;
            if (i > 0 && here[i - 1]->value == from) continue;  // another name of the same code
            bfd_vma to = c.lines.size();
            for (size_t j = i + 1; j < here.size() && to == c.lines.size(); ++j)
                if (here[j]->value > from) to = here[j]->value;
            // Its first bytes may belong to no file (code link-time
            // optimisation made). It starts in its own file (the outermost
            // at its first byte with a line), at the smallest line of its
            // own code there: not of code inlined into it.
            const std::string name = Undecorated(here[i]->name, leading);
            SourceLine start;
            std::vector<uint32_t> own;
            for (bfd_vma at = from; at < to; ++at) {
                if (c.lines[at].line == 0) continue;
                if (start.line == 0) start = reader.Line(section, at, true);
                if (c.lines[at].file == start.file && Names(name, reader.FunctionAt(section, at))) {
                    own.push_back(c.lines[at].line);
                    start.line = std::min(start.line, c.lines[at].line);
                }
            }
            std::sort(own.begin(), own.end());
            own.erase(std::unique(own.begin(), own.end()), own.end());
            if (start.line == 0) continue;  // an import's jump, say
            result.functions_.push_back({name, rva + static_cast<uint32_t>(from), start, std::move(own)});
        }
        result.code_.push_back(std::move(c));
    }
    std::sort(result.functions_.begin(), result.functions_.end(),
              [](const Function& a, const Function& b) { return a.rva < b.rva; });
    return result;
}

SourceLine DebugLines::At(uint32_t rva) const {
    for (const Code& c : code_)
        if (rva - c.rva < c.lines.size()) return c.lines[rva - c.rva];
    return {};
}

}  // namespace orvo::coverage

// BFD 2.40 keeps one buffer of a PE image's DWARF past bfd_close (3,189
// bytes for the shipped DLL, once a run). It is the system library's, not
// ours: a build with AddressSanitizer is told so, and still reports any
// other leak. A build without it never calls this.
extern "C" const char* __lsan_default_suppressions() { return "leak:libbfd\n"; }
