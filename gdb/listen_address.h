// Where the gdb stub listens: "[HOST:]PORT" as the user gives it. The host is
// the loopback address unless another is named; it is a numeric IPv4
// address, an IPv6 address in brackets ("[::1]:1234") or "localhost", never a
// name to look up. Port 0 lets the system choose a free one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvo::gdb {

struct ListenAddress {
    std::string host = "127.0.0.1";  // numeric
    bool ipv6 = false;
    uint16_t port = 0;
    bool Loopback() const;
};

struct BadListenAddress : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Throws BadListenAddress saying what is wrong.
ListenAddress ParseListenAddress(const std::string& text);

// "127.0.0.1:1234", "[::1]:1234".
std::string Describe(const ListenAddress& address);

}  // namespace orvo::gdb
