// The terminal link library through its C interface, with real TCP
// terminals on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestEnv.h"
#include "Zu_doravi_ruv.h"

using namespace std::chrono_literals;

using testsupport::FreePort;

namespace {

struct Event {
    uint32_t message;
    uint8_t byte;
    uint16_t low;
    uint16_t terminal;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << "{" << e.message << "," << int(e.byte) << "," << e.low << ",t" << e.terminal << "}";
}

Event Connected(uint16_t t) { return {1024, 0, 1, t}; }
Event Disconnected(uint16_t t) { return {1024, 0, 0, t}; }
Event Char(uint16_t t, uint8_t c) { return {1025, c, 0, t}; }

// The program's side: events arrive on the library's thread and are kept
// in order for the test to wait on.
struct EventWindow {
    LinkWindow base{&EventWindow::PostThunk};
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;

    static void PostThunk(LinkWindow* w, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        auto* self = reinterpret_cast<EventWindow*>(w);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->events.push_back({message, static_cast<uint8_t>(wparam & 0xFF), LinkLParamLow(lparam), LinkLParamTerminal(lparam)});
        self->cv.notify_all();
    }

    // Waits until at least n events have arrived; returns all of them.
    std::vector<Event> WaitFor(std::size_t n, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, timeout, [&] { return events.size() >= n; });
        return events;
    }
    template <typename Pred>
    std::vector<Event> WaitUntil(Pred pred, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, timeout, [&] { return pred(events); });
        return events;
    }
    std::vector<Event> Take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Event> out;
        out.swap(events);
        return out;
    }
};


// A terminal: a blocking client socket with read timeouts.
class Client {
public:
    explicit Client(uint16_t port)
    {
        fd_ = testsupport::ConnectLoopback(port);
        connected_ = fd_ >= 0;
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;

    bool connected() const { return connected_; }
    void Send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

    // Reads until n bytes arrived or the timeout passed.
    std::string Receive(std::size_t n, std::chrono::milliseconds timeout = 3s)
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
    // True when the server closed the connection within the timeout.
    bool ClosedByServer(std::chrono::milliseconds timeout = 3s)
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
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0)
                return true;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        LinkSetNotifyWindow(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
        LinkStartServer(port);
    }
    void TearDown() override
    {
        LinkStopServer();
        LinkSetNotifyWindow(nullptr, 0, 0);
    }

    EventWindow window;
    uint16_t port = 0;
};

TEST_F(LinkTest, TerminalsGetTheLowestFreeNumber)
{
    Client a(port), b(port), c(port);
    ASSERT_TRUE(a.connected() && b.connected() && c.connected());
    EXPECT_EQ(window.WaitFor(3), (std::vector<Event>{Connected(1), Connected(2), Connected(3)}));
    window.Take();

    b.Close();
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Disconnected(2)}));
    window.Take();
    Client d(port);
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Connected(2)})) << "number 2 is free again";
    window.Take();
    Client e(port);
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Connected(4)}));
}

TEST_F(LinkTest, EventsOfATerminalComeInOrder)
{
    {
        Client a(port);
        a.Send("78");
        a.Send("9\r");
        window.WaitFor(5);
    }
    const std::vector<Event> expected = {Connected(1), Char(1, '7'), Char(1, '8'), Char(1, '9'), Char(1, 13),
                                         Disconnected(1)};
    EXPECT_EQ(window.WaitFor(6), expected);
}

TEST_F(LinkTest, BytesOnTheWireForEveryOperation)
{
    Client a(port), b(port);
    window.WaitFor(2);
    LinkSelectTerminal(2);
    LinkSendCode(7);
    LinkGotoLine1();
    LinkSendText("Cafe\tPilao\x01");
    LinkGotoLine2();
    LinkSendText("R$ 12,90");
    LinkSendText("");
    LinkSendCode(16);
    const std::string expected = std::string("\x07\x11") + "Cafe Pilao " + "\x12" + "R$ 12,90" + "\x10";
    EXPECT_EQ(b.Receive(expected.size()), expected);
    EXPECT_EQ(a.Receive(1, 200ms), "") << "only the current terminal receives";

    const std::string longText(300, 'x');
    LinkSendText(longText.c_str());
    EXPECT_EQ(b.Receive(300, 500ms), std::string(255, 'x'));
    LinkSendText("\xC3\xA7");  // bytes of 128 and above pass unchanged
    EXPECT_EQ(b.Receive(2), "\xC3\xA7");
}

TEST_F(LinkTest, SelectingAnAbsentTerminalDropsTheSends)
{
    Client a(port);
    window.WaitFor(1);
    LinkSelectTerminal(9);
    LinkSendCode(7);
    LinkSendText("perdido");
    EXPECT_EQ(a.Receive(1, 200ms), "");
    LinkSelectTerminal(1);
    LinkSendText("ok");
    EXPECT_EQ(a.Receive(2), "ok");

    a.Close();
    window.WaitFor(2);
    LinkSendText("depois");  // the terminal has gone: nothing happens
    Client b(port);
    window.WaitFor(3);
    EXPECT_EQ(b.Receive(1, 200ms), "") << "a new terminal 1 is not the one selected before";
}

