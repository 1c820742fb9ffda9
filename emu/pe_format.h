// The parts of the PE/COFF image format the loader reads, for 32-bit x86
// images. Fields the loader never looks at are kept as reserved bytes so each
// record still has its exact size; every record is read from the file with
// memcpy, never by casting a pointer into it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::emu::pe {

constexpr uint16_t kDosMagic = 0x5A4D;       // "MZ"
constexpr uint32_t kPeSignature = 0x4550;    // "PE\0\0"
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kOptionalMagicPe32 = 0x010B;

// File header characteristics.
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kFileExecutableImage = 0x0002;
constexpr uint16_t kFileDll = 0x2000;

// Section characteristics.
constexpr uint32_t kSectionUninitializedData = 0x00000080;
constexpr uint32_t kSectionShared = 0x10000000;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;

// Data directory slots.
constexpr uint32_t kDirectoryExport = 0;
constexpr uint32_t kDirectoryImport = 1;
constexpr uint32_t kDirectoryException = 3;
constexpr uint32_t kDirectoryBaseReloc = 5;
constexpr uint32_t kDirectoryDebug = 6;
constexpr uint32_t kDirectoryTls = 9;
constexpr uint32_t kDirectoryCount = 16;

// Base relocation entry types (upper four bits of each 16-bit entry).
constexpr uint16_t kRelocAbsolute = 0;  // padding, no fixup
constexpr uint16_t kRelocHighLow = 3;   // add the delta to a 32-bit word

// Import lookup entry: the top bit marks an import by ordinal.
constexpr uint32_t kImportByOrdinal = 0x80000000;

// COFF symbol table.
constexpr uint8_t kSymbolExternal = 2;
constexpr uint8_t kSymbolStatic = 3;
constexpr uint16_t kSymbolTypeFunction = 0x20;
constexpr uint32_t kSymbolBytes = 18;

struct DosHeader {
    uint16_t magic;
    uint8_t reserved2[58];
    uint32_t peHeaderOffset;  // e_lfanew
};
static_assert(sizeof(DosHeader) == 64);
static_assert(offsetof(DosHeader, peHeaderOffset) == 0x3C);

struct FileHeader {
    uint16_t machine;
    uint16_t numberOfSections;
    uint32_t timeDateStamp;
    uint32_t pointerToSymbolTable;
    uint32_t numberOfSymbols;
    uint16_t sizeOfOptionalHeader;
    uint16_t characteristics;
};
static_assert(sizeof(FileHeader) == 20);
static_assert(offsetof(FileHeader, pointerToSymbolTable) == 8);
static_assert(offsetof(FileHeader, sizeOfOptionalHeader) == 16);

struct DataDirectory {
    uint32_t virtualAddress;
    uint32_t size;
};
static_assert(sizeof(DataDirectory) == 8);

struct OptionalHeader32 {
    uint16_t magic;
    uint8_t reserved2[14];
    uint32_t addressOfEntryPoint;
    uint8_t reserved20[8];
    uint32_t imageBase;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    uint8_t reserved40[16];
    uint32_t sizeOfImage;
    uint32_t sizeOfHeaders;
    uint32_t checkSum;
    uint16_t subsystem;
    uint16_t dllCharacteristics;
    uint32_t sizeOfStackReserve;
    uint32_t sizeOfStackCommit;
    uint8_t reserved80[12];
    uint32_t numberOfRvaAndSizes;
    DataDirectory dataDirectory[kDirectoryCount];
};
static_assert(sizeof(OptionalHeader32) == 224);
static_assert(offsetof(OptionalHeader32, addressOfEntryPoint) == 16);
static_assert(offsetof(OptionalHeader32, imageBase) == 28);
static_assert(offsetof(OptionalHeader32, sectionAlignment) == 32);
static_assert(offsetof(OptionalHeader32, fileAlignment) == 36);
static_assert(offsetof(OptionalHeader32, sizeOfImage) == 56);
static_assert(offsetof(OptionalHeader32, sizeOfHeaders) == 60);
static_assert(offsetof(OptionalHeader32, subsystem) == 68);
static_assert(offsetof(OptionalHeader32, sizeOfStackReserve) == 72);
static_assert(offsetof(OptionalHeader32, numberOfRvaAndSizes) == 92);
static_assert(offsetof(OptionalHeader32, dataDirectory) == 96);

