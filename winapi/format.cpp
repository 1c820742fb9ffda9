/*
 * Expands a printf format from guest memory, reading argument words in order from a guest address
 * and passing each conversion, rebuilt from its flags, width and precision, to host snprintf.
 * Length modifiers choose only how many words an argument takes and how it is narrowed, and *
 * draws a width or precision from the next word.
 */
#include "winapi/format.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "winapi/process.h"

namespace orvo::winapi {
namespace {

// Bound on the bytes read for a %s with no precision: 1 MiB.
constexpr uint32_t kMaxStringArgument = 1u << 20;

class Arguments {
public:
    Arguments(Process& process, uint32_t at) : process_(process), at_(at) {}
    // Arguments are consumed strictly in order, each read moving on 4 bytes.
    uint32_t Word() {
        const auto w = process_.Read<uint32_t>(at_);
        at_ += 4;
        return w;
    }
    uint64_t Quad() {
        // The low word comes first, at the lower guest address.
        const uint64_t low = Word();
        return low | uint64_t{Word()} << 32;
    }
    double Double() {
        const uint64_t bits = Quad();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    Process& process_;
    uint32_t at_;
};

// One conversion with its flags, width and precision, as host printf takes it.
template <typename T>
std::string Convert(const std::string& spec, T value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) throw std::runtime_error("a format the C run-time cannot convert");
    // Output that fits the 128-byte buffer is returned at once; otherwise n is the full length and
    // a second pass writes into n + 1 bytes, the last for the terminator, which the resize drops.
    // For n = 200 the result is 200 characters.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
}

}  // namespace

std::string FormatGuest(Process& process, uint32_t format, uint32_t arguments) {
    const std::string f = process.ReadString(format);
    Arguments args(process, arguments);
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        size_t j = i + 1;
        std::string flags;
        while (j < f.size() && std::strchr("-+ #0", f[j]) != nullptr) flags += f[j++];
        std::string width, precision;
        bool hasPrecision = false;
        // The width comes from the next argument word, read as signed; a negative one reaches
        // snprintf with a leading minus.
        if (j < f.size() && f[j] == '*') {
            width = std::to_string(static_cast<int32_t>(args.Word()));
            ++j;
        } else {
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') width += f[j++];
        }
        if (j < f.size() && f[j] == '.') {
            hasPrecision = true;
            ++j;
            if (j < f.size() && f[j] == '*') {
                const auto p = static_cast<int32_t>(args.Word());
                // With an argument of -3 the precision becomes 0, so a %s then prints nothing.
                precision = std::to_string(p < 0 ? 0 : p);
                ++j;
            } else {
                while (j < f.size() && f[j] >= '0' && f[j] <= '9') precision += f[j++];
            }
        }
        // Widths and precisions beyond any sensible output are the guest's
        // way to make the host allocate without end.
        if (width.size() > 5 || precision.size() > 5) throw std::runtime_error("a format width beyond 99999");
        int longs = 0, shorts = 0;
        bool wide64 = false;
        while (j < f.size()) {
            if (f[j] == 'l') {
                ++longs;
                ++j;
            } else if (f[j] == 'h') {
                ++shorts;
                ++j;
            } else if (f[j] == 'L') {
                ++j;
            } else if (f.compare(j, 3, "I64") == 0) {
                wide64 = true;
                j += 3;
            } else if (f.compare(j, 3, "I32") == 0) {
                j += 3;
            } else {
                break;
            }
        }
        // A format that ends inside a conversion is copied out from its % as written, and
        // formatting stops.
        if (j >= f.size()) {
            out += f.substr(i);
            break;
        }
        const char c = f[j];
        const std::string base = "%" + flags + width + (hasPrecision ? "." + precision : "");
        // Two or more l, or I64, take a 64-bit argument from two words.
        const bool quad = wide64 || longs >= 2;
        // The argument is a promoted int; h and hh print it as the narrower type.
        auto narrowed = [shorts](uint32_t word) {
            return shorts == 1 ? static_cast<uint16_t>(word) : shorts >= 2 ? static_cast<uint8_t>(word) : word;
        };
        switch (c) {
            case 'd':
            case 'i':
                if (quad) {
                    out += Convert(base + "lld", static_cast<long long>(args.Quad()));
                } else {
                    const uint32_t w = args.Word();
                    // h and hh sign-extend only the low 16 or 8 bits: with %hd, the word
                    // 0x0001FFFF prints -1.
                    const int32_t v = shorts == 1   ? static_cast<int16_t>(w)
                                      : shorts >= 2 ? static_cast<int8_t>(w)
                                                    : static_cast<int32_t>(w);
                    out += Convert(base + "d", v);
                }
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                out += quad ? Convert(base + "ll" + c, static_cast<unsigned long long>(args.Quad()))
                            : Convert(base + c, static_cast<uint32_t>(narrowed(args.Word())));
                break;
            case 'p':
                // Pointers drop any precision and print as upper-case hex from one word, with the
                // format's flags and width.
                out += Convert("%" + flags + width + "X", args.Word());
                break;
            case 'c':
                out += Convert(base + "c", static_cast<int>(static_cast<uint8_t>(args.Word())));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                out += Convert(base + c, args.Double());
                break;
            case 's': {
                const uint32_t at = args.Word();
                std::string text = at == 0 ? "(null)" : "";
                if (at != 0) {
                    // A precision bounds what is read, as it bounds what is printed.
                    const uint32_t limit = hasPrecision ? static_cast<uint32_t>(std::stoul(precision.empty() ? "0" : precision))
                                                        : kMaxStringArgument;
                    // Reading stops at the first zero byte or at the limit, so a string with no
                    // terminator is cut at 1 MiB; an empty precision, as in %.s, reads nothing.
                    for (uint32_t k = 0; k < limit; ++k) {
                        const auto ch = process.Read<char>(at + k);
                        if (ch == 0) break;
                        text += ch;
                    }
                }
                // The precision is left out because the text is already cut to it; flags and width
                // still pad it.
                out += Convert("%" + flags + width + "s", text.c_str());
                break;
            }
            case '%':
                // %% takes no argument; any flags or width given with it are dropped.
                out += '%';
                break;
            case 'n':
                throw std::runtime_error("the format asks for %n, which this C run-time does not write");
            default:
                // An unknown conversion is copied out with its whole spec and uses no argument, so
                // the next conversion reads the word this one would have taken.
                out += f.substr(i, j - i + 1);
                break;
        }
        i = j;
    }
    return out;
}

}  // namespace orvo::winapi
