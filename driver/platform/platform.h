// The platform seam: everything the driver needs from the machine it runs on.
//
// The driver handles every address as a 32-bit linear address, exactly as on
// the real machine. This header is the only place that knows how such an
// address becomes a pointer, how a register is reached and how the kernel and
// DirectDraw are called. Two bindings exist:
//   - Win32 (the real OrvoDD32.dll): a cast, a volatile access, imports.
//   - Host: the simulated machine's 4 GiB arena, its board model and the
//     stand-ins, reached through host_binding.h.
// No other driver file may contain a preprocessor conditional.
#pragma once

#include <cstdint>

#if defined(_WIN32)

#define ORVO_STDCALL __attribute__((stdcall))
#define ORVO_SHARED __attribute__((section(".shared"), shared))
#define ORVO_IMPORT extern "C" __declspec(dllimport)

// A callback as DirectDraw calls it: one 32-bit record address in, a result out.
using HalCallback = uint32_t(ORVO_STDCALL*)(uint32_t record);

template <typename T>
inline T* Linear(uint32_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

inline uint32_t ReadRegister(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(address));
}

inline void WriteRegister(uint32_t address, uint32_t value) {
    *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(address)) = value;
}

inline uint32_t CodeAddress(HalCallback callback) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callback));
}

// The DLL is built for the plain i686, without vector units: every store is
// one access of at most 32 bits.
constexpr bool kVectorUnits = false;

#else

#define ORVO_STDCALL
#define ORVO_SHARED
#define ORVO_IMPORT extern "C"

using HalCallback = uint32_t (*)(uint32_t record);

namespace orvo::host {
extern uint8_t* arenaBase;  // host address of linear address 0
uint32_t ReadRegister(uint32_t address);
void WriteRegister(uint32_t address, uint32_t value);
uint32_t CodeAddress(HalCallback callback);
}  // namespace orvo::host

template <typename T>
inline T* Linear(uint32_t address) {
    return reinterpret_cast<T*>(orvo::host::arenaBase + address);
}

inline uint32_t ReadRegister(uint32_t address) { return orvo::host::ReadRegister(address); }
inline void WriteRegister(uint32_t address, uint32_t value) {
    orvo::host::WriteRegister(address, value);
}
inline uint32_t CodeAddress(HalCallback callback) { return orvo::host::CodeAddress(callback); }

// The host's compiler turns plain pixel loops into vector code.
constexpr bool kVectorUnits = true;

#endif

// Kernel calls (KERNEL32) and DirectDraw's heap (DDRAW), with the Win32
// standard calling convention. Addresses and handles are 32-bit values.
ORVO_IMPORT uint32_t ORVO_STDCALL MapSLFix(uint32_t segmentedAddress);
ORVO_IMPORT uint32_t ORVO_STDCALL DisableThreadLibraryCalls(uint32_t module);
ORVO_IMPORT uint32_t ORVO_STDCALL GlobalAlloc(uint32_t flags, uint32_t bytes);
ORVO_IMPORT uint32_t ORVO_STDCALL GlobalFree(uint32_t block);
ORVO_IMPORT uint32_t ORVO_STDCALL DDHAL32_VidMemAlloc(uint32_t lpDD, uint32_t heap, uint32_t width,
                                                      uint32_t height);
ORVO_IMPORT void ORVO_STDCALL DDHAL32_VidMemFree(uint32_t lpDD, uint32_t heap, uint32_t block);

constexpr uint32_t GMEM_DDESHARE = 0x2000;
