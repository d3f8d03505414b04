// The terminal server: one I/O thread serves every terminal connection,
// numbers the terminals, reports their events to the registered window and
// writes to the current terminal. The program's thread calls in; it never
// waits for a terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <asio.hpp>

#include "Zu_doravi_ruv.h"

namespace zdr {

struct Limits {
    // Never more than the descriptors the process may open, less a reserve
    // for the product file, the log and the database connections.
    std::size_t maxConnections = 4096;
    std::size_t descriptorReserve = 64;
    // Connections from one address; a terminal needs one. Connections from
    // the computer itself (the emulator, the load generator) are not
    // limited. 0: no limit.
    std::size_t maxPerAddress = 8;
    // Output a terminal has not taken yet; beyond it the terminal is closed.
    std::size_t maxQueuedOutput = 64 * 1024;
    // A scan is a few dozen bytes: more than this within a second is not a
    // scanner, and the terminal is disconnected.
    std::size_t maxInputPerSecond = 4096;
    // Input of all connections together that the program's thread is given
    // per second. Beyond it, connections that sent more than a scanner would
    // (quietBytesPerSecond) are read again only as the budget allows; quiet
    // ones are always read at once, so that junk cannot starve real scans.
    std::size_t inputBudgetPerSecond = 256 * 1024;
    std::size_t quietBytesPerSecond = 512;
    // Terminal numbers are handed out in turn up to this one, then wrap.
    std::uint16_t maxNumber = 65535;
    int keepAliveIdleSeconds = 60;
    int keepAliveIntervalSeconds = 10;
    int keepAliveProbes = 3;
};

class TerminalServer {
public:
    explicit TerminalServer(const Limits& limits = Limits{});
    ~TerminalServer();
    TerminalServer(const TerminalServer&) = delete;
    TerminalServer& operator=(const TerminalServer&) = delete;

    // Both wait for the I/O thread to have done it, so that a Start may
    // follow a Stop at once on the same port.
    void Start(std::int32_t port);
    void Stop();
    // Stops serving and ends the I/O thread.
    void Shutdown();

    void SetNotify(LinkWindow* window, std::uint32_t connectionMessage, std::uint32_t charMessage);
    // Connections allowed from one address other than the computer's own
    // (0: no limit); for connections that come after.
    void SetMaxPerAddress(std::size_t count);
    void Select(std::uint16_t terminal);
    void Send(std::string_view bytes);
    // A connected terminal's address as text; empty when none has that number.
    std::string AddressOf(std::uint16_t terminal);

    // The port listened on, 0 when not listening (for tests and tools).
    std::uint16_t port() const { return port_.load(); }
    // errno of the last Start that failed; 0 when it listens.
    int startError() const { return startError_.load(); }

private:
    class Session;
    friend class Session;

    template <typename F>
    void RunOnIoThread(F f);
    void Accept(std::uint64_t generation);
    void Admit(asio::ip::tcp::socket socket);
    // The input budget: spent by every read, refilled every 100 ms; readers
    // over it wait in turn.
    void StartRefills(std::uint64_t generation);
    bool SpendInput(std::size_t bytes, std::size_t windowBytes);
    void Park(std::shared_ptr<Session> session);
    void CloseAll();
    void Finished(Session& session);
    void Post(std::uint32_t message, uintptr_t wparam, intptr_t lparam);
    std::uint16_t TakeNumber();

    Limits limits_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::ip::tcp::acceptor acceptor_;  // I/O thread only
    std::uint64_t acceptGeneration_ = 0;  // I/O thread only
    std::vector<bool> numberUsed_;  // I/O thread only
    std::uint16_t lastNumber_ = 0;  // I/O thread only
    std::size_t connectionCap_ = 0;  // I/O thread only
    std::map<std::vector<unsigned char>, std::size_t> perAddress_;  // I/O thread only
    long long inputBudget_ = 0;  // I/O thread only
    std::deque<std::weak_ptr<Session>> parked_;  // I/O thread only
    asio::steady_timer refill_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<int> startError_{0};

    std::atomic<LinkWindow*> window_{nullptr};
    std::atomic<std::uint32_t> connectionMessage_{0};
    std::atomic<std::uint32_t> charMessage_{0};

    std::mutex registryMutex_;  // sessions_ is written by the I/O thread, read by the caller's
    std::unordered_map<std::uint16_t, std::shared_ptr<Session>> sessions_;

    std::shared_ptr<Session> current_;  // the caller's thread only
    std::uint16_t currentNumber_ = 0;

    std::thread thread_;
    bool shutDown_ = false;
};

}  // namespace zdr
