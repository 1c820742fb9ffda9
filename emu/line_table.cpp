/*
 * Reads the DWARF .debug_line data of a PE image into a table that maps an address in the image to
 * a source file's base name and a line. The constructor lays the image out at its preferred base,
 * reads each unit's header and file list, and then runs the unit's line-number program. Each
 * emitted address becomes a row, whose file is an index into files_. The rows are sorted once at
 * the end, and Find binary-searches them. Malformed data ends the parse, but the rows already read
 * are kept.
 */
#include "emu/line_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvo::emu {
namespace {

// A reader over bytes that throws at any read past the end.
class Reader {
public:
    // Invariant: at_ never exceeds size_, so size_ - at_ never wraps.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Offset() const { return at_; }
    size_t Size() const { return size_; }
    bool AtEnd() const { return at_ >= size_; }
    void Seek(size_t to) {
        if (to > size_) throw std::out_of_range("line table");
        at_ = to;
    }
    void Skip(uint64_t n) {
        if (n > size_ - at_) throw std::out_of_range("line table");
        at_ += static_cast<size_t>(n);
    }
    template <typename T>
    T Get() {
        if (sizeof(T) > size_ - at_) throw std::out_of_range("line table");
        T value;
        std::memcpy(&value, data_ + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    // Unsigned LEB128. For example, 0xE5 0x8E 0x26 gives 0x65 + (0x0E << 7) + (0x26 << 14) =
    // 624485. Bits past 64 are dropped, and an encoding that runs on too long throws.
    uint64_t Unsigned() {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto b = Get<uint8_t>();
            if (shift < 64) value |= uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) return value;
            if (shift > 70) throw std::out_of_range("line table");
        }
    }
    // Signed LEB128. For example, the single byte 0x7F gives 127; bit 6 is set, so it is
    // sign-extended by -(1 << 7) to -1.
    int64_t Signed() {
        int64_t value = 0;
        int shift = 0;
        uint8_t b;
        do {
            b = Get<uint8_t>();
            if (shift < 64) value |= int64_t{b & 0x7F} << shift;
            shift += 7;
            if (shift > 70) throw std::out_of_range("line table");
        } while ((b & 0x80) != 0);
        if (shift < 64 && (b & 0x40) != 0) value |= -(int64_t{1} << shift);
        return value;
    }
    std::string String() {
        // The NUL is sought within the remaining bytes first, so building the string from a char
        // pointer stays inside the data.
        const void* nul = std::memchr(data_ + at_, 0, size_ - at_);
        if (nul == nullptr) throw std::out_of_range("line table");
        std::string text(reinterpret_cast<const char*>(data_ + at_));
        at_ += text.size() + 1;
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// DWARF form codes. kContentPath is the path content type of a version 5 entry format.
constexpr uint16_t kFormString = 0x08, kFormLineStrp = 0x1F, kFormStrp = 0x0E, kFormUdata = 0x0F;
constexpr uint16_t kFormData1 = 0x0B, kFormData2 = 0x05, kFormData4 = 0x06, kFormData8 = 0x07, kFormData16 = 0x1E;
constexpr uint16_t kFormBlock = 0x09;
constexpr uint64_t kContentPath = 1;

// The section as it lies in the laid-out image, cut at the image's end. If the section is absent,
// no bytes are returned and the table stays empty.
std::vector<uint8_t> SectionBytes(const PeImage& image, const char* name, uint32_t base) {
    const PeImage::Section* s = image.FindSection(name);
    if (s == nullptr) return {};
    std::vector<uint8_t> laid = image.LayOut(base);
    const uint32_t bytes = std::min(s->virtualSize, static_cast<uint32_t>(laid.size()) - std::min(s->rva, static_cast<uint32_t>(laid.size())));
    return std::vector<uint8_t>(laid.begin() + s->rva, laid.begin() + s->rva + bytes);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A value of the form given; a string for a path, else empty.
std::string FormValue(Reader& r, uint64_t form, const std::vector<uint8_t>& lineStrings) {
    // Only a .debug_line_str offset is resolved. A .debug_str offset, or an offset past the
    // section, gives an empty string, and strnlen stops an unterminated string at the section's
    // end. An unknown form throws, which ends the parse.
    switch (form) {
        case kFormString: return r.String();
        case kFormLineStrp:
        case kFormStrp: {
            const auto offset = r.Get<uint32_t>();
            if (form == kFormLineStrp && offset < lineStrings.size()) {
                const auto* start = reinterpret_cast<const char*>(lineStrings.data() + offset);
                return std::string(start, strnlen(start, lineStrings.size() - offset));
            }
            return "";
        }
        case kFormUdata: r.Unsigned(); return "";
        case kFormData1: r.Skip(1); return "";
        case kFormData2: r.Skip(2); return "";
        case kFormData4: r.Skip(4); return "";
        case kFormData8: r.Skip(8); return "";
        case kFormData16: r.Skip(16); return "";
        case kFormBlock: r.Skip(r.Unsigned()); return "";
        default: throw std::out_of_range("line table form");
    }
}

}  // namespace

LineTable::LineTable(const PeImage& image) {
    const uint32_t base = image.PreferredBase();
    const std::vector<uint8_t> lines = SectionBytes(image, ".debug_line", base);
    const std::vector<uint8_t> lineStrings = SectionBytes(image, ".debug_line_str", base);
    Reader r(lines.data(), lines.size());
    try {
        while (!r.AtEnd()) {
            const auto unitLength = r.Get<uint32_t>();
            // Like a unit that runs past the data, this stops all later units, not only this one.
            if (unitLength >= 0xFFFFFFF0u) break;  // 64-bit DWARF: none here
            const size_t unitEnd = r.Offset() + unitLength;
            if (unitEnd > r.Size()) break;
            const auto version = r.Get<uint16_t>();
            // An unknown version skips this unit alone.
            if (version < 2 || version > 5) {
                r.Seek(unitEnd);
                continue;
            }
            if (version >= 5) r.Skip(2);  // address and segment selector sizes
            const auto headerLength = r.Get<uint32_t>();
            // Seeking here later skips any header fields this parser does not read.
            const size_t programStart = r.Offset() + headerLength;
            const auto minInstruction = r.Get<uint8_t>();
            if (version >= 4) r.Get<uint8_t>();  // operations per instruction
            const bool defaultIsStatement = r.Get<uint8_t>() != 0;
            (void)defaultIsStatement;
            const auto lineBase = r.Get<int8_t>();
            const auto lineRange = r.Get<uint8_t>();
            const auto opcodeBase = r.Get<uint8_t>();
            // A zero line range would divide by zero in special opcodes, and a zero opcode base
            // leaves no standard opcodes. Either one ends all parsing.
            if (lineRange == 0 || opcodeBase == 0) break;
            // Indexed by standard opcode, 1 to opcodeBase - 1. Entry 0 is unused.
            std::vector<uint8_t> operandCounts(opcodeBase);
            for (uint32_t i = 1; i < opcodeBase; ++i) operandCounts[i] = r.Get<uint8_t>();
            // The unit's files, as indices of files_.
            std::vector<uint32_t> files;
            auto addFile = [&](const std::string& path) {
                files.push_back(static_cast<uint32_t>(files_.size()));
                files_.push_back(BaseName(path));
            };
            if (version >= 5) {
                // Version 5 has two entry tables: directories (table 0), which are read and
                // discarded, and then files (table 1). File numbers start at 0 here, so there is
                // no placeholder. Each entry's values are read in the order of its format, and the
                // path comes from its path content.
                for (int table = 0; table < 2; ++table) {
                    const auto formatCount = r.Get<uint8_t>();
                    std::vector<std::pair<uint64_t, uint64_t>> format;
                    for (uint32_t i = 0; i < formatCount; ++i) {
                        const uint64_t content = r.Unsigned();
                        format.emplace_back(content, r.Unsigned());
                    }
                    const uint64_t count = r.Unsigned();
                    // A bound on a count read from the data.
                    if (count > 100000) throw std::out_of_range("line table");
                    for (uint64_t e = 0; e < count; ++e) {
                        std::string path;
                        for (const auto& [content, form] : format) {
                            std::string value = FormValue(r, form, lineStrings);
                            if (content == kContentPath) path = value;
                        }
                        if (table == 1) addFile(path);
                    }
                }
            } else {
                // The include directories are skipped; the list ends at an empty string.
                while (!r.String().empty()) {
                }
                files.push_back(UINT32_MAX);  // file numbers start at 1
                // After its name, each file entry carries a directory index, a modification time
                // and a length, each as unsigned LEB128.
                for (std::string name = r.String(); !name.empty(); name = r.String()) {
                    r.Unsigned();
                    r.Unsigned();
                    r.Unsigned();
                    addFile(name);
                }
                // With no file entries the placeholder is dropped too. The bounds check in emit
                // then gives every row UINT32_MAX.
                if (files.size() == 1) files.clear();
            }
            r.Seek(programStart);

            uint64_t address = 0;
            // The registers start afresh in each unit.
            uint64_t file = 1, line = 1;
            auto emit = [&](bool end) {
                // An address below base wraps to a large rva, so it is dropped along with
                // addresses past the image.
                const uint64_t rva = address - base;
                if (rva >= image.ImageBytes()) return;
                // A file number outside the unit's list becomes UINT32_MAX, which Find rejects.
                const uint32_t f = file < files.size() ? files[file] : UINT32_MAX;
                rows_.push_back({static_cast<uint32_t>(rva), f, static_cast<uint32_t>(line), end});
            };
            while (r.Offset() < unitEnd) {
                const auto op = r.Get<uint8_t>();
                if (op >= opcodeBase) {
                    // Special opcode. For example, with opcodeBase 13, lineBase -5 and lineRange
                    // 14, opcode 75 gives adjusted 62. The address advances 62 / 14 = 4
                    // instructions, and the line advances -5 + 62 % 14 = 1.
                    const uint32_t adjusted = op - opcodeBase;
                    address += uint64_t{adjusted / lineRange} * minInstruction;
                    line += static_cast<int64_t>(lineBase) + adjusted % lineRange;
                    emit(false);
                    continue;
                }
                switch (op) {
                    case 0: {  // extended
                        // next is fixed before the sub-opcode is read, and seeking to it throws if
                        // it lies past the data. A length of zero has no sub-opcode.
                        const uint64_t length = r.Unsigned();
                        const size_t next = r.Offset() + static_cast<size_t>(std::min<uint64_t>(length, r.Size()));
                        if (length == 0) break;
                        const auto sub = r.Get<uint8_t>();
                        if (sub == 1) {
                            // End of sequence: an end row, and then the registers are reset for
                            // the next sequence.
                            emit(true);
                            address = 0;
                            file = 1;
                            line = 1;
                        } else if (sub == 2 && length == 5) {
                            // Only a 4-byte address is taken. Other operand lengths and other
                            // sub-opcodes are skipped by the Seek.
                            address = r.Get<uint32_t>();
                        }
                        r.Seek(next);
                        break;
                    }
                    case 1: emit(false); break;  // copy
                    case 2: address += r.Unsigned() * minInstruction; break;
                    case 3: line += r.Signed(); break;
                    case 4: file = r.Unsigned(); break;
                    case 5: r.Unsigned(); break;  // column
                    // These carry no operands and do not affect rows.
                    case 6: case 7: case 10: case 11: break;
                    // The address advance of special opcode 255. With opcodeBase 13 and lineRange
                    // 14, that is 242 / 14 = 17 instructions.
                    case 8: address += uint64_t{(255u - opcodeBase) / lineRange} * minInstruction; break;
                    // A fixed advance is not scaled by minInstruction.
                    case 9: address += r.Get<uint16_t>(); break;
                    default:
                        // Here op is below opcodeBase, so the index is in range. Opcodes not
                        // handled above skip the operands the header declares for them.
                        for (uint32_t i = 0; i < operandCounts[op]; ++i) r.Unsigned();
                        break;
                }
            }
            // The next unit starts exactly at unitEnd, whether the program stopped short of it or
            // read past it.
            r.Seek(unitEnd);
        }
    } catch (const std::out_of_range&) {
        // What was read before the defect stands; the rest is dropped.
    }
    // Where one sequence ends at the address another starts, the start wins.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return a.rva < b.rva || (a.rva == b.rva && a.end && !b.end); });
}

std::optional<LineTable::Line> LineTable::Find(uint32_t rva) const {
    // upper_bound finds the first row past rva, so stepping back gives the last row at or below
    // it.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), rva, [](uint32_t v, const Row& row) { return v < row.rva; });
    if (it == rows_.begin()) return std::nullopt;
    --it;
    // The row at or below the address, unless a sequence ended there.
    if (it->end || it->file >= files_.size()) return std::nullopt;
    // Rows of one address: the last names the line.
    return Line{files_[it->file], it->line};
}

}  // namespace orvo::emu
