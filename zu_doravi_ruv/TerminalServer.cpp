/*
 * Serves price-check terminals over TCP from one private I/O thread. It accepts connections,
 * numbers each one, and posts every received byte and every connect or disconnect as a message to
 * the registered window. It also carries output from the caller's thread to the single terminal
 * picked by Select. Start, Stop and SetMaxPerAddress run on the I/O thread and wait for it through
 * RunOnIoThread, while Select, Send and AddressOf use the registry mutex. Input is limited per
 * connection per second and by a shared budget refilled every 100 ms; readers past the budget are
 * parked until a refill resumes them. A generation counter makes accept and refill handlers from
 * an earlier Start or Stop do nothing.
 */
#include "TerminalServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>

namespace zdr {

namespace {
// Kinds given to LinkMakeLParam with the terminal number in connection messages; character
// messages pass 0.
constexpr std::uint16_t kKindConnected = 1;
constexpr std::uint16_t kKindDisconnected = 0;
}  // namespace

// One terminal. Reading, writing and closing happen on the I/O thread.
// Output handed in from the caller's thread is queued, and the I/O thread is
// woken once per burst: the pieces of an answer (code, positioning, texts)
// leave in one write instead of one system call each.
class TerminalServer::Session : public std::enable_shared_from_this<Session> {
public:
    // An empty address means the peer is not counted per address (loopback, or the limit is off).
    Session(TerminalServer& server, asio::ip::tcp::socket socket, std::uint16_t number,
            std::vector<unsigned char> address, std::string peer)
        : server_(server), socket_(std::move(socket)), number_(number), address_(std::move(address)),
          peer_(std::move(peer))
    {
    }

    // The largest single read, and also what a refill charges for each reader it resumes.
    static constexpr std::size_t kBufferSize = 1024;

    std::uint16_t number() const { return number_; }
    // The peer's address bytes, empty when it is not counted.
    const std::vector<unsigned char>& address() const { return address_; }
    // The peer's address as text ("192.168.0.51").
    const std::string& peer() const { return peer_; }

    // I/O thread: reading again after a pause for the input budget.
    void Resume()
    {
        if (!finished_)
            Read();
    }

    // The one-second input window starts at admission.
    void StartReading()
    {
        windowStart_ = std::chrono::steady_clock::now();
        Read();
    }

    // Caller's thread.
    void Deliver(std::string_view bytes)
    {
        // The lock covers open_, writing_ and queued_, which the I/O thread also reads.
        std::lock_guard<std::mutex> guard(outMutex_);
        if (!open_ || bytes.empty())
            return;
        // Only bytes not yet handed to a write count toward the limit.
        if (queued_.size() + bytes.size() > server_.limits_.maxQueuedOutput) {
            // A terminal that does not take its output is closed, not
            // allowed to grow without bound.
            open_ = false;
            asio::post(server_.io_, [self = shared_from_this()] { self->Finish(); });
            return;
        }
        queued_.append(bytes);
        // writing_ keeps a single WriteQueued chain; bytes added during a write are picked up by
        // its completion handler.
        if (!writing_) {
            writing_ = true;
            asio::post(server_.io_, [self = shared_from_this()] { self->WriteQueued(); });
        }
    }

