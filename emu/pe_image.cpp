/*
 * Reads a 32-bit x86 PE image from its file bytes, checks its headers, and copies headers and
 * sections into a zero-filled buffer at their RVAs, as the image would lie at its preferred base.
 * Every later read goes through Bytes, which bounds-checks each offset and throws
 * std::runtime_error naming the image. The constructor's steps run in a fixed order: the COFF
 * string table first, since long section and symbol names refer to it; then the sections, which
 * fill the buffer and the section list that symbols index; then exports, imports, fixups and the
 * build id, which are all read from the laid-out buffer by RVA. LayOut copies that buffer and adds
 * the base delta to each recorded fixup word.
 */
#include "emu/pe_image.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/input_file.h"
#include "sim/memory_map.h"

namespace orvo::emu {
namespace {

// Limits that keep a corrupt count from turning into a long loop, and a
// large image from taking memory in every process: each emulated process
// keeps its own copy of the image's writable sections. The driver's image
// is some 40 KiB; a build with its debug information a few hundred.
constexpr uint32_t kMaxImageBytes = 8u << 20;
// A larger section count is refused outright, as is a count of zero.
constexpr uint32_t kMaxSections = 96;
// Caps export and debug entry counts, import descriptors, and the entries each module imports, so
// a table without an end stops here.
constexpr uint32_t kMaxTableEntries = 65536;
// The longest name CString accepts, not counting its terminating NUL.
constexpr uint32_t kMaxNameBytes = 4096;

// At least eight hex digits, so 0x1000 prints as "0x00001000"; wider values print in full, and 24
// chars fit all sixteen digits.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// The alignment must be a power of two; AlignUp(0x1234, 0x1000) is 0x2000, and an aligned value
// stays as it is. Callers pass 32-bit values widened to 64 bits, so the sum cannot wrap.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// value & (value - 1) clears the lowest set bit, leaving zero only for a single bit; zero itself
// is excluded first.
bool PowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Bounds-checked reads from a byte range (the file, or the laid-out image).
// A read past the end says what was being read and where.
class Bytes {
public:
    // Keeps references, so the byte vector and the image name must outlive the reader.
    Bytes(const std::vector<uint8_t>& bytes, const std::string& image, const char* where)
        : bytes_(bytes), image_(image), where_(where) {}

    void Check(uint64_t offset, uint64_t size, const std::string& what) const {
        // Comparing size with the bytes left after offset, rather than forming offset + size,
        // cannot overflow; an empty read exactly at the end passes.
        if (offset > bytes_.size() || size > bytes_.size() - offset) {
            throw std::runtime_error(image_ + ": " + what + " at " + Hex(offset) + " lies beyond the end of " +
                                     where_);
        }
    }

    template <typename T>
    T Get(uint64_t offset, const std::string& what) const {
        Check(offset, sizeof(T), what);
        T value;
        // memcpy into a local avoids unaligned or type-punned access to the buffer.
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }

