/*
 * Parses an unsigned decimal, or hexadecimal after 0x, into 64 bits, and tells text that isn't a
 * number apart from a number too large to hold.
 */
#include "tools/orvo/number_text.h"

#include <cctype>

namespace orvo {

NumberText ReadDecimalOrHex(const std::string& text, uint64_t* value) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const uint64_t base = hex ? 16 : 10;
    const std::string digits = text.substr(hex ? 2 : 0);
    if (digits.empty()) return NumberText::Malformed;
    bool overflow = false;
    uint64_t v = 0;
    for (char c : digits) {
        auto u = static_cast<unsigned char>(c);
        if (!(hex ? std::isxdigit(u) : std::isdigit(u))) return NumberText::Malformed;
        uint64_t digit = std::isdigit(u) ? uint64_t(u - '0') : uint64_t(std::tolower(u) - 'a' + 10);
        // Overflow is only noted, so a bad character later still makes the result Malformed; v *
        // base + digit fits exactly when v <= (UINT64_MAX - digit) / base.
        overflow = overflow || v > (UINT64_MAX - digit) / base;
        v = v * base + digit;
    }
    if (overflow) return NumberText::TooLarge;
    *value = v;
    return NumberText::Good;
}

}  // namespace orvo