    // I/O thread: closes the connection (once) and reports the disconnect
    // after every character already reported.
    void Finish()
    {
        // Makes a second call harmless, for example a read error arriving after an overflow close
        // was posted.
        if (finished_)
            return;
        finished_ = true;
        {
            std::lock_guard<std::mutex> guard(outMutex_);
            // open_ is cleared under the lock so that Deliver stops queueing; the close cancels
            // any pending read and write.
            open_ = false;
            asio::error_code ignored;
            socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        }
        server_.Finished(*this);
    }

private:
    void Read()
    {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                    self->OnRead(ec, n);
                                });
    }

    void OnRead(const asio::error_code& ec, std::size_t n)
    {
        // Drops reads that complete after the session has finished.
        if (finished_)
            return;
        if (ec) {
            Finish();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // The windows are fixed, one second each, restarted by the first read a second or more
        // after the last start: with a limit of 100, reads of 60 then 50 bytes within that second
        // close the connection.
        if (now - windowStart_ >= std::chrono::seconds(1)) {
            windowStart_ = now;
            windowBytes_ = 0;
        }
        windowBytes_ += n;
        if (windowBytes_ > server_.limits_.maxInputPerSecond) {
            Finish();
            return;
        }
        const std::uint32_t message = server_.charMessage_.load(std::memory_order_relaxed);
        const intptr_t lparam = LinkMakeLParam(0, number_);
        // Each byte is posted on its own, as wparam, with the terminal number in lparam.
        for (std::size_t i = 0; i < n; ++i)
            server_.Post(message, static_cast<unsigned char>(buffer_[i]), lparam);
        // When the shared budget runs out, no read is pending until a refill resumes this session.
        if (server_.SpendInput(n, windowBytes_))
            Read();
        else
            server_.Park(shared_from_this());  // its bytes wait in the kernel
    }

    void WriteQueued()
    {
        {
            std::lock_guard<std::mutex> guard(outMutex_);
            if (!open_) {
                writing_ = false;
                return;
            }
            writeBuffer_.clear();
            // The swap lets Deliver keep appending to an empty queued_ while this write runs
            // outside the lock; writeBuffer_ must not change until async_write completes.
            writeBuffer_.swap(queued_);
        }
        asio::async_write(socket_, asio::buffer(writeBuffer_),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                              if (ec) {
                                  self->Finish();
                                  return;
                              }
                              bool more;
                              {
                                  std::lock_guard<std::mutex> guard(self->outMutex_);
                                  // writing_ is cleared under the same lock, so a Deliver that
                                  // comes after sees false and posts a new write.
                                  more = !self->queued_.empty() && self->open_;
                                  if (!more)
                                      self->writing_ = false;
                              }
                              if (more)
                                  self->WriteQueued();
                          });
    }

    TerminalServer& server_;
    asio::ip::tcp::socket socket_;
    const std::uint16_t number_;
    const std::vector<unsigned char> address_;
    const std::string peer_;
    std::array<char, kBufferSize> buffer_{};
    bool finished_ = false;  // I/O thread only
    std::chrono::steady_clock::time_point windowStart_;
    std::size_t windowBytes_ = 0;

    std::mutex outMutex_;
    bool open_ = true;
    bool writing_ = false;  // the I/O thread owns the socket's output
    std::string queued_;
    std::string writeBuffer_;  // I/O thread only
};

// The constructor starts the I/O thread; work_ keeps io_.run() from returning while idle.
// numberUsed_ has one slot per possible 16-bit number.
TerminalServer::TerminalServer(const Limits& limits)
    : limits_(limits),
      work_(asio::make_work_guard(io_)),
      acceptor_(io_),
      numberUsed_(65536, false),
      refill_(io_),
      thread_([this] { io_.run(); })
{
}

TerminalServer::~TerminalServer()
{
    Shutdown();
}

// Blocks the caller until f has run on the I/O thread; capturing by reference is fine because of
// the wait. It must not be called from the I/O thread itself, which would then wait for work only
// it can run. After Shutdown it does nothing.
template <typename F>
void TerminalServer::RunOnIoThread(F f)
{
    if (shutDown_)
        return;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    asio::post(io_, [&] {
        f();
        done.set_value();
    });
    finished.wait();
}

void TerminalServer::Start(std::int32_t port)
{
    RunOnIoThread([this, port] {
        asio::error_code ec;
        if (acceptor_.is_open())
            acceptor_.close(ec);
        // Bumping the generation makes pending accept and refill handlers from an earlier Start do
        // nothing; port_ stays 0 until listening succeeds.
        ++acceptGeneration_;
        port_ = 0;
        if (port < 0 || port > 65535) {
            startError_ = EINVAL;
            std::cerr << "DURorido: porta TCP invalida: " << port << "\n";
            return;
        }
        const asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v4(), static_cast<std::uint16_t>(port));
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec)
            acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor_.bind(endpoint, ec);
        if (!ec)
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            // Terminals still connected (a start over a running server) keep
            // their input budget.
            StartRefills(acceptGeneration_);
            startError_ = ec.value() != 0 ? ec.value() : EIO;
            std::cerr << "DURorido: nao foi possivel servir os terminais na porta " << port << ": " << ec.message()
                      << "\n";
            asio::error_code ignored;
            acceptor_.close(ignored);
            return;
        }
        // Read back from the socket, so asking for port 0 reports the port actually chosen.
        port_ = acceptor_.local_endpoint(ec).port();
        startError_ = 0;
        // Descriptors the process may open, less a reserve for its files.
        connectionCap_ = limits_.maxConnections;
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            const std::size_t open = static_cast<std::size_t>(files.rlim_cur);
            // With a soft limit of 1024 and a reserve of 64, the cap is min(maxConnections, 960).
            // A reserve at or above the limit gives 0, which refuses every connection.
            connectionCap_ = std::min(connectionCap_, open > limits_.descriptorReserve ? open - limits_.descriptorReserve : 0);
        }
        // The budget starts at one tick's worth.
        inputBudget_ = static_cast<long long>(limits_.inputBudgetPerSecond / 10);
        Accept(acceptGeneration_);
        StartRefills(acceptGeneration_);
    });
}

