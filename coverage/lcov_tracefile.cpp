#include "coverage/lcov_tracefile.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace orvo::coverage {
namespace {

struct FileRecord {
    std::map<uint32_t, uint64_t> lines;  // line: runs
    // name: its first line and runs; one name twice in a file (another copy
    // of it) counts once, its runs added.
    std::map<std::string, std::pair<uint32_t, uint64_t>> functions;
};

}  // namespace

std::string LcovTracefile(const DebugLines& debug, const std::vector<emu::BlockCoverage::Block>& blocks,
                          const std::string& testName, CoverageSummary* summary) {
    // Each byte's runs: the runs of every block that holds it (a block may
    // start inside another, where a jump lands).
    std::vector<std::vector<uint64_t>> runs;
    for (const DebugLines::Code& c : debug.CodeSections()) runs.emplace_back(c.lines.size());
    auto byteRuns = [&](uint32_t rva) -> uint64_t* {
        for (size_t i = 0; i < runs.size(); ++i)
            if (rva - debug.CodeSections()[i].rva < runs[i].size()) return &runs[i][rva - debug.CodeSections()[i].rva];
        return nullptr;
    };
    for (const emu::BlockCoverage::Block& b : blocks)
        for (uint64_t rva = b.rva; rva < uint64_t{b.rva} + b.bytes; ++rva)
            if (uint64_t* r = byteRuns(static_cast<uint32_t>(rva))) *r += b.runs;

    std::vector<FileRecord> files(debug.Files().size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const DebugLines::Code& c = debug.CodeSections()[i];
        for (size_t at = 0; at < c.lines.size(); ++at) {
            if (c.lines[at].line == 0) continue;
            uint64_t& line = files[c.lines[at].file].lines[c.lines[at].line];
            line = std::max(line, runs[i][at]);
        }
    }
    // Lines that are the own code of two functions (the instances of one
    // template) say nothing of which of them ran.
    std::map<std::pair<uint32_t, uint32_t>, int> owners;
    for (const Function& f : debug.Functions())
        for (uint32_t line : f.lines) ++owners[{f.start.file, line}];
    for (const Function& f : debug.Functions()) {
        // The runs of its first instruction; for a function whose calls were
        // all inlined, the most runs of its lines in its callers.
        const uint64_t* entry = byteRuns(f.rva);
        uint64_t count = entry != nullptr ? *entry : 0;
        if (count == 0) {
            const std::map<uint32_t, uint64_t>& lines = files[f.start.file].lines;
            for (uint32_t line : f.lines)
                if (auto it = lines.find(line); it != lines.end() && owners[{f.start.file, line}] == 1)
                    count = std::max(count, it->second);
        }
        auto [it, added] = files[f.start.file].functions.emplace(f.name, std::make_pair(f.start.line, uint64_t{0}));
        if (!added) it->second.first = std::min(it->second.first, f.start.line);
        it->second.second += count;
    }

    std::string tn;
    for (char ch : testName) tn += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return debug.Files()[a] < debug.Files()[b]; });
    CoverageSummary total;
    std::string text;
    for (size_t i : order) {
        const FileRecord& f = files[i];
        if (f.lines.empty() && f.functions.empty()) continue;
        text += "TN:" + tn + "\nSF:" + debug.Files()[i] + "\n";
        // Functions by their first line, as geninfo lists them.
        std::vector<std::pair<uint32_t, std::string>> byLine;
        for (const auto& [name, at] : f.functions) byLine.emplace_back(at.first, name);
        std::sort(byLine.begin(), byLine.end());
        for (const auto& [line, name] : byLine) text += "FN:" + std::to_string(line) + "," + name + "\n";
        uint32_t functionsRun = 0;
        for (const auto& [line, name] : byLine) {
            const uint64_t count = f.functions.at(name).second;
            functionsRun += count != 0 ? 1 : 0;
            text += "FNDA:" + std::to_string(count) + "," + name + "\n";
        }
        text += "FNF:" + std::to_string(byLine.size()) + "\nFNH:" + std::to_string(functionsRun) + "\n";
        uint32_t linesRun = 0;
        for (const auto& [line, count] : f.lines) {
            linesRun += count != 0 ? 1 : 0;
            text += "DA:" + std::to_string(line) + "," + std::to_string(count) + "\n";
        }
        text += "LF:" + std::to_string(f.lines.size()) + "\nLH:" + std::to_string(linesRun) + "\nend_of_record\n";
        total.lines += static_cast<uint32_t>(f.lines.size());
        total.linesRun += linesRun;
        total.functions += static_cast<uint32_t>(byLine.size());
        total.functionsRun += functionsRun;
    }
    if (summary != nullptr) *summary = total;
    return text;
}

}  // namespace orvo::coverage