    std::string CString(uint64_t offset, const std::string& what) const {
        Check(offset, 1, what);
        const auto* start = reinterpret_cast<const char*>(bytes_.data() + offset);
        // Scans no further than the buffer's end or kMaxNameBytes + 1 bytes, whichever comes
        // first.
        size_t length = strnlen(start, std::min<uint64_t>(bytes_.size() - offset, kMaxNameBytes + 1));
        // No NUL found: either the scan hit the buffer's end, or it ran past the length limit.
        if (offset + length == bytes_.size() || length > kMaxNameBytes) {
            throw std::runtime_error(image_ + ": " + what + " at " + Hex(offset) + " is not terminated");
        }
        return std::string(start, length);
    }

private:
    const std::vector<uint8_t>& bytes_;
    const std::string& image_;
    const char* where_;
};

// "__Z4Flipj@4" -> "Flip(unsigned int)", "_DllEntry@12" -> "DllEntry".
std::string Readable(std::string name) {
    // Only one leading underscore is removed, so "__Z4Flipj@4" becomes "_Z4Flipj@4".
    if (!name.empty() && name[0] == '_') name.erase(0, 1);  // the i386 COFF prefix
    size_t at = name.rfind('@');
    // The suffix is dropped only when at least one character follows '@' and all of them are
    // digits, as in "DllEntry@12".
    if (at != std::string::npos && at + 1 < name.size() &&
        std::all_of(name.begin() + at + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        name.erase(at);  // the stdcall argument size
    }
    if (name.rfind("_Z", 0) == 0) {
        int status = 0;
        // On success the result is malloc'd and freed below; on failure the name is kept as it
        // stands, and freeing null does nothing.
        char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        if (status == 0 && demangled != nullptr) name = demangled;
        std::free(demangled);
    }
    return name;
}

// The COFF string table: a 32-bit size (counting itself), then the strings.
// Offsets into it count from its start, size field included.
std::string StringTable(const std::vector<uint8_t>& file, const std::string& image, uint32_t symbols,
                        uint32_t count) {
    // An image without symbols has no string table, and the empty result makes long names
    // unresolvable.
    if (symbols == 0 || count == 0) return {};
    Bytes f(file, image, "the file");
    // The table follows the 18-byte records directly: 10 symbols at 0x400 put it at 0x400 + 180 =
    // 0x4B4.
    uint64_t start = uint64_t{symbols} + uint64_t{count} * pe::kSymbolBytes;
    uint32_t bytes = f.Get<uint32_t>(start, "the symbol string table");
    f.Check(start, bytes, "the symbol string table");
    // The result keeps the size field, so string table offsets index it directly; at least the
    // four size bytes are taken, which Get has already checked.
    return std::string(reinterpret_cast<const char*>(file.data() + start), std::max<uint32_t>(bytes, 4));
}

std::string LongName(const std::string& strings, uint64_t offset, const std::string& image) {
    // Offsets below 4 would land in the size field; a name without a NUL stops at the table's end.
    if (offset < 4 || offset >= strings.size()) throw std::runtime_error(image + ": a name lies outside the string table");
    return std::string(strings.c_str() + offset, strnlen(strings.c_str() + offset, strings.size() - offset));
}

}  // namespace

PeImage PeImage::Read(const std::string& path, Kind kind) {
    std::string file = ReadRegularFile(path, kMaxFileBytes, kind == Kind::Dll ? "a DLL" : "a program");
    // The image's name is the path after its last '/'; with none, npos + 1 wraps to 0 and the
    // whole path is kept.
    return PeImage(path.substr(path.find_last_of('/') + 1), std::vector<uint8_t>(file.begin(), file.end()), kind);
}

PeImage::PeImage(std::string name, std::vector<uint8_t> file, Kind kind) : name_(std::move(name)) {
    Bytes f(file, name_, "the file");
    // The file must hold a whole DOS header before its e_lfanew field is trusted.
    if (file.size() < sizeof(pe::DosHeader) || f.Get<uint16_t>(0, "the DOS header") != pe::kDosMagic) {
        Fail("is not a PE image: no DOS header");
    }
    uint32_t peOffset = f.Get<pe::DosHeader>(0, "the DOS header").peHeaderOffset;
    if (f.Get<uint32_t>(peOffset, "the PE signature") != pe::kPeSignature) Fail("has no PE signature");
    auto header = f.Get<pe::FileHeader>(uint64_t{peOffset} + 4, "the file header");
    if (header.machine != pe::kMachineI386) {
        char text[48];
        std::snprintf(text, sizeof text, "is not an i386 image (machine 0x%04X)", header.machine);
        Fail(text);
    }
    // A DLL needs both bits, so characteristics 0x2102 pass; a program needs the executable bit
    // with the DLL bit clear.
    constexpr uint16_t kDllImage = pe::kFileExecutableImage | pe::kFileDll;
    if (kind == Kind::Dll && (header.characteristics & kDllImage) != kDllImage) Fail("is not a DLL");
    if (kind == Kind::Program && (header.characteristics & kDllImage) != pe::kFileExecutableImage)
        Fail("is not a program (an executable image that is no DLL)");
    characteristics_ = header.characteristics;

    uint64_t optionalOffset = uint64_t{peOffset} + 4 + sizeof(pe::FileHeader);
    // The header must reach at least the data directories; a shorter declared size is refused.
    if (header.sizeOfOptionalHeader < offsetof(pe::OptionalHeader32, dataDirectory)) {
        Fail("has an optional header too small for a PE32 image");
    }
    // Value-initialised so the part past a short declared header reads as zero.
    pe::OptionalHeader32 optional{};
    uint32_t optionalBytes = std::min<uint32_t>(header.sizeOfOptionalHeader, sizeof optional);
    f.Check(optionalOffset, optionalBytes, "the optional header");
    std::memcpy(&optional, file.data() + optionalOffset, optionalBytes);
    if (optional.magic != pe::kOptionalMagicPe32) Fail("is not a PE32 image");
    // Takes the fewest of the declared count, the 16 slots, and the slots that fit in the declared
    // header: 224 bytes give (224 - 96) / 8 = 16. Slots not copied stay zero, so Directory reports
    // them empty.
    uint32_t directories = std::min<uint32_t>(
        {optional.numberOfRvaAndSizes, pe::kDirectoryCount,
         static_cast<uint32_t>((optionalBytes - offsetof(pe::OptionalHeader32, dataDirectory)) /
                               sizeof(pe::DataDirectory))});
    std::copy_n(optional.dataDirectory, directories, directories_);

    if (!PowerOfTwo(optional.sectionAlignment) || optional.sectionAlignment < sim::kPageSize) {
        Fail("has section alignment " + Hex(optional.sectionAlignment) + ", below the page size");
    }
    // The preferred base must be a multiple of 64 KiB.
    if (optional.imageBase % 0x10000 != 0) Fail("prefers a base not on a 64 KiB boundary");
    if (optional.sizeOfImage == 0 || optional.sizeOfImage > kMaxImageBytes) {
        Fail("has an image size of " + Hex(optional.sizeOfImage) +
             ": an image may take at most 8 MiB here, since every emulated process keeps its own copy");
    }
    if (optional.sizeOfHeaders > optional.sizeOfImage || optional.sizeOfHeaders > file.size()) {
        Fail("has headers larger than the image or the file");
    }
    if (optional.addressOfEntryPoint >= optional.sizeOfImage) Fail("has its entry point outside the image");
    preferredBase_ = optional.imageBase;
    headerBytes_ = optional.sizeOfHeaders;
    sectionAlignment_ = optional.sectionAlignment;
    entryPoint_ = optional.addressOfEntryPoint;
    stackReserve_ = optional.sizeOfStackReserve;
    // Rounded up to the section alignment and zero-filled, so uninitialised data and gaps between
    // sections read as zero.
    memory_.assign(AlignUp(optional.sizeOfImage, sectionAlignment_), 0);
    // Safe to copy since sizeOfHeaders was checked against both the file and the image above.
    std::memcpy(memory_.data(), file.data(), headerBytes_);

    // An empty string table means names of the "/n" form are left as they are, and a symbol with a
    // long name fails.
    std::string strings = StringTable(file, name_, header.pointerToSymbolTable, header.numberOfSymbols);
    ReadSections(file, optionalOffset + header.sizeOfOptionalHeader, header.numberOfSections, strings);
    ReadSymbols(file, header.pointerToSymbolTable, header.numberOfSymbols, strings);
    ReadExports();
    ReadImports();
    ReadFixups();
    ReadBuildId();
}

// Every defect ends construction with the image's name leading the message.
void PeImage::Fail(const std::string& problem) const { throw std::runtime_error(name_ + ": " + problem); }

pe::DataDirectory PeImage::Directory(uint32_t index) const {
    // An index past the table yields an empty directory rather than an error.
    return index < pe::kDirectoryCount ? directories_[index] : pe::DataDirectory{};
}

uint32_t PeImage::Span(const Section& section) const {
    // 0x1234 bytes at 0x1000 alignment span 0x2000.
    return static_cast<uint32_t>(AlignUp(section.virtualSize, sectionAlignment_));
}

void PeImage::ReadSections(const std::vector<uint8_t>& file, uint64_t tableOffset, uint32_t count,
                           const std::string& strings) {
    if (count == 0 || count > kMaxSections) Fail("has " + std::to_string(count) + " sections");
    Bytes f(file, name_, "the file");
    // Sections must start after the headers, rounded to the alignment, and each one after the end
    // of the one before, so they lie in ascending order without overlap.
    uint64_t next = AlignUp(headerBytes_, sectionAlignment_);
    for (uint32_t i = 0; i < count; ++i) {
        auto h = f.Get<pe::SectionHeader>(tableOffset + i * sizeof(pe::SectionHeader), "the section table");
        Section s;
        s.name.assign(h.name, strnlen(h.name, sizeof h.name));
        if (s.name.size() > 1 && s.name[0] == '/' && !strings.empty()) {
            // A "/n" name is an offset into the string table; non-digits parse as 0, which
            // LongName refuses.
            s.name = LongName(strings, std::strtoul(s.name.c_str() + 1, nullptr, 10), name_);
        }
        s.rva = h.virtualAddress;
        // A zero virtual size falls back to the raw size.
        s.virtualSize = h.virtualSize != 0 ? h.virtualSize : h.sizeOfRawData;
        s.characteristics = h.characteristics;
        bool hasData = (s.characteristics & pe::kSectionUninitializedData) == 0;
        s.rawOffset = h.pointerToRawData;
        // Uninitialised data takes no file bytes; the raw size is capped at the virtual size, so
        // the copy below stays inside the section's span.
        s.rawSize = hasData ? std::min(h.sizeOfRawData, s.virtualSize) : 0;
        if (s.rva % sectionAlignment_ != 0 || s.rva < next) {
            Fail("section " + s.name + " at " + Hex(s.rva) + " is misplaced or overlaps another");
        }
        next = uint64_t{s.rva} + AlignUp(s.virtualSize, sectionAlignment_);
        // This bound, with rawSize never above virtualSize, keeps the memcpy below inside memory_.
        if (next > memory_.size()) Fail("section " + s.name + " lies beyond the image's size");
        if (uint64_t{s.rawOffset} + s.rawSize > file.size()) {
            Fail("section " + s.name + " lies beyond the end of the file");
        }
        std::memcpy(memory_.data() + s.rva, file.data() + s.rawOffset, s.rawSize);
        sections_.push_back(std::move(s));
    }
}

void PeImage::ReadSymbols(const std::vector<uint8_t>& file, uint32_t offset, uint32_t count,
                          const std::string& strings) {
    if (offset == 0 || count == 0) return;
    Bytes f(file, name_, "the file");
    // 64-bit index, so the aux-record skip below cannot wrap it.
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t record[pe::kSymbolBytes];
        uint64_t at = offset + i * pe::kSymbolBytes;
        f.Check(at, sizeof record, "the symbol table");
        std::memcpy(record, file.data() + at, sizeof record);
        uint32_t zeroes, nameOffset, value;
        int16_t section;
        uint16_t type;
        std::memcpy(&zeroes, record + pe::kSymbolName, 4);
        std::memcpy(&nameOffset, record + pe::kSymbolName + 4, 4);
        std::memcpy(&value, record + pe::kSymbolValue, 4);
        std::memcpy(&section, record + pe::kSymbolSection, 2);
        std::memcpy(&type, record + pe::kSymbolType, 2);
        uint8_t storage = record[pe::kSymbolClass];
        // Auxiliary records follow their symbol and are skipped with it.
        i += record[pe::kSymbolAuxCount];

        bool function = type == pe::kSymbolTypeFunction;
        bool wanted = storage == pe::kSymbolExternal || (storage == pe::kSymbolStatic && function);
        // Keeps external symbols and static functions; section numbers of zero or below mark
        // undefined, absolute or debug symbols in COFF.
        if (!wanted || section <= 0) continue;
        // Section numbers are 1-based into sections_.
        if (static_cast<size_t>(section) > sections_.size()) Fail("has a symbol in a section it lacks");
        // Nonzero first four bytes mean an inline name of up to 8 bytes, not NUL-terminated when
        // it fills all 8; otherwise the next four bytes give a string table offset.
        std::string name = zeroes != 0
                               ? std::string(reinterpret_cast<const char*>(record), strnlen(
                                                 reinterpret_cast<const char*>(record), 8))
                               : LongName(strings, nameOffset, name_);
        // The symbol's value is an offset within its section.
        uint32_t rva = sections_[section - 1].rva + value;
        symbols_.push_back({name, Readable(name), rva, function});
    }
    // Stable, so symbols at the same RVA keep their file order; FunctionContaining relies on this
    // sorting.
    std::stable_sort(symbols_.begin(), symbols_.end(),
                     [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
}

// The first CodeView record of the RSDS kind; other debug entries are passed over.
void PeImage::ReadBuildId() {
    pe::DataDirectory dir = Directory(pe::kDirectoryDebug);
    if (dir.size == 0) return;
    if (dir.size % sizeof(pe::DebugDirectory) != 0 || dir.size / sizeof(pe::DebugDirectory) > kMaxTableEntries)
        Fail("has a debug directory of " + std::to_string(dir.size) + " bytes, not a whole number of entries");
    // Entries are read from the laid-out image, so records with no RVA (addressOfRawData 0) are
    // skipped.
    Bytes m(memory_, name_, "the image");
    for (uint32_t i = 0; i < dir.size / sizeof(pe::DebugDirectory); ++i) {
        auto entry = m.Get<pe::DebugDirectory>(uint64_t{dir.virtualAddress} + i * sizeof(pe::DebugDirectory),
                                               "the debug directory");
        if (entry.type != pe::kDebugTypeCodeView || entry.addressOfRawData == 0) continue;
        if (entry.sizeOfData < sizeof(pe::CodeViewRsds)) continue;
        // The whole record must lie in the image, not just its fixed part.
        m.Check(entry.addressOfRawData, entry.sizeOfData, "the CodeView record");
        auto record = m.Get<pe::CodeViewRsds>(entry.addressOfRawData, "the CodeView record");
        if (record.signature != pe::kCodeViewRsds) continue;
        static const char kHex[] = "0123456789abcdef";
        // Two lowercase hex digits per byte, high nibble first: 0xAB gives "ab"; the age follows
        // in decimal, as "-1".
        for (uint8_t byte : record.id) {
            buildId_ += kHex[byte >> 4];
            buildId_ += kHex[byte & 15];
        }
        buildId_ += "-" + std::to_string(record.age);
        return;
    }
}

void PeImage::ReadExports() {
    pe::DataDirectory dir = Directory(pe::kDirectoryExport);
    if (dir.size == 0) return;
    Bytes m(memory_, name_, "the image");
    auto ed = m.Get<pe::ExportDirectory>(dir.virtualAddress, "the export directory");
    // Each name maps to a function, so more names than functions cannot be valid.
    if (ed.numberOfFunctions > kMaxTableEntries || ed.numberOfNames > ed.numberOfFunctions) {
        Fail("has an export directory with impossible counts");
    }
    exportedFunctions_ = ed.numberOfFunctions;
    for (uint32_t i = 0; i < ed.numberOfNames; ++i) {
        uint32_t nameRva = m.Get<uint32_t>(uint64_t{ed.addressOfNames} + 4 * i, "the export name table");
        // The ordinal table holds indexes into the address table, with no ordinal base applied.
        uint16_t index = m.Get<uint16_t>(uint64_t{ed.addressOfNameOrdinals} + 2 * i, "the export ordinal table");
        if (index >= ed.numberOfFunctions) Fail("has an export whose ordinal names no function");
        Export e;
        e.name = m.CString(nameRva, "an export's name");
        e.rva = m.Get<uint32_t>(uint64_t{ed.addressOfFunctions} + 4 * index, "the export address table");
        // An address inside the export directory names a forwarder string; the unsigned
        // subtraction wraps for lower addresses, so one comparison checks both bounds. Directory
        // at 0x3000 of 0x100 bytes: 0x3050 gives 0x50, forwarded.
        e.forwarded = e.rva - dir.virtualAddress < dir.size;
        if (!e.forwarded && e.rva >= memory_.size()) Fail("exports " + e.name + " at an address outside the image");
        exports_.push_back(std::move(e));
    }
}

void PeImage::ReadImports() {
    pe::DataDirectory dir = Directory(pe::kDirectoryImport);
    if (dir.size == 0) return;
    Bytes m(memory_, name_, "the image");
    for (uint32_t d = 0;; ++d) {
        if (d == kMaxTableEntries) Fail("has an import directory without an end");
        auto desc = m.Get<pe::ImportDescriptor>(uint64_t{dir.virtualAddress} + d * sizeof(pe::ImportDescriptor),
                                                "the import directory");
        // The descriptor array ends with one whose name and address table are both zero.
        if (desc.name == 0 && desc.firstThunk == 0) return;
        std::string module = m.CString(desc.name, "an imported module's name");
        // Without a lookup table the address table itself is read for the names.
        uint32_t lookup = desc.originalFirstThunk != 0 ? desc.originalFirstThunk : desc.firstThunk;
        for (uint32_t i = 0;; ++i) {
            if (i == kMaxTableEntries) Fail("imports from " + module + " without an end");
            uint32_t entry = m.Get<uint32_t>(uint64_t{lookup} + 4 * i, "the import lookup table of " + module);
            if (entry == 0) break;
            Import import;
            import.module = module;
            import.slotRva = desc.firstThunk + 4 * i;
            m.Check(import.slotRva, 4, "the import address table of " + module);
            if ((entry & pe::kImportByOrdinal) != 0) {
                char ordinal[16];
                // The ordinal is the low 16 bits, written as "#5" for ordinal 5.
                std::snprintf(ordinal, sizeof ordinal, "#%u", entry & 0xFFFF);
                import.function = ordinal;
            } else {
                import.function = m.CString(uint64_t{entry} + 2, "a name imported from " + module);
            }
            imports_.push_back(std::move(import));
        }
    }
}

void PeImage::ReadFixups() {
    pe::DataDirectory dir = Directory(pe::kDirectoryBaseReloc);
    Bytes m(memory_, name_, "the image");
    // Checked even when the size is zero, so the directory's address must still lie within the
    // image.
    m.Check(dir.virtualAddress, dir.size, "the base relocation table");
    uint64_t end = uint64_t{dir.virtualAddress} + dir.size;
    // Stops once less than a block header remains.
    for (uint64_t at = dir.virtualAddress; dir.size != 0 && at + sizeof(pe::BaseRelocationBlock) <= end;) {
        auto block = m.Get<pe::BaseRelocationBlock>(at, "a base relocation block");
        // A block must hold its header, a whole number of 2-byte entries, and stay within the
        // table.
        if (block.sizeOfBlock < sizeof block || block.sizeOfBlock % 2 != 0 || at + block.sizeOfBlock > end) {
            Fail("has a malformed base relocation block at " + Hex(at));
        }
        for (uint64_t e = at + sizeof block; e < at + block.sizeOfBlock; e += 2) {
            uint16_t entry = m.Get<uint16_t>(e, "a base relocation");
            uint16_t type = entry >> 12;
            if (type == pe::kRelocAbsolute) continue;
            if (type != pe::kRelocHighLow) Fail("has an unsupported base relocation of type " + std::to_string(type));
            // The low 12 bits are an offset into the block's page: page 0x1000 and entry 0x3024
            // give type 3 at 0x1024.
            uint32_t rva = block.pageRva + (entry & 0xFFF);
            // Each word is checked to lie fully in the image, which lets LayOut patch without
            // checks.
            m.Check(rva, 4, "a relocated word");
            fixups_.push_back(rva);
        }
        at += block.sizeOfBlock;
    }
}

bool PeImage::Relocatable() const {
    // Both the file header's relocs-stripped flag and an empty relocation directory make the image
    // fixed to its preferred base.
    return (characteristics_ & pe::kFileRelocsStripped) == 0 && Directory(pe::kDirectoryBaseReloc).size != 0;
}

const PeImage::Section* PeImage::FindSection(std::string_view name) const {
    for (const Section& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

const PeImage::Section* PeImage::SectionAt(uint32_t rva) const {
    // Unsigned subtraction wraps for RVAs below the section, so one comparison tests both bounds;
    // the first match wins.
    for (const Section& s : sections_)
        if (rva - s.rva < Span(s)) return &s;
    return nullptr;
}

const PeImage::Symbol* PeImage::FindSymbol(std::string_view name) const {
    // Matches either spelling; the lowest RVA wins when several match.
    for (const Symbol& s : symbols_)
        if (s.name == name || s.readable == name) return &s;
    return nullptr;
}

const PeImage::Symbol* PeImage::FunctionContaining(uint32_t rva) const {
    const Section* section = SectionAt(rva);
    const Symbol* best = nullptr;
    // Symbols are sorted by RVA, so the last function at or below rva in its section wins:
    // functions at 0x1000 and 0x1200 give 0x1200 for 0x1250.
    for (const Symbol& s : symbols_) {
        if (s.rva > rva) break;
        if (s.function && SectionAt(s.rva) == section) best = &s;
    }
    // An rva in no section yields null, rather than matching symbols that also lie outside every
    // section.
    return section != nullptr ? best : nullptr;
}

// Bounds-checked against the laid-out image at the preferred base, so the word has no fixups
// applied.
uint32_t PeImage::Read32(uint32_t rva) const { return Bytes(memory_, name_, "the image").Get<uint32_t>(rva, "a word"); }

std::vector<uint8_t> PeImage::LayOut(uint32_t base) const {
    std::vector<uint8_t> image = memory_;
    // The delta wraps modulo 2^32, so a base below the preferred one works: preferred 0x10000000
    // and base 0x00400000 give 0xF0400000, and each addition wraps back.
    uint32_t delta = base - preferredBase_;
    for (uint32_t rva : fixups_) {
        uint32_t word;
        std::memcpy(&word, image.data() + rva, 4);
        word += delta;
        std::memcpy(image.data() + rva, &word, 4);
    }
    return image;
}

}  // namespace orvo::emu
