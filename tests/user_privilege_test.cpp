// Guest code at user privilege, on a bare emulated processor: the
// privileged instructions it faults on, named from their bytes; the
// emulator's own pages kept from it; and the page tables and descriptor
// table an earlier process of the same engine spoiled put right for the next.
#include <unicorn/unicorn.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emu/guest_layout.h"
#include "emu/guest_paging.h"
#include "emu/privileged_instruction.h"
#include "emu/user_privilege.h"
#include "sim/memory_map.h"

namespace orvo::emu {
namespace {

TEST(PrivilegedInstruction, IsNamedFromItsBytesAndOthersAreNot) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* name;
    };
    const Case cases[] = {
        {{0x0F, 0x22, 0xC0}, "mov cr0, eax"},
        {{0x0F, 0x22, 0xDF}, "mov cr3, edi"},
        {{0x0F, 0x20, 0xE1}, "mov ecx, cr4"},
        {{0x0F, 0x23, 0xFA}, "mov dr7, edx"},
        {{0x0F, 0x21, 0xC3}, "mov ebx, dr0"},
        {{0x0F, 0x01, 0x15, 0, 0, 0, 0}, "lgdt"},
        {{0x0F, 0x01, 0x18}, "lidt"},
        {{0x0F, 0x01, 0x38}, "invlpg"},
        {{0x0F, 0x01, 0xF0}, "lmsw"},
        {{0x0F, 0x00, 0xD0}, "lldt"},
        {{0x0F, 0x00, 0xD8}, "ltr"},
        {{0xF4}, "hlt"},
        {{0xFA}, "cli"},
        {{0xFB}, "sti"},
        {{0xEC}, "in al, dx"},
        {{0x66, 0xED}, "in ax, dx"},
        {{0xE5, 0x60}, "in eax, 0x60"},
        {{0xE6, 0x80}, "out 0x80, al"},
        {{0xEF}, "out dx, eax"},
        {{0xF3, 0x6C}, "insb"},
        {{0x6F}, "outsd"},
        {{0x0F, 0x09}, "wbinvd"},
        {{0x0F, 0x30}, "wrmsr"},
        {{0x0F, 0x31}, "rdtsc"},
        {{0x2E, 0x0F, 0x06}, "clts"},
        // Not privileged, or cut short.
        {{0x0F, 0x01, 0x00}, ""},  // sgdt
        {{0x0F, 0x01, 0xD0}, ""},  // xgetbv
        {{0x90}, ""},
        {{0x8B, 0x03}, ""},
        {{0x0F}, ""},
        {{0x0F, 0x22}, ""},
        {{0xE4}, ""},
        {{0x66, 0x66}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrivilegedInstruction(c.bytes.data(), c.bytes.size()), c.name);
    }
}

// A bare processor with paging and the descriptor table as an engine has
// them, at user privilege, and one page of code at kCode.
class UserPrivilegeTest : public ::testing::Test {
protected:
    static constexpr uint32_t kCode = 0x00F00000;
    static constexpr uint32_t kData = 0x10000000;
    static constexpr int kRefused = -2;

