// The stub's transport: one TCP connection from gdb, accepted on the address
// the user gave. Nothing here knows the protocol.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gdb/listen_address.h"

namespace orvo::gdb {

class TcpConnection {
public:
    explicit TcpConnection(int fd) : fd_(fd) {}
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // False once the peer has gone.
    bool Send(std::string_view bytes);
    enum class Received { Data, Nothing, Closed };
    // Waits up to timeoutMs (-1: without end) for bytes and appends them.
    Received Receive(std::string& out, int timeoutMs);
    // Whether bytes (or the peer's end) wait to be received; reads nothing,
    // so it may be asked from another thread.
    bool Waiting() const;

private:
    int fd_;
};

class TcpListener {
public:
    // Binds and listens; throws std::runtime_error naming the address.
    explicit TcpListener(const ListenAddress& address);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // The address listened on, with the port the system chose for port 0.
    const ListenAddress& Address() const { return address_; }
    // Waits for the one client and stops listening.
    std::unique_ptr<TcpConnection> Accept();

private:
    ListenAddress address_;
    int fd_ = -1;
};

}  // namespace orvo::gdb
