// The source lines of an image's code, from the DWARF line tables (versions
// 2 to 5) of its .debug_line section, where the image carries one. The
// section is the image's, so untrusted: every read is bounds-checked, and a
// table that makes no sense is dropped (the lines are a help to messages,
// never needed to run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emu/pe_image.h"

namespace orvo::emu {

class LineTable {
public:
    // Empty when the image has no line tables it can read.
    explicit LineTable(const PeImage& image);

    struct Line {
        std::string file;  // as the table names it, without its directory
        uint32_t line = 0;
    };
    // The line whose code holds the address (an RVA), if known.
    std::optional<Line> Find(uint32_t rva) const;
    bool Empty() const { return rows_.empty(); }

private:
    struct Row {
        uint32_t rva;
        uint32_t file;  // index into files_
        uint32_t line;
        bool end;       // the end of a sequence: no code from here
    };
    std::vector<Row> rows_;  // by address
    std::vector<std::string> files_;
};

}  // namespace orvo::emu
