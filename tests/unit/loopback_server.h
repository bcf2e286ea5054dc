// Loopback stand-ins for the tests of the request code: a cpp-httplib server on 127.0.0.1 that
// runs on its own thread, and a listener that accepts connections but never answers.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "service/http_client.h"

namespace kelpmoor::test_support {

class LoopbackServer {
  public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }

    httplib::Server& server() { return server_; }

    // Call after the routes are registered.
    void start() {
        server_.set_tcp_nodelay(true);  // no delayed acknowledgement on a kept connection
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("no loopback port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The server waits out the keep-alive time of every open connection before it stops, so the
    // client's kept connections are closed first.
    void stop() {
        if (!thread_.joinable()) return;
        close_kept_connections();
        server_.stop();
        thread_.join();
    }

    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// A socket listening on a free loopback port with `backlog`; its address is written to `address`.
inline int listen_on_loopback(int backlog, sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no loopback listener");
    }
    return fd;
}

// The kernel completes the handshake of a listening socket, so a client connects and then waits
// for an answer that never comes.
class SilentListener {
  public:
    SilentListener() {
        sockaddr_in address{};
        fd_ = listen_on_loopback(4, address);
        port_ = ntohs(address.sin_port);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener() { ::close(fd_); }

    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A listener whose queue of unaccepted connections is full: the kernel drops further handshakes,
// so a client stays in the middle of connecting.
class FullListener {
  public:
    FullListener() {
        sockaddr_in address{};
        fd_ = listen_on_loopback(0, address);
        port_ = ntohs(address.sin_port);
        const socklen_t length = sizeof address;
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the fillers are queued
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    ~FullListener() {
        for (const int filler : fillers_) ::close(filler);
        ::close(fd_);
    }

    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int fillers_[3] = {-1, -1, -1};
    int port_ = 0;
};

// A loopback port that nothing listens on: bound once to learn a free number, then released.
inline int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace kelpmoor::test_support