TEST_F(LinkTest, StopClosesEverythingAndStartMayFollowAtOnce)
{
    Client a(port), b(port);
    window.WaitFor(2);
    LinkStopServer();
    // The disconnects are posted by the time LinkStopServer returns.
    EXPECT_EQ(window.Take(), (std::vector<Event>{Connected(1), Connected(2), Disconnected(1), Disconnected(2)}));
    EXPECT_TRUE(a.ClosedByServer());
    EXPECT_TRUE(b.ClosedByServer());

    LinkStartServer(port);
    Client c(port);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Connected(1)}));
    c.Send("1\r");
    EXPECT_EQ(window.WaitFor(3).size(), 3u);
}

TEST_F(LinkTest, PortInUseLeavesTheServerStopped)
{
    LinkStopServer();
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);

    testing::internal::CaptureStderr();
    LinkStartServer(port);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::to_string(port)), std::string::npos) << err;
    EXPECT_EQ(LinkGetStartError(), EADDRINUSE);

    {
        Client a(port);  // reaches the blocker, not us
        EXPECT_TRUE(window.WaitFor(1, 300ms).empty());
    }
    ::close(blocker);

    testing::internal::CaptureStderr();
    LinkStartServer(-5);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(LinkGetStartError(), EINVAL);

    // The port freed, the same start succeeds and says so.
    LinkStartServer(port);
    EXPECT_EQ(LinkGetStartError(), 0);
    Client b(port);
    EXPECT_EQ(window.WaitFor(1), (std::vector<Event>{Connected(1)}));
}

TEST_F(LinkTest, TerminalThatNeverReadsIsClosedAndOthersGoOn)
{
    Client slow(port), good(port);
    window.WaitFor(2);
    const int small = 4096;
    ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    LinkSelectTerminal(1);
    const std::string chunk(200, 'x');
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i)
        LinkSendText(chunk.c_str());  // 5 MB: never blocks the caller
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    const auto events = window.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], Disconnected(1));

    LinkSelectTerminal(2);
    LinkSendText("ainda aqui");
    EXPECT_EQ(good.Receive(10), "ainda aqui");
}

TEST_F(LinkTest, FloodWithoutEnterIsDisconnected)
{
    Client flood(port), scanner(port);
    window.WaitFor(2);
    const std::string junk(8192, '5');
    ::send(flood.fd(), junk.data(), junk.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(flood.ClosedByServer());
    scanner.Send("123\r");
    const auto events = window.WaitUntil([](const std::vector<Event>& all) {
        return std::count(all.begin(), all.end(), Char(2, '\r')) == 1 &&
               std::count(all.begin(), all.end(), Disconnected(1)) == 1;
    });
    std::size_t fromFlood = 0, fromScanner = 0;
    bool floodGone = false;
    for (const Event& e : events) {
        if (e.message == 1025 && e.terminal == 1)
            ++fromFlood;
        if (e.message == 1025 && e.terminal == 2)
            ++fromScanner;
        floodGone = floodGone || e == Disconnected(1);
    }
    EXPECT_TRUE(floodGone);
    EXPECT_LE(fromFlood, 4096u) << "not turned into thousands of events";
    EXPECT_EQ(fromScanner, 4u);
}

TEST_F(LinkTest, ManyTerminalsAtOnce)
{
    constexpr int kCount = 300;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kCount; ++i)
        clients.push_back(std::make_unique<Client>(port));
    window.WaitFor(kCount);
    for (auto& c : clients)
        c->Send("42\r");
    const auto events = window.WaitFor(kCount * 4, 10s);
    ASSERT_EQ(events.size(), std::size_t(kCount * 4));
    // Every terminal's characters arrive in order after its connect.
    std::vector<int> seen(kCount + 1, 0);
    for (const Event& e : events) {
        ASSERT_GE(e.terminal, 1);
        ASSERT_LE(e.terminal, kCount);
        const char want[] = {0, '4', '2', '\r'};
        if (e.message == 1024) {
            EXPECT_EQ(seen[e.terminal]++, 0);
        } else {
            ASSERT_LT(seen[e.terminal], 4);
            EXPECT_EQ(e.byte, static_cast<uint8_t>(want[seen[e.terminal]++]));
        }
    }
    // Answers reach the right terminals.
    for (int t = 1; t <= kCount; t += 37) {
        LinkSelectTerminal(static_cast<uint16_t>(t));
        LinkSendText(std::to_string(t).c_str());
    }
    for (int t = 1; t <= kCount; t += 37) {
        // Terminal numbers follow connection order here.
        EXPECT_EQ(clients[t - 1]->Receive(std::to_string(t).size()), std::to_string(t));
    }
}

TEST(LinkVersion, IsNotEmpty)
{
    char buffer[256];
    LinkGetVersion(buffer);
    EXPECT_GT(std::strlen(buffer), 0u);
}

}  // namespace

// Last, in its own suite: after LinkShutdown every operation does nothing.
TEST(LinkZShutdown, OperationsAfterShutdownDoNothing)
{
    EventWindow window;
    const uint16_t port = FreePort();
    LinkSetNotifyWindow(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
    LinkStartServer(port);
    {
        Client a(port);
        window.WaitFor(1);
        LinkShutdown();
        EXPECT_TRUE(a.ClosedByServer());
    }
    LinkStartServer(port);
    LinkSelectTerminal(1);
    LinkSendText("x");
    LinkStopServer();
    Client b(port);
    EXPECT_FALSE(b.connected());
    EXPECT_EQ(window.WaitFor(3, 300ms).size(), 2u) << "connect and the shutdown's disconnect only";
}