    void SetUp() override {
        ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_32, &uc), UC_ERR_OK);
        ASSERT_EQ(uc_mem_map_ptr(uc, kCode, sim::kPageSize, UC_PROT_READ | UC_PROT_EXEC, code.data()), UC_ERR_OK);
        ASSERT_EQ(uc_mem_map_ptr(uc, kData, sim::kPageSize, UC_PROT_READ | UC_PROT_WRITE, data.data()), UC_ERR_OK);
        paging = std::make_unique<GuestPaging>(uc);
        privilege = std::make_unique<UserPrivilege>(uc);
        paging->Describe(regions);
        privilege->Enter(kCode + sim::kPageSize - 1);
        uc_hook hook;
        ASSERT_EQ(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(Exception), this, 1, 0), UC_ERR_OK);
        ASSERT_EQ(uc_context_alloc(uc, &clean), UC_ERR_OK);
        ASSERT_EQ(uc_context_save(uc, clean), UC_ERR_OK);
    }
    // The emulator goes before the memory it maps.
    void TearDown() override {
        if (clean != nullptr) uc_context_free(clean);
        if (uc != nullptr) uc_close(uc);
    }
    static void Exception(uc_engine* engine, uint32_t number, void* self) {
        static_cast<UserPrivilegeTest*>(self)->exception = static_cast<int>(number);
        uc_emu_stop(engine);
    }
    // Runs bytes from the start of a fresh code address, on the processor as
    // it was set up (as an engine does after an exception); the processor
    // exception they raised, kRefused where the emulator's own map refused
    // an access first, or -1.
    int Run(const std::vector<uint8_t>& bytes) {
        uc_context_restore(uc, clean);
        next += 0x40;
        std::memcpy(code.data() + next, bytes.data(), bytes.size());
        exception = -1;
        uint32_t esp = kData + sim::kPageSize;
        uc_reg_write(uc, UC_X86_REG_ESP, &esp);
        if (uc_emu_start(uc, kCode + next, kCode + next + bytes.size(), 0, 0) != UC_ERR_OK) return kRefused;
        return exception;
    }
    std::vector<uint8_t> Tables() {
        std::vector<uint8_t> bytes(kPagingBytes);
        EXPECT_EQ(uc_mem_read(uc, kPagingBase, bytes.data(), kPagingBytes), UC_ERR_OK);
        return bytes;
    }
    std::vector<uint8_t> Descriptors() {
        std::vector<uint8_t> bytes(sim::kPageSize);
        EXPECT_EQ(uc_mem_read(uc, kDescriptorPage, bytes.data(), sim::kPageSize), UC_ERR_OK);
        return bytes;
    }

    uc_engine* uc = nullptr;
    alignas(4096) std::array<uint8_t, sim::kPageSize> code{};
    alignas(4096) std::array<uint8_t, sim::kPageSize> data{};
    const std::vector<PagedRegion> regions = {{kCode, sim::kPageSize, false}, {kData, sim::kPageSize, true}};
    std::unique_ptr<GuestPaging> paging;
    std::unique_ptr<UserPrivilege> privilege;
    uc_context* clean = nullptr;
    uint32_t next = 0;
    int exception = -1;
};

TEST_F(UserPrivilegeTest, PrivilegedInstructionsAndTheEmulatorsOwnPagesFault) {
    constexpr int kGeneralProtection = 13, kPageFault = 14;
    auto word = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto with = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int exception;
    };
    const Case cases[] = {
        {"mov eax, cr0; and eax, 0x7FFFFFFF; mov cr0, eax", {0x0F, 0x20, 0xC0, 0x25, 0xFF, 0xFF, 0xFF, 0x7F, 0x0F, 0x22, 0xC0},
         kGeneralProtection},
        {"lgdt [data]", with({0x0F, 0x01, 0x15}, word(kData)), kGeneralProtection},
        {"hlt", {0xF4}, kGeneralProtection},
        {"cli", {0xFA}, kGeneralProtection},
        {"rdtsc", {0x0F, 0x31}, kGeneralProtection},
        // The emulator maps its own pages read-only too (a guest write there
        // is handed on to the paging unit, which faults at the instruction).
        {"mov dword [page tables], 0", with(with({0xC7, 0x05}, word(kPagingBase)), word(0)), kRefused},
        {"mov dword [descriptor table], 0", with(with({0xC7, 0x05}, word(kDescriptorPage)), word(0)), kRefused},
        {"mov eax, [page tables]", with({0xA1}, word(kPagingBase + 0xC)), kPageFault},
        {"mov eax, [descriptor table]", with({0xA1}, word(kDescriptorPage + 0x18)), kPageFault},
        {"mov ds, 0x10 (the supervisor's data)", {0x66, 0xB8, 0x10, 0x00, 0x8E, 0xD8}, kGeneralProtection},
        {"mov eax, [data]; mov [data], eax", with(with(with({0xA1}, word(kData)), {0xA3}), word(kData)), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.bytes), c.exception);
    }
    uint32_t cr0 = 0;
    uc_reg_read(uc, UC_X86_REG_CR0, &cr0);
    EXPECT_NE(cr0 & 0x80000000u, 0u) << "paging stays on";
}

TEST_F(UserPrivilegeTest, WhatAnEarlierProcessSpoiledIsPutRightForTheNext) {
    const std::vector<uint8_t> tables = Tables(), descriptors = Descriptors();
    const std::vector<uint8_t> zeros(64, 0);
    ASSERT_EQ(uc_mem_write(uc, kPagingBase, zeros.data(), zeros.size()), UC_ERR_OK);
    ASSERT_EQ(uc_mem_write(uc, kDescriptorPage + 8, zeros.data(), zeros.size()), UC_ERR_OK);
    ASSERT_NE(Tables(), tables);
    ASSERT_NE(Descriptors(), descriptors);
    // The next process maps the same regions.
    paging->Describe(regions);
    privilege->Check();
    EXPECT_EQ(Tables(), tables);
    EXPECT_EQ(Descriptors(), descriptors);
    EXPECT_EQ(Run({0x90}), -1) << "the code page is mapped again";
}

}  // namespace
}  // namespace orvo::emu
