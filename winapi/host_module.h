// How the simulated system's DLLs (kernel32, user32, msvcrt...) are written on
// the host. A host function is a plain C++ function
//
//     uint32_t GetTickCount(Call& call);
//     BOOL PostMessageA(Call& call, uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);
//
// wrapped as Stdcall<F> or Cdecl<F>: the wrapper reads each argument from the
// guest's stack through the process's checked accessor (a 32-bit word each,
// converted to the parameter's integral type; a double takes two), calls F
// and puts its result in EAX (EDX:EAX for a 64-bit result, the x87 stack
// for a double). A stdcall function removes its arguments
// from the stack on return, a cdecl one leaves them to the caller. A function
// that takes a variable number of arguments is written `R F(Call&)` and reads
// them itself with call.Argument(i).
//
// A module is a table of exports, functions and data; a program's imports
// are bound to them by name or by ordinal (winapi/module_registry.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace orvo::winapi {

class Process;

// One call of the guest's into a host function.
class Call {
public:
    Call(Process& process, uint32_t stack) : process_(process), stack_(stack) {}
    Process& process() const { return process_; }
    // The caller's return address.
    uint32_t ReturnAddress() const;
    // The i-th 32-bit argument word (0 is the first), read from the guest's
    // stack through the checked accessor.
    uint32_t Argument(uint32_t i) const;
    // The guest address of the i-th argument word (for va_list walks).
    uint32_t ArgumentAddress(uint32_t i) const { return stack_ + 4 + 4 * i; }
    // A floating-point result, returned on the x87 stack as C functions
    // return double.
    void ReturnFloat(long double value) { floating_ = value; }
    bool ReturnsFloat() const { return floating_.has_value(); }
    long double Floating() const { return floating_.value_or(0); }

private:
    Process& process_;
    uint32_t stack_;  // ESP at the call: the return address is there
    std::optional<long double> floating_;
};

// How a host function returns to the guest.
enum class Convention { Stdcall, Cdecl };

// A host function as the machine calls it: the wrapper that reads its
// arguments, the bytes of arguments a stdcall callee removes, and its name
// for messages.
struct HostFunction {
    uint64_t (*invoke)(Call& call);  // EDX:EAX
    Convention convention;
    uint32_t argumentWords;  // the words a stdcall callee removes; for cdecl, those read
};

namespace detail {

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(Call&, A...)> {
    using Result = R;
    using Arguments = std::tuple<A...>;
    // A double takes two words, anything else one.
    static constexpr uint32_t kWords = ((sizeof(A) == 8 ? 2u : 1u) + ... + 0u);
    static constexpr std::array<uint32_t, sizeof...(A) + 1> Offsets() {
        std::array<uint32_t, sizeof...(A) + 1> offsets{};
        const uint32_t widths[] = {(sizeof(A) == 8 ? 2u : 1u)..., 0u};
        for (size_t i = 0; i < sizeof...(A); ++i) offsets[i + 1] = offsets[i] + widths[i];
        return offsets;
    }
};

template <typename T>
T ReadArgument(const Call& call, uint32_t word) {
    if constexpr (std::is_same_v<T, double>) {
        const uint64_t bits = call.Argument(word) | uint64_t{call.Argument(word + 1)} << 32;
        double value;
        static_assert(sizeof value == sizeof bits);
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a host function takes integral or double arguments");
        static_assert(sizeof(T) <= 4, "a host function takes 32-bit integral arguments");
        const uint32_t w = call.Argument(word);
        if constexpr (std::is_same_v<T, bool>) {
            return w != 0;
        } else {
            return static_cast<T>(w);
        }
    }
}

template <typename R>
uint64_t ToRegisters(Call& call, R result) {
    if constexpr (std::is_floating_point_v<R>) {
        call.ReturnFloat(result);
        return 0;
    } else if constexpr (std::is_same_v<R, bool>) {
        return result ? 1 : 0;
    } else if constexpr (sizeof(R) == 8) {
        return static_cast<uint64_t>(result);
    } else {
        static_assert(std::is_integral_v<R> || std::is_enum_v<R>, "a host function returns an integral value");
        static_assert(sizeof(R) <= 4);
        return static_cast<uint32_t>(result);
    }
}

template <auto F, size_t... I>
uint64_t Invoke(Call& call, std::index_sequence<I...>) {
    using S = Signature<decltype(F)>;
    using R = typename S::Result;
    constexpr auto offsets = S::Offsets();
    if constexpr (std::is_void_v<R>) {
        F(call, ReadArgument<std::tuple_element_t<I, typename S::Arguments>>(call, offsets[I])...);
        return 0;  // a void function leaves EAX undefined; zero is as good as any
    } else {
        return ToRegisters<R>(call, F(call, ReadArgument<std::tuple_element_t<I, typename S::Arguments>>(call, offsets[I])...));
    }
}

template <auto F>
uint64_t Thunk(Call& call) {
    using S = Signature<decltype(F)>;
    return Invoke<F>(call, std::make_index_sequence<std::tuple_size_v<typename S::Arguments>>());
}

}  // namespace detail

template <auto F>
constexpr HostFunction Stdcall() {
    return {&detail::Thunk<F>, Convention::Stdcall, detail::Signature<decltype(F)>::kWords};
}

template <auto F>
constexpr HostFunction Cdecl() {
    return {&detail::Thunk<F>, Convention::Cdecl, detail::Signature<decltype(F)>::kWords};
}

// An export of a host module: a function, or data the process owns (its
// guest address, made on first use and the same for the process's life).
struct Export {
    enum class Kind { Function, Data };
    std::string_view name;
    uint16_t ordinal = 0;  // 0: exported by name only
    Kind kind = Kind::Function;
    HostFunction function{};
    uint32_t (*data)(Process& process) = nullptr;
};

constexpr Export Function(std::string_view name, HostFunction function, uint16_t ordinal = 0) {
    return Export{name, ordinal, Export::Kind::Function, function, nullptr};
}
constexpr Export Data(std::string_view name, uint32_t (*address)(Process&), uint16_t ordinal = 0) {
    return Export{name, ordinal, Export::Kind::Data, {}, address};
}

struct HostModule {
    std::string_view name;  // "KERNEL32.dll"; compared without regard to case
    std::span<const Export> exports;

    const Export* Find(std::string_view function) const;  // a name, or "#n" for an ordinal
};

}  // namespace orvo::winapi