// The thread-local storage directory of an executable.
struct TlsDirectory32 {
    uint32_t startAddressOfRawData;  // linear addresses at the preferred base
    uint32_t endAddressOfRawData;
    uint32_t addressOfIndex;
    uint32_t addressOfCallBacks;  // a null-terminated array of function addresses
    uint32_t sizeOfZeroFill;
    uint32_t characteristics;
};
static_assert(sizeof(TlsDirectory32) == 24);
static_assert(offsetof(TlsDirectory32, addressOfCallBacks) == 12);

struct SectionHeader {
    char name[8];
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t sizeOfRawData;
    uint32_t pointerToRawData;
    uint8_t reserved24[12];
    uint32_t characteristics;
};
static_assert(sizeof(SectionHeader) == 40);
static_assert(offsetof(SectionHeader, virtualAddress) == 12);
static_assert(offsetof(SectionHeader, pointerToRawData) == 20);
static_assert(offsetof(SectionHeader, characteristics) == 36);

struct ExportDirectory {
    uint8_t reserved0[12];
    uint32_t name;
    uint32_t ordinalBase;
    uint32_t numberOfFunctions;
    uint32_t numberOfNames;
    uint32_t addressOfFunctions;
    uint32_t addressOfNames;
    uint32_t addressOfNameOrdinals;
};
static_assert(sizeof(ExportDirectory) == 40);
static_assert(offsetof(ExportDirectory, numberOfFunctions) == 20);
static_assert(offsetof(ExportDirectory, addressOfNameOrdinals) == 36);

struct ImportDescriptor {
    uint32_t originalFirstThunk;  // import lookup table
    uint32_t timeDateStamp;
    uint32_t forwarderChain;
    uint32_t name;
    uint32_t firstThunk;  // import address table
};
static_assert(sizeof(ImportDescriptor) == 20);
static_assert(offsetof(ImportDescriptor, name) == 12);

// One entry of the debug directory, an array of them.
struct DebugDirectory {
    uint32_t characteristics;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t type;
    uint32_t sizeOfData;
    uint32_t addressOfRawData;  // RVA, 0 when the data is not loaded
    uint32_t pointerToRawData;  // file offset
};
static_assert(sizeof(DebugDirectory) == 28);
static_assert(offsetof(DebugDirectory, type) == 12);
static_assert(offsetof(DebugDirectory, addressOfRawData) == 20);

constexpr uint32_t kDebugTypeCodeView = 2;
// A CodeView record as the linker's --build-id writes it: "RSDS", the
// 16-byte build id, an age, then a file name (empty).
constexpr uint32_t kCodeViewRsds = 0x53445352;
struct CodeViewRsds {
    uint32_t signature;
    uint8_t id[16];
    uint32_t age;
};
static_assert(sizeof(CodeViewRsds) == 24);
static_assert(offsetof(CodeViewRsds, age) == 20);

struct BaseRelocationBlock {
    uint32_t pageRva;
    uint32_t sizeOfBlock;  // header and entries
};
static_assert(sizeof(BaseRelocationBlock) == 8);

// A COFF symbol record is 18 bytes with no padding, so it is read field by
// field at these offsets rather than as a struct.
constexpr uint32_t kSymbolName = 0;  // 8 bytes inline, or 0 then a string table offset
constexpr uint32_t kSymbolValue = 8;
constexpr uint32_t kSymbolSection = 12;  // 1-based section number
constexpr uint32_t kSymbolType = 14;
constexpr uint32_t kSymbolClass = 16;
constexpr uint32_t kSymbolAuxCount = 17;

}  // namespace orvo::emu::pe