void TerminalServer::Accept(std::uint64_t generation)
{
    // Each success re-arms the accept. operation_aborted from a close ends the chain, and other
    // errors retry after 100 ms; the timer keeps itself alive through its own capture.
    acceptor_.async_accept([this, generation](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (generation != acceptGeneration_ || !acceptor_.is_open())
            return;
        if (!ec) {
            Admit(std::move(socket));
            Accept(generation);
            return;
        }
        if (ec == asio::error::operation_aborted)
            return;
        // Out of descriptors or similar: try again shortly rather than spin.
        auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
        timer->async_wait([this, generation, timer](const asio::error_code&) {
            if (generation == acceptGeneration_ && acceptor_.is_open())
                Accept(generation);
        });
    });
}

void TerminalServer::Admit(asio::ip::tcp::socket socket)
{
    asio::error_code ec;
    std::size_t count;
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        count = sessions_.size();
    }
    // Up to this point a refused socket has no number, so it produces no message.
    if (count >= connectionCap_) {
        socket.close(ec);  // refused: no number, no events
        return;
    }
    // One machine may not take the places of every terminal.
    std::vector<unsigned char> address;
    const asio::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) {
        socket.close(ec);
        return;
    }
    asio::ip::address ip = peer.address();
    // A v4-mapped peer is keyed by its IPv4 bytes.
    if (ip.is_v6() && ip.to_v6().is_v4_mapped())
        ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
    if (!ip.is_loopback() && limits_.maxPerAddress > 0) {
        if (ip.is_v4()) {
            const auto bytes = ip.to_v4().to_bytes();
            address.assign(bytes.begin(), bytes.end());
        } else {
            const auto bytes = ip.to_v6().to_bytes();
            address.assign(bytes.begin(), bytes.end());
        }
        // operator[] inserts a zero count for an address not seen before.
        if (perAddress_[address] >= limits_.maxPerAddress) {
            socket.close(ec);
            return;
        }
    }
    // Option errors are ignored; the keepalive timings come from limits_.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    const int fd = socket.native_handle();
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &limits_.keepAliveIdleSeconds, sizeof(int));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &limits_.keepAliveIntervalSeconds, sizeof(int));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &limits_.keepAliveProbes, sizeof(int));

    const std::uint16_t number = TakeNumber();
    // 0 means every number up to maxNumber is in use.
    if (number == 0) {
        socket.close(ec);
        return;
    }
    if (!address.empty())
        ++perAddress_[address];
    auto session = std::make_shared<Session>(*this, std::move(socket), number, std::move(address), ip.to_string());
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        sessions_[number] = session;
    }
    // The connect message is posted before reading starts, so it comes before any character from
    // this terminal.
    Post(connectionMessage_.load(std::memory_order_relaxed), 0, LinkMakeLParam(kKindConnected, number));
    session->StartReading();
}

// With maxNumber 3 and number 2 last handed out, the next call gives 3 if free, and the one after
// wraps to 1. A maxNumber of 0 counts as 1, and 0 itself is never given.
std::uint16_t TerminalServer::TakeNumber()
{
    // In turn, like process ids: a number comes back only after all the
    // others, so that no event of its earlier holder can still be waiting
    // in the program when a new terminal gets it.
    const std::uint16_t last = std::max<std::uint16_t>(limits_.maxNumber, 1);
    for (std::size_t tries = 0; tries < last; ++tries) {
        lastNumber_ = lastNumber_ >= last ? 1 : static_cast<std::uint16_t>(lastNumber_ + 1);
        if (!numberUsed_[lastNumber_]) {
            numberUsed_[lastNumber_] = true;
            return lastNumber_;
        }
    }
    return 0;
}

void TerminalServer::StartRefills(std::uint64_t generation)
{
    refill_.expires_after(std::chrono::milliseconds(100));
    refill_.async_wait([this, generation](const asio::error_code& ec) {
        if (ec || generation != acceptGeneration_)
            return;
        const long long tick = static_cast<long long>(limits_.inputBudgetPerSecond / 10);
        // The budget is set to min(budget + tick, tick): leftover budget never grows past one
        // tick, but debt carries over, so -500 with a tick of 1000 becomes 500.
        inputBudget_ = std::min(inputBudget_ + tick, tick);
        // The waiting readers in turn, while the budget lasts: each read
        // may take a whole buffer, which the budget pays when it is done.
        long long left = inputBudget_;
        while (left > 0 && !parked_.empty()) {
            std::shared_ptr<Session> session = parked_.front().lock();
            parked_.pop_front();
            if (session) {
                session->Resume();
                // Each resumed reader is charged a full buffer against left; what it really reads
                // is charged later through SpendInput. Expired entries are skipped at no charge.
                left -= static_cast<long long>(Session::kBufferSize);
            }
        }
        StartRefills(generation);
    });
}

