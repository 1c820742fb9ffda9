/*
 * Parses a listen address into host, family and port, tells whether it is loopback, and formats it
 * back. Text starting with '[' is IPv6, text with a colon is IPv4 or localhost before the last
 * colon, and text with neither is a bare port that keeps the default host; every path ends in the
 * same port check.
 */
#include "gdb/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace orvo::gdb {

bool ListenAddress::Loopback() const {
    if (ipv6) {
        in6_addr a{};
        return inet_pton(AF_INET6, host.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
    }
    in_addr a{};
    // IPv4 loopback is the whole 127 block: the first octet, taken after conversion from network
    // order, must be 127.
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

ListenAddress ParseListenAddress(const std::string& text) {
    ListenAddress address;
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        // The bracket must close and be followed at once by ':', so "[::1]" alone or "[::1]1234"
        // is refused.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw BadListenAddress("'" + text + "' is not [IPv6]:PORT");
        address.host = text.substr(1, close - 1);
        address.ipv6 = true;
        port = text.substr(close + 2);
        in6_addr a{};
        if (inet_pton(AF_INET6, address.host.c_str(), &a) != 1)
            throw BadListenAddress("'" + address.host + "' is not an IPv6 address");
    } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
        std::string host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // localhost becomes the numeric loopback, so Loopback and Describe always see an address
        // and nothing is looked up.
        if (host == "localhost") host = "127.0.0.1";
        in_addr a{};
        if (host.find(':') != std::string::npos)
            throw BadListenAddress("'" + text + "': an IPv6 address goes in brackets, as [::1]:PORT");
        if (inet_pton(AF_INET, host.c_str(), &a) != 1)
            throw BadListenAddress("'" + host + "' is not an IPv4 address (nor localhost); host names are not looked up");
        address.host = host;
    }
    // Five digits at most keeps stoul far from overflow; 65536 to 99999 pass here and are caught
    // by the range check below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        throw BadListenAddress("'" + port + "' is not a port number (0 to 65535)");
    unsigned long number = std::stoul(port);
    if (number > 65535) throw BadListenAddress("port " + port + " is out of range (0 to 65535)");
    address.port = static_cast<uint16_t>(number);
    return address;
}

std::string Describe(const ListenAddress& address) {
    std::string port = std::to_string(address.port);
    return address.ipv6 ? "[" + address.host + "]:" + port : address.host + ":" + port;
}

}  // namespace orvo::gdb
