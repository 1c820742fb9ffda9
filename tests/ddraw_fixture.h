// A program's DirectDraw over the driver under test, reached through
// interface pointers in a plain guest's memory, with helpers for what most
// tests do first: create DirectDraw, take the display, make surfaces, and
// lock them to read or write their pixels as a program does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ddraw/guest_records.h"
#include "ddraw/program.h"
#include "runtime/directdraw.h"
#include "sim/board.h"
#include "standins/host_system.h"
#include "tests/blit_reference.h"
#include "tests/driver_under_test.h"
#include "tests/plain_guest.h"

namespace orvo::test {

namespace g = ddraw::guest;
using ddraw::Interface;

// Calls a method of the interface at pointer as a program does: through the
// vtable the pointer's block names, to the entry the slot's code address
// stands for. The method is found by name in the interface's slots.
inline uint32_t CallMethod(PlainGuest& guest, ddraw::Program& program, ddraw::Interface kind, uint32_t pointer,
                           std::string_view method, std::vector<uint32_t> args = {}) {
    const ddraw::InterfaceInfo& info = ddraw::Describe(kind);
    for (uint32_t slot = 0; slot < info.slots; ++slot) {
        const ddraw::SlotInfo* s = ddraw::SlotOf(ddraw::MethodEntry(kind, slot));
        if (s->method != method) continue;
        uint32_t vtable = guest.U32(pointer);
        uint32_t entry = guest.EntryAt(guest.U32(vtable + slot * 4));
        args.insert(args.begin(), pointer);
        return program.Call(entry, args);
    }
    ADD_FAILURE() << info.name << " has no method " << method;
    return 0xFFFFFFFF;
}


class DdrawTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWindow = 0x00010010;  // a window handle as the program has it

    void TearDown() override {
        program.reset();
        for (const sim::BoardFault& fault : system.Board().Faults()) ADD_FAILURE() << sim::Describe(fault);
        for (const std::string& e : system.VideoHeap().Errors()) ADD_FAILURE() << e;
        for (const std::string& e : system.RecordHeap().Errors()) ADD_FAILURE() << e;
        for (const std::string& e : guest.Heap().Errors()) ADD_FAILURE() << e;
    }

    uint32_t Call(Interface kind, uint32_t pointer, std::string_view method, std::vector<uint32_t> args = {}) {
        return CallMethod(guest, *program, kind, pointer, method, std::move(args));
    }
    uint32_t Dd(uint32_t dd, std::string_view method, std::vector<uint32_t> args = {}) {
        return Call(Interface::IDirectDraw, dd, method, std::move(args));
    }
    uint32_t Surf(uint32_t surface, std::string_view method, std::vector<uint32_t> args = {}) {
        return Call(Interface::IDirectDrawSurface, surface, method, std::move(args));
    }

    // A block of the program's memory holding value.
    template <typename T>
    uint32_t Put(const T& value) {
        uint32_t block = guest.Allocate(sizeof(T));
        guest.Write(block, &value, sizeof(T));
        return block;
    }
    template <typename T>
    T Get(uint32_t address) {
        T value{};
        EXPECT_TRUE(guest.Read(address, &value, sizeof(T)));
        return value;
    }
    uint32_t Out() { return Put(uint32_t{0}); }