bool TerminalServer::SpendInput(std::size_t bytes, std::size_t windowBytes)
{
    inputBudget_ -= static_cast<long long>(bytes);
    // The budget may go negative. A connection that has read no more than quietBytesPerSecond in
    // its window keeps reading even with the budget spent.
    return inputBudget_ >= 0 || windowBytes <= limits_.quietBytesPerSecond;
}

void TerminalServer::Park(std::shared_ptr<Session> session)
{
    // parked_ holds weak references, so a session that finishes while parked is simply skipped
    // later.
    parked_.push_back(session);
}

std::string TerminalServer::AddressOf(std::uint16_t terminal)
{
    std::lock_guard<std::mutex> guard(registryMutex_);
    const auto it = sessions_.find(terminal);
    // An unknown number gives an empty string.
    return it == sessions_.end() ? std::string() : it->second->peer();
}

void TerminalServer::Finished(Session& session)
{
    const std::uint16_t number = session.number();
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        const auto it = sessions_.find(number);
        // The entry is erased only if it still points at this session.
        if (it != sessions_.end() && it->second.get() == &session)
            sessions_.erase(it);
    }
    Post(connectionMessage_.load(std::memory_order_relaxed), 0, LinkMakeLParam(kKindDisconnected, number));
    // The number is freed only after the disconnect is posted.
    numberUsed_[number] = false;
    if (!session.address().empty()) {
        const auto it = perAddress_.find(session.address());
        if (it != perAddress_.end() && --it->second == 0)
            perAddress_.erase(it);
    }
}

void TerminalServer::CloseAll()
{
    // The sessions are copied under the lock and finished outside it, because Finish reaches
    // Finished, which locks the same non-recursive mutex.
    std::vector<std::shared_ptr<Session>> all;
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        for (auto& [number, session] : sessions_)
            all.push_back(session);
    }
    // In number order, so that the disconnects come in a predictable order.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->number() < b->number(); });
    for (auto& session : all)
        session->Finish();
}

void TerminalServer::Stop()
{
    RunOnIoThread([this] {
        asio::error_code ignored;
        acceptor_.close(ignored);
        ++acceptGeneration_;
        port_ = 0;
        // Cancelling the refill and clearing parked_ leaves no pending refill or parked reader to
        // resume after the stop.
        refill_.cancel();
        parked_.clear();
        CloseAll();
    });
}

void TerminalServer::Shutdown()
{
    if (shutDown_)
        return;
    Stop();
    // Set after Stop has finished, so that later Start, Stop, Select and Send calls do nothing.
    shutDown_ = true;
    work_.reset();
    io_.stop();
    if (thread_.joinable())
        thread_.join();
    current_.reset();
    std::lock_guard<std::mutex> guard(registryMutex_);
    sessions_.clear();
}

void TerminalServer::SetMaxPerAddress(std::size_t count)
{
    RunOnIoThread([this, count] { limits_.maxPerAddress = count; });
}

void TerminalServer::SetNotify(LinkWindow* window, std::uint32_t connectionMessage, std::uint32_t charMessage)
{
    connectionMessage_.store(connectionMessage);
    charMessage_.store(charMessage);
    // The window is stored last, so a Post that loads it with acquire also sees the message
    // numbers stored before it.
    window_.store(window);
}

void TerminalServer::Post(std::uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    LinkWindow* window = window_.load(std::memory_order_acquire);
    // Nothing is posted until a window with a post function is set.
    if (window && window->post)
        window->post(window, message, wparam, lparam);
}

void TerminalServer::Select(std::uint16_t terminal)
{
    if (shutDown_)
        return;
    std::lock_guard<std::mutex> guard(registryMutex_);
    const auto it = sessions_.find(terminal);
    // An unknown number leaves current_ null, so Send drops bytes until another Select.
    current_ = it == sessions_.end() ? nullptr : it->second;
    currentNumber_ = terminal;
}

void TerminalServer::Send(std::string_view bytes)
{
    if (shutDown_ || !current_)
        return;
    // current_ keeps the chosen session alive even after it has finished; Deliver then drops the
    // bytes because open_ is false.
    current_->Deliver(bytes);
}

}  // namespace zdr
