// A 32-bit x86 PE DLL, read and checked: its headers and sections laid out
// as in memory, its export, import and base relocation tables, and the COFF
// symbols it carries. Any defect is reported as std::runtime_error naming
// the image and what is wrong; nothing is trusted without a bounds check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emu/pe_format.h"

namespace orvo::emu {

class PeImage {
public:
    struct Section {
        std::string name;
        uint32_t rva = 0;
        uint32_t virtualSize = 0;  // bytes in memory before alignment
        uint32_t rawOffset = 0;    // where its data starts in the file
        uint32_t rawSize = 0;      // bytes of data in the file
        uint32_t characteristics = 0;
        bool Has(uint32_t flags) const { return (characteristics & flags) == flags; }
    };
    struct Export {
        std::string name;
        uint32_t rva = 0;
        bool forwarded = false;  // names a function of another module
    };
    struct Import {
        std::string module;
        std::string function;  // "#n" for an import by ordinal
        uint32_t slotRva = 0;  // its import address table entry
    };
    struct Symbol {
        std::string name;      // as the object file spells it
        std::string readable;  // without decoration, demangled
        uint32_t rva = 0;
        bool function = false;
    };

    // The largest file read as an image.
    static constexpr uint64_t kMaxFileBytes = 64u << 20;

    // A DLL, or a program (an executable image that is no DLL).
    enum class Kind { Dll, Program };
    static PeImage Read(const std::string& path, Kind kind = Kind::Dll);
    PeImage(std::string name, std::vector<uint8_t> file, Kind kind = Kind::Dll);

    const std::string& Name() const { return name_; }
    uint32_t PreferredBase() const { return preferredBase_; }
    uint32_t ImageBytes() const { return static_cast<uint32_t>(memory_.size()); }
    uint32_t HeaderBytes() const { return headerBytes_; }
    uint32_t SectionAlignment() const { return sectionAlignment_; }
    uint32_t EntryPoint() const { return entryPoint_; }  // RVA; 0 names none
    uint16_t Characteristics() const { return characteristics_; }
    uint32_t StackReserve() const { return stackReserve_; }
    pe::DataDirectory Directory(uint32_t index) const;

    const std::vector<Section>& Sections() const { return sections_; }
    const Section* FindSection(std::string_view name) const;
    const Section* SectionAt(uint32_t rva) const;
    // Bytes a section occupies in memory: its size rounded up to the alignment.
    uint32_t Span(const Section& section) const;

    const std::vector<Export>& Exports() const { return exports_; }  // those with a name
    uint32_t ExportedFunctions() const { return exportedFunctions_; }
    const std::vector<Import>& Imports() const { return imports_; }
    const std::vector<uint32_t>& Fixups() const { return fixups_; }  // RVAs of 32-bit words
    bool Relocatable() const;

    const std::vector<Symbol>& Symbols() const { return symbols_; }  // empty when stripped
    const Symbol* FindSymbol(std::string_view name) const;
    // The function whose code holds rva (the nearest function symbol at or
    // below it in the same section), or null.
    const Symbol* FunctionContaining(uint32_t rva) const;

    // The link's build id from the debug directory's CodeView record (hex,
    // with its age), shared by a DLL and the debug image it was stripped
    // from; empty when the image carries none.
    const std::string& BuildId() const { return buildId_; }

    uint32_t Read32(uint32_t rva) const;
    // The image as it lies in memory when loaded at base: headers and
    // sections at their RVAs, uninitialised data zero, fixups applied.
    std::vector<uint8_t> LayOut(uint32_t base) const;

private:
    [[noreturn]] void Fail(const std::string& problem) const;
    void ReadSections(const std::vector<uint8_t>& file, uint64_t tableOffset, uint32_t count,
                      const std::string& strings);
    void ReadSymbols(const std::vector<uint8_t>& file, uint32_t offset, uint32_t count,
                     const std::string& strings);
    void ReadExports();
    void ReadImports();
    void ReadFixups();
    void ReadBuildId();

    std::string name_;
    uint32_t preferredBase_ = 0;
    uint32_t headerBytes_ = 0;
    uint32_t sectionAlignment_ = 0;
    uint32_t entryPoint_ = 0;
    uint16_t characteristics_ = 0;
    uint32_t stackReserve_ = 0;
    pe::DataDirectory directories_[pe::kDirectoryCount] = {};
    std::vector<uint8_t> memory_;  // laid out at the preferred base
    std::vector<Section> sections_;
    std::vector<Export> exports_;
    uint32_t exportedFunctions_ = 0;
    std::vector<Import> imports_;
    std::vector<uint32_t> fixups_;
    std::vector<Symbol> symbols_;
    std::string buildId_;
};

}  // namespace orvo::emu