    uint32_t CreateDirectDraw() {
        uint32_t out = Out();
        EXPECT_EQ(program->Call(ddraw::ExportEntry(ddraw::Export::DirectDrawCreate), {0, out, 0}), g::DD_OK);
        return guest.U32(out);
    }
    // DirectDraw in exclusive full-screen mode, in the given display mode.
    uint32_t FullScreen(uint32_t width = 320, uint32_t height = 240, uint32_t bpp = 16) {
        uint32_t dd = CreateDirectDraw();
        EXPECT_EQ(Dd(dd, "SetCooperativeLevel", {kWindow, g::DDSCL_EXCLUSIVE | g::DDSCL_FULLSCREEN}), g::DD_OK);
        EXPECT_EQ(Dd(dd, "SetDisplayMode", {width, height, bpp}), g::DD_OK);
        return dd;
    }
    static g::DDSURFACEDESC Desc(uint32_t flags, uint32_t caps) {
        g::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        d.ddsCaps.dwCaps = caps;
        return d;
    }
    uint32_t CreateSurface(uint32_t dd, const g::DDSURFACEDESC& desc, uint32_t* result = nullptr) {
        uint32_t out = Out();
        uint32_t r = Dd(dd, "CreateSurface", {Put(desc), out, 0});
        if (result != nullptr) *result = r;
        else EXPECT_EQ(r, g::DD_OK);
        return guest.U32(out);
    }
    uint32_t OffScreen(uint32_t dd, uint32_t width, uint32_t height, uint32_t memory = g::DDSCAPS_VIDEOMEMORY) {
        g::DDSURFACEDESC d = Desc(g::DDSD_CAPS | g::DDSD_WIDTH | g::DDSD_HEIGHT, g::DDSCAPS_OFFSCREENPLAIN | memory);
        d.dwWidth = width;
        d.dwHeight = height;
        return CreateSurface(dd, d);
    }
    uint32_t FlippingChain(uint32_t dd, uint32_t backBuffers) {
        g::DDSURFACEDESC d = Desc(g::DDSD_CAPS | g::DDSD_BACKBUFFERCOUNT,
                                  g::DDSCAPS_PRIMARYSURFACE | g::DDSCAPS_FLIP | g::DDSCAPS_COMPLEX);
        d.dwBackBufferCount = backBuffers;
        return CreateSurface(dd, d);
    }
    uint32_t BackBuffer(uint32_t front) {
        uint32_t out = Out();
        EXPECT_EQ(Surf(front, "GetAttachedSurface", {Put(g::DDSCAPS{g::DDSCAPS_BACKBUFFER}), out}), g::DD_OK);
        return guest.U32(out);
    }

    // The surface's pixels as a program reads them: through the address Lock gives.
    Picture ReadSurface(uint32_t surface) {
        uint32_t descAddress = Put(Desc(0, 0));
        EXPECT_EQ(Surf(surface, "Lock", {0, descAddress, g::DDLOCK_WAIT, 0}), g::DD_OK);
        g::DDSURFACEDESC d = Get<g::DDSURFACEDESC>(descAddress);
        uint32_t bpp = d.ddpfPixelFormat.dwRGBBitCount;
        Picture p{d.dwWidth, d.dwHeight, bpp, std::vector<uint8_t>(size_t{d.dwWidth} * d.dwHeight * (bpp / 8))};
        uint32_t row = d.dwWidth * (bpp / 8);
        for (uint32_t y = 0; y < d.dwHeight; ++y)
            EXPECT_TRUE(guest.Read(d.lpSurface + y * static_cast<uint32_t>(d.lPitch), &p.bytes[y * row], row));
        EXPECT_EQ(Surf(surface, "Unlock", {d.lpSurface}), g::DD_OK);
        return p;
    }
    // Writes the picture through the address Lock gives.
    void WriteSurface(uint32_t surface, const Picture& p) {
        uint32_t descAddress = Put(Desc(0, 0));
        ASSERT_EQ(Surf(surface, "Lock", {0, descAddress, g::DDLOCK_WAIT | g::DDLOCK_WRITEONLY, 0}), g::DD_OK);
        g::DDSURFACEDESC d = Get<g::DDSURFACEDESC>(descAddress);
        ASSERT_EQ(d.dwWidth, p.width);
        uint32_t row = p.width * p.PixelBytes();
        for (uint32_t y = 0; y < p.height; ++y)
            ASSERT_TRUE(guest.Write(d.lpSurface + y * static_cast<uint32_t>(d.lPitch), &p.bytes[y * row], row));
        ASSERT_EQ(Surf(surface, "Unlock", {d.lpSurface}), g::DD_OK);
    }

    HostSystem system;
    std::unique_ptr<DriverModule> driver = NewDriverUnderTest(system);
    DirectDraw runtime{system, *driver};
    PlainGuest guest{system};
    std::unique_ptr<ddraw::Program> program = std::make_unique<ddraw::Program>(guest, runtime);
};

}  // namespace orvo::test
