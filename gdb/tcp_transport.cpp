/*
 * Carries gdb's bytes over one TCP connection: TcpListener binds and listens, Accept takes a
 * single client, and the TcpConnection it returns owns that client's descriptor. Sends and
 * receives retry interrupted and partial calls, and a peer that has gone becomes a false or Closed
 * result, never a signal or an exception.
 */
#include "gdb/tcp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvo::gdb {

TcpConnection::~TcpConnection() { ::close(fd_); }

bool TcpConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error rather than SIGPIPE, which
        // would end the process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

TcpConnection::Received TcpConnection::Receive(std::string& out, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return Received::Closed;
    if (ready == 0) return Received::Nothing;
    char buffer[4096];
    ssize_t n;
    do {
        n = ::recv(fd_, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    // recv returns 0 once gdb has closed its end, so that is reported as Closed too.
    if (n <= 0) return Received::Closed;
    out.append(buffer, static_cast<size_t>(n));
    return Received::Data;
}

TcpListener::TcpListener(const ListenAddress& address) : address_(address) {
    // errno is read before close can change it.
    auto fail = [&](const char* what) {
        std::string reason = std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot " + std::string(what) + " " + Describe(address_) + " for gdb: " + reason);
    };
    sockaddr_storage storage{};
    socklen_t length;
    if (address.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(address.port);
        inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(address.port);
        inet_pton(AF_INET, address.host.c_str(), &a->sin_addr);
        length = sizeof *a;
    }
    fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail("open a socket on");
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) fail("listen on");
    if (::listen(fd_, 1) != 0) fail("listen on");
    // For port 0 the system picks a free port at bind; getsockname reads it back so that Address()
    // reports it.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) fail("listen on");
    address_.port = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

bool TcpConnection::Waiting() const {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // A byte (n > 0), the peer's end (n == 0) or a real error all count as waiting, so the next
    // Receive reports Data or Closed; only would-block or an interrupt means nothing waits.
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

TcpListener::~TcpListener() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TcpConnection> TcpListener::Accept() {
    int client;
    do {
        client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    if (client < 0) throw std::runtime_error(std::string("cannot accept gdb's connection: ") + std::strerror(errno));
    ::close(fd_);
    fd_ = -1;
    int on = 1;  // replies are small and gdb waits for each
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<TcpConnection>(client);
}

}  // namespace orvo::gdb
