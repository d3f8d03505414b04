// A terminal as the tests play it: a blocking TCP client on 127.0.0.1 whose
// reads give up after a time-out.
#pragma once

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "TestEnv.h"

namespace testsupport {

class LoopbackClient {
public:
    // attempts > 1 waits for a server that is still starting, 100 ms apart.
    explicit LoopbackClient(uint16_t port, int attempts = 1)
    {
        for (int i = 0; i < attempts && fd_ < 0; ++i) {
            fd_ = ConnectLoopback(port);
            if (fd_ < 0 && i + 1 < attempts)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        connected_ = fd_ >= 0;
    }
    ~LoopbackClient() { Close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // True when every byte was handed to the system.
    bool Send(const std::string& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Reads until n bytes arrived or the time-out passed.
    std::string Receive(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

    // True when the server closed the connection within the time-out.
    bool ClosedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[65536];
            if (::recv(fd_, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace testsupport
